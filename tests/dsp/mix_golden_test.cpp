// Gathering, scattering, mixing, cross-fading and gains against the golden
// CRCs of the independent reference (make_mix_golden.py), at every call form.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dsp_test_support.h"
#include "mix_calls.h"

namespace dsp::test {
namespace {

// Replays recorded mixing cases and compares a CRC of the resulting bytes with the recorded one.
// LoadCases parses a text file into MixCase records; the parameterised test picks those whose
// family starts with its prefix and hands each to RunCase once per call form. RunCase rebuilds the
// inputs from the case's seed, so a case carries no sample data, and it dispatches on the family
// name to the matching call. The draw order, the seed offsets and the buffer sizes are therefore
// part of the golden values: changing one of them changes the CRCs.
struct MixCase {
  std::string family, dst, src;
  unsigned frames, channels, mask, dstOffset, srcOffset;
  double p1, p2;
  std::uint64_t seed;
  std::uint32_t crc;
  std::string line;
};

// A file that can't be opened gives an empty list, not an error; the count check at the end of the
// test turns that into a failure. A mask or CRC field that isn't a number makes std::stoul throw.
std::vector<MixCase> LoadCases() {
  std::vector<MixCase> cases;
  std::ifstream in(std::string(NODE_TEST_DATA_DIR) + "/mix_golden.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    MixCase c;
    std::string mask, p1, p2, crc;
    words >> c.family >> c.dst >> c.src >> c.frames >> c.channels >> mask >> c.dstOffset >>
        c.srcOffset >> p1 >> p2 >> c.seed >> crc;
    // Base 16 with or without a 0x prefix: "15" and "0x15" both give 21, bits 0, 2 and 4.
    c.mask = unsigned(std::stoul(mask, nullptr, 16));
    // Read as words and converted by strtod, which also takes hexadecimal floats; stream
    // extraction into a double can't be relied on for those.
    c.p1 = std::strtod(p1.c_str(), nullptr);
    c.p2 = std::strtod(p2.c_str(), nullptr);
    c.crc = std::uint32_t(std::stoul(crc, nullptr, 16));
    c.line = line;
    cases.push_back(c);
  }
  return cases;
}

// The random samples of the reference: integers from the low bytes of each
// draw, floats around full scale with a special value now and then.
std::vector<unsigned char> RandomSamples(const TypeInfo& t, std::size_t count, std::uint64_t seed) {
  // 1e-40 is subnormal once narrowed to float but an ordinary value as a double.
  static const double kSpecials[] = {0.0, -0.0, 1.0, -1.0, 2.5, -7.0, 1e-40, 0.99999};
  SplitMix rng(seed);
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < count; ++i) {
    // One draw per sample whatever the type, so sample i depends on the seed and i alone, and a
    // longer buffer begins with the same samples as a shorter one.
    const std::uint64_t x = rng.Next();
    if (t.isFloat) {
      // One draw in 16 has its top four bits clear and takes a special by its low three bits. The
      // others scale their top 53 bits: x = 2^63 gives 0.5 * 2.5 - 1.25 = 0. As those draws are at
      // least 2^60, the values run from -1.09375 up to 1.25.
      const double v = (x >> 60) == 0 ? kSpecials[x & 7] : (double(x >> 11) * 0x1p-53) * 2.5 - 1.25;
      if (t.bits == 32) {
        const float f = static_cast<float>(v);
        const auto* p = reinterpret_cast<const unsigned char*>(&f);
        out.insert(out.end(), p, p + 4);
      } else {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        out.insert(out.end(), p, p + 8);
      }
    } else {
      // Low byte first, whatever the host's byte order: a 3-byte sample is the low 24 bits of the
      // draw.
      for (std::size_t b = 0; b < t.size; ++b)
        out.push_back(static_cast<unsigned char>(x >> (8 * b)));
    }
  }
  return out;
}

using Buffers = std::vector<std::vector<unsigned char>>;

// Each result seeds the next call, so the order of the buffers matters.
std::uint32_t CrcOf(const Buffers& buffers) {
  std::uint32_t crc = 0;
  for (const auto& b : buffers) crc = Crc32(b.data(), b.size(), crc);
  return crc;
}

// The suffix decides masking and "planar" anywhere in the name decides layout: "gather_planar_sel"
// gives PlanarMasked, "gather" gives Interleave.
ChannelFamily ChannelFamilyOf(const std::string& family) {
  const bool planar = family.find("planar") != std::string::npos;
  const bool masked = family.size() > 4 && (family.ends_with("_ins") || family.ends_with("_sel"));
  if (masked) return planar ? ChannelFamily::PlanarMasked : ChannelFamily::InterleaveMasked;
  return planar ? ChannelFamily::Planar : ChannelFamily::Interleave;
}

// Runs one case at one form (or typed/untyped for gains) and returns the
// CRC of the destination bytes.
std::uint32_t RunCase(const MixCase& c, Form form) {
  const TypeInfo& d = *FindType(c.dst);
  const TypeInfo& s = *FindType(c.src);
  // Sizes the packed source of addmask and the number of separate buffers in the masked gather and
  // scatter families.
  const unsigned n = MaskToNumChannels(c.channels, c.mask);
  const std::string& f = c.family;
  if (f == "add" || f == "addmask" || f == "xfade") {
    // The destination starts as noise and is hashed whole, so samples a call should leave alone
    // count as well. The source uses seed + 1 to differ from it.
    auto dst = RandomSamples(d, std::size_t(c.frames) * c.channels, c.seed);
    const auto src =
        RandomSamples(s, std::size_t(c.frames) * (f == "addmask" ? n : c.channels), c.seed + 1);
    if (f == "xfade")
      CallXFade(form, d, dst.data(), s, src.data(), c.frames, c.channels, c.p1, c.p2);
    else
      EXPECT_TRUE(CallAdd(f == "addmask", form, d, dst.data(), s, src.data(), c.frames, c.channels,
                          c.mask, c.p1, c.p2));
    return Crc32(dst.data(), dst.size());
  }
  if (f == "mean" || f == "sum") {
    // One sample per frame: both families fold the channels into a mono destination.
    auto dst = RandomSamples(d, c.frames, c.seed);
    if (f == "mean") {
      const auto src = RandomSamples(s, std::size_t(c.frames) * c.channels, c.seed + 1);
      EXPECT_TRUE(CallMean(form, d, dst.data(), s, src.data(), c.frames, c.channels));
    } else {
      Buffers bufs;
      std::vector<const void*> ptrs;
      for (unsigned ch = 0; ch < c.channels; ++ch)
        bufs.push_back(RandomSamples(s, c.frames, c.seed + 1 + ch));
      for (auto& b : bufs) ptrs.push_back(b.data());
      EXPECT_TRUE(CallSum(form, d, dst.data(), s, ptrs.data(), c.frames, c.channels));
    }
    return Crc32(dst.data(), dst.size());
  }
  // Gains work in place on one buffer, and the prefix match takes in the masked variants too.
  if (f.starts_with("gain") || f.starts_with("lin") || f.starts_with("log")) {
    auto buf = RandomSamples(d, std::size_t(c.frames) * c.channels, c.seed);
    EXPECT_TRUE(
        CallGain(f, form == Form::Typed, d, buf.data(), c.frames, c.channels, c.mask, c.p1, c.p2));
    return Crc32(buf.data(), buf.size());
  }
  const ChannelFamily family = ChannelFamilyOf(f);
  const bool masked =
      family == ChannelFamily::InterleaveMasked || family == ChannelFamily::PlanarMasked;
  const unsigned count = masked ? n : c.channels;
  Buffers bufs;
  // The one buffer: a planar offset counts samples, an interleaved one frames.
  const bool planar = family == ChannelFamily::Planar || family == ChannelFamily::PlanarMasked;
  // With 100 frames, 2 channels and offset 3, planar needs 3 + 200 = 203 samples and interleaved
  // 103 * 2 = 206.
  auto oneSize = [&](unsigned offset) {
    return planar ? offset + std::size_t(c.frames) * c.channels
                  : (offset + std::size_t(c.frames)) * c.channels;
  };
  if (f.starts_with("gather")) {
    // The hash covers the part before the offset and the unselected channels, so a stray write
    // there changes the CRC.
    auto one = RandomSamples(d, oneSize(c.dstOffset), c.seed);
    std::vector<const void*> ptrs;
    for (unsigned ch = 0; ch < count; ++ch)
      bufs.push_back(RandomSamples(s, c.srcOffset + c.frames, c.seed + 1 + ch));
    for (auto& b : bufs) ptrs.push_back(b.data());
    EXPECT_TRUE(CallGather(family, form, d, one.data(), c.dstOffset, s, ptrs.data(), c.srcOffset,
                           c.frames, c.channels, c.mask));
    return Crc32(one.data(), one.size());
  }
  // Any family not matched above is run as a scatter.
  const auto one = RandomSamples(s, oneSize(c.srcOffset), c.seed);
  std::vector<void*> ptrs;
  for (unsigned ch = 0; ch < count; ++ch)
    bufs.push_back(RandomSamples(d, c.dstOffset + c.frames, c.seed + 1 + ch));
  for (auto& b : bufs) ptrs.push_back(b.data());
  EXPECT_TRUE(CallScatter(family, form, d, ptrs.data(), c.dstOffset, s, one.data(), c.srcOffset,
                          c.frames, c.channels, c.mask));
  return CrcOf(bufs);
}

class MixGolden : public ::testing::TestWithParam<const char*> {};

// The prefix "add" also selects "addmask".
TEST_P(MixGolden, EveryCaseMatchesReferenceAtEveryForm) {
  const std::string prefix = GetParam();
  int checked = 0;
  for (const auto& c : LoadCases()) {
    if (!c.family.starts_with(prefix)) continue;
    const bool gain = prefix == "gain" || prefix == "lin" || prefix == "log";
    for (Form form : kAllForms) {
      // CallGain is only told typed or not, so these two forms would repeat the untyped run.
      if (gain && (form == Form::DstTyped || form == Form::SrcTyped)) continue;
      EXPECT_EQ(RunCase(c, form), c.crc) << FormName(form) << ": " << c.line;
    }
    // Counts cases, not forms; zero means the prefix matched nothing or the file didn't load.
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no golden cases for " << prefix;
}

// No prefix here begins another, so no case runs under two parameters. A new family needs a prefix
// in this list, or its cases are skipped silently.
INSTANTIATE_TEST_SUITE_P(Families, MixGolden,
                         ::testing::Values("add", "xfade", "mean", "sum", "gain", "lin", "log",
                                           "gather", "scatter"));

}  // namespace
}  // namespace dsp::test
