// The codec factories by codec type, the sample types each codec reads or
// writes directly, and the MPEG stand-ins.

#include "codecs/factory/audio_stream_codec_factory.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec_test_support.h"

namespace {

using codecs_test::AudioCodecType;
using media::CreateAudioStreamDecoderSync;
using media::CreateAudioStreamEncoderSync;

// Decoders and encoders are made by type number, then asked for their sample types or run once, so
// that a change in what a factory hands out shows here. ListOf turns a codec's list, which ends at
// Undefined, into a vector that compares in order; a null list gives an empty vector, so a codec
// may answer either way when it has no direct types. The MPEG types do yield objects, but these
// accept calls without coding anything.
std::vector<AudioCodecType> ListOf(const AudioCodecType* list) {
  std::vector<AudioCodecType> types;
  if (list == nullptr) return types;
  for (; *list != AudioCodecType::Undefined; ++list) types.push_back(*list);
  return types;
}

TEST(CodecFactoryTest, UnsupportedTypesGiveNoCodec) {
  // Casting plain numbers lets values such as 1000 reach the factories too; both must answer null.
  for (unsigned type : {0u, 3u, 15u, 22u, 25u, 26u, 30u, 31u, 1000u}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(CreateAudioStreamDecoderSync(AudioCodecType(type)), nullptr);
    EXPECT_EQ(CreateAudioStreamEncoderSync(AudioCodecType(type)), nullptr);
  }
}

TEST(CodecFactoryTest, EachCodecListsItsDirectSampleTypes) {
  using T = AudioCodecType;
  struct Case {
    AudioCodecType codec;
    std::vector<AudioCodecType> decoderWrites, encoderReads;
  };
  const std::vector<T> g726Types = {T::PCM32Float, T::PCM16Fixed, T::PCM24Fixed, T::PCM32Fixed};
  // Order within a list counts, as the vectors are compared element by element. CompressedPCM
  // differs by direction: it writes PCM16Fixed but does not read it.
  const Case cases[] = {
      {T::OPUS, {T::PCM32Float, T::PCM16Fixed}, {T::PCM32Float, T::PCM16Fixed}},
      {T::G726, g726Types, g726Types},
      {T::CompressedPCM, {T::PCM32Float, T::PCM16Fixed}, {T::PCM32Float}},
      {T::MP2, {}, {}},
      {T::MP3, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(unsigned(c.codec));
    const auto decoder = CreateAudioStreamDecoderSync(c.codec);
    const auto encoder = CreateAudioStreamEncoderSync(c.codec);
    ASSERT_TRUE(decoder && encoder);
    EXPECT_EQ(ListOf(decoder->GetSupportedSampleFormatList()), c.decoderWrites);
    EXPECT_EQ(ListOf(encoder->GetSupportedSampleFormatList()), c.encoderReads);
    // The codec's own conversion to an interface pointer must give the same address as the smart
    // pointer holds.
    EXPECT_EQ(static_cast<media::IAudioStreamDecoderSync*>(*decoder), decoder.get());
    EXPECT_EQ(static_cast<media::IAudioStreamEncoderSync*>(*encoder), encoder.get());
  }
}

TEST(CodecFactoryTest, MpegStandInsTakeAnySetUpAndProduceNothing) {
  codecs_test::AudioFormat anything;  // not even valid
  for (AudioCodecType type : {AudioCodecType::MP2, AudioCodecType::MP3}) {
    const auto decoder = CreateAudioStreamDecoderSync(type);
    const auto encoder = CreateAudioStreamEncoderSync(type);
    ASSERT_TRUE(decoder && encoder);
    EXPECT_TRUE(decoder->Setup(anything));
    EXPECT_TRUE(encoder->Setup(anything));
    const auto packet = codecs_test::Packet({0xFF, 0xFB, 0x90, 0x00});
    // There is room for 1152 frames, so the count of 0 after Decode is not due to a full buffer.
    auto out = codecs_test::EmptyPcm(AudioCodecType::PCM32Float, 48000, 2, 1152);
    EXPECT_EQ(decoder->GetNumEncodedSamples(packet->GetMemoryPtr(), 4), 0);
    EXPECT_EQ(decoder->GetNumEncodedChannels(packet->GetMemoryPtr(), 4), 0u);
    EXPECT_EQ(decoder->Decode(packet, *out, 0), 0);
    EXPECT_EQ(out->GetNumPcmSamples(), 0);

    bool called = false;
    encoder->EncodedFrameCallback = [&](unsigned char*, unsigned, const media::SampleCounter&) {
      called = true;
    };
    const auto in = codecs_test::PcmBuffer(AudioCodecType::PCM32Float, 48000, 2,
                                           codecs_test::Tones(1152, 2, 48000));
    EXPECT_EQ(encoder->Encode(std::make_shared<media::AlignedMemoryBuffer>(), *in, 0), 0);
    EXPECT_FALSE(called);
    // "Nothing" has several forms here: no value for frame size and look-ahead, -1 for bitrates, 0
    // for the length estimate.
    EXPECT_FALSE(encoder->GetFrameSize().has_value());
    EXPECT_FALSE(encoder->GetLookAhead().has_value());
    EXPECT_EQ(encoder->SetBitrate(128000), -1);
    EXPECT_EQ(encoder->GetCurrentBitrate(), -1);
    EXPECT_EQ(encoder->EstimateEncodedLength(), 0u);
  }
}

}  // namespace
