/*
 * Pulls from the connected source in a loop until a buffer may be passed on, so one call can read
 * the source many times. An empty buffer or one of another stream leaves the loop at once. The
 * audio side can also trim a buffer, while the video side only keeps or discards.
 */
#include "mediafiles/processors/prerollers.h"

namespace media {
namespace {

// Frames from `start` up to `target`, for start < target (exact in 64 bits
// even when the two lie far apart).
std::uint64_t FramesBefore(std::int64_t start, std::int64_t target) {
  return static_cast<std::uint64_t>(target) - static_cast<std::uint64_t>(start);
}

}  // namespace

MediaBuffer AudioPcmPreroller::GetMediaData() {
  const IMediaSourcePtr source = source_;
  if (!source) return {};
  for (;;) {
    MediaBuffer pulled = source->GetMediaData();
    if (!selected_.OwnsAudioOf(pulled)) return pulled;
    AudioBuffer& audio = *pulled.audio;
    const SampleCounter start = audio.GetAudioPositionCounter();
    if (start >= target_) return pulled;
    const SampleCounter frames = audio.GetNumPcmSamples();
    // With target 1000, a buffer at 800 has a cut of 200: 480 frames keep their last 280, and 200
    // frames are dropped whole.
    const std::uint64_t cut = FramesBefore(start, target_);
    if (frames <= 0 || cut >= static_cast<std::uint64_t>(frames)) continue;  // ends by the target
    audio.DropFrontAudioSamples(static_cast<SampleCounter>(cut));
    // Moves the position by the same cut, so the trimmed buffer starts at the target.
    audio.AddAudioPositionCounter(static_cast<SampleCounter>(cut));
    return pulled;
  }
}

MediaBuffer VideoPreroller::GetMediaData() {
  const IMediaSourcePtr source = source_;
  if (!source) return {};
  for (;;) {
    MediaBuffer pulled = source->GetMediaData();
    if (!selected_.OwnsVideoOf(pulled)) return pulled;
    if (pulled.video->GetVideoPositionCounter() >= target_) return pulled;
  }
}

std::shared_ptr<IAudioPcmPrerollProcessor> CreateAudioPcmPrerollProcessor() {
  return std::make_shared<AudioPcmPreroller>();
}

std::shared_ptr<IVideoPrerollProcessor> CreateVideoPrerollProcessor() {
  return std::make_shared<VideoPreroller>();
}

}  // namespace media
