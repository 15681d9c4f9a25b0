/*
 * Checks how G.726 codec settings behave as names, numbers, JSON and frame sizes. The first test
 * pins the name tables in both directions, because the JSON form stores those names and the
 * reading tests depend on them. The others start from a default object (24 Kbit/s, left packing,
 * linear, 2736 samples) and change it through setters or SetFromJson. The bit rate links the
 * parts: it decides which frame sizes are accepted, so each frame-size case sets the rate before
 * it tries a size.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/format/g726_parameters.h"
#include "media_test_support.h"

namespace media {
namespace {

using media_test::Doc;
using media_test::Written;

TEST(G726Types, NamesAndBitRates) {
  // Each row is checked both ways, so a name and its number must map to each other; changing
  // either would alter what stored documents mean.
  const std::pair<unsigned, std::wstring> packings[] = {
      {0, L"Undefined"}, {1, L"Left (MSB)"}, {2, L"Right"}};
  for (const auto& [value, name] : packings) {
    EXPECT_EQ(g726::PackingTypeToStr(static_cast<g726::PackingType>(value)), name);
    EXPECT_EQ(static_cast<unsigned>(g726::StrToPackingType(name)), value);
  }
  const std::pair<unsigned, std::wstring> encodings[] = {
      {0, L"Undefined"}, {1, L"Linear"}, {2, L"Ulaw"}, {3, L"Alow"}};
  for (const auto& [value, name] : encodings) {
    EXPECT_EQ(g726::EncodingTypeToStr(static_cast<g726::EncodingType>(value)), name);
    EXPECT_EQ(static_cast<unsigned>(g726::StrToEncodingType(name)), value);
  }
  // The enum value is also the number of bits per sample at 8000 samples a second: 3 * 8000 =
  // 24000.
  const std::tuple<unsigned, std::wstring, unsigned> rates[] = {{2, L"16Kbit_s", 16000},
                                                                {3, L"24Kbit_s", 24000},
                                                                {4, L"32Kbit_s", 32000},
                                                                {5, L"40Kbit_s", 40000}};
  for (const auto& [value, name, bps] : rates) {
    const auto type = static_cast<g726::BitrateType>(value);
    EXPECT_EQ(g726::BitrateTypeToStr(type), name);
    EXPECT_EQ(static_cast<unsigned>(g726::StrToBitrateType(name)), value);
    EXPECT_EQ(g726::BitrateTypeToBitsPerSecond(type), bps);
    EXPECT_EQ(g726::BitsPerSecondToBitrateType(bps), type);
  }
  EXPECT_EQ(g726::BitrateTypeToStr(g726::BitrateType::Undefined), L"");
  EXPECT_EQ(g726::BitrateTypeToBitsPerSecond(g726::BitrateType::Undefined), 0u);
  EXPECT_EQ(g726::BitrateTypeToBitsPerSecond(static_cast<g726::BitrateType>(6)), 0u);
  EXPECT_EQ(g726::PackingTypeToStr(static_cast<g726::PackingType>(3)), L"");
  // Names are matched exactly as the tables spell them. "Alaw" is not the table's "Alow" and
  // "Left" lacks "(MSB)", so both give 0, Undefined, without an exception.
  EXPECT_EQ(static_cast<unsigned>(g726::StrToEncodingType(L"Alaw")), 0u);
  EXPECT_EQ(static_cast<unsigned>(g726::StrToPackingType(L"Left")), 0u);
  EXPECT_EQ(static_cast<unsigned>(g726::StrToBitrateType(L"")), 0u);
}

TEST(G726Parameters, ConstructedValuesWrittenAndDescribed) {
  const G726AudioCodecParameters pars;
  EXPECT_EQ(
      Written(pars),
      LR"j({"Bitrate":"24Kbit_s","Encoding":"Linear","FrameSizeSamples":2736,"Packing":"Left (MSB)"})j");
  // The frame length is shown as time: 2736 samples / 8000 per second = 342 ms.
  EXPECT_EQ(pars.GetCodecParamsDecriptionString(), L"G726/24Kbps/Left (MSB)/Linear/Frame=342ms");
  G726AudioCodecParameters back;
  // Moves the target away from the defaults, so that the equality below can only come from the bit
  // rate being read, not from two untouched objects.
  back.SetBitrate(40000);
  EXPECT_TRUE(back.SetFromJson(Doc(Written(pars))));
  EXPECT_TRUE(back.IsEqualTo(pars));
}

TEST(G726Parameters, ReadingStoresWhatItReads) {
  struct Case {
    const wchar_t* json;
    unsigned bitrate, packing, encoding, frame;
  };
  // Absent keys and wrong kinds leave a fresh object's bit rate, packing and encoding at 3, 1 and
  // 1, while an unknown name such as "20Kbit_s" gives 0. The frame size differs: when absent,
  // negative or written as 160.0 it becomes 0, not the default 2736. Reading does not apply the
  // frame-size check either, since 3 samples at 40 Kbit/s are stored although they fill no whole
  // number of bytes.
  const Case cases[] = {
      {L"{}", 3, 1, 1, 0},
      {L"[3]", 3, 1, 1, 0},
      {LR"({"Bitrate":"16Kbit_s","Packing":"Right","Encoding":"Ulaw","FrameSizeSamples":4294967295})",
       2, 2, 2, 4294967295u},
      {LR"({"Bitrate":32000,"Packing":2,"Encoding":"Alaw","FrameSizeSamples":-1})", 3, 1, 0, 0},
      {LR"({"Bitrate":"40Kbit_s","FrameSizeSamples":3})", 5, 1, 1, 3},
      {LR"({"Bitrate":"20Kbit_s","FrameSizeSamples":160.0})", 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json, c.json + std::wcslen(c.json)));
    G726AudioCodecParameters pars;
    EXPECT_TRUE(pars.SetFromJson(Doc(c.json)));
    EXPECT_EQ(static_cast<unsigned>(pars.Bitrate), c.bitrate);
    EXPECT_EQ(static_cast<unsigned>(pars.GetPacking()), c.packing);
    EXPECT_EQ(static_cast<unsigned>(pars.GetEncoding()), c.encoding);
    EXPECT_EQ(pars.GetFrameSizeSamples(), c.frame);
  }
  G726AudioCodecParameters misspelt;
  misspelt.SetFromJson(Doc(LR"({"Encoding":"Alaw"})"));
  EXPECT_EQ(misspelt.GetCodecParamsDecriptionString(),
            L"G726/24Kbps/Left (MSB)/Undefined/Frame=0ms");
}

TEST(G726Parameters, BitRatesAndFrameSizes) {
  G726AudioCodecParameters pars;
  pars.SetBitrate(16000u);
  EXPECT_EQ(pars.Bitrate, g726::BitrateType::Rate16Kbit);
  EXPECT_EQ(pars.GetBitrate(), 16000u);
  // 24001 shows that a rate is not rounded to the nearest known one. The check after the loop
  // shows that a refused rate leaves the earlier 16000 in place.
  for (unsigned bad : {48000u, 0u, 8000u, 24001u}) {
    try {
      pars.SetBitrate(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid bitrate value.");
    }
  }
  EXPECT_EQ(pars.GetBitrate(), 16000u);

  struct Case {
    unsigned samples;
    bool at16, at24, at32, at40;
  };
  // A frame must fill whole bytes: 4 samples take 8 bits at 16 Kbit/s but 12 at 24 Kbit/s, so only
  // the first fits. Multiples of 8 fit at each rate up to 65528. 65536 is refused although it
  // fills whole bytes, which shows the upper limit, and 0xFFFFFFF8 is a multiple of 8 that would
  // overflow 32 bits when multiplied by the bits per sample.
  const Case cases[] = {
      {160, true, true, true, true},
      {8, true, true, true, true},
      {4, true, false, true, false},
      {2, false, false, true, false},
      {2736, true, true, true, true},
      {65528, true, true, true, true},
      {65535, false, false, false, false},
      {65536, false, false, false, false},
      // No samples fill no bytes: a frame of 0 would size a buffer of nothing.
      {0, false, false, false, false},
      {0xFFFFFFF8u, false, false, false, false},
  };
  const unsigned rates[] = {16000, 24000, 32000, 40000};
  for (const Case& c : cases) {
    const bool expected[] = {c.at16, c.at24, c.at32, c.at40};
    for (int r = 0; r < 4; ++r) {
      SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(rates[r]));
      G726AudioCodecParameters p;
      p.SetBitrate(rates[r]);
      EXPECT_EQ(p.IsValidFrameSize(c.samples), expected[r]);
      EXPECT_EQ(p.SetFrameSizeSamples(c.samples), expected[r]);
      // A refused size must leave the default 2736 untouched.
      EXPECT_EQ(p.GetFrameSizeSamples(), expected[r] ? c.samples : 2736u);
    }
  }
  G726AudioCodecParameters none;
  // The enum overload accepts Undefined without throwing, unlike the numeric one given 0; with 0
  // bits a second, even 160 samples are refused.
  none.SetBitrate(g726::BitrateType::Undefined);
  EXPECT_FALSE(none.IsValidFrameSize(160));
  EXPECT_EQ(none.GetBitrate(), 0u);
}

TEST(G726Parameters, EqualityComparesEveryValue) {
  const G726AudioCodecParameters base;
  EXPECT_TRUE(base.IsEqualTo(G726AudioCodecParameters()));
  // Each object differs from the base in one value only, so a comparison that skipped that value
  // would be noticed.
  G726AudioCodecParameters rate, packing, encoding, frame;
  rate.SetBitrate(32000u);
  packing.SetPacking(g726::PackingType::Right);
  encoding.SetEncoding(g726::EncodingType::Ulaw);
  // If the size were refused, the object would still equal the base and the loop below would blame
  // the comparison, so the test stops here instead.
  ASSERT_TRUE(frame.SetFrameSizeSamples(160));
  for (const G726AudioCodecParameters* changed : {&rate, &packing, &encoding, &frame}) {
    EXPECT_FALSE(changed->IsEqualTo(base));
    EXPECT_TRUE(changed->IsEqualTo(*changed->Clone()));
  }
  EXPECT_TRUE(base.IsValid(AudioFormat()));  // any format
}

}  // namespace
}  // namespace media
