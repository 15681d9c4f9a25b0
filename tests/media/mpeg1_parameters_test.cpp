/*
 * Checks the MPEG audio parameter classes and the frame size function. Enumeration values are
 * converted to names and back, then parameters go through JSON and a readable description,
 * including unknown flags, wrong types and a layer that does not fit the class. Reading reports a
 * misfit by its result and keeps what it could read, whereas JSON of the wrong type raises an
 * exception and leaves a partly filled object. The last test encodes real files with command line
 * tools and compares the frame sizes that ffprobe reports with those the function gives.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/format/mpeg1_parameters.h"
#include "media_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace media {
namespace {

using media_test::Doc;
using media_test::Written;

TEST(Mpeg1Names, ConvertBothWaysWhileTheLibraryIsUp) {
  media_test::LibraryUser user;
  const std::wstring versions[] = {L"Undefined", L"V1", L"V2", L"V25"};
  const std::wstring layers[] = {L"Undefined", L"MP1", L"MP2", L"MP3"};
  const std::wstring modes[] = {L"Stereo", L"JointStereo", L"DualChannel", L"SingleChannel"};
  const std::wstring emphases[] = {L"None", L"50/15_ms", L"Reserved_2", L"CCITT_J.17"};
  // The index serves as both the enumeration value and the array position, so the names above must
  // stay in numeric order.
  for (std::uint8_t v = 0; v < 4; ++v) {
    EXPECT_EQ(Mpeg1AudioVersionToName(static_cast<Mpeg1AudioVersion>(v)), versions[v]);
    EXPECT_EQ(Mpeg1AudioVersionNameToValue(versions[v]), static_cast<Mpeg1AudioVersion>(v));
    EXPECT_EQ(Mpeg1AudioLayerToName(static_cast<Mpeg1AudioLayer>(v)), layers[v]);
    EXPECT_EQ(Mpeg1AudioLayerNameToValue(layers[v]), static_cast<Mpeg1AudioLayer>(v));
    EXPECT_EQ(Mpeg1AudioModeToName(static_cast<Mpeg1AudioMode>(v)), modes[v]);
    EXPECT_EQ(Mpeg1AudioModeNameToValue(modes[v]), static_cast<Mpeg1AudioMode>(v));
    EXPECT_EQ(Mpeg1AudioEmphasisToName(static_cast<Mpeg1AudioEmphasis>(v)), emphases[v]);
    EXPECT_EQ(Mpeg1AudioEmphasisNameToValue(emphases[v]), static_cast<Mpeg1AudioEmphasis>(v));
  }
  // Each named flag is one bit, and a name stands for exactly one of them.
  const std::pair<unsigned short, std::wstring> flags[] = {
      {1, L"Copyright"}, {2, L"Original"}, {4, L"CrcProtected"}, {8, L"Private"}};
  for (const auto& [flag, name] : flags) {
    EXPECT_EQ(Mpeg1AudioFmtFlagToName(flag), name);
    EXPECT_EQ(Mpeg1AudioFmtFlagNameToValue(name), flag);
  }
  // 3 combines two flags and 16 is a single bit without a name. Both give the empty text, so a
  // combination has to be split into bits before it is named.
  EXPECT_EQ(Mpeg1AudioFmtFlagToName(3), L"");
  EXPECT_EQ(Mpeg1AudioFmtFlagToName(16), L"");
  EXPECT_EQ(Mpeg1AudioModeToName(static_cast<Mpeg1AudioMode>(7)), L"");
  EXPECT_EQ(Mpeg1AudioLayerNameToValue(L"mp3"), Mpeg1AudioLayer::Undefined);
  // An unknown name falls back to the value 0, here None, so the caller cannot tell a misspelt
  // emphasis from a real "None".
  EXPECT_EQ(Mpeg1AudioEmphasisNameToValue(L"CCITT_J17"), Mpeg1AudioEmphasis::None);
}

TEST(Mpeg1Parameters, WrittenFormAndText) {
  media_test::LibraryUser user;
  Mp3AudioCodecParameters mp3;
  // With no flags set the "Flags" key is left out altogether.
  EXPECT_EQ(Written(mp3),
            LR"({"BitRate":0,"Emphasis":"None","Layer":"MP3","Mode":"Stereo","PaddingBytes":0,)"
            LR"("Version":"Undefined"})");
  EXPECT_EQ(Mp2AudioCodecParameters().GetCodecParamsDecriptionString(),
            L"MPEG Undefined Layer2 0Kbps Stereo no padding no emphasis");

  mp3.Version = Mpeg1AudioVersion::V1;
  mp3.BitRate = 128;
  mp3.Mode = Mpeg1AudioMode::JointStereo;
  mp3.Flags = 3;
  EXPECT_EQ(
      mp3.GetCodecParamsDecriptionString(),
      L"MPEG V1 Layer3 128Kbps JointStereo no padding no emphasis flags[ Copyright Original ]");
  // 0x13 is 0x10 + 2 + 1. The bit 0x10 has no name and adds only its separating space to the
  // description, hence the two spaces before the bracket. The JSON form drops it entirely.
  mp3.Flags = 0x13;
  mp3.PaddingBytes = 1;
  mp3.Emphasis = Mpeg1AudioEmphasis::CCITT_J17;
  EXPECT_EQ(mp3.GetCodecParamsDecriptionString(),
            L"MPEG V1 Layer3 128Kbps JointStereo padding 1 emphasis CCITT_J.17 "
            L"flags[ Copyright Original  ]");
  EXPECT_EQ(Written(mp3),
            LR"({"BitRate":128,"Emphasis":"CCITT_J.17","Flags":["Copyright","Original"],)"
            LR"("Layer":"MP3","Mode":"JointStereo","PaddingBytes":1,"Version":"V1"})");
  mp3.Flags = 0x30;  // no named flag: no "Flags"
  EXPECT_EQ(Written(mp3).find(L"Flags"), std::wstring::npos);

  Mp3AudioCodecParameters back;
  // All four named bits, so the round trip covers every flag name.
  mp3.Flags = 0xF;
  EXPECT_TRUE(back.SetFromJson(Doc(Written(mp3))));
  EXPECT_EQ(back.Flags, 0xF);
  EXPECT_EQ(back.BitRate, 128u);
  EXPECT_EQ(back.PaddingBytes, 1);
  EXPECT_EQ(back.Version, Mpeg1AudioVersion::V1);
  EXPECT_EQ(back.Mode, Mpeg1AudioMode::JointStereo);
  EXPECT_EQ(back.Emphasis, Mpeg1AudioEmphasis::CCITT_J17);
  const auto clone = mp3.Clone();
  EXPECT_NE(static_cast<Mp3AudioCodecParameters*>(*clone), nullptr);
  EXPECT_EQ(static_cast<Mp3AudioCodecParameters*>(*clone)->Flags, 0xF);
  Mp3AudioCodecParameters reset = mp3;
  // A reset is not the same as constructing anew: the constructor sets the layer to MP3, while the
  // reset leaves it Undefined.
  reset.DefaultSetup();
  EXPECT_EQ(reset.Layer, Mpeg1AudioLayer::Undefined);
  EXPECT_EQ(reset.BitRate, 0u);
}

TEST(Mpeg1Parameters, ReadingTellsWhetherTheLayerAndFlagsFit) {
  media_test::LibraryUser user;
  struct Case {
    const wchar_t* json;
    bool result;
    unsigned bitRate, padding, flags;
  };
  const Case cases[] = {
      {LR"({"Layer":"MP2","BitRate":256})", true, 256, 0, 0},
      {LR"({"Layer":"MP3","BitRate":256})", false, 256, 0, 0},
      {LR"({"BitRate":256})", false, 256, 0, 0},
      {LR"({"Layer":"MP2","PaddingBytes":65537,"BitRate":-1})", true, 0, 1, 0},
      {LR"({"Layer":"MP2","Flags":["Copyright","Nope","Private"]})", false, 0, 0, 9},
      {LR"({"Layer":"MP2","Flags":"Copyright"})", false, 0, 0, 0},
      {LR"({"Layer":"MP2","Flags":[]})", true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json, c.json + std::wcslen(c.json)));
    Mp2AudioCodecParameters pars;
    // A leftover bit that no row expects, so a reading that failed to clear the old flags would
    // show.
    pars.Flags = 0x40;
    EXPECT_EQ(pars.SetFromJson(Doc(c.json)), c.result);
    // The layer belongs to the class, so a different one in the JSON affects the result but never
    // the field.
    EXPECT_EQ(pars.Layer, Mpeg1AudioLayer::MP2);
    EXPECT_EQ(pars.BitRate, c.bitRate);
    EXPECT_EQ(pars.PaddingBytes, c.padding);
    EXPECT_EQ(pars.Flags, c.flags);
  }
  Mp2AudioCodecParameters pars;
  pars.BitRate = 5;
  EXPECT_THROW(pars.SetFromJson(Doc(L"[]")), JSON::Exception);
  // The old value 5 is gone although reading failed: the fields are reset before the exception is
  // raised.
  EXPECT_EQ(pars.BitRate, 0u);
  EXPECT_THROW(pars.SetFromJson(Doc(LR"({"Flags":["Original",4,"Private"]})")), JSON::Exception);
  // Flags are stored one by one. Original was taken before the number 4 raised the exception, and
  // Private was not reached.
  EXPECT_EQ(pars.Flags, 2);
  // Objects of one class are equal whatever their values, and take any format.
  EXPECT_TRUE(pars.IsEqualTo(Mp2AudioCodecParameters()));
  EXPECT_FALSE(pars.IsEqualTo(Mp3AudioCodecParameters()));
  EXPECT_TRUE(pars.IsValid(AudioFormat()));
}

TEST(Mpeg1Parameters, FrameSizes) {
  using L = Mpeg1AudioLayer;
  EXPECT_EQ(GetMpeg1AudioFrameSize(L::MP1, 48000), 384u);
  EXPECT_EQ(GetMpeg1AudioFrameSize(L::MP2, 16000), 1152u);
  EXPECT_EQ(GetMpeg1AudioFrameSize(L::MP3, 24000), 576u);
  // For MP3 the size changes at 32000 Hz: one hertz below gives 576 samples, the limit itself
  // 1152. MP2 stays at 1152 even at 16000 Hz.
  EXPECT_EQ(GetMpeg1AudioFrameSize(L::MP3, 31999), 576u);
  EXPECT_EQ(GetMpeg1AudioFrameSize(L::MP3, 32000), 1152u);
  EXPECT_EQ(GetMpeg1AudioFrameSize(L::Undefined, 48000), 0u);
  EXPECT_EQ(GetMpeg1AudioFrameSize(static_cast<L>(4), 48000), 0u);
}

// Removes the line ends that a tool prints after its answer, so that the text can be compared
// exactly. An empty text is returned as it is.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Files made by the reference encoders, measured by ffprobe.
TEST(Mpeg1Parameters, FrameSizesOfEncodedFiles) {
  using test_support::RunCommand;
  test_support::TempDir dir;
  struct Case {
    const char* encode;  // command with %in and %out
    unsigned rate;
    Mpeg1AudioLayer layer;
  };
  const Case cases[] = {
      {"lame --quiet -t -b 128 --resample 48 IN OUT", 48000, Mpeg1AudioLayer::MP3},
      {"lame --quiet -t -b 96 --resample 32 IN OUT", 32000, Mpeg1AudioLayer::MP3},
      {"lame --quiet -t -b 64 --resample 24 IN OUT", 24000, Mpeg1AudioLayer::MP3},
      {"twolame --quiet -b 192 IN OUT", 48000, Mpeg1AudioLayer::MP2},
      {"twolame --quiet -b 64 IN OUT", 24000, Mpeg1AudioLayer::MP2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encode + std::string(" at ") + std::to_string(c.rate));
    const std::string in = dir / ("in" + std::to_string(n) + ".wav");
    // The number is raised only here, so the input and output of one case carry the same one.
    const std::string out = dir / ("out" + std::to_string(n++) + ".mpa");
    // A failure here ends the whole test, since the later steps need this file: 0.3 seconds of a
    // stereo 16-bit sine.
    ASSERT_EQ(RunCommand("sox -n -r " + std::to_string(c.rate) + " -c 2 -b 16 '" + in +
                         "' synth 0.3 sine 440 2>/dev/null")
                  .status,
              0);
    std::string encode = c.encode;
    // The search is case-sensitive, so only the upper-case placeholders match. The quotes keep
    // each path one word for the shell.
    encode.replace(encode.find("IN"), 2, "'" + in + "'");
    encode.replace(encode.find("OUT"), 3, "'" + out + "'");
    ASSERT_EQ(RunCommand(encode + " 2>/dev/null").status, 0);
    const std::string probe = "ffprobe -v error -select_streams a:0 ";
    const std::string stream = Trimmed(
        RunCommand(probe + "-show_entries stream=codec_name,sample_rate -of csv=p=0 '" + out + "'")
            .out);
    // Confirms that the encoder really produced the wanted codec and rate, for example
    // "mp3,48000". Without this the sizes below could be compared for the wrong layer.
    EXPECT_EQ(stream, std::string(c.layer == Mpeg1AudioLayer::MP3 ? "mp3," : "mp2,") +
                          std::to_string(c.rate));
    std::istringstream frames(
        RunCommand(probe + "-show_entries frame=nb_samples -of csv=p=0 '" + out + "'").out);
    std::string samples;
    int count = 0;
    while (std::getline(frames, samples)) {
      ++count;
      EXPECT_EQ(std::stoul(samples), GetMpeg1AudioFrameSize(c.layer, c.rate)) << "frame " << count;
    }
    // Guards against a loop that never ran because ffprobe printed nothing. The shortest case has
    // 0.3 s * 24000 = 7200 samples, about six frames of 1152, so more than three is well within
    // reach.
    EXPECT_GT(count, 3);
  }
}

}  // namespace
}  // namespace media
