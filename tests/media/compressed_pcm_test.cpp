/*
 * Fixes the JSON form, the defaults and the validity rules of the compressed PCM parameters, then
 * the exact bytes of the PCM packet headers. The parameters have two sets of defaults, one for a
 * new object and one for keys that reading cannot use, and a failed read can leave the object
 * partly changed. Native, silent and compressed headers begin alike, with a byte that joins sample
 * code and kind, then the channel count; a compressed one goes on with a channel mask. The two
 * Bytes helpers turn headers into lists that can be compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/pcm_packet_header.h"
#include "media_test_support.h"

namespace media {
namespace {

using media_test::Doc;
using media_test::Written;
using Codec = AudioCodecType;

TEST(CompressedPcmParameters, DefaultsWrittenAndDescribed) {
  media_test::LibraryUser user;
  // A new object allows 1432 bytes, while reading JSON without a usable MaxEncodedLength sets
  // 1472, as the next test shows.
  const CompressedPcmAudioCodecParameters pars;
  EXPECT_EQ(
      Written(pars),
      LR"({"FrameLengthMs":1,"MaxEncodedLength":1432,)"
      LR"("NoiseGateParams":{"DelayMs":2000.0,"ThresholdDb":-60.0},"PcmCodecType":"PCM16Fixed"})");
  // The description leaves out the noise gate; its Buffer is MaxEncodedLength.
  EXPECT_EQ(pars.GetCodecParamsDecriptionString(), L"Codec=PCM16Fixed, Frame=1ms, Buffer=1432");
}

TEST(CompressedPcmParameters, ReadingKeepsItsOwnDefaults) {
  media_test::LibraryUser user;
  struct Case {
    const wchar_t* json;
    Codec type;
    std::uint32_t frameMs, maxLength;
    float threshold, delay;
  };
  // A codec name that is absent or not a string gives PCM16Fixed, but an unknown string gives
  // Undefined. Whole-number fields turn down 20.0 and 2147483648, which does not fit a signed
  // 32-bit integer, and take their default. Negative numbers are accepted and wrap, so -2 becomes
  // 0xFFFFFFFE.
  const Case cases[] = {
      {LR"({"NoiseGateParams":{}})", Codec::PCM16Fixed, 1, 1472, -10.0f, 5.0f},
      {LR"({"NoiseGateParams":7,"FrameLengthMs":20.0,"PcmCodecType":"OPUS"})", Codec::OPUS, 1, 1472,
       -10.0f, 5.0f},
      {LR"({"NoiseGateParams":{"ThresholdDb":-40,"DelayMs":"x"},"PcmCodecType":"pcm16fixed"})",
       Codec::Undefined, 1, 1472, -40.0f, 5.0f},
      {LR"({"NoiseGateParams":{"DelayMs":12.5},"FrameLengthMs":-1,"MaxEncodedLength":2147483648})",
       Codec::PCM16Fixed, 0xFFFFFFFFu, 1472, -10.0f, 12.5f},
      {LR"({"NoiseGateParams":{},"PcmCodecType":7,"MaxEncodedLength":-2})", Codec::PCM16Fixed, 1,
       0xFFFFFFFEu, -10.0f, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json, c.json + std::wcslen(c.json)));
    CompressedPcmAudioCodecParameters pars;
    // Set beforehand to show which old values survive a read: type and frame length are always
    // replaced, the two noise gate values stay unless the JSON has a usable number for them.
    pars.PcmCodecType = Codec::PCM32Float;
    pars.FrameLengthMs = 9;
    pars.NoiseGateParams = {-10.0f, 5.0f};
    EXPECT_TRUE(pars.SetFromJson(Doc(c.json)));
    EXPECT_EQ(pars.PcmCodecType, c.type);
    EXPECT_EQ(pars.FrameLengthMs, c.frameMs);
    EXPECT_EQ(pars.MaxEncodedLength, c.maxLength);
    EXPECT_EQ(pars.NoiseGateParams.ThresholdDb, c.threshold);
    EXPECT_EQ(pars.NoiseGateParams.DelayMs, c.delay);
  }
}

TEST(CompressedPcmParameters, AMissingNoiseGateRaisesAfterTheOtherKeys) {
  media_test::LibraryUser user;
  struct Case {
    const wchar_t* json;
    const char* what;
  };
  // The message depends on what was read: an empty object, an object without the noise gate key,
  // or something that is no object at all.
  const Case cases[] = {
      {L"{}", "access item in empty object{}"},
      {LR"({"PcmCodecType":"PCM24Fixed","FrameLengthMs":5})",
       "key not found in object{} for item access"},
      {L"[]", "access object{} item for non-object object"},
      {L"12", "access object{} item for non-object object"},
  };
  for (const Case& c : cases) {
    CompressedPcmAudioCodecParameters pars;
    pars.MaxEncodedLength = 99;
    try {
      pars.SetFromJson(Doc(c.json));
      ADD_FAILURE() << "no exception";
    } catch (const JSON::Exception& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    // 99 is gone although the read threw: the other fields are set before the noise gate is looked
    // up. A caller that catches the exception holds a changed object.
    EXPECT_EQ(pars.MaxEncodedLength, 1472u);
  }
  CompressedPcmAudioCodecParameters pars;
  EXPECT_THROW(pars.SetFromJson(Doc(LR"({"PcmCodecType":"PCM24Fixed","FrameLengthMs":5})")),
               JSON::Exception);
  EXPECT_EQ(pars.PcmCodecType, Codec::PCM24Fixed);
  EXPECT_EQ(pars.FrameLengthMs, 5u);
}

TEST(CompressedPcmParameters, EveryStoredValueReadsBack) {
  media_test::LibraryUser user;
  CompressedPcmAudioCodecParameters pars;
  pars.PcmCodecType = Codec::PCM32Float;
  pars.FrameLengthMs = 0xFFFFFFFFu;  // "-1" read into the unsigned field
  // Above the signed range. Since reading turns down 2147483648, the value has to be written in
  // its negative form, -2147483648, to come back.
  pars.MaxEncodedLength = 0x80000000u;
  // Both values are exact in binary, so the trip through decimal text can be compared for
  // equality.
  pars.NoiseGateParams = {-72.25f, 0.5f};
  CompressedPcmAudioCodecParameters back;
  EXPECT_TRUE(back.SetFromJson(Doc(Written(pars))));
  EXPECT_TRUE(back.IsEqualTo(pars));
  EXPECT_TRUE(pars.IsEqualTo(*pars.Clone()));
  // One differing noise gate value is enough to make two objects unequal.
  back.NoiseGateParams.DelayMs = 0.25f;
  EXPECT_FALSE(back.IsEqualTo(pars));
}

TEST(CompressedPcmParameters, ValidityOfTheCarriedParameters) {
  media_test::LibraryUser user;
  struct Case {
    const char* what;
    Codec type;
    unsigned rate, channels;
    Codec sampleType;
    std::uint32_t frameMs, maxLength;
    bool valid;
  };
  // The largest payload must hold one sample of each channel plus 2 bytes: 8 * 3 + 2 = 26, and 255
  // * 4 + 2 = 1022. The rate must give whole samples per millisecond, which 44100 Hz does not. A
  // frame's sample count must fit 16 bits: 1365 ms at 48 kHz is 65520, 1366 ms is 65568.
  const Case cases[] = {
      {"8 channels of 24 bits fit 26 bytes", Codec::CompressedPCM, 48000, 8, Codec::PCM24Fixed, 1,
       26, true},
      {"25 bytes do not", Codec::CompressedPCM, 48000, 8, Codec::PCM24Fixed, 1, 25, false},
      {"44100 Hz", Codec::CompressedPCM, 44100, 8, Codec::PCM24Fixed, 1, 1472, false},
      {"16000 Hz", Codec::CompressedPCM, 16000, 2, Codec::PCM16Fixed, 1, 1472, true},
      {"not CompressedPCM", Codec::OPUS, 48000, 2, Codec::PCM16Fixed, 1, 1472, false},
      {"no channels", Codec::CompressedPCM, 48000, 0, Codec::PCM16Fixed, 1, 1472, false},
      {"255 channels", Codec::CompressedPCM, 48000, 255, Codec::PCM32Float, 1, 1022, true},
      {"256 channels", Codec::CompressedPCM, 48000, 256, Codec::PCM16Fixed, 1, 1472, false},
      {"sample type OPUS", Codec::CompressedPCM, 48000, 2, Codec::OPUS, 1, 1472, false},
      {"MSB-first samples", Codec::CompressedPCM, 48000, 2, Codec::PCM16FixedM, 1, 1472, false},
      {"32-bit integers", Codec::CompressedPCM, 48000, 2, Codec::PCM32Fixed, 1, 1472, true},
      {"frame length 0", Codec::CompressedPCM, 48000, 2, Codec::PCM16Fixed, 0, 1472, false},
      {"frame length -1", Codec::CompressedPCM, 48000, 2, Codec::PCM16Fixed, 0xFFFFFFFFu, 1472,
       false},
      {"65520 samples", Codec::CompressedPCM, 48000, 2, Codec::PCM16Fixed, 1365, 1472, true},
      {"65568 samples", Codec::CompressedPCM, 48000, 2, Codec::PCM16Fixed, 1366, 1472, false},
      {"largest payload 65535", Codec::CompressedPCM, 48000, 2, Codec::PCM16Fixed, 1, 65535, true},
      {"largest payload 65536", Codec::CompressedPCM, 48000, 2, Codec::PCM16Fixed, 1, 65536, false},
      {"largest payload -1", Codec::CompressedPCM, 48000, 2, Codec::PCM16Fixed, 1, 0xFFFFFFFFu,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object for each row, because the format shares ownership of it.
    auto carried = std::make_shared<CompressedPcmAudioCodecParameters>();
    carried->PcmCodecType = c.sampleType;
    carried->FrameLengthMs = c.frameMs;
    carried->MaxEncodedLength = c.maxLength;
    const AudioFormat format(c.type, c.rate, c.channels, carried);
    // The parameters asked are not those tested.
    EXPECT_EQ(CompressedPcmAudioCodecParameters().IsValid(format), c.valid);
  }
  const CompressedPcmAudioCodecParameters asked;
  // Carrying no parameters, or those made for G726, makes the format invalid even with a good rate
  // and channel count.
  EXPECT_FALSE(asked.IsValid(AudioFormat(Codec::CompressedPCM, 48000, 2, nullptr)));
  EXPECT_FALSE(asked.IsValid(AudioFormat(Codec::CompressedPCM, 48000, 2,
                                         AudioFormat::CreateCodecParameters(Codec::G726))));
}

std::vector<std::uint8_t> Bytes(const void* header, std::size_t size) {
  // Reads the object's own memory, so for native and silent headers the layout in memory is the
  // layout of the packet.
  const auto* p = static_cast<const std::uint8_t*>(header);
  return std::vector<std::uint8_t>(p, p + size);
}

std::vector<std::uint8_t> Bytes(const PcmPacketHeaderCompressed& header) {
  // A compressed header varies in length and is written out. The 3 spare bytes show that Write
  // returns the header's size and not the buffer's; they are cut off afterwards.
  std::vector<std::uint8_t> out(header.GetBinarySize() + 3, 0xEE);
  EXPECT_EQ(header.Write(out.data(), static_cast<unsigned>(out.size())), header.GetBinarySize());
  out.resize(header.GetBinarySize());
  return out;
}

using B = std::vector<std::uint8_t>;

TEST(PcmPacketHeader, BytesOfTheThreeKinds) {
  const PcmPacketHeaderNative native16(Codec::PCM16Fixed, 2);
  // The first byte is the sample code times 4 plus the kind: 1 for native, 2 for compressed, 3 for
  // silent. PCM16Fixed has code 1, so 1 * 4 + 1 = 0x05; PCM32Float has code 4, so 0x11.
  EXPECT_EQ(Bytes(&native16, sizeof native16), (B{0x05, 0x02}));
  const PcmPacketHeaderNative native32f(Codec::PCM32Float, 1);
  EXPECT_EQ(Bytes(&native32f, sizeof native32f), (B{0x11, 0x01}));
  const PcmPacketHeaderNative native24(Codec::PCM24Fixed, 255);
  EXPECT_EQ(Bytes(&native24, sizeof native24), (B{0x09, 0xFF}));
  const PcmPacketHeaderNative nativeDefault;
  EXPECT_EQ(Bytes(&nativeDefault, sizeof nativeDefault), (B{0x01, 0x00}));

  const PcmPacketHeaderSilent silent(Codec::PCM16Fixed, 2, 480);
  // The frame count is stored high byte first: 480 is 0x01E0. GetFrames turns it back into a plain
  // number.
  EXPECT_EQ(Bytes(&silent, sizeof silent), (B{0x07, 0x02, 0x01, 0xE0}));
  EXPECT_EQ(silent.GetFrames(), 480);
  const PcmPacketHeaderSilent silent32(Codec::PCM32Fixed, 9, 65535);
  EXPECT_EQ(Bytes(&silent32, sizeof silent32), (B{0x0F, 0x09, 0xFF, 0xFF}));
  const PcmPacketHeaderSilent silentDefault;
  EXPECT_EQ(Bytes(&silentDefault, sizeof silentDefault), (B{0x03, 0x00, 0x00, 0x00}));

  PcmPacketHeaderCompressed::Mask mask(10);
  // Channel 0 is the lowest bit of the first mask byte. Channels 0 and 3 give 0x09, and channel 9
  // is bit 1 of the second byte, 0x02. Ten channels need 2 mask bytes, so the header has 4.
  mask.set(0).set(3).set(9);
  const PcmPacketHeaderCompressed compressed(Codec::PCM16Fixed, mask);
  EXPECT_EQ(compressed.GetBinarySize(), 4u);
  EXPECT_EQ(Bytes(compressed), (B{0x06, 0x0A, 0x09, 0x02}));
  EXPECT_EQ(compressed.GetChannelsMask().count(), 3u);
  // Given a channel count and no mask, the header starts with all channels off: 17 channels take 3
  // zero bytes.
  EXPECT_EQ(Bytes(PcmPacketHeaderCompressed(Codec::PCM32Float, std::uint8_t{17})),
            (B{0x12, 0x11, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(PcmPacketHeaderCompressed()), (B{0x02, 0x00}));
  EXPECT_EQ(Bytes(PcmPacketHeaderCompressed(Codec::PCM24Fixed, PcmPacketHeaderCompressed::Mask())),
            (B{0x0A, 0x00}));
  std::uint8_t small[3];
  // One byte short of the 4 needed, so Write reports 0.
  EXPECT_EQ(compressed.Write(small, sizeof small), 0u);
}

TEST(PcmPacketHeader, SampleCodesBothWays) {
  struct Case {
    unsigned type;
    std::uint8_t code;
  };
  const Case cases[] = {{3, 1}, {7, 2}, {11, 3}, {15, 4}, {0, 0},  {1, 0},  {2, 0},         {4, 0},
                        {5, 0}, {8, 0}, {14, 0}, {16, 0}, {19, 0}, {28, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The kind bits are 0 here. Types without a code, such as planar, MSB-first and 64-bit ones,
    // get code 0.
    EXPECT_EQ(PcmCompressedTOC(static_cast<Codec>(c.type)).value, c.code << 2);
  }
  const Codec back[8] = {Codec::Undefined,  Codec::PCM16Fixed, Codec::PCM24Fixed, Codec::PCM32Fixed,
                         Codec::PCM32Float, Codec::Undefined,  Codec::Undefined,  Codec::Undefined};
  // Bits 0 and 1 are the kind and bits 2 to 4 the code; the top three are ignored, so 0x05 and
  // 0x25 both read as native PCM16Fixed. Codes 5 to 7 have no type.
  for (unsigned byte = 0; byte < 256; ++byte) {
    PcmCompressedTOC toc;
    toc.value = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(toc.GetCodecType(), back[(byte >> 2) & 7]) << byte;
    EXPECT_EQ(static_cast<unsigned>(toc.GetKind()), byte & 3u);
  }
}

TEST(PcmPacketHeader, AMaskOfMoreThan255ChannelsIsRefused) {
  PcmPacketHeaderCompressed::Mask wide(256);
  wide.set(255);
  // The constructor cannot report the refusal: it keeps the sample type and leaves the header with
  // no channels, 2 bytes long.
  const PcmPacketHeaderCompressed refused(Codec::PCM16Fixed, wide);
  EXPECT_EQ(refused.GetChannels(), 0u);
  EXPECT_EQ(Bytes(refused), (B{0x06, 0x00}));

  PcmPacketHeaderCompressed::Mask full(255);
  full.set();
  PcmPacketHeaderCompressed header(Codec::PCM16Fixed, full);
  EXPECT_EQ(header.GetChannels(), 255u);
  // 255 channels need 32 mask bytes after the first 2. The last of them holds just 7 channels.
  EXPECT_EQ(header.GetBinarySize(), 34u);
  const B bytes = Bytes(header);
  EXPECT_EQ(bytes[33], 0x7F);  // bits above the channel count stay 0
  // A refused mask leaves the header's earlier channels in place.
  EXPECT_FALSE(header.SetChannelsMask(wide));
  EXPECT_EQ(header.GetChannels(), 255u);
  EXPECT_EQ(header.GetChannelsMask(), full);
  // Nine channels with bits 0 and 8 set. The header shrinks from 34 bytes to 4 and keeps nothing
  // of the longer mask.
  EXPECT_TRUE(header.SetChannelsMask(PcmPacketHeaderCompressed::Mask(9, 0x101)));
  EXPECT_EQ(Bytes(header), (B{0x06, 0x09, 0x01, 0x01}));
}

}  // namespace
}  // namespace media
