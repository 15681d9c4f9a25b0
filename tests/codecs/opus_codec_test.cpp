// The Opus codec: packets of the configured frame length, single-stream
// and multistream coding, every channel of a multistream packet heard at
// any rate asked, loss concealment, output that a packet must fit, the
// order of the encoder's requests and its length estimate.

#include <gtest/gtest.h>

#include <opus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "codecs/opus/audio_decoder_sync_opus.h"
#include "codecs/opus/audio_encoder_sync_opus.h"
#include "opus_request_recorder.h"

namespace {

using namespace codecs_test;
using media::AudioDecoderSyncOpus;
using media::AudioEncoderSyncOpus;

// Encodes `in` through a fresh encoder of `format`; the packets in order.
std::vector<EncodedPacket> EncodeAll(const AudioFormat& format, const AudioBuffer& in,
                                     SampleCounter* consumed = nullptr) {
  AudioEncoderSyncOpus encoder;
  EXPECT_TRUE(encoder.Setup(format));
  std::vector<EncodedPacket> packets;
  // The lambda holds `packets` by reference, and the packets reach the caller only through it. The
  // encoder is local, so it cannot outlive the vector it writes to.
  encoder.EncodedFrameCallback = [&](unsigned char* data, unsigned size,
                                     const SampleCounter& frames) {
    packets.push_back({Bytes(data, size), frames});
  };
  // The output buffer is a throwaway, since with a callback set the packets are taken from the
  // callback. The return value is the number of input frames consumed, handed on only when the
  // caller asked for it.
  const SampleCounter result = encoder.Encode(std::make_shared<AlignedMemoryBuffer>(), in, 0);
  if (consumed != nullptr) *consumed = result;
  return packets;
}

// Decodes every packet one after the other into a float buffer.
std::vector<float> DecodeAll(AudioDecoderSyncOpus& decoder,
                             const std::vector<EncodedPacket>& packets, unsigned rate,
                             unsigned channels) {
  std::vector<float> out;
  for (const EncodedPacket& p : packets) {
    // 5760 frames are 120 ms at 48 kHz, the longest duration an Opus packet can have, so one size
    // serves every frame length and every lower rate.
    auto pcm = EmptyPcm(AudioCodecType::PCM32Float, rate, channels, 5760);
    const SampleCounter decoded = decoder.Decode(Packet(p.bytes), *pcm, 0);
    // The frame count noted while encoding is checked against the decoder's, so `rate` must be the
    // rate the packets were encoded at.
    EXPECT_EQ(decoded, p.frames);
    const std::vector<float> s = Samples(*pcm);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// Checks packet counts first and sound second. 960 frames give two packets of 480, a second gives
// 48000 / 480 = 100. The signal is compared only after shifting by the encoder's look-ahead,
// because the decoded tones trail the input by that much.
TEST(OpusCodecTest, TwentyMillisecondsAtTenGiveTwoPacketsThatDecodeBack) {
  const AudioFormat format = OpusFormat(48000, 2, opus::FrameSize::Ms10, 128000);
  const std::vector<float> tones = Tones(48000, 2, 48000);
  // 960 frames: two packets of 480.
  const auto twenty = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2,
                                std::vector<float>(tones.begin(), tones.begin() + 960 * 2));
  SampleCounter consumed = 0;
  const auto packets = EncodeAll(format, *twenty, &consumed);
  EXPECT_EQ(consumed, 960);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].frames, 480);
  EXPECT_EQ(packets[1].frames, 480);

  // A second of tones survives the round trip (libopus's delay shifts it).
  AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Setup(format));
  // EncodeAll keeps its encoder to itself, so the look-ahead is read from a second one set up with
  // the same format.
  const SampleCounter delay = *encoder.GetLookAhead();
  EXPECT_GT(delay, 0);
  const auto second = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, tones);
  const auto all = EncodeAll(format, *second);
  ASSERT_EQ(all.size(), 100u);
  AudioDecoderSyncOpus decoder;
  ASSERT_TRUE(decoder.Setup(format));
  for (const EncodedPacket& p : all) {
    // Both questions are answered from the packet's own bytes, before anything has been decoded.
    EXPECT_EQ(decoder.GetNumEncodedChannels(p.bytes.data(), unsigned(p.bytes.size())), 2u);
    EXPECT_EQ(decoder.GetNumEncodedSamples(p.bytes.data(), unsigned(p.bytes.size())), 480);
  }
  const std::vector<float> decoded = DecodeAll(decoder, all, 48000, 2);
  EXPECT_GT(SnrDb(tones, decoded, 2, delay, 4800), 12.0);
}

// Encode takes whole packets or nothing. A refused call returns 0 and must not reach the callback,
// so one flag watches all the calls of this test.
TEST(OpusCodecTest, InputThatIsNotWholePacketsIsRefused) {
  AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Setup(OpusFormat(48000, 2, opus::FrameSize::Ms10)));
  bool called = false;
  encoder.EncodedFrameCallback = [&](unsigned char*, unsigned, const SampleCounter&) {
    called = true;
  };
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  // At 480 frames a packet, 700 is one packet and 220 frames over, 479 is one frame short and 0 is
  // empty. The 700 case shows that the whole packet at the front is not encoded either.
  for (SampleCounter frames : {700, 479, 0}) {
    SCOPED_TRACE(frames);
    const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, Tones(frames, 2, 48000));
    EXPECT_EQ(encoder.Encode(out, *in, 0), 0);
  }
  // Input of another channel count would be misread.
  const auto mono = PcmBuffer(AudioCodecType::PCM32Float, 48000, 1, Tones(960, 1, 48000));
  // 960 frames are two whole packets, so the length is fine and only the channel count can be the
  // reason for the refusal.
  EXPECT_EQ(encoder.Encode(out, *mono, 0), 0);
  EXPECT_FALSE(called);
}

// Encodes the same input twice, once with the callback and once without, and expects the same
// bytes. This rests on two fresh encoders of one format giving identical packets, so the format
// and the input must stay the same in both runs.
TEST(OpusCodecTest, WithoutCallbackThePacketsFollowEachOtherInTheOutput) {
  const AudioFormat format = OpusFormat(48000, 1, opus::FrameSize::Ms20);
  const auto in = PcmBuffer(AudioCodecType::PCM16Fixed, 48000, 1, Tones(960 * 3, 1, 48000));
  const auto withCallback = EncodeAll(format, *in);
  ASSERT_EQ(withCallback.size(), 3u);
  AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Setup(format));
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  EXPECT_EQ(encoder.Encode(out, *in, 0), 960 * 3);
  std::vector<std::uint8_t> joined;
  for (const EncodedPacket& p : withCallback)
    joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
  // The data size is compared along with the contents, so the buffer must report exactly the sum
  // of the packet lengths, with no gaps or padding between packets.
  EXPECT_EQ(Bytes(out->GetMemoryPtr(), out->GetDataSize()), joined);
}

// Six streams and no coupled ones mean that every channel is coded as mono, and the mapping sends
// channel i to stream i. The layout is read from the format's own parameters after Setup.
TEST(OpusCodecTest, SixChannelsGetAMultistreamLayoutOfOneStreamEach) {
  const AudioFormat format = OpusFormat(48000, 6, opus::FrameSize::Ms20);
  AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Setup(format));
  const media::OpusAudioCodecParameters& pars = OpusPars(format);
  EXPECT_EQ(pars.Streams, 6u);
  EXPECT_EQ(pars.CoupledStreams, 0u);
  EXPECT_EQ(pars.ChannelMapping, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));

  const std::vector<float> tones = Tones(9600, 6, 48000);
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 6, tones);
  const auto packets = EncodeAll(format, *in);
  ASSERT_EQ(packets.size(), 10u);
  AudioDecoderSyncOpus decoder;
  ASSERT_TRUE(decoder.Setup(format));
  // A multistream packet does not tell its channels: the stream's count.
  const std::uint8_t monoToc[] = {0xF8, 0xFF, 0xFE};
  // The stereo bit of this first byte is clear, so a single-stream reading would answer 1. The
  // expected 6 can only come from the set-up.
  EXPECT_EQ(decoder.GetNumEncodedChannels(monoToc, 3), 6u);
  const std::vector<float> decoded = DecodeAll(decoder, packets, 48000, 6);
  // "Auto" is held to what a packet carries (292 kbit/s; libopus's own
  // 360 kbit/s filled a third of the packets): 8.8 dB over the error, 10.7
  // at 360 kbit/s.
  EXPECT_GT(SnrDb(tones, decoded, 6, *encoder.GetLookAhead(), 4800), 8.0);
}

// A multistream packet holds its streams one after the other within the
// largest encoded length, and libopus gives each stream what the ones
// before it left. Before, at "Auto" 17 tones filled every packet of 10 ms
// and the last channel got a byte or two (23 dB down); at 20 ms channels
// from the 13th on were silent, and 8 channels lost 13 dB. A rate that
// fits is left as asked: its one bit rate request is the set-up's.
TEST(OpusCodecTest, EveryChannelOfAMultistreamPacketIsHeard) {
  // `held` decides how many bit rate requests are expected: one from the set-up, and a second when
  // the encoder lowers the rate. The last three cases show rates that must pass through untouched,
  // so the limit is not applied to everything with many channels.
  struct Case {
    const char* what;
    unsigned channels;
    opus::FrameSize frame;
    std::int32_t bitrate;
    bool vbr;
    bool held;  // the rate is held below what was asked
  };
  const Case cases[] = {
      {"17 channels, Auto, 10 ms", 17, opus::FrameSize::Ms10, opus::kBitrateAuto, true, true},
      {"17 channels, Auto, 20 ms", 17, opus::FrameSize::Ms20, opus::kBitrateAuto, true, true},
      {"17 channels, Auto, 20 ms, constant", 17, opus::FrameSize::Ms20, opus::kBitrateAuto, false,
       true},
      {"8 channels, Auto, 20 ms", 8, opus::FrameSize::Ms20, opus::kBitrateAuto, true, true},
      {"17 channels, 400000 bit/s, 10 ms", 17, opus::FrameSize::Ms10, 400000, true, false},
      {"17 channels, Auto, 10 ms, constant", 17, opus::FrameSize::Ms10, opus::kBitrateAuto, false,
       false},
      {"8 channels, Auto, 10 ms", 8, opus::FrameSize::Ms10, opus::kBitrateAuto, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioFormat format = OpusFormat(48000, c.channels, c.frame, c.bitrate);
    // The parameters belong to the format and are read by Setup, so they have to be changed before
    // it.
    OpusPars(format).VBR = c.vbr;
    const std::vector<float> tones = Tones(48000, c.channels, 48000);
    const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, c.channels, tones);
    AudioEncoderSyncOpus encoder;
    std::vector<EncodedPacket> packets;
    unsigned bitrateRequests = 0;
    {
      // The recorder lives only for this block, so it covers Setup and Encode but not the decoding
      // and the bit rate query further down. Setup has to be inside, since its request is one of
      // those counted.
      OpusRequestRecorder recorder;
      ASSERT_TRUE(encoder.Setup(format));
      encoder.EncodedFrameCallback = [&](unsigned char* data, unsigned size,
                                         const SampleCounter& frames) {
        packets.push_back({Bytes(data, size), frames});
      };
      encoder.Encode(std::make_shared<AlignedMemoryBuffer>(), *in, 0);
      // Only requests the encoder makes itself are in the record. The recorder leaves out those
      // libopus passes on to its stream encoders, which would otherwise raise the count with every
      // channel and frame.
      for (int request : recorder.Requests())
        bitrateRequests += request == OPUS_SET_BITRATE_REQUEST ? 1 : 0;
    }
    EXPECT_EQ(bitrateRequests, c.held ? 2u : 1u);
    // A packet that reached the size limit would mean that its last streams got what was left
    // over, so there must be none even where the rate was not held.
    EXPECT_EQ(encoder.GetPacketsAtLimit(), 0u);
    std::size_t longest = 0;
    for (const EncodedPacket& p : packets) longest = std::max(longest, p.bytes.size());
    AudioDecoderSyncOpus decoder;
    ASSERT_TRUE(decoder.Setup(format));
    const std::vector<float> decoded = DecodeAll(decoder, packets, 48000, c.channels);
    // Levels over the second half: the tones are steady there.
    std::string levels;
    for (unsigned ch = 0; ch < c.channels; ++ch) {
      double sent = 0, heard = 0;
      // The shorter of the two signals sets the range, so neither index runs past its end. The
      // codec delay is not corrected here: energies of steady tones over half a second hardly
      // change with a shift of a few milliseconds.
      const std::size_t frames = std::min(tones.size(), decoded.size()) / c.channels;
      for (std::size_t f = frames / 2; f < frames; ++f) {
        sent += double(tones[f * c.channels + ch]) * tones[f * c.channels + ch];
        heard += double(decoded[f * c.channels + ch]) * decoded[f * c.channels + ch];
      }
      // The tiny addend keeps the logarithm finite for a silent channel, which then shows as a
      // huge negative level. These are energies, so the 2 dB allowed below correspond to a ratio
      // between about 0.63 and 1.58.
      const double db = 10 * std::log10((heard + 1e-30) / sent);
      // Five characters are enough for the report: -1.234567 becomes -1.23.
      levels += " " + std::to_string(ch) + ":" + std::to_string(db).substr(0, 5);
      // Held at about 17 kbit/s a channel (17 at 20 ms) a tone comes back
      // up to 1.5 dB low; a channel cut short lost 13 dB or more.
      EXPECT_NEAR(db, 0.0, 2.0) << "channel " << ch;
    }
    std::printf("%s: %d bit/s, longest packet %zu bytes, levels (dB):%s\n", c.what,
                encoder.GetCurrentBitrate(), longest, levels.c_str());
  }
}

// A missing packet is given either as a null pointer or as a buffer without data, and both must
// yield one configured frame length: 16000 frames a second for 20 ms are 320.
TEST(OpusCodecTest, ALostPacketBecomesOneFrameLengthOfConcealment) {
  const AudioFormat format = OpusFormat(16000, 1, opus::FrameSize::Ms20);
  AudioDecoderSyncOpus decoder;
  ASSERT_TRUE(decoder.Setup(format));
  // With no bytes to read, the answer is what Decode will produce for a lost packet, so a caller
  // can reserve room for it.
  EXPECT_EQ(decoder.GetNumEncodedSamples(nullptr, 0), 320);
  auto out = EmptyPcm(AudioCodecType::PCM16Fixed, 16000, 1, 640);
  EXPECT_EQ(decoder.Decode(nullptr, *out, 0), 320);
  // The second loss is written at offset 320, right behind the first, and the buffer then counts
  // both: 320 + 320 = 640.
  EXPECT_EQ(decoder.Decode(std::make_shared<AlignedMemoryBuffer>(), *out, 320), 320);
  EXPECT_EQ(out->GetNumPcmSamples(), 640);
}

// Counts come from the packet header alone, so these packets need no valid audio behind it. With
// frame code 3 the second byte carries the number of frames, and here it is the only thing that
// differs between the accepted and the refused packet.
TEST(OpusCodecTest, FrameCountsOfPacketsAndFrameLengths) {
  AudioDecoderSyncOpus decoder;
  const std::uint8_t toc[] = {0x1B, 0x03, 0x00, 0x00};  // code 3: three 60 ms frames
  EXPECT_EQ(decoder.GetNumEncodedSamples(toc, 4), 0);   // before Setup
  ASSERT_TRUE(decoder.Setup(OpusFormat(48000, 1, opus::FrameSize::Ms120)));
  // This is the configured length, 120 ms of 48 frames each, and does not depend on any packet.
  EXPECT_EQ(decoder.GetNumSamplesPerFrame(), 5760);
  // 180 ms is more than any packet holds.
  EXPECT_EQ(decoder.GetNumEncodedSamples(toc, 4), 0);
  const std::uint8_t two[] = {0x1B, 0x02, 0x00, 0x00};  // two 60 ms frames
  // 60 ms are 2880 frames at 48 kHz, so two of them give 5760, exactly the 120 ms limit, which is
  // still allowed.
  EXPECT_EQ(decoder.GetNumEncodedSamples(two, 4), 5760);
  // A second Setup on the same decoder replaces the first: 2.5 ms at 48 kHz are 120 frames.
  ASSERT_TRUE(decoder.Setup(OpusFormat(48000, 1, opus::FrameSize::Ms2_5)));
  EXPECT_EQ(decoder.GetNumSamplesPerFrame(), 120);
  const std::uint8_t broken[] = {0x03};  // code 3 without its count
  EXPECT_EQ(decoder.GetNumEncodedSamples(broken, 1), 0);
}

// Encoder and decoder must refuse the same formats, otherwise one side could be set up for a
// stream the other cannot handle. Each case breaks one thing in a format that is otherwise usable
// for its purpose.
TEST(OpusCodecTest, FormatsWithoutAUsableLayoutOrFrameLengthAreRefused) {
  struct Case {
    const char* what;
    AudioFormat format;
  };
  AudioFormat noFrameLength = OpusFormat(48000, 2, opus::FrameSize::Default);
  AudioFormat badMapping = OpusFormat(48000, 3, opus::FrameSize::Ms20);
  OpusPars(badMapping).Streams = 2;
  // Channels 1 and 2 both name stream 1. A decoder could copy one stream to two channels, but an
  // encoder would have two inputs for one stream.
  OpusPars(badMapping).ChannelMapping = {0, 1, 1};
  // libopus takes 8000, 12000, 16000, 24000 and 48000 Hz only.
  AudioFormat badRate = OpusFormat(44100, 2, opus::FrameSize::Ms20);
  AudioFormat noPars(AudioCodecType::OPUS, 48000, 2, nullptr);
  AudioFormat otherCodec = G726Format(g726::BitrateType::Rate32Kbit, 160);
  const Case cases[] = {{"frame size without duration", noFrameLength},
                        {"mapping naming a stream twice", badMapping},
                        {"a rate libopus refuses", badRate},
                        {"no parameters", noPars},
                        {"another codec", otherCodec}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioDecoderSyncOpus decoder;
    AudioEncoderSyncOpus encoder;
    EXPECT_FALSE(decoder.Setup(c.format));
    EXPECT_FALSE(encoder.Setup(c.format));
    // A refused set-up leaves the encoder as if it had never been set up, which shows as a frame
    // size of 0.
    EXPECT_EQ(encoder.GetFrameSize(), 0);
  }
}

// An output whose memory ends after `frames` frames, followed by guard
// frames that a decode must not touch.
class GuardedOutput {
 public:
  // The vector is longer than what the audio buffer is told about: the buffer knows `frames`
  // frames, and the 1024 behind them are the guard. The buffer works on the vector's memory
  // directly, so the vector must not be resized afterwards.
  GuardedOutput(AudioCodecType type, unsigned channels, SampleCounter frames)
      : frames_(frames), memory_(std::size_t(frames + kGuard) * channels, kMark) {
    buffer_ = AudioBuffer::AllocateAndAttachMemory(AudioFormat(type, 48000, channels, nullptr),
                                                   memory_.data(), 32, true, frames, frames);
  }
  AudioBuffer& buffer() { return *buffer_; }
  // Looks only at the samples behind the announced memory. `channels` must be the count given to
  // the constructor, since it sets where the guard begins.
  bool GuardIntact(unsigned channels) const {
    for (std::size_t i = std::size_t(frames_) * channels; i < memory_.size(); ++i)
      if (memory_[i] != kMark) return false;
    return true;
  }

 private:
  // Larger than any overrun the test could cause: a packet of 960 frames at offset 600 in 960
  // frames of memory would run 600 frames over.
  static constexpr SampleCounter kGuard = 1024;
  // Far outside the range of decoded float samples, so a decoder does not write it by chance, and
  // a whole number that a float holds exactly, so comparing with != is reliable.
  static constexpr float kMark = 12345.0f;
  SampleCounter frames_;
  // Declared before the buffer that points into it, so it is filled before the buffer is attached
  // and destroyed after it.
  std::vector<float> memory_;
  AudioBufferPtr buffer_;
};

TEST(OpusCodecTest, APacketLongerThanTheRoomAfterTheOffsetFailsWithoutWritingPastIt) {
  const AudioFormat twenty = OpusFormat(48000, 2, opus::FrameSize::Ms20);
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, Tones(960, 2, 48000));
  const auto packets = EncodeAll(twenty, *in);
  ASSERT_EQ(packets.size(), 1u);
  AudioDecoderSyncOpus decoder;
  ASSERT_TRUE(decoder.Setup(twenty));
  struct Case {
    // `expected` is the return value of Decode: -1 when the packet does not fit behind the offset,
    // otherwise the number of frames written.
    SampleCounter memoryFrames, offset, expected;
  };
  // Room after the offset: 480, 360, 960 frames.
  for (const Case& c : {Case{480, 0, -1}, Case{960, 600, -1}, Case{1200, 240, 960}}) {
    SCOPED_TRACE(c.memoryFrames);
    GuardedOutput out(AudioCodecType::PCM32Float, 2, c.memoryFrames);
    EXPECT_EQ(decoder.Decode(Packet(packets[0].bytes), out.buffer(), c.offset), c.expected);
    EXPECT_TRUE(out.GuardIntact(2));
    // A failed decode adds nothing, so the count ends at the offset: 600 for the second case. The
    // third ends at 240 + 960 = 1200, the whole memory. The maximum turns the -1 of a failure into
    // 0 frames added.
    EXPECT_EQ(out.buffer().GetNumPcmSamples(), c.offset + std::max<SampleCounter>(c.expected, 0));
  }
  // The loss substitute, one frame length, is cut to the room.
  GuardedOutput small(AudioCodecType::PCM32Float, 2, 480);
  // A real packet that does not fit is an error, but a substitute may be shortened without harm:
  // 960 frames were due, 480 fit, and 480 are reported.
  EXPECT_EQ(decoder.Decode(nullptr, small.buffer(), 0), 480);
  EXPECT_TRUE(small.GuardIntact(2));
}

TEST(OpusCodecTest, OtherOutputTypesGoThroughTheFloatScratchBuffer) {
  const AudioFormat format = OpusFormat(48000, 2, opus::FrameSize::Ms10, 96000);
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, Tones(4800, 2, 48000));
  const auto packets = EncodeAll(format, *in);
  // Two decoders, because each carries state from packet to packet. Both see the same packets in
  // the same order, so their outputs may differ only by the conversion to 24 bits.
  AudioDecoderSyncOpus floatDecoder, wideDecoder;
  ASSERT_TRUE(floatDecoder.Setup(format));
  ASSERT_TRUE(wideDecoder.Setup(format));
  for (const EncodedPacket& p : packets) {
    auto f = EmptyPcm(AudioCodecType::PCM32Float, 48000, 2, 480);
    auto w = EmptyPcm(AudioCodecType::PCM24Fixed, 48000, 2, 0);
    ASSERT_EQ(floatDecoder.Decode(Packet(p.bytes), *f, 0), 480);
    ASSERT_EQ(wideDecoder.Decode(Packet(p.bytes), *w, 0), 480);
    const auto expected = Samples(*f), got = Samples(*w);
    ASSERT_EQ(got.size(), expected.size());
    // The tolerance of 2^-22 is two steps of a 24-bit sample, whose step is 2^-23 of full scale.
    // It leaves room for rounding but not for a detour through 16 bits.
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], expected[i], 1.0 / (1 << 22)) << i;
  }
  // An output of another channel count is refused.
  auto mono = EmptyPcm(AudioCodecType::PCM32Float, 48000, 1, 480);
  // The refusal is reported as 0 and not as the -1 of a packet that lacks room.
  EXPECT_EQ(floatDecoder.Decode(Packet(packets[0].bytes), *mono, 0), 0);
}

// Pins the exact order of the requests and how each refusal is taken: FEC and signal may be
// refused, while a refused complexity or constraint fails the set-up. DTX is requested only when
// the signal request went through.
TEST(OpusCodecTest, EncoderRequestsComeInTheirOrder) {
  struct Case {
    const char* what;
    bool dtx, vbr;
    // The request code the recorder answers with an error, or 0 when all of them reach libopus.
    int refused;
    bool setUp;
    std::vector<int> requests;
  };
  const int fec = OPUS_SET_INBAND_FEC_REQUEST, loss = OPUS_SET_PACKET_LOSS_PERC_REQUEST,
            signal = OPUS_SET_SIGNAL_REQUEST, dtx = OPUS_SET_DTX_REQUEST,
            complexity = OPUS_SET_COMPLEXITY_REQUEST, bitrate = OPUS_SET_BITRATE_REQUEST,
            vbr = OPUS_SET_VBR_REQUEST, constraint = OPUS_SET_VBR_CONSTRAINT_REQUEST;
  // A refused request still appears in the list, as it is noted before it is answered. A list that
  // stops early therefore ends with the request that failed.
  const Case cases[] = {
      {"DTX after the voice signal, no constraint without VBR",
       true,
       false,
       0,
       true,
       {fec, loss, signal, dtx, complexity, bitrate, vbr}},
      {"VBR with its constraint",
       false,
       true,
       0,
       true,
       {fec, loss, signal, dtx, complexity, bitrate, vbr, constraint}},
      {"no DTX request when the signal is refused",
       true,
       true,
       signal,
       true,
       {fec, loss, signal, complexity, bitrate, vbr, constraint}},
      {"a refused FEC request is no failure",
       false,
       false,
       fec,
       true,
       {fec, loss, signal, dtx, complexity, bitrate, vbr}},
      {"a refused complexity ends the set-up",
       false,
       true,
       complexity,
       false,
       {fec, loss, signal, dtx, complexity}},
      {"a refused constraint ends the set-up",
       false,
       true,
       constraint,
       false,
       {fec, loss, signal, dtx, complexity, bitrate, vbr, constraint}},
  };
  // A single Opus stream carries at most two channels, so four need libopus's multistream encoder
  // with its own request function. The same lists must hold for both.
  for (unsigned channels : {2u, 4u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", channels " + std::to_string(channels));
      AudioFormat format = OpusFormat(48000, channels, opus::FrameSize::Ms20);
      OpusPars(format).DTX = c.dtx;
      OpusPars(format).VBR = c.vbr;
      AudioEncoderSyncOpus encoder;
      // The recorder must exist before Setup, and a new one for each case starts with an empty
      // record.
      OpusRequestRecorder recorder(c.refused);
      EXPECT_EQ(encoder.Setup(format), c.setUp);
      EXPECT_EQ(recorder.Requests(), c.requests);
      // 20 ms at 48 kHz are 960 frames. After a refused request the frame size stays 0, so a
      // half-configured encoder does not look usable.
      EXPECT_EQ(encoder.GetFrameSize(), c.setUp ? 960 : 0);
    }
  }
}

TEST(OpusCodecTest, LengthEstimateFollowsTheBitRateOrFallsBackToTheLargestPacket) {
  AudioFormat format = OpusFormat(48000, 1, opus::FrameSize::Ms20, 64000);
  // Differs clearly from any estimate made from the bit rates used here, so the last check can
  // tell the fallback from a calculation.
  OpusPars(format).MaxEncodedLength = 1000;
  AudioEncoderSyncOpus encoder;
  // Before Setup there is neither a rate nor a largest packet: the estimate is 0 and the rate is
  // reported as -1.
  EXPECT_EQ(encoder.EstimateEncodedLength(), 0u);
  EXPECT_EQ(encoder.GetCurrentBitrate(), -1);
  ASSERT_TRUE(encoder.Setup(format));
  EXPECT_EQ(encoder.GetCurrentBitrate(), 64000);
  EXPECT_EQ(encoder.EstimateEncodedLength(), 160u);  // 64000 / 8 bytes a second, 20 ms
  EXPECT_EQ(encoder.SetBitrate(32000), OPUS_OK);
  // The estimate follows the rate now in force and not the one from the set-up: 32000 / 8 = 4000
  // bytes a second, of which 20 ms take 80.
  EXPECT_EQ(encoder.EstimateEncodedLength(), 80u);
  // From here on the rate cannot be read back, so the estimate has to use the largest encoded
  // length. The recorder comes after Setup to leave the set-up itself undisturbed.
  OpusRequestRecorder recorder(OPUS_GET_BITRATE_REQUEST);
  EXPECT_EQ(encoder.GetCurrentBitrate(), -1);
  EXPECT_EQ(encoder.EstimateEncodedLength(), 1000u);
}

// ClearProcessingState forgets the signal but leaves the encoder ready, while Reset takes away the
// set-up as well. After Reset, Encode consumes nothing until Setup is called again on the same
// object.
TEST(OpusCodecTest, ResetDropsTheSetUpAndClearKeepsIt) {
  const AudioFormat format = OpusFormat(48000, 1, opus::FrameSize::Ms10);
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 1, Tones(480, 1, 48000));
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Setup(format));
  encoder.ClearProcessingState();
  EXPECT_EQ(encoder.Encode(out, *in, 0), 480);
  encoder.Reset();
  EXPECT_EQ(encoder.GetFrameSize(), 0);
  // The look-ahead is 0 here too, so callers get a number to work with even without a set-up.
  EXPECT_EQ(encoder.GetLookAhead(), 0);
  EXPECT_EQ(encoder.Encode(out, *in, 0), 0);
  ASSERT_TRUE(encoder.Setup(format));
  EXPECT_EQ(encoder.Encode(out, *in, 0), 480);
}

}  // namespace
