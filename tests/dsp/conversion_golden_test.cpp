// Every one of the 36 per-sample conversions against the golden CRCs of the
// independent reference (make_conversion_golden.py): all 8, 16 and 24-bit
// inputs, a million random 32-bit and 64-bit inputs with the special values,
// and uniform values around full scale.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "dsp/convert/sample_convert.h"
#include "dsp_test_support.h"

namespace dsp::test {
namespace {

constexpr std::size_t kRandomCount = 1000000;

struct GoldenFile {
  std::map<std::string, std::vector<std::string>> specials;  // type -> hex words
  struct Line {
    std::string dst, src, set;
    std::size_t count;
    std::uint32_t crc;
  };
  std::vector<Line> lines;
};

// The file is parsed once, on first use, and shared by the input builder and the tests. If it
// cannot be opened the result is empty: the lookup of special values then throws, and sets without
// special values fail on the count of checked destinations.
const GoldenFile& Golden() {
  static const GoldenFile file = [] {
    GoldenFile g;
    std::ifstream in(std::string(NODE_TEST_DATA_DIR) + "/conversion_golden.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "specials") {
        std::string type, word;
        words >> type;
        while (words >> word) g.specials[type].push_back(word);
      } else if (kind == "conv") {
        // The destination comes before the source on a line, and the checksum is hexadecimal while
        // the count is decimal.
        GoldenFile::Line l;
        std::string crc;
        words >> l.dst >> l.src >> l.set >> l.count >> crc;
        l.crc = std::uint32_t(std::stoul(crc, nullptr, 16));
        g.lines.push_back(l);
      }
    }
    return g;
  }();
  return file;
}

// Appends the object's bytes in the host's order, with no padding between samples, which is the
// packed form the converter reads.
template <class T>
void Append(std::vector<unsigned char>& bytes, T v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  bytes.insert(bytes.end(), p, p + sizeof v);
}

// The words are bit patterns, not numbers, so NaN payloads and signed zeros can be stated exactly.
// Sixteen digits give 8 bytes and anything else gives 4: 3f800000 appends the four bytes of 1.0f.
void AppendSpecials(std::vector<unsigned char>& bytes, const std::string& type) {
  for (const auto& hex : Golden().specials.at(type)) {
    const std::uint64_t v = std::stoull(hex, nullptr, 16);
    if (hex.size() == 16)
      Append(bytes, v);
    else
      Append(bytes, std::uint32_t(v));
  }
}

// The input set `set` of source type `src`, as the script builds it.
std::vector<unsigned char> InputSet(const std::string& src, const std::string& set) {
  std::vector<unsigned char> bytes;
  if (src == "u8") {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<unsigned char>(b));
  } else if (src == "s16") {
    // The counter is an int because a 16-bit one could never reach 32768 and end the loop.
    for (int v = -32768; v < 32768; ++v) Append(bytes, static_cast<std::int16_t>(v));
  } else if (src == "s24") {
    // Each value is stored low byte first, so 0x123456 becomes 56 34 12.
    for (std::uint32_t v = 0; v < (1u << 24); ++v)
      for (int k = 0; k < 3; ++k) bytes.push_back(static_cast<unsigned char>(v >> (8 * k)));
  } else if (src == "s32" || (src == "f32" && set == "rand")) {
    // Seed, draw order and the special values coming last all affect the checksum; changing any of
    // them requires new golden data. For f32 the raw 32 bits are taken as a float, so NaNs,
    // infinities and denormals occur among the inputs.
    SplitMix rng(src == "s32" ? 1 : 2);
    for (std::size_t i = 0; i < kRandomCount; ++i) Append(bytes, std::uint32_t(rng.Next()));
    AppendSpecials(bytes, src);
  } else if (src == "f64" && set == "rand") {
    SplitMix rng(3);
    for (std::size_t i = 0; i < kRandomCount; ++i) Append(bytes, rng.Next());
    AppendSpecials(bytes, src);
  } else if (set == "unit") {
    // This set has its own seeds and no special values; for f32 each double is rounded to float
    // before storing.
    SplitMix rng(src == "f32" ? 4 : 5);
    for (std::size_t i = 0; i < kRandomCount; ++i) {
      if (src == "f32")
        Append(bytes, static_cast<float>(rng.UnitDouble()));
      else
        Append(bytes, rng.UnitDouble());
    }
  }
  return bytes;
}

class ConversionGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ConversionGolden, EveryDestinationMatchesReference) {
  const std::string param = GetParam();
  const std::string src = param.substr(0, param.find(' '));
  const std::string set = param.substr(param.find(' ') + 1);
  const TypeInfo& srcType = *FindType(src);
  const auto input = InputSet(src, set);
  const std::size_t count = input.size() / srcType.size;
  int checked = 0;
  for (const auto& line : Golden().lines) {
    if (line.src != src || line.set != set) continue;
    // The length is compared first because a checksum over a different number of samples would say
    // nothing about the conversion.
    ASSERT_EQ(line.count, count) << "input set " << GetParam() << " differs from the reference's";
    const TypeInfo& dstType = *FindType(line.dst);
    std::vector<unsigned char> out(count * dstType.size);
    ASSERT_TRUE(CopyConvertSamples(out.data(), dstType.bits, dstType.isFloat, input.data(),
                                   srcType.bits, srcType.isFloat, unsigned(count), 1u));
    // One checksum covers the whole output, so a mismatch names the type pair but not the sample
    // at fault.
    EXPECT_EQ(Crc32(out.data(), out.size()), line.crc)
        << line.src << " -> " << line.dst << " over " << set;
    ++checked;
  }
  // Six destinations are expected per input set, the source type itself included. Without this
  // check a missing or truncated golden file would pass with nothing compared.
  EXPECT_EQ(checked, 6) << "golden file lacks destinations for " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(InputSets, ConversionGolden,
                         ::testing::Values("u8 all", "s16 all", "s24 all", "s32 rand", "f32 rand",
                                           "f32 unit", "f64 rand", "f64 unit"),
                         [](const auto& info) {
                           // Test names may not contain spaces, so "s16 all" is shown as s16_all.
                           std::string name = info.param;
                           name[name.find(' ')] = '_';
                           return name;
                         });

}  // namespace
}  // namespace dsp::test
