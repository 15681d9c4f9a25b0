/*
 * Checks the Opus types and the codec parameters built on them. The first tests cover names, error
 * texts, bit rates, frame durations and bandwidths at their limits. The parameter tests then
 * follow an object through writing, reading, validation, default setup and comparison. Three
 * sources of values must be kept apart: what the constructor sets, what reading puts in place of
 * an absent key, and what the default setup restores. Reading changes the object as it goes, so an
 * exception leaves the fields read so far in place.
 */
#include <gtest/gtest.h>
#include <opus_defines.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/format/opus_parameters.h"
#include "media_test_support.h"

namespace media {
namespace {

using media_test::Doc;
using media_test::Written;

TEST(OpusTypes, NamesConvertBothWays) {
  struct Case {
    int value;
    std::wstring name;
  };
  // The numbers are those of libopus's application constants, which skip 2050. That gap is used
  // below as a value without a name.
  const std::vector<Case> apps = {{2048, L"Voip"}, {2049, L"Audio"}, {2051, L"RestrictedDelay"}};
  for (const Case& c : apps) {
    EXPECT_EQ(opus::AppTypeToName(static_cast<opus::AppType>(c.value)), c.name);
    EXPECT_EQ(static_cast<int>(opus::AppTypeNameToValue(c.name)), c.value);
  }
  const std::vector<Case> signals = {{0, L"Auto"}, {1, L"Voice"}, {2, L"Music"}};
  for (const Case& c : signals) {
    EXPECT_EQ(opus::SignalTypeToName(static_cast<opus::SignalType>(c.value)), c.name);
    EXPECT_EQ(static_cast<int>(opus::SignalTypeNameToValue(c.name)), c.value);
  }
  // The names are milliseconds, with an underscore in place of the decimal point.
  const std::vector<Case> sizes = {{5000, L"Default"}, {5001, L"2_5"}, {5002, L"5"},  {5003, L"10"},
                                   {5004, L"20"},      {5005, L"40"},  {5006, L"60"}, {5007, L"80"},
                                   {5008, L"100"},     {5009, L"120"}};
  for (const Case& c : sizes) {
    EXPECT_EQ(opus::FrameSizeToName(static_cast<opus::FrameSize>(c.value)), c.name);
    EXPECT_EQ(static_cast<int>(opus::FrameSizeNameToValue(c.name)), c.value);
  }
  const std::vector<Case> bands = {
      {1101, L"Narrow"}, {1102, L"Medium"}, {1103, L"Wide"}, {1104, L"Super"}, {1105, L"Full"}};
  for (const Case& c : bands) {
    EXPECT_EQ(opus::BandwithTypeToName(static_cast<opus::Bandwidth>(c.value)), c.name);
    EXPECT_EQ(static_cast<int>(opus::BandwithNameToValue(c.name)), c.value);
  }
  EXPECT_EQ(opus::AppTypeToName(static_cast<opus::AppType>(2050)), L"");
  EXPECT_EQ(opus::FrameSizeToName(static_cast<opus::FrameSize>(5010)), L"");
  EXPECT_EQ(opus::BandwithTypeToName(static_cast<opus::Bandwidth>(0)), L"");
  // Names must match exactly: a different case, a dot or a trailing space gives 0. For these three
  // types 0 is not one of the listed values, so a failed lookup can be recognised.
  EXPECT_EQ(static_cast<int>(opus::AppTypeNameToValue(L"voip")), 0);
  EXPECT_EQ(static_cast<int>(opus::FrameSizeNameToValue(L"2.5")), 0);
  EXPECT_EQ(static_cast<int>(opus::BandwithNameToValue(L"Full ")), 0);
  // For signal types 0 is Auto, so here an unknown name cannot be told from a real "Auto".
  EXPECT_EQ(static_cast<int>(opus::SignalTypeNameToValue(L"")), 0);
}

// The enumerations' numbers are checked against libopus's header where they
// are defined, at build time.
TEST(OpusTypes, ErrorTextsAreLibopusOwn) {
  // Also for codes it does not know.
  for (int code = -9; code <= 1; ++code)
    EXPECT_STREQ(opus::ErrorException(code).what(), opus_strerror(code)) << code;
  EXPECT_STREQ(opus::ErrorException(OPUS_BAD_ARG).what(), "invalid argument");
  EXPECT_EQ(opus::ErrorException(OPUS_BAD_ARG).GetCode(), OPUS_BAD_ARG);
  // Caught through the standard base class, so a general handler still gets the libopus text.
  try {
    throw opus::ErrorException(OPUS_ALLOC_FAIL);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "memory allocation failed");
  }
}

TEST(OpusTypes, BitRatesFrameDurationsAndBandwidths) {
  // -1000 and -1 are libopus's own values for automatic and maximum bit rate. Other numbers, even
  // negative ones, are written as plain digits.
  EXPECT_EQ(opus::BitrateToString(-1000), L"Auto");
  EXPECT_EQ(opus::BitrateToString(-1), L"Max");
  EXPECT_EQ(opus::BitrateToString(64000), L"64000");
  EXPECT_EQ(opus::BitrateToString(-2), L"-2");
  EXPECT_EQ(opus::StringToBitrate(L"Auto"), -1000);
  EXPECT_EQ(opus::StringToBitrate(L"Max"), -1);
  EXPECT_EQ(opus::StringToBitrate(L"64000"), 64000);
  // Numbers are parsed as `std::stoi` does it: leading blanks are skipped and parsing stops at the
  // first character that is not a digit.
  EXPECT_EQ(opus::StringToBitrate(L" 32000kbps"), 32000);
  EXPECT_EQ(opus::StringToBitrate(L"-7"), -7);
  // The two words are compared exactly, so " Max" with its blank is not recognised and then fails
  // as a number, although a blank before digits is accepted.
  for (const wchar_t* bad : {L"auto", L"", L"kbps", L" Max"}) {
    try {
      opus::StringToBitrate(bad);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "stoi");
    }
  }
  try {
    // One more than the largest 32-bit int. It raises a different exception from text that is no
    // number, so callers have to expect both.
    opus::StringToBitrate(L"2147483648");
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi");
  }

  // Durations are in microseconds. Default and values outside the enumeration give 0xFFFFFFFF,
  // which must be tested for before any calculation with the result.
  const std::pair<int, std::uint32_t> durations[] = {
      {5000, 0xFFFFFFFFu}, {5001, 2500},   {5002, 5000},        {5003, 10000},
      {5004, 20000},       {5005, 40000},  {5006, 60000},       {5007, 80000},
      {5008, 100000},      {5009, 120000}, {5010, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}};
  for (auto [size, mks] : durations)
    EXPECT_EQ(opus::GetFrameSizeMks(static_cast<opus::FrameSize>(size)), mks) << size;

  // Each upper limit belongs to the narrower band: 8000 is still Narrow and 8001 is Medium. A rate
  // of 0 is taken as Narrow, and anything unlisted above 24000, such as 44100, as Full.
  const std::pair<unsigned, opus::Bandwidth> bands[] = {
      {0, opus::Bandwidth::Narrow},    {8000, opus::Bandwidth::Narrow},
      {8001, opus::Bandwidth::Medium}, {12000, opus::Bandwidth::Medium},
      {16000, opus::Bandwidth::Wide},  {16001, opus::Bandwidth::Super},
      {24000, opus::Bandwidth::Super}, {44100, opus::Bandwidth::Full}};
  for (auto [rate, band] : bands) EXPECT_EQ(opus::OpusMaxBandwidth(rate), band) << rate;

  // The default grows with the channel count: 12000 for each of two channels makes 24000.
  EXPECT_EQ(opus::CalculateDefaultBitrate(8000, 2), 24000);
  EXPECT_EQ(opus::CalculateDefaultBitrate(16000, 2), 40000);
  EXPECT_EQ(opus::CalculateDefaultBitrate(48000, 1), 32000);
  // The product of 32000 and this channel count does not fit an int, so the result stops at the
  // largest int instead of wrapping.
  EXPECT_EQ(opus::CalculateDefaultBitrate(48000, 0xFFFFFFFFu), 2147483647);
  EXPECT_EQ(opus::CalculateBitrate(16000, 2, std::nullopt), 40000);
  // A requested rate is brought into 6000 to 510000: 600000 comes down to the upper limit and 5999
  // goes up to the lower one. Without a request the default applies.
  EXPECT_EQ(opus::CalculateBitrate(48000, 2, 600000u), 510000);
  EXPECT_EQ(opus::CalculateBitrate(48000, 2, 510000u), 510000);
  EXPECT_EQ(opus::CalculateBitrate(48000, 2, 5999u), 6000);
  EXPECT_EQ(opus::CalculateBitrate(48000, 2, 64000u), 64000);
}

TEST(OpusParameters, ConstructedValuesWrittenReadBackAndDescribed) {
  const OpusAudioCodecParameters pars;
  EXPECT_EQ(Written(pars),
            LR"({"Application":"Voip","Bandwidth":"Full","Bitrate":"Auto","Complexity":9,)"
            LR"("DTX":false,"FEC":false,"FrameSize":"10","MaxEncodedLength":1472,)"
            LR"("Multistream":{"ChannelMapping":[],"CoupledStreams":0,"Streams":0},)"
            LR"("PacketsLossPercents":0,"VBR":true,"VbrConstraint":false})");
  OpusAudioCodecParameters back;
  // Differs from the written 9, so the comparison below fails if reading does not overwrite it.
  back.Complexity = 1;
  EXPECT_TRUE(back.SetFromJson(Doc(Written(pars))));
  EXPECT_TRUE(back.IsEqualTo(pars));
  EXPECT_EQ(pars.GetCodecParamsDecriptionString(),
            L"App=Voip, BandW=Full, Frame=10ms, Loss=0%, Dtx=Off, Bitrate=Auto, Buffer=1472, "
            L"Complexity=9");
  // The list is in whole milliseconds and does not contain the 2.5 ms size, although the
  // enumeration has it.
  EXPECT_EQ(pars.GetSupportedFrameSizes(),
            (std::vector<std::uint32_t>{5, 10, 20, 40, 60, 80, 100, 120}));
  EXPECT_EQ(pars.GetFrameSizeMks(), 10000u);
}

TEST(OpusParameters, ReadingUsesTheStoredSettingsDefaults) {
  OpusAudioCodecParameters pars;
  pars.Complexity = 2;
  pars.MaxEncodedLength = 900;
  pars.ChannelMapping = {1, 2};
  // Absent keys do not keep the old values, nor do they take the constructor's. Reading gives DTX
  // on, VBR off and the Default frame size, where a constructed object has DTX off, VBR on and 10
  // ms.
  EXPECT_TRUE(pars.SetFromJson(Doc(LR"({"Multistream":{}})")));
  EXPECT_EQ(pars.FrameSize, opus::FrameSize::Default);
  EXPECT_TRUE(pars.DTX);
  EXPECT_FALSE(pars.VBR);
  EXPECT_EQ(pars.Complexity, 9);
  EXPECT_EQ(pars.MaxEncodedLength, 1472u);
  EXPECT_TRUE(pars.ChannelMapping.empty());
  // Follows from the Default frame size, which has no duration of its own.
  EXPECT_EQ(pars.GetFrameSizeMks(), 0xFFFFFFFFu);

  struct Case {
    const wchar_t* json;
    std::function<bool(const OpusAudioCodecParameters&)> check;
  };
  // Every row has a "Multistream" key because reading raises an exception without it; any type
  // will do, even the number 1. The bit rate is taken from text only, so the number 64000 leaves
  // it at Auto.
  const Case cases[] = {
      {LR"({"Bitrate":"64000","Multistream":1})", [](auto& p) { return p.Bitrate == 64000; }},
      {LR"({"Bitrate":64000,"Multistream":1})", [](auto& p) { return p.Bitrate == -1000; }},
      {LR"({"Bitrate":"Max","Multistream":1})", [](auto& p) { return p.Bitrate == -1; }},
      {LR"({"FEC":null,"DTX":0.5,"VBR":1,"VbrConstraint":"true","Multistream":1})",
       [](auto& p) { return !p.FEC && p.DTX && p.VBR && !p.VbrConstraint; }},
      {LR"({"Application":"Audio","Bandwidth":"Wide","FrameSize":"2_5","Multistream":1})",
       [](auto& p) {
         return p.Application == opus::AppType::Audio && p.Bandwidth == opus::Bandwidth::Wide &&
                p.FrameSize == opus::FrameSize::Ms2_5;
       }},
      {LR"({"Application":"voip","Bandwidth":1105,"FrameSize":"7","Multistream":1})",
       [](auto& p) {
         // An unknown application or frame size name is stored as 0 and reading still succeeds, so
         // the result of reading alone does not prove the values usable.
         return static_cast<int>(p.Application) == 0 && p.Bandwidth == opus::Bandwidth::Full &&
                static_cast<int>(p.FrameSize) == 0;
       }},
      {LR"({"Complexity":2147483648,"PacketsLossPercents":-5,"MaxEncodedLength":-1,"Multistream":1})",
       [](auto& p) {
         // 2147483648 does not fit an int and gives the default 9, whereas -1 for an unsigned
         // field becomes 0xFFFFFFFF. Validation has to refuse such a length later.
         return p.Complexity == 9 && p.PacketsLossPercents == -5 &&
                p.MaxEncodedLength == 0xFFFFFFFFu;
       }},
      {LR"({"Multistream":{"Streams":4,"CoupledStreams":2,"ChannelMapping":[0,1,300,"x",2]}})",
       [](auto& p) {
         // Mapping entries are cut to 8 bits, 300 - 256 = 44, and the text entry is skipped.
         return p.Streams == 4 && p.CoupledStreams == 2 &&
                p.ChannelMapping == std::vector<std::uint8_t>{0, 1, 44};
       }},
      {LR"({"Multistream":{"Streams":-1,"ChannelMapping":[1,65536,2]}})",
       [](auto& p) {
         // 65536 ends the mapping, so the 2 behind it is lost, unlike the text entry above, which
         // is merely passed over.
         return p.Streams == 0xFFFFFFFFu && p.ChannelMapping == std::vector<std::uint8_t>{1};
       }},
      {LR"({"Multistream":{"ChannelMapping":{"0":1}}})",
       [](auto& p) { return p.ChannelMapping.empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json, c.json + std::wcslen(c.json)));
    OpusAudioCodecParameters read;
    EXPECT_TRUE(read.SetFromJson(Doc(c.json)));
    EXPECT_TRUE(c.check(read));
  }
}

TEST(OpusParameters, ReadingRaisesWhereStoredSettingsCannotBeRead) {
  struct Case {
    const wchar_t* json;
    const char* what;
    int bitrate;  // what was read before the exception
  };
  // The missing "Multistream" is noticed only after the bit rate has been stored: the second row
  // keeps its 96000 and the others end at the default -1000.
  const Case cases[] = {
      {LR"({})", "access item in empty object{}", -1000},
      {LR"({"Bitrate":"96000"})", "key not found in object{} for item access", 96000},
      {LR"("text")", "access object{} item for non-object object", -1000},
  };
  for (const Case& c : cases) {
    OpusAudioCodecParameters pars;
    // No row expects 7000, so a bit rate that was left untouched would be noticed.
    pars.Bitrate = 7000;
    try {
      pars.SetFromJson(Doc(c.json));
      ADD_FAILURE() << "no exception";
    } catch (const JSON::Exception& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    EXPECT_EQ(pars.Bitrate, c.bitrate);
  }
  OpusAudioCodecParameters pars;
  // A bad bit rate text raises the standard library's exceptions rather than `JSON::Exception`, so
  // a caller that reads stored settings has to handle both kinds.
  EXPECT_THROW(
      pars.SetFromJson(Doc(LR"({"Complexity":4,"Bitrate":"auto","VBR":true,"Multistream":{}})")),
      std::invalid_argument);
  EXPECT_EQ(pars.Complexity, 4);
  EXPECT_TRUE(pars.VBR);  // not read: constructed value
  EXPECT_THROW(pars.SetFromJson(Doc(LR"({"Bitrate":"99999999999","Multistream":{}})")),
               std::out_of_range);
}

TEST(OpusParameters, Validation) {
  struct Case {
    const char* what;
    unsigned channels;
    std::function<void(OpusAudioCodecParameters&)> set;
    bool valid;
  };
  // Returns a function that owns copies of the layout, so the mapping given in a table row still
  // exists when the row is run.
  auto layout = [](std::uint32_t streams, std::uint32_t coupled, std::vector<std::uint8_t> map) {
    return [=](OpusAudioCodecParameters& p) {
      p.Streams = streams;
      p.CoupledStreams = coupled;
      p.ChannelMapping = map;
    };
  };
  // Coded channels number streams plus coupled streams, and the mapping must name each exactly
  // once. With 4 + 2 these are 0 to 5; with 3 + 2 they are 0 to 4, and 255 marks an input channel
  // that is not coded. One or two channels need no mapping, three or more need one entry each. As
  // 255 is taken, 254 channels is the most that works. The bit rate may be Auto or 6000 to 510000,
  // but not Max.
  const Case cases[] = {
      {"constructed stereo", 2, [](auto&) {}, true},
      {"mono, no mapping", 1, [](auto&) {}, true},
      {"bit rate 6000", 2, [](auto& p) { p.Bitrate = 6000; }, true},
      {"bit rate 510000", 2, [](auto& p) { p.Bitrate = 510000; }, true},
      {"bit rate 5999", 2, [](auto& p) { p.Bitrate = 5999; }, false},
      {"bit rate 510001", 2, [](auto& p) { p.Bitrate = 510001; }, false},
      {"bit rate Max", 2, [](auto& p) { p.Bitrate = -1; }, false},
      {"complexity 10", 2, [](auto& p) { p.Complexity = 10; }, true},
      {"complexity 11", 2, [](auto& p) { p.Complexity = 11; }, false},
      {"complexity -1", 2, [](auto& p) { p.Complexity = -1; }, false},
      {"largest frame 65535", 2, [](auto& p) { p.MaxEncodedLength = 65535; }, true},
      {"largest frame 65536", 2, [](auto& p) { p.MaxEncodedLength = 65536; }, false},
      {"largest frame 0", 2, [](auto& p) { p.MaxEncodedLength = 0; }, false},
      {"largest frame -1", 1, [](auto& p) { p.MaxEncodedLength = 0xFFFFFFFFu; }, false},
      {"6 channels, 4+2 streams", 6, layout(4, 2, {0, 1, 2, 3, 4, 5}), true},
      {"a coded channel twice", 6, layout(4, 2, {0, 1, 2, 3, 4, 4}), false},
      {"a coded channel unnamed", 6, layout(4, 2, {0, 1, 2, 3, 4, 255}), false},
      {"an unused input channel", 6, layout(3, 2, {0, 1, 2, 3, 4, 255}), true},
      {"more coupled than streams", 6, layout(2, 3, {0, 1, 2, 3, 4, 255}), false},
      {"no streams", 3, layout(0, 0, {255, 255, 255}), false},
      {"mapping too short", 3, layout(3, 0, {0, 1}), false},
      {"entry past the coded channels", 3, layout(3, 0, {0, 1, 3}), false},
      {"empty mapping for 3 channels", 3, [](auto&) {}, false},
      {"254 channels", 254, [](auto& p) { p.DefaultSetup(254); }, true},
      {"255 channels", 255, [](auto& p) { p.DefaultSetup(255); }, false},
      // Counts read from "-1" must not wrap to a small sum.
      {"streams -1", 3, layout(0xFFFFFFFFu, 1, {255, 255, 255}), false},
      {"streams and coupled -1", 3, layout(0xFFFFFFFFu, 0xFFFFFFFFu, {255, 255, 255}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto pars = std::make_shared<OpusAudioCodecParameters>();
    c.set(*pars);
    // Both calls must agree for the same channel count. The format has a sample rate of 0, which
    // shows that the rate plays no part.
    EXPECT_EQ(pars->Validate(c.channels), c.valid);
    // IsValid looks at the channel count only.
    EXPECT_EQ(pars->IsValid(AudioFormat(AudioCodecType::PCM16Fixed, 0, c.channels, nullptr)),
              c.valid);
  }
}

TEST(OpusParameters, DefaultSetupGivesEachChannelAStream) {
  OpusAudioCodecParameters pars;
  pars.MaxEncodedLength = 4000;
  pars.Bitrate = 64000;
  pars.DefaultSetup(4);
  EXPECT_EQ(pars.Streams, 4u);
  EXPECT_EQ(pars.CoupledStreams, 0u);
  EXPECT_EQ(pars.ChannelMapping, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  // The length limit set by the caller survives the setup, whereas the bit rate goes back to Auto.
  EXPECT_EQ(pars.MaxEncodedLength, 4000u);
  EXPECT_EQ(pars.Bitrate, -1000);
  EXPECT_TRUE(pars.Validate(4));
  // Going down to two channels must also clear the streams and mapping left by the four-channel
  // setup.
  pars.DefaultSetup(2);
  EXPECT_EQ(pars.Streams, 0u);
  EXPECT_TRUE(pars.ChannelMapping.empty());
  // Past what an 8-bit mapping can name the layout is capped, never an
  // endless loop; validation refuses it.
  for (unsigned channels : {256u, 300u, 100000u}) {
    // The mapping stops at 255 entries, 0 to 254. Its size then no longer matches the channel
    // count, so validation fails.
    pars.DefaultSetup(channels);
    EXPECT_EQ(pars.Streams, 255u);
    ASSERT_EQ(pars.ChannelMapping.size(), 255u);
    EXPECT_EQ(pars.ChannelMapping.back(), 254);
    EXPECT_FALSE(pars.Validate(channels));
  }
}

TEST(OpusParameters, EqualityLooksAtEveryField) {
  // Each function changes one field to a value the constructor does not set. A field added to the
  // class needs an entry here, or a comparison or clone that forgets it goes unnoticed.
  const std::vector<std::function<void(OpusAudioCodecParameters&)>> changes = {
      [](auto& p) { p.Application = opus::AppType::Audio; },
      [](auto& p) { p.Complexity = 8; },
      [](auto& p) { p.Streams = 1; },
      [](auto& p) { p.CoupledStreams = 1; },
      [](auto& p) { p.ChannelMapping = {0}; },
      [](auto& p) { p.PacketsLossPercents = 5; },
      [](auto& p) { p.FEC = true; },
      [](auto& p) { p.DTX = true; },
      [](auto& p) { p.FrameSize = opus::FrameSize::Ms20; },
      [](auto& p) { p.Bitrate = 64000; },
      [](auto& p) { p.Bandwidth = opus::Bandwidth::Wide; },
      [](auto& p) { p.VBR = false; },
      [](auto& p) { p.VbrConstraint = true; },
      [](auto& p) { p.MaxEncodedLength = 1000; },
  };
  const OpusAudioCodecParameters base;
  // The index in a failure message counts from 0 through the list above, so "field 3" is the
  // coupled streams.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    OpusAudioCodecParameters changed;
    changes[i](changed);
    EXPECT_FALSE(changed.IsEqualTo(base)) << "field " << i;
    EXPECT_FALSE(base.IsEqualTo(changed)) << "field " << i;
    // The copy is made from the changed object, so a clone that left this field at its constructed
    // value would be caught.
    EXPECT_TRUE(changed.IsEqualTo(*changed.Clone())) << "field " << i;
  }
  EXPECT_TRUE(base.IsEqualTo(OpusAudioCodecParameters()));
  // Parameters of another codec are simply unequal; comparing across classes must not fail in any
  // other way.
  EXPECT_FALSE(base.IsEqualTo(*AudioFormat::CreateCodecParameters(AudioCodecType::G726)));
}

}  // namespace
}  // namespace media
