// The 44.1 to 48 kHz stereo chain of 32-bit float audio: the processing
// chain the media files build for a rate change (the stream resampler over
// libsoxr at its 20-bit quality, fed by a source of 4410-frame buffers),
// and the stream resampler alone on the source's samples, beside
// libswresample's libsoxr engine at the same precision (the resampler that
// ffmpeg's aresample=resampler=soxr runs) converting the same buffers. All
// report input frames per second.
//
//   scripts/bench.sh resample_chain

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/graph/media_processor.h"
#include "mediafiles/chain/processing_chain.h"
#include "mediafiles/processors/audio_stream_resampler.h"

namespace {

constexpr unsigned kInRate = 44100, kOutRate = 48000, kChannels = 2;
constexpr unsigned kBlockFrames = 4410;
// One pass of the benchmark: a second of input.
constexpr unsigned kBlocksPerPass = 10;

// A block of a 1 kHz tone on both channels, interleaved.
std::vector<float> ToneBlock() {
  std::vector<float> samples(std::size_t{kBlockFrames} * kChannels);
  for (unsigned f = 0; f < kBlockFrames; ++f)
    for (unsigned k = 0; k < kChannels; ++k)
      samples[f * kChannels + k] =
          static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * f / kInRate));
  return samples;
}

// Hands out the same samples again and again in pool buffers stamped one
// after another, as a file's reader would.
class LoopSource final : public media::IMediaSource {
 public:
  LoopSource(std::shared_ptr<const media::AudioFormat> format, media::MediaStreamID stream)
      : format_(std::move(format)), stream_(std::move(stream)), samples_(ToneBlock()) {}

  media::MediaBuffer GetMediaData() override {
    media::AudioBufferPtr buffer =
        media::AudioBuffer::Allocate(format_, media::SampleCounter{kBlockFrames});
    if (!buffer) return {};
    std::memcpy(buffer->GetMemoryPtr(), samples_.data(), samples_.size() * sizeof(float));
    buffer->SetAudioPositionCounter(position_);
    position_ += kBlockFrames;
    return media::MediaBuffer(std::move(buffer), media::VideoBufferPtr(), stream_);
  }
  media::AudioCodecType SuggestAudioFormat(media::AudioCodecType,
                                           const media::MediaStreamID&) override {
    return format_->GetCodecType();
  }
  media::VideoCodecType SuggestVideoFormat(media::VideoCodecType,
                                           const media::MediaStreamID&) override {
    return media::VideoCodecType{};
  }
  media::SampleCounter SuggestAudioBufferSampleSize(media::SampleCounter,
                                                    const media::MediaStreamID&) override {
    return kBlockFrames;
  }

  media::SampleCounter Delivered() const { return position_; }

 private:
  std::shared_ptr<const media::AudioFormat> format_;
  media::MediaStreamID stream_;
  std::vector<float> samples_;
  media::SampleCounter position_ = 0;
};

// Pulls a second of input through `head` at a time.
void PullSeconds(benchmark::State& state, media::IMediaSource& head, const LoopSource& source) {
  for (auto _ : state) {
    const media::SampleCounter wanted = source.Delivered() + kBlocksPerPass * kBlockFrames;
    while (source.Delivered() < wanted) {
      const media::MediaBuffer block = head.GetMediaData();
      if (!block.audio) return state.SkipWithError("the chain ended");
      benchmark::DoNotOptimize(block.audio->GetMemoryPtr());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlocksPerPass *
                          kBlockFrames);
}

std::shared_ptr<const media::AudioFormat> Float32(unsigned rate) {
  return std::make_shared<const media::AudioFormat>(media::AudioCodecType::PCM32Float, rate,
                                                    kChannels, nullptr);
}

// The chain as the media files build it: the resampler agrees on 64-bit
// float, with a conversion from the source's samples below it and one to
// the wanted 32-bit samples above it.
void ProcessingChain(benchmark::State& state) {
  bench::QuietLog();
  const media::impl::LibraryInitTerm library;
  const media::MediaStreamID stream(L"bench");
  const auto source = std::make_shared<LoopSource>(Float32(kInRate), stream);
  const media::ProcessingChain chain =
      media::CreateAudioProcessingChain(Float32(kInRate), Float32(kOutRate), stream, source);
  if (!chain.success || chain.head == source) return state.SkipWithError("no resampling chain");
  PullSeconds(state, *chain.head, *source);
}

// The stream resampler alone on the source's 32-bit float samples.
void StreamResamplerFloat32(benchmark::State& state) {
  bench::QuietLog();
  const media::impl::LibraryInitTerm library;
  const media::MediaStreamID stream(L"bench");
  const auto source = std::make_shared<LoopSource>(Float32(kInRate), stream);
  const auto resampler = media::CreateAudioStreamResampler();
  resampler->SelectStreamToProcess(stream, media::MediaType::Audio);
  if (resampler->SuggestAudioFormat(media::AudioCodecType::PCM32Float, stream) !=
          media::AudioCodecType::PCM32Float ||
      !resampler->SetupResampling(kChannels, kInRate, kOutRate))
    return state.SkipWithError("the resampler refused its set-up");
  resampler->ConnectMediaSource(source);
  PullSeconds(state, *resampler, *source);
}

void SwresampleSoxr(benchmark::State& state) {
  AVChannelLayout layout;
  av_channel_layout_default(&layout, kChannels);
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, kOutRate, &layout, AV_SAMPLE_FMT_FLT,
                          kInRate, 0, nullptr) < 0 ||
      av_opt_set(swr, "resampler", "soxr", 0) < 0 ||
      av_opt_set_double(swr, "precision", 20, 0) < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    av_channel_layout_uninit(&layout);
    return state.SkipWithError("libswresample has no soxr engine");
  }
  const std::vector<float> block = ToneBlock();
  // Every pass copies its input into a buffer first, as the chain's source does.
  std::vector<float> input(block.size());
  std::vector<float> output(std::size_t{2 * kBlockFrames} * kChannels);
  for (auto _ : state) {
    for (unsigned b = 0; b < kBlocksPerPass; ++b) {
      std::memcpy(input.data(), block.data(), block.size() * sizeof(float));
      const auto* from = reinterpret_cast<const std::uint8_t*>(input.data());
      auto* to = reinterpret_cast<std::uint8_t*>(output.data());
      benchmark::DoNotOptimize(swr_convert(swr, &to, 2 * kBlockFrames, &from, kBlockFrames));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlocksPerPass *
                          kBlockFrames);
  swr_free(&swr);
  av_channel_layout_uninit(&layout);
}

BENCHMARK(ProcessingChain)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StreamResamplerFloat32)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SwresampleSoxr)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
