// The MPEG audio processors of the pull graph with their engines: the
// factories, decoding into fixed-size buffers, encoding jobs made from
// formats, coded-buffer positions, and a round trip.

#include <gtest/gtest.h>

#include "codecs/factory/audio_stream_codecs.h"
#include "codecs/mpeg/audio_decoder_mpeg1.h"
#include "codecs/mpeg/audio_encoder_mpeg1.h"
#include "media/format/library_init_term.h"
#include "media/format/mpeg1_parameters.h"
#include "mpeg_test_support.h"

namespace mpeg_processors_test {

using namespace mpeg_test;

// Checks the processors from the consumer's end: a test fills a scripted source with media
// buffers, connects it to a decoder or encoder, and pulls GetMediaData until nothing more comes.
// The output is judged by its format, stream, positions and sizes, and in the round trip by its
// noise. Helpers build the PCM input and the target formats that an encoder turns into a job. Two
// tests skip the pulling and look at the engine settings themselves. Encoder tests run
// SetupAudioEncoder before the first pull, since that call supplies the job.
class MpegProcessorsTest : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the other members and destroyed after them;
  // buffers still waiting in the source's script are released while it exists.
  media::impl::LibraryInitTerm library_;
  const MediaStreamID stream_{L"mpeg"};
  std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();

  // Tone frames of 16-bit PCM at sample position `start`.
  AudioBufferPtr Pcm(unsigned rate, unsigned channels, SampleCounter frames, SampleCounter start,
                     SampleCounter toneStart = 0) {
    // `start` is only the stamp of the buffer, while `toneStart` picks the phase of the tone.
    // Consecutive buffers need a rising `toneStart` to carry one unbroken tone, whatever positions
    // they claim.
    AudioBufferPtr buffer =
        AudioBuffer::Allocate(Format(AudioCodecType::PCM16Fixed, rate, channels), frames);
    std::vector<double> samples;
    for (SampleCounter f = 0; f < frames; ++f)
      for (unsigned k = 0; k < channels; ++k) samples.push_back(Tone(toneStart + f, k, rate));
    // The samples are handed over as 64-bit floats and converted to 16 bits by the buffer. The
    // check is an EXPECT because the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(buffer->PutAudioSamplesToBufferInterleaved(samples.data(), 64, true, 0, frames),
              frames);
    buffer->SetAudioPositionCounter(start);
    return buffer;
  }

  // With `kbps` 0 the format carries no codec parameters at all, and `mode` and `flags` are
  // ignored; this is how a test asks for the encoder's own defaults.
  static std::shared_ptr<const AudioFormat> Target(
      AudioCodecType type, unsigned rate, unsigned channels, unsigned kbps = 0,
      media::Mpeg1AudioMode mode = media::Mpeg1AudioMode::JointStereo, std::uint16_t flags = 0) {
    std::shared_ptr<media::CodecParameters> parameters;
    if (kbps != 0) {
      // `parameters` and `mpeg` share one object: the first is handed to the format, the second
      // gives access to the fields common to both layers. Values set through `mpeg` below
      // therefore reach the format.
      std::shared_ptr<media::Mpeg1AudioCodecParameters> mpeg;
      if (type == AudioCodecType::MP2) {
        auto p = std::make_shared<media::Mp2AudioCodecParameters>();
        parameters = p;
        mpeg = p;
      } else {
        auto p = std::make_shared<media::Mp3AudioCodecParameters>();
        parameters = p;
        mpeg = p;
      }
      mpeg->BitRate = kbps;
      mpeg->Mode = mode;
      mpeg->Flags = flags;
    }
    return std::make_shared<const AudioFormat>(type, rate, channels, parameters);
  }
};

TEST_F(MpegProcessorsTest, OnlyMpegAudioHasProcessors) {
  for (AudioCodecType type : {AudioCodecType::PCM16Fixed, AudioCodecType::AAC, AudioCodecType::OPUS,
                              AudioCodecType::Undefined}) {
    EXPECT_FALSE(media::CreateAudioStreamDecoder(type));
    EXPECT_FALSE(media::CreateAudioStreamEncoder(type));
  }
  for (AudioCodecType type : {AudioCodecType::MP2, AudioCodecType::MP3}) {
    const auto decoder = media::CreateAudioStreamDecoder(type);
    const auto encoder = media::CreateAudioStreamEncoder(type);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(encoder);
    // The cast runs a conversion of the processor that answers which interface it offers: a
    // decoder yields itself as a decoder and null as an encoder.
    EXPECT_EQ(static_cast<media::IAudioStreamDecoder*>(*decoder), decoder.get());
    EXPECT_EQ(static_cast<media::IAudioStreamEncoder*>(*encoder), encoder.get());
    EXPECT_EQ(static_cast<media::IAudioStreamEncoder*>(*decoder), nullptr);
    EXPECT_TRUE(decoder->SetupAudioDecoder(nullptr));
  }
}

// One coded frame per pulled buffer: buffers of 4608 frames whose
// positions follow one another from the first coded buffer's. When the
// source has ended (it answers nothing twice in a row) the frames short of
// a whole buffer come out last, so that every coded frame's samples are
// delivered; a single empty answer in between keeps them waiting.
TEST_F(MpegProcessorsTest, DecoderDeliversWholeBuffersWithoutGaps) {
  const auto frames = SplitFrames(EncodeTone(3, 44100, 2, 128, 1152 * 20));
  ASSERT_GE(frames.size(), 18u);
  // Three frames more than a whole number of buffers.
  const std::size_t count = frames.size() / 4 * 4 - 1;
  // The pause falls inside a buffer: frames 0 to 3 make up the first one, and frames 4 and 5
  // belong to the second, which must still come out whole and at its proper position.
  for (std::size_t i = 0; i < count; ++i) {
    source_->Add(Coded(AudioCodecType::MP3, 44100, 2, frames[i], 3000 + 1152 * i), stream_);
    // The source has nothing for a moment after the sixth frame.
    if (i == 5) source_->script.emplace_back();
  }
  const auto decoder = media::CreateAudioStreamDecoder(AudioCodecType::MP3);
  decoder->ConnectMediaSource(source_);
  EXPECT_EQ(decoder->SuggestAudioFormat(AudioCodecType::PCM24Fixed, stream_),
            AudioCodecType::PCM24Fixed);
  std::vector<SampleCounter> positions;
  std::vector<SampleCounter> sizes;
  std::vector<double> decoded;
  int emptyInARow = 0;
  // One empty answer must not end the loop, since the pause causes one and the last frames are
  // released only after the source has been empty twice in a row. The limit of 100 pulls stops a
  // decoder that never runs dry.
  for (int pulls = 0; emptyInARow < 3 && pulls < 100; ++pulls) {
    const MediaBuffer out = decoder->GetMediaData();
    if (!out.audio) {
      ++emptyInARow;
      continue;
    }
    emptyInARow = 0;
    EXPECT_EQ(out.audio->GetAudioCodecType(), AudioCodecType::PCM24Fixed);
    EXPECT_EQ(out.stream, stream_);
    positions.push_back(out.audio->GetAudioPositionCounter());
    sizes.push_back(out.audio->GetNumPcmSamples());
    const std::vector<double> samples = mpeg_test::Samples(*out.audio);
    decoded.insert(decoded.end(), samples.begin(), samples.end());
  }
  ASSERT_EQ(positions.size(), count / 4 + 1) << "whole buffers and the last, shorter one";
  for (std::size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(positions[i], static_cast<SampleCounter>(3000 + 4608 * i)) << i;
    // A whole buffer is four coded frames, 4 * 1152 = 4608; the last holds the remaining three,
    // 3456.
    EXPECT_EQ(sizes[i], i + 1 < positions.size() ? 4608 : 3 * 1152) << i;
  }
  EXPECT_EQ(decoded.size(), count * 1152 * 2) << "every coded frame's samples";
  // Once decoding has begun the output format is fixed: another suggestion is refused with
  // Undefined, and suggesting Undefined just asks for the format in use.
  EXPECT_EQ(decoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, stream_),
            AudioCodecType::Undefined);
  EXPECT_EQ(decoder->SuggestAudioFormat(AudioCodecType::Undefined, stream_),
            AudioCodecType::PCM24Fixed);
  // A sine of amplitude 0.5 has a mean square of 0.125, so 0.05 leaves room for a quiet start but
  // fails on silence.
  double energy = 0;
  for (double s : decoded) energy += s * s;
  EXPECT_GT(energy / static_cast<double>(decoded.size()), 0.05);
}

TEST_F(MpegProcessorsTest, EncoderJobComesFromTheTargetFormat) {
  struct Case {
    const char* name;
    std::shared_ptr<const AudioFormat> target;
    bool accepted;
    unsigned layer;
    int bitRate;
    unsigned mode;
    std::uint32_t flags;
    SampleCounter frameLength;
  };
  using Mode = media::Mpeg1AudioMode;
  // Rejected rows hold zeros that are never compared. In the accepted rows flag 0x10 is added to
  // the requested ones, 0x0F becoming 0x1F, and a single channel forces mode 3 even when stereo
  // was asked for. Layer III halves its frame length to 576 at 22050 Hz, while layer II keeps 1152
  // at 24000 Hz.
  const Case cases[] = {
      {"MP3 without parameters", Target(AudioCodecType::MP3, 44100, 2), true, 3, 192, 1, 0x10,
       1152},
      {"MP3 at 22050 Hz", Target(AudioCodecType::MP3, 22050, 2), true, 3, 160, 1, 0x10, 576},
      {"MP3 snapped, mono", Target(AudioCodecType::MP3, 44100, 1, 100, Mode::Stereo, 0x0F), true, 3,
       112, 3, 0x1F, 1152},
      {"MP3 stereo kept", Target(AudioCodecType::MP3, 48000, 2, 128, Mode::Stereo), true, 3, 128, 0,
       0x10, 1152},
      {"MP2 dual channel", Target(AudioCodecType::MP2, 48000, 2, 256, Mode::DualChannel, 4), true,
       2, 256, 2, 0x14, 1152},
      {"MP2 at 24000 Hz", Target(AudioCodecType::MP2, 24000, 2, 56), true, 2, 56, 1, 0x10, 1152},
      {"MP2 at 8000 Hz", Target(AudioCodecType::MP2, 8000, 1), false, 0, 0, 0, 0, 0},
      {"MP2 mono at 256 kbit/s", Target(AudioCodecType::MP2, 44100, 1, 256), false, 0, 0, 0, 0, 0},
      {"rate outside the table", Target(AudioCodecType::MP3, 96000, 2), false, 0, 0, 0, 0, 0},
      {"three channels", Target(AudioCodecType::MP3, 48000, 3), false, 0, 0, 0, 0, 0},
      {"not MPEG", Target(AudioCodecType::OPUS, 48000, 2), false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    media::AudioEncoderMpeg1 encoder;
    EXPECT_EQ(encoder.SetupAudioEncoder(c.target), c.accepted);
    // Compares pointers, not contents: an accepted target is handed back as the same object, and a
    // refused one must not be.
    EXPECT_EQ(encoder.QueryEncoderAudioFormat() == c.target, c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(encoder.Engine(), nullptr);
      continue;
    }
    ASSERT_NE(encoder.Engine(), nullptr);
    const MPEG::EncoderSettings& s = encoder.Engine()->Settings();
    EXPECT_EQ(s.layer, c.layer);
    EXPECT_EQ(s.bitRate, c.bitRate);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(encoder.FrameLength(), c.frameLength);
    // A fresh engine keeps the job.
    encoder.ClearProcessingState();
    // The engine is fetched again instead of reusing `s`, which refers to the settings of the
    // engine held before the reset.
    ASSERT_NE(encoder.Engine(), nullptr);
    EXPECT_EQ(encoder.Engine()->Settings().layer, c.layer);
    EXPECT_EQ(encoder.Engine()->Settings().bitRate, c.bitRate);
    EXPECT_EQ(encoder.Engine()->Settings().mode, c.mode);
  }
}

TEST_F(MpegProcessorsTest, EncoderSettingsSnapAndTestTheJob) {
  struct Rate {
    unsigned layer;
    unsigned rate;
    unsigned kbps;
    unsigned expected;
  } const rates[] = {{3, 44100, 100, 112}, {3, 22050, 100, 112}, {2, 48000, 500, 384},
                     {2, 24000, 500, 160}, {3, 8000, 1, 8},      {1, 48000, 420, 448},
                     {4, 48000, 128, 0}};
  // The rate is rounded up, not to the nearest: 100 lies closer to 96 yet gives 112. Requests
  // beyond the table end at its highest entry, 500 becoming 384 or 160 depending on the sample
  // rate, and an unknown layer gives 0.
  for (const Rate& r : rates) {
    MPEG::EncoderSettings s;
    s.SetDefaults(3);
    s.layer = static_cast<std::uint16_t>(r.layer);
    s.inputSampleRate = r.rate;
    EXPECT_EQ(s.CheckSelectBitRate(r.kbps), r.expected)
        << r.layer << " " << r.rate << " " << r.kbps;
  }
  // Unlike the processor, which corrects the mode of a mono target, the settings refuse a mode
  // that does not fit the channels. Layer II also ties the bit rate to channels and sample rate:
  // 56 kbit/s in stereo fails at 44100 Hz but passes at 24000 Hz.
  struct Job {
    const char* name;
    unsigned layer;
    unsigned rate;
    int channels;
    unsigned mode;
    int kbps;
    bool accepted;
  } const jobs[] = {
      {"II mono 44100 Hz 256 kbit/s", 2, 44100, 1, 3, 256, false},
      {"II stereo 56 kbit/s", 2, 44100, 2, 0, 56, false},
      {"II stereo 24000 Hz 56 kbit/s", 2, 24000, 2, 0, 56, true},
      {"II at 12345 Hz", 2, 12345, 2, 0, 128, false},
      {"III mono in joint stereo", 3, 44100, 1, 1, 128, false},
      {"III stereo as dual channel", 3, 44100, 2, 2, 128, false},
      {"III mono", 3, 44100, 1, 3, 128, true},
      {"three channels", 3, 44100, 3, 1, 128, false},
      {"layer I", 1, 44100, 2, 1, 128, false},
  };
  for (const Job& j : jobs) {
    SCOPED_TRACE(j.name);
    MPEG::EncoderSettings s;
    s.SetDefaults(j.layer);
    s.layer = static_cast<std::uint16_t>(j.layer);
    s.inputSampleRate = j.rate;
    s.channels = j.channels;
    s.mode = static_cast<std::uint16_t>(j.mode);
    s.bitRate = j.kbps;
    // Bits set on purpose, so that an accepted layer II job has to drop them and end up with
    // exactly 0x10.
    s.flags = 0x3F00;
    EXPECT_EQ(s.CheckSelectEncodingParameters(), j.accepted);
    if (j.accepted && j.layer == 2) {
      EXPECT_EQ(s.flags, 0x10u) << "layer III bits cleared";
    }
  }
  MPEG::EncoderSettings s;
  s.SetDefaults(3);
  s.bitRate = 128;
  s.channels = 2;
  const auto engine = MPEG::Encoder::Create(s);
  ASSERT_TRUE(engine);
  // The size is a fixed 7200 bytes, granted even for no input, plus room for the coded samples.
  // The 417 bytes on top equal 1152 samples at 128 kbit/s and 44100 Hz: 1152 * 128000 / 8 / 44100
  // = 417.96, cut to a whole number.
  EXPECT_EQ(engine->GetOutputBufferSize(1152), 7617u);
  EXPECT_EQ(engine->GetOutputBufferSize(0), 7200u);
  s.SetDefaults(2);
  s.inputSampleRate = 48000;
  EXPECT_TRUE(MPEG::Encoder::Create(s));
  // Only the sample rate differs from the job accepted just above, so the refusal must come from
  // it.
  s.inputSampleRate = 11025;
  EXPECT_FALSE(MPEG::Encoder::Create(s)) << "the layer II library needs 16000 Hz or more";
}

// Coded buffers count from 0 whatever the input's positions, one frame
// length apart; a new processing state counts from 0 again.
TEST_F(MpegProcessorsTest, CodedBuffersAreStampedOneFrameApart) {
  const auto encoder = media::CreateAudioStreamEncoder(AudioCodecType::MP3);
  encoder->ConnectMediaSource(source_);
  EXPECT_EQ(encoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, stream_),
            AudioCodecType::PCM16Fixed);
  ASSERT_TRUE(encoder->SetupAudioEncoder(Target(AudioCodecType::MP3, 44100, 2, 128)));
  // Buffers of 1000 frames do not line up with coded frames of 1152, so the encoder has to gather
  // input across buffers. The stamps start at 77777 to show that they do not reach the output.
  for (int i = 0; i < 6; ++i)
    source_->Add(Pcm(44100, 2, 1000, 77777 + 1000 * i, 1000 * i), stream_);
  std::vector<SampleCounter> positions;
  MpegBytes coded;
  for (MediaBuffer out = encoder->GetMediaData(); out.audio; out = encoder->GetMediaData()) {
    EXPECT_EQ(out.audio->GetAudioCodecType(), AudioCodecType::MP3);
    EXPECT_EQ(out.stream, stream_);
    positions.push_back(out.audio->GetAudioPositionCounter());
    coded.insert(coded.end(), out.audio->GetMemoryPtr(),
                 out.audio->GetMemoryPtr() + out.audio->GetDataSize());
  }
  ASSERT_GE(positions.size(), 3u);
  for (std::size_t i = 0; i < positions.size(); ++i)
    EXPECT_EQ(positions[i], static_cast<SampleCounter>(1152 * i));
  MPEG::FrameHeader header;
  ASSERT_TRUE(MPEG::ParseFrameHeader(coded.data(), header)) << "the stream starts with a frame";
  EXPECT_EQ(header.bitRate, 128u);
  EXPECT_EQ(header.layer, 3u);

  // SetupAudioEncoder is not called again: the reset drops the count and the pending input but
  // keeps the job.
  encoder->ClearProcessingState();
  for (int i = 0; i < 4; ++i) source_->Add(Pcm(44100, 2, 1152, 5), stream_);
  const MediaBuffer again = encoder->GetMediaData();
  ASSERT_TRUE(again.audio);
  EXPECT_EQ(again.audio->GetAudioPositionCounter(), 0);
}

// Input laid out for another channel count is taken without being coded.
TEST_F(MpegProcessorsTest, InputOfAnotherChannelCountIsNotCoded) {
  const auto encoder = media::CreateAudioStreamEncoder(AudioCodecType::MP2);
  encoder->ConnectMediaSource(source_);
  encoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, stream_);
  ASSERT_TRUE(encoder->SetupAudioEncoder(Target(AudioCodecType::MP2, 48000, 2)));
  for (int i = 0; i < 4; ++i) source_->Add(Pcm(48000, 1, 4608, 0), stream_);
  EXPECT_TRUE(encoder->GetMediaData().IsEmpty());
  // A single pull takes all four mono buffers and then meets the empty answer, 4 + 1 = 5 calls.
  EXPECT_EQ(source_->pulls, 5);
  // Stereo input afterwards is coded without a new setup, so the rejected buffers leave the
  // encoder usable.
  for (int i = 0; i < 2; ++i) source_->Add(Pcm(48000, 2, 1152, 0), stream_);
  EXPECT_TRUE(encoder->GetMediaData().audio);
}

// What our encoders make, our decoder plays back: the tone, delayed by the
// coders, at a fair signal-to-noise ratio.
TEST_F(MpegProcessorsTest, EncodedToneDecodesBack) {
  struct Case {
    AudioCodecType type;
    unsigned rate;
    unsigned channels;
    unsigned kbps;
  } const cases[] = {{AudioCodecType::MP2, 48000, 2, 256},
                     {AudioCodecType::MP3, 44100, 1, 128},
                     {AudioCodecType::MP2, 24000, 1, 96},
                     {AudioCodecType::MP3, 16000, 2, 64}};
  for (const Case& c : cases) {
    // Packs type and rate into one number; the rates stay below 100000, so the last five digits
    // are the rate.
    SCOPED_TRACE(static_cast<int>(c.type) * 100000 + c.rate);
    source_ = std::make_shared<ScriptedSource>();
    const auto encoder = media::CreateAudioStreamEncoder(c.type);
    encoder->ConnectMediaSource(source_);
    encoder->SuggestAudioFormat(AudioCodecType::PCM32Float, stream_);
    ASSERT_TRUE(encoder->SetupAudioEncoder(Target(
        c.type, c.rate, c.channels, c.kbps,
        c.channels == 1 ? media::Mpeg1AudioMode::SingleChannel : media::Mpeg1AudioMode::Stereo)));
    // Half a second of tone. The loop below adds whole buffers of 1000 frames, so it may run past
    // this: 22050 gives 23 buffers.
    const SampleCounter total = c.rate / 2;
    for (SampleCounter at = 0; at < total; at += 1000) {
      AudioBufferPtr pcm = Pcm(c.rate, c.channels, 1000, at, at);
      AudioBufferPtr asFloat = AudioBuffer::Allocate(
          Format(AudioCodecType::PCM32Float, c.rate, c.channels), SampleCounter{1000});
      asFloat->CopyAudioSamplesFrom(*pcm);
      source_->Add(asFloat, stream_);
    }
    const auto decoder = media::CreateAudioStreamDecoder(c.type);
    // The encoder serves as the decoder's source, so each pull on the decoder draws coded frames
    // through the encoder from the script.
    decoder->ConnectMediaSource(encoder);
    decoder->SuggestAudioFormat(AudioCodecType::PCM64Float, stream_);
    decoder->SuggestAudioBufferSampleSize(1152, stream_);
    std::vector<double> decoded;
    for (MediaBuffer out = decoder->GetMediaData(); out.audio; out = decoder->GetMediaData()) {
      EXPECT_EQ(out.audio->GetNumChannels(), c.channels);
      const auto samples = mpeg_test::Samples(*out.audio);
      decoded.insert(decoded.end(), samples.begin(), samples.end());
    }
    const std::size_t frames = decoded.size() / c.channels;
    // The loop stops at the first empty answer, so samples the coders still hold back are not
    // counted; more than half the input is enough for the comparison below.
    ASSERT_GT(frames, static_cast<std::size_t>(total) / 2);
    // The coders' delay: the lag where the left channel matches best.
    double best = -1;
    std::size_t lag = 0;
    // Compares a window of 2000 frames at each lag; the second condition keeps it inside the
    // decoded samples. Lags that are too short take in the silence before the tone and score
    // lower, and the strict comparison keeps the earliest of equal matches.
    for (std::size_t d = 0; d < 3000 && d + 2000 < frames; ++d) {
      double dot = 0;
      for (std::size_t f = 0; f < 2000; ++f)
        dot += decoded[(f + d) * c.channels] * Tone(static_cast<SampleCounter>(f), 0, c.rate);
      if (dot > best) {
        best = dot;
        lag = d;
      }
    }
    double signal = 0;
    double noise = 0;
    // Leaves out 2000 frames at either end, where the coders start up and run out. The subtraction
    // cannot wrap, as the shortest case has 8000 frames.
    for (std::size_t f = 2000; f + lag < frames && f < static_cast<std::size_t>(total) - 2000;
         ++f) {
      for (unsigned k = 0; k < c.channels; ++k) {
        const double want = Tone(static_cast<SampleCounter>(f), k, c.rate);
        const double got = decoded[(f + lag) * c.channels + k];
        signal += want * want;
        noise += (got - want) * (got - want);
      }
    }
    // 20 dB means that the error holds less than a hundredth of the tone's energy. Were no samples
    // compared, 0 / 0 would give NaN and the check would fail.
    EXPECT_GT(10 * std::log10(signal / noise), 20.0) << "lag " << lag;
  }
}

}  // namespace mpeg_processors_test
