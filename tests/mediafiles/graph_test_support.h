#pragma once
// Helpers of the pull-graph tests: formats, audio buffers with known
// samples, a source that delivers a script of media buffers, and a way to
// leave recognisable garbage in the buffer pool, so that a buffer handed
// out with samples that were never written shows.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/graph/media_processor.h"
#include "support/test_environment.h"

namespace graph_test {

using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::AudioFormat;
using media::MediaBuffer;
using media::MediaStreamID;
using media::SampleCounter;

inline constexpr auto kU8 = AudioCodecType::PCM8FixedU;
inline constexpr auto kS16 = AudioCodecType::PCM16Fixed;
inline constexpr auto kS24 = AudioCodecType::PCM24Fixed;
inline constexpr auto kS32 = AudioCodecType::PCM32Fixed;
inline constexpr auto kF32 = AudioCodecType::PCM32Float;
inline constexpr auto kF64 = AudioCodecType::PCM64Float;

inline std::shared_ptr<const AudioFormat> Format(AudioCodecType type, unsigned rate,
                                                 unsigned channels) {
  return std::make_shared<const AudioFormat>(type, rate, channels, nullptr);
}

// `frames` interleaved float frames of `format` (any PCM type: written
// through the conversion) at position `start`; sample k of frame f is
// value(f, k).
template <class Value>
AudioBufferPtr Audio(std::shared_ptr<const AudioFormat> format, SampleCounter frames,
                     SampleCounter start, Value value) {
  const unsigned channels = format->GetNumberOfChannels();
  std::vector<double> samples(static_cast<std::size_t>(frames) * channels);
  for (SampleCounter f = 0; f < frames; ++f)
    for (unsigned k = 0; k < channels; ++k) samples[f * channels + k] = value(f, k);
  AudioBufferPtr buffer = AudioBuffer::Allocate(std::move(format), frames);
  EXPECT_TRUE(buffer);
  if (frames > 0) {
    EXPECT_EQ(buffer->PutAudioSamplesToBufferInterleaved(samples.data(), 64, true, 0, frames),
              frames);
  }
  buffer->SetAudioPositionCounter(start);
  return buffer;
}

// Every sample of the buffer as double, interleaved.
inline std::vector<double> Samples(const AudioBuffer& buffer) {
  const SampleCounter frames = buffer.GetNumPcmSamples();
  std::vector<double> out(static_cast<std::size_t>(frames) * buffer.GetNumChannels());
  if (frames > 0) {
    EXPECT_EQ(buffer.GetAudioSamplesFromBufferInterleaved(out.data(), 64, true, 0, frames), frames);
  }
  return out;
}

// Allocates and releases buffers of the format's type with memory full of
// 0x5A bytes, so that the next buffers of that size come with that memory.
inline void PoisonPool(const std::shared_ptr<const AudioFormat>& format, SampleCounter frames) {
  std::vector<AudioBufferPtr> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(AudioBuffer::Allocate(format, frames));
    std::memset(held.back()->GetMemoryPtr(), 0x5A, held.back()->GetDataSize());
  }
}

// Delivers its script of media buffers, then empty ones; answers buffer
// size suggestions with `sizeAnswer`.
class ScriptedSource : public media::IMediaSource {
 public:
  std::deque<MediaBuffer> script;
  SampleCounter sizeAnswer = 0;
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
    return sizeAnswer;
  }

  void Add(AudioBufferPtr audio, const MediaStreamID& stream) {
    script.emplace_back(std::move(audio), media::VideoBufferPtr(), stream);
  }
};

// Pulls until the first empty buffer; every buffer pulled.
inline std::vector<MediaBuffer> Drain(media::IMediaSource& source, int limit = 100000) {
  std::vector<MediaBuffer> out;
  while (limit-- > 0) {
    MediaBuffer next = source.GetMediaData();
    if (next.IsEmpty()) break;
    out.push_back(std::move(next));
  }
  return out;
}

// A test environment of its own (a capturing debug log, no writer thread
// opening files behind the test's back) and the library initialised for
// the test (buffers come from its pool).
class GraphTest : public ::testing::Test {
 protected:
  ScopedTestEnvironment env_;

 private:
  media::impl::LibraryInitTerm library_;
};

}  // namespace graph_test
