#pragma once
// Helpers of the MPEG audio tests: coded test streams made by the engines
// of this library, their frames, coded audio buffers and a source that
// delivers a script of media buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

#include "codecs/mpeg/mpeg_encoder.h"
#include "codecs/mpeg/mpeg_frame_header.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/graph/media_processor.h"

namespace mpeg_test {

using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::AudioFormat;
using media::MediaBuffer;
using media::MediaStreamID;
using media::SampleCounter;
using MpegBytes = std::vector<unsigned char>;

// Sample k of frame f of the test tone: 440 Hz left, 660 Hz right, half
// scale.
inline double Tone(SampleCounter f, unsigned k, unsigned rate) {
  const double hz = k == 0 ? 440.0 : 660.0;
  return 0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate);
}

// `frames` frames of `signal` (frame, channel -> sample) coded by the
// layer's engine at `kbps`, flushed; empty when the engine refuses the job.
template <class Signal>
MpegBytes EncodeSignal(unsigned layer, unsigned rate, unsigned channels, int kbps,
                       SampleCounter frames, Signal signal,
                       std::uint32_t flags = MPEG::kEncConstantBitRate) {
  MPEG::EncoderSettings settings;
  settings.SetDefaults(layer);
  settings.inputSampleRate = rate;
  settings.channels = static_cast<int>(channels);
  settings.mode = channels == 1 ? 3 : 1;
  settings.bitRate = kbps;
  settings.flags = flags;
  if (!settings.CheckSelectEncodingParameters()) return {};
  auto engine = MPEG::Encoder::Create(settings);
  if (!engine) return {};
  std::vector<double> block(1152 * channels);
  MpegBytes out;
  std::vector<unsigned char> room(engine->GetOutputBufferSize(1152));
  for (SampleCounter done = 0; done < frames; done += 1152) {
    const auto n = static_cast<unsigned>(std::min<SampleCounter>(1152, frames - done));
    for (unsigned f = 0; f < n; ++f)
      for (unsigned k = 0; k < channels; ++k) block[f * channels + k] = signal(done + f, k);
    unsigned written = 0;
    EXPECT_EQ(
        engine->Encode(block.data(), n, room.data(), static_cast<unsigned>(room.size()), written),
        MPEG::kEncodeDone);
    out.insert(out.end(), room.begin(), room.begin() + written);
  }
  unsigned written = 0;
  EXPECT_EQ(engine->Flush(room.data(), static_cast<unsigned>(room.size()), written),
            MPEG::kEncodeDone);
  out.insert(out.end(), room.begin(), room.begin() + written);
  return out;
}

// `frames` frames of the tone coded by the layer's engine at `kbps`.
inline MpegBytes EncodeTone(unsigned layer, unsigned rate, unsigned channels, int kbps,
                            SampleCounter frames, std::uint32_t flags = MPEG::kEncConstantBitRate) {
  return EncodeSignal(
      layer, rate, channels, kbps, frames,
      [rate](SampleCounter f, unsigned k) { return Tone(f, k, rate); }, flags);
}

// The frames of a stream that holds frames only.
inline std::vector<MpegBytes> SplitFrames(const MpegBytes& stream) {
  std::vector<MpegBytes> frames;
  std::size_t at = 0;
  MPEG::FrameHeader header;
  while (at + 4 <= stream.size() && MPEG::ParseFrameHeader(stream.data() + at, header) &&
         at + header.frameBytes <= stream.size()) {
    frames.emplace_back(stream.begin() + at, stream.begin() + at + header.frameBytes);
    at += header.frameBytes;
  }
  return frames;
}

inline std::shared_ptr<const AudioFormat> Format(AudioCodecType type, unsigned rate,
                                                 unsigned channels) {
  return std::make_shared<const AudioFormat>(type, rate, channels, nullptr);
}

// A coded audio buffer holding `bytes` at sample position `start`.
inline AudioBufferPtr Coded(AudioCodecType type, unsigned rate, unsigned channels,
                            const MpegBytes& bytes, SampleCounter start) {
  AudioBufferPtr buffer =
      AudioBuffer::Allocate(Format(type, rate, channels), static_cast<unsigned>(bytes.size()));
  EXPECT_TRUE(buffer);
  if (!bytes.empty()) std::memcpy(buffer->GetMemoryPtr(), bytes.data(), bytes.size());
  buffer->SetAudioPositionCounter(start);
  return buffer;
}

// Every sample of a PCM buffer as double, interleaved.
inline std::vector<double> Samples(const AudioBuffer& buffer) {
  const SampleCounter frames = buffer.GetNumPcmSamples();
  std::vector<double> out(static_cast<std::size_t>(frames) * buffer.GetNumChannels());
  if (frames > 0) {
    EXPECT_EQ(buffer.GetAudioSamplesFromBufferInterleaved(out.data(), 64, true, 0, frames), frames);
  }
  return out;
}

// Delivers its script of media buffers, then empty ones.
class ScriptedSource : public media::IMediaSource {
 public:
  std::deque<MediaBuffer> script;
  int pulls = 0;

  MediaBuffer GetMediaData() override {
    ++pulls;
    if (script.empty()) return {};
    MediaBuffer next = std::move(script.front());
    script.pop_front();
    return next;
  }
  AudioCodecType SuggestAudioFormat(AudioCodecType, const MediaStreamID&) override {
    return AudioCodecType::Undefined;
  }
  media::VideoCodecType SuggestVideoFormat(media::VideoCodecType, const MediaStreamID&) override {
    return media::VideoCodecType{};
  }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter, const MediaStreamID&) override {
    return 0;
  }
  void Add(AudioBufferPtr audio, const MediaStreamID& stream) {
    script.emplace_back(std::move(audio), media::VideoBufferPtr(), stream);
  }
};

}  // namespace mpeg_test
