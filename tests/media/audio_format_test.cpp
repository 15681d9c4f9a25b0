/*
 * Checks how AudioFormat classifies codecs, sizes PCM data, owns and compares codec parameters,
 * and converts to and from JSON and description text. A format combines codec, sample rate and
 * channel count with an optional handle to parameters, whose class depends on the codec and which
 * CreateCodecParameters makes. Setup and the constructor share that handle, while copying,
 * assigning and Clone duplicate the parameters, so equality can't rest on comparing handles. The
 * size helpers build on the PCM frame size, and many cases sit at zero or at the 32-bit limit.
 */
#include "media/format/audio_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/json/json_value.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/mpeg1_parameters.h"
#include "media/format/opus_parameters.h"
#include "media_test_support.h"

namespace media {
namespace {

using media_test::Doc;
using media_test::Written;
using Codec = AudioCodecType;

TEST(AudioFormat, ValidityClassesAndFrameSizes) {
  AudioFormat format;
  EXPECT_EQ(format.GetMediaType(), MediaType::Audio);
  EXPECT_FALSE(format.IsValidAudioFormat());
  format.Setup(Codec::PCM16Fixed, 48000, 2, {});
  EXPECT_TRUE(format.IsValidAudioFormat());
  EXPECT_TRUE(format.IsPcmAudioFormat());
  EXPECT_TRUE(format.IsPcmFixedAudioFormat());
  EXPECT_TRUE(format.IsPcmInterleavedAudioFormat());
  EXPECT_FALSE(format.IsPcmPlanarAudioFormat());
  EXPECT_FALSE(format.IsCompressedAudioFormat());
  // Two bytes per sample times two channels.
  EXPECT_EQ(format.GetPcmFrameSize(), 4u);
  EXPECT_EQ(format.GetPcmFrameAlignment(), 4u);

  format.Setup(Codec::PCM24FixedP, 16000, 3, {});
  EXPECT_TRUE(format.IsPcmPlanarAudioFormat());
  // The frame size counts all planes: 3 bytes times 3 channels is 9. The alignment is 0 for planar
  // data, so it must not be used as a divisor without a check.
  EXPECT_EQ(format.GetPcmFrameSize(), 9u);
  EXPECT_EQ(format.GetPcmFrameAlignment(), 0u);

  format.Setup(Codec::CompressedPCM, 48000, 0,
               AudioFormat::CreateCodecParameters(Codec::CompressedPCM));
  // Zero channels make the format invalid, but the compressed class follows from the codec alone.
  EXPECT_FALSE(format.IsValidAudioFormat());
  EXPECT_TRUE(format.IsCompressedAudioFormat());
  EXPECT_EQ(format.GetPcmFrameSize(), 0u);
  // The first 30 characters end just after "0 chans"; what follows comes from the parameters.
  EXPECT_EQ(format.GetCodecDecriptionString().substr(0, 30), L"CompressedPCM  48000Hz 0 chans");

  // A frame past 32 bits saturates rather than wrapping to a small size.
  format.Setup(Codec::PCM64Float, 48000, 0x20000000, {});
  // 8 bytes times 0x20000000 channels is exactly 2^32, which would wrap to 0.
  EXPECT_EQ(format.GetPcmFrameSize(), 0xFFFFFFFFu);
  // A codec value outside the known ones is neither valid nor compressed, however plausible the
  // rate and channels, so "not PCM" must not be taken to mean compressed.
  format.Setup(static_cast<Codec>(31), 48000, 2, {});
  EXPECT_FALSE(format.IsValidAudioFormat());
  EXPECT_FALSE(format.IsCompressedAudioFormat());
}

TEST(AudioFormat, EqualityComparesParametersByTheirOwnRule) {
  media_test::LibraryUser user;
  const AudioFormat plain(Codec::OPUS, 48000, 2, nullptr);
  EXPECT_TRUE(plain == AudioFormat(Codec::OPUS, 48000, 2, nullptr));
  const AudioFormat withPars(Codec::OPUS, 48000, 2,
                             AudioFormat::CreateCodecParameters(Codec::OPUS));
  EXPECT_FALSE(plain == withPars);
  EXPECT_TRUE(plain != withPars);
  // Checked in both directions, because the missing parameters may be on either side and must not
  // be dereferenced.
  EXPECT_FALSE(withPars == plain);
  // The copy holds its own clone of the parameters, so this passes only if contents rather than
  // handles are compared.
  EXPECT_TRUE(withPars == AudioFormat(withPars));
  EXPECT_FALSE(plain == AudioFormat(Codec::OPUS, 44100, 2, nullptr));
  EXPECT_FALSE(plain == AudioFormat(Codec::OPUS, 48000, 1, nullptr));
  EXPECT_FALSE(plain == AudioFormat(Codec::MP2, 48000, 2, nullptr));

  // MPEG parameters compare by class only.
  auto mp2a = AudioFormat::CreateCodecParameters(Codec::MP2);
  auto mp2b = AudioFormat::CreateCodecParameters(Codec::MP2);
  static_cast<Mp2AudioCodecParameters*>(*mp2b)->BitRate = 256;
  EXPECT_TRUE(AudioFormat(Codec::MP2, 48000, 2, mp2a) == AudioFormat(Codec::MP2, 48000, 2, mp2b));
  // The codec, rate and channels agree here, so the differing parameter class alone makes the
  // formats unequal.
  EXPECT_FALSE(AudioFormat(Codec::MP2, 48000, 2, mp2a) ==
               AudioFormat(Codec::MP2, 48000, 2, AudioFormat::CreateCodecParameters(Codec::MP3)));

  // G.726 parameters compare by value: a changed bit rate is a change.
  auto g1 = AudioFormat::CreateCodecParameters(Codec::G726);
  auto g2 = AudioFormat::CreateCodecParameters(Codec::G726);
  EXPECT_TRUE(AudioFormat(Codec::G726, 8000, 1, g1) == AudioFormat(Codec::G726, 8000, 1, g2));
  static_cast<G726AudioCodecParameters*>(*g2)->SetBitrate(32000);
  EXPECT_FALSE(AudioFormat(Codec::G726, 8000, 1, g1) == AudioFormat(Codec::G726, 8000, 1, g2));
}

TEST(AudioFormat, CopiesCloneParametersAndSetupShares) {
  auto pars = AudioFormat::CreateCodecParameters(Codec::OPUS);
  // A marker value, looked for again in the copy to show that cloning carries the contents over.
  static_cast<OpusAudioCodecParameters*>(*pars)->Complexity = 3;
  AudioFormat shared;
  shared.Setup(Codec::OPUS, 48000, 2, pars);
  // The same handle comes back, so a later change through pars also changes this format.
  EXPECT_EQ(shared.GetCodecSpecificParameters(), pars);
  EXPECT_EQ(AudioFormat(Codec::OPUS, 48000, 2, pars).GetCodecSpecificParameters(), pars);

  const AudioFormat copy(shared);
  ASSERT_NE(copy.GetCodecSpecificParameters(), nullptr);
  EXPECT_NE(copy.GetCodecSpecificParameters(), pars);
  EXPECT_TRUE(copy == shared);
  EXPECT_EQ(static_cast<OpusAudioCodecParameters*>(*copy.GetCodecSpecificParameters())->Complexity,
            3);

  // Starts with parameters of another class, so the assignment has to replace the old object, not
  // just copy fields into it.
  AudioFormat assigned(Codec::G726, 8000, 1, AudioFormat::CreateCodecParameters(Codec::G726));
  assigned = shared;
  EXPECT_TRUE(assigned == shared);
  EXPECT_NE(assigned.GetCodecSpecificParameters(), pars);
  // Assigning a format without parameters must drop the old ones instead of keeping them.
  assigned = AudioFormat();
  EXPECT_EQ(assigned.GetCodecSpecificParameters(), nullptr);

  const std::shared_ptr<AudioFormat> clone = shared.Clone();
  EXPECT_TRUE(*clone == shared);
  EXPECT_NE(clone->GetCodecSpecificParameters(), pars);
  // The cast runs a conversion operator, which yields the address of the object itself.
  EXPECT_EQ(static_cast<AudioFormat*>(*clone), clone.get());
}

TEST(AudioFormat, ParameterFactoryAndCasts) {
  struct Case {
    unsigned type;
    bool made;
  };
  for (unsigned t = 0; t <= 31; ++t) {
    SCOPED_TRACE(t);
    const auto pars = AudioFormat::CreateCodecParameters(static_cast<Codec>(t));
    // Codecs that have a parameter class here: 23 MP2, 24 MP3, 27 Opus, 28 compressed PCM and 29
    // G.726. The others give null, so callers must test the result.
    const bool expected = t == 23 || t == 24 || t == 27 || t == 28 || t == 29;
    ASSERT_EQ(pars != nullptr, expected);
    if (!pars) continue;
    CodecParameters& p = *pars;
    // These casts from a reference to a pointer go through conversion operators that check the
    // class and give null on a mismatch. Exactly one of the five may succeed for each codec.
    EXPECT_EQ(static_cast<Mp2AudioCodecParameters*>(p) != nullptr, t == 23);
    EXPECT_EQ(static_cast<Mp3AudioCodecParameters*>(p) != nullptr, t == 24);
    EXPECT_EQ(static_cast<OpusAudioCodecParameters*>(p) != nullptr, t == 27);
    EXPECT_EQ(static_cast<CompressedPcmAudioCodecParameters*>(p) != nullptr, t == 28);
    EXPECT_EQ(static_cast<G726AudioCodecParameters*>(p) != nullptr, t == 29);
    // The factory makes no AAC parameters for any value tried, and an audio parameter object never
    // converts to a video one.
    EXPECT_EQ(static_cast<AacAudioCodecParameters*>(p), nullptr);
    EXPECT_EQ(static_cast<H265VideoCodecParameters*>(p), nullptr);
    EXPECT_TRUE(p.IsEqualTo(*p.Clone()));
  }
}

TEST(AudioFormat, JsonFormAndItsDefaults) {
  media_test::LibraryUser user;
  AudioFormat format(Codec::PCM16Fixed, 48000, 2, nullptr);
  // Without parameters, no "CodecPars" member is written.
  EXPECT_EQ(Written(format), LR"({"CodecType":"PCM16Fixed","NumChans":2,"SampleFreq":48000})");
  JSON::Value into = Doc(LR"({"Other":1,"NumChans":"x"})");
  // Writing merges into an existing object: "Other" stays, and the unusable "NumChans" is
  // overwritten.
  format.GetToJson(into);
  EXPECT_EQ(into.GetString(),
            LR"({"CodecType":"PCM16Fixed","NumChans":2,"Other":1,"SampleFreq":48000})");

  struct Case {
    const wchar_t* json;
    Codec type;
    unsigned rate;
    unsigned channels;
    bool result;
    bool pars;
  };
  // Missing or unusable scalars don't fail the read: 48000.0, -2 and 4294967296 (one past the
  // unsigned range) become 0, while 4294967295 still fits. "CodecPars" is ignored for PCM16Fixed
  // and AAC, for which the factory makes nothing. The result is false only for MP2, where the
  // parameters reject the layer "MP3", and even then they stay attached.
  const Case cases[] = {
      {LR"({"CodecType":"OPUS","SampleFreq":48000,"NumChans":2})", Codec::OPUS, 48000, 2, true,
       false},
      {LR"({"CodecType":"OPUS","SampleFreq":48000,"NumChans":2,"CodecPars":{"Multistream":{}}})",
       Codec::OPUS, 48000, 2, true, true},
      {LR"({"CodecType":"PCM16Fixed","CodecPars":{"x":1}})", Codec::PCM16Fixed, 0, 0, true, false},
      {LR"({"CodecType":3,"SampleFreq":48000.0,"NumChans":-2})", Codec::Undefined, 0, 0, true,
       false},
      {LR"({"CodecType":"opus","SampleFreq":4294967296,"NumChans":4294967295})", Codec::Undefined,
       0, 4294967295u, true, false},
      {LR"({})", Codec::Undefined, 0, 0, true, false},
      {LR"({"CodecType":"MP2","CodecPars":{"Layer":"MP3"}})", Codec::MP2, 0, 0, false, true},
      {LR"({"CodecType":"AAC","CodecPars":[]})", Codec::AAC, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    // The narrowing copy loses nothing, since the JSON texts in the table are plain ASCII.
    SCOPED_TRACE(std::string(c.json, c.json + std::wcslen(c.json)));
    // Each read starts from a fully set format, so a field left untouched would show its old G726,
    // 8000 or 1.
    AudioFormat read(Codec::G726, 8000, 1, AudioFormat::CreateCodecParameters(Codec::G726));
    EXPECT_EQ(read.SetFromJson(Doc(c.json)), c.result);
    EXPECT_EQ(read.GetCodecType(), c.type);
    EXPECT_EQ(read.GetSampleFrequency(), c.rate);
    EXPECT_EQ(read.GetNumberOfChannels(), c.channels);
    EXPECT_EQ(read.GetCodecSpecificParameters() != nullptr, c.pars);
  }

  // Not an object: the scalars fall back and the parameters are dropped
  // before the lookup of "CodecPars" raises.
  AudioFormat read(Codec::OPUS, 48000, 2, AudioFormat::CreateCodecParameters(Codec::OPUS));
  EXPECT_THROW(read.SetFromJson(Doc(L"[1]")), JSON::Exception);
  // Nothing is rolled back when the read throws, so a caller that catches the exception no longer
  // has the old format.
  EXPECT_EQ(read.GetCodecType(), Codec::Undefined);
  EXPECT_EQ(read.GetNumberOfChannels(), 0u);
  EXPECT_EQ(read.GetCodecSpecificParameters(), nullptr);
  // The parameters' own exception passes, with the parameters stored (Opus
  // parameters need "Multistream").
  EXPECT_THROW(read.SetFromJson(Doc(LR"({"CodecType":"OPUS","CodecPars":{}})")), JSON::Exception);
  EXPECT_NE(read.GetCodecSpecificParameters(), nullptr);

  // Written and read back.
  AudioFormat opus(Codec::OPUS, 48000, 6, AudioFormat::CreateCodecParameters(Codec::OPUS));
  // Sets the parameters up for the same six channels as the format.
  static_cast<OpusAudioCodecParameters*>(*opus.GetCodecSpecificParameters())->DefaultSetup(6);
  AudioFormat back;
  JSON::Value written;
  opus.GetToJson(written);
  // Goes through the text form and a new parse, into a default format, so what matches must have
  // come from the JSON.
  EXPECT_TRUE(back.SetFromJson(Doc(written.GetString())));
  EXPECT_TRUE(back == opus);
}

TEST(AudioFormat, MediaTypeOfADocument) {
  media_test::LibraryUser user;
  EXPECT_EQ(MediaFormat::TypeFromJson(Doc(LR"({"MediaType":"Video"})")), MediaType::Video);
  // The media type is matched by exact name; other case, numbers and a document that isn't an
  // object give Undefined without an exception.
  EXPECT_EQ(MediaFormat::TypeFromJson(Doc(LR"({"MediaType":"video"})")), MediaType::Undefined);
  EXPECT_EQ(MediaFormat::TypeFromJson(Doc(LR"({"MediaType":2})")), MediaType::Undefined);
  EXPECT_EQ(MediaFormat::TypeFromJson(Doc(LR"("Audio")")), MediaType::Undefined);
  AudioFormat format;
  // The qualified calls run the base class versions, which handle "MediaType". AudioFormat's own
  // JSON doesn't contain that member, and a document without it makes the base read return false.
  EXPECT_TRUE(format.MediaFormat::SetFromJson(Doc(LR"({"MediaType":"Audio"})")));
  EXPECT_FALSE(format.MediaFormat::SetFromJson(Doc(LR"({})")));
  JSON::Value v;
  format.MediaFormat::GetToJson(v);
  EXPECT_EQ(v.GetString(), LR"({"MediaType":"Audio"})");
  EXPECT_EQ(MediaTypeToName(static_cast<MediaType>(3)), L"");
  EXPECT_EQ(MediaTypeByName(L"Audio"), MediaType::Audio);
}

TEST(AudioFormat, DescriptionTexts) {
  media_test::LibraryUser user;
  struct Case {
    AudioFormat format;
    const wchar_t* text;
  };
  // One and two channels are written as words, any other count, zero included, as a number.
  // Parameters add their own text after a colon, and without them the colon is missing too. An
  // undefined or unknown codec gives an empty text whatever the rate and channels, but a text is
  // no proof of validity, as AAC with 0 channels shows.
  const Case cases[] = {
      {{Codec::PCM16Fixed, 48000, 2, nullptr},
       L"PCM 16bit fixed LSB-first interleaved 48000Hz stereo"},
      {{Codec::PCM32FloatP, 16000, 8, nullptr},
       L"PCM 32bit float LSB-first planar 16000Hz 8 chans"},
      {{Codec::PCM24FixedM, 44100, 1, nullptr},
       L"PCM 24bit fixed MSB-first interleaved 44100Hz mono"},
      {{Codec::MP2, 48000, 2, AudioFormat::CreateCodecParameters(Codec::MP2)},
       L"MP2  48000Hz stereo: MPEG Undefined Layer2 0Kbps Stereo no padding no emphasis"},
      {{Codec::AAC, 48000, 0, nullptr}, L"AAC  48000Hz 0 chans"},
      {{Codec::Undefined, 48000, 2, nullptr}, L""},
      {{static_cast<Codec>(31), 48000, 2, nullptr}, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.format.GetCodecDecriptionString(), c.text);
}

TEST(AudioFormat, ByteSizesOfPcmAudio) {
  struct Case {
    Codec type;
    unsigned rate, channels, ms, bytes;
  };
  constexpr unsigned kMax = std::numeric_limits<unsigned>::max();
  // Size is rate times milliseconds over 1000 times frame size: 480 frames of 4 bytes make 1920,
  // and 44.1 frames of 3 bytes are cut to 132. At 512 bytes a frame, 40000 ms still fits in 32
  // bits, while 50000 ms would need 4915200000. With every factor at the maximum the full product
  // is near 2^99, so widening to 64 bits alone would not prevent wrapping.
  const Case cases[] = {
      {Codec::PCM16Fixed, 48000, 2, 10, 1920},
      {Codec::PCM24Fixed, 44100, 1, 1, 132},
      {Codec::OPUS, 48000, 2, 10, 0},
      {Codec::PCM64FloatP, 48000, 2, 0, 0},
      {Codec::PCM64Float, 192000, 64, 40000, 3932160000u},
      // Past 32 bits the size saturates instead of wrapping to a small one.
      {Codec::PCM64Float, 192000, 64, 50000, kMax},
      {Codec::PCM64Float, kMax, kMax, kMax, kMax},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ByteSizeFromMilliseconds(AudioFormat(c.type, c.rate, c.channels, nullptr), c.ms),
              c.bytes);
}

TEST(AudioFormat, WholeFramesOfAByteCount) {
  const AudioFormat stereo24(Codec::PCM24Fixed, 48000, 2, nullptr);
  // The result is the number of bytes left over after whole frames of 6 bytes: 0 for 12 and 1 for
  // 13.
  EXPECT_EQ(CheckDataSizeForPcmFormat(stereo24, 12), 0u);
  EXPECT_EQ(CheckDataSizeForPcmFormat(stereo24, 13), 1u);
  EXPECT_EQ(CheckDataSizeForPcmFormat(stereo24, 0), 0u);
  // Without a frame size nothing is a whole number of frames, and nothing
  // divides by zero.
  for (const AudioFormat& none : {AudioFormat(Codec::PCM16Fixed, 48000, 0, nullptr),
                                  AudioFormat(Codec::OPUS, 48000, 2, nullptr), AudioFormat()}) {
    // Even an empty buffer is refused here, so a nonzero result may mean "no usable frame size"
    // and not a count of spare bytes.
    EXPECT_NE(CheckDataSizeForPcmFormat(none, 0), 0u);
    EXPECT_NE(CheckDataSizeForPcmFormat(none, 4), 0u);
  }
  // A frame size past 32 bits does not wrap to a divisor of the count.
  EXPECT_EQ(
      CheckDataSizeForPcmFormat(AudioFormat(Codec::PCM64Float, 48000, 0x20000000, nullptr), 0), 0u);
  // The count is smaller than one frame, so all of it is left over.
  EXPECT_EQ(CheckDataSizeForPcmFormat(AudioFormat(Codec::PCM64Float, 48000, 0x20000000, nullptr),
                                      0x80000000u),
            0x80000000u);
}

}  // namespace
}  // namespace media
