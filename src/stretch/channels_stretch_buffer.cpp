/*
 * Splits a multichannel stream over one mono soxr buffer per channel. Float blocks travel as
 * planar runs, channel c's starting at c * frames, and other sample layouts are converted to or
 * from that form on the way; a producer is instead asked for each channel separately. The
 * constructor alone fills the channel list, so later calls index it without a lock. A whole-stream
 * result is true only when every channel answered true, and a false one does not mean that the
 * other channels were skipped.
 */
#include "stretch/channels_stretch_buffer.h"

#include <algorithm>
#include <limits>

#include "base/core/environment.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_codec_type.h"
#include "stretch/internal/blocks.h"
#include "stretch/rtp_metrics_labels.h"
#include "stretch/soxr_stretch_buffer.h"

namespace Media {

namespace {

// Native 32-bit float samples a whole-stream call can use in place: planar,
// or a single channel.
bool IsPlanarFloatFor(const media::AudioBuffer& buffer) {
  // With one channel, interleaved and planar order are the same, so such a block needs no
  // conversion; a wider interleaved one does.
  const media::AudioCodecType type = buffer.GetAudioCodecType();
  return type == media::AudioCodecType::PCM32FloatP ||
         (type == media::AudioCodecType::PCM32Float && buffer.GetNumChannels() == 1);
}

}  // namespace

RtpChannelsStretchBuffer::RtpChannelsStretchBuffer(metrics::Registry& registry,
                                                   const metrics::Labels& /*labels*/,
                                                   const Network::StretchBufferContext& context,
                                                   const std::wstring& name) {
  auto log = ProcessDebugLog();
  if (context.LogEnabled && log) log->LogRecord(L"Creating channels stretch buffer: " + name, 5);
  // Both copies describe a mono stream; the quiet one is taken after the channel count is set, so
  // the two differ only in their log flags.
  Network::StretchBufferContext channel = context;
  channel.Format().SetNumberOfChannels(1);
  Network::StretchBufferContext quiet = channel;
  quiet.LogEnabled = quiet.LogExtraEnabled = quiet.LogIoRatioEnabled = false;
  // Read from the caller's context, because the copy already says 1.
  const unsigned int count = context.Format().GetNumberOfChannels();
  for (unsigned int c = 0; c < count; ++c) {
    // For the name "in" and two channels this gives "in 0" and "in 1". The name becomes the device
    // id label, which tells the channels' metrics apart in the shared registry; the labels passed
    // by the caller are not used.
    const std::wstring channelName = name + L" " + std::to_wstring(c);
    const metrics::Labels labels{metrics::MakeLabelDeviceId(channelName),
                                 metrics::LabelCompSoxrStretchBuffer};
    channels_.push_back(
        SoxrStretchBuffer::Create(registry, labels, channelName, c == 0 ? channel : quiet));
  }
  if (context.LogEnabled && log)
    log->LogRecord(L"Multichannel Duplicate-Delete StretchBuffer created (" + name + L")", 5);
}

RtpChannelsStretchBuffer::~RtpChannelsStretchBuffer() = default;

bool RtpChannelsStretchBuffer::PushPlanar(const float* src, media::SampleCounter frames) {
  bool all = true;
  // The push stands before "&& all", so an earlier failure does not short-circuit it. With the
  // operands swapped, the channels after a failed one would miss this block and fall out of step.
  // With 480 frames, channel 2 reads from float 960.
  for (unsigned int c = 0; c < Channels(); ++c)
    all = channels_[c] && channels_[c]->PushData(src + std::size_t(c) * frames, frames) && all;
  return all;
}

bool RtpChannelsStretchBuffer::PullPlanar(float* dst, media::SampleCounter frames) {
  bool all = true;
  // Same operand order as in PushPlanar: each channel must give up its frames even after another
  // failed, or their fills would drift apart.
  for (unsigned int c = 0; c < Channels(); ++c)
    all = channels_[c] && channels_[c]->PullData(dst + std::size_t(c) * frames, frames) && all;
  return all;
}

bool RtpChannelsStretchBuffer::PushData(const float* src, const media::SampleCounter& frames) {
  // Only the pointer and the sign are checked here; the caller vouches for an array of frames *
  // Channels() floats in planar order.
  if (src == nullptr || frames <= 0) return false;
  return PushPlanar(src, frames);
}

bool RtpChannelsStretchBuffer::PushData(const StretchBufferProducer& producer,
                                        const media::SampleCounter& frames) {
  if (!producer) return false;
  bool all = true;
  for (unsigned int c = 0; c < Channels(); ++c) {
    // The producer runs for one channel at a time, so it must be able to deliver the same frames
    // again for another channel index. It is captured by reference, so a channel buffer may call
    // the wrapper only during its PushData. The placement and channel the buffer passes are
    // ignored in favour of Planar and c.
    const StretchBufferProducer channelProducer =
        [&producer, c](float* destination, const media::SampleCounter& n,
                       const media::SampleCounter& offset, dsp::AudioChannelPlacement,
                       std::optional<unsigned int>) {
          producer(destination, n, offset, dsp::AudioChannelPlacement::Planar, c);
        };
    all = channels_[c] && channels_[c]->PushData(channelProducer, frames) && all;
  }
  return all;
}

bool RtpChannelsStretchBuffer::PushData(const media::AudioBuffer& buffer) {
  const media::SampleCounter frames = detail::StreamFramesOf(buffer, Channels());
  if (frames == 0) return false;
  if (IsPlanarFloatFor(buffer))
    return PushPlanar(reinterpret_cast<const float*>(buffer.GetMemoryPtr()), frames);
  const std::size_t floats = std::size_t(frames) * Channels();
  // Grows and never shrinks, so blocks of a steady size allocate once: 480 stereo frames need 960
  // floats.
  if (pushConversion_.size() < floats) pushConversion_.resize(floats);
  // A short copy is refused whole, since the rest of the array may still hold floats of an earlier
  // block.
  if (buffer.CopyAudioFromBufferToMemory(pushConversion_.data(), Channels(), true) != frames)
    return false;
  return PushPlanar(pushConversion_.data(), frames);
}

bool RtpChannelsStretchBuffer::PullData(media::AudioBuffer& buffer) {
  const media::SampleCounter frames = detail::StreamFramesOf(buffer, Channels());
  if (frames == 0) return false;
  if (IsPlanarFloatFor(buffer))
    return PullPlanar(reinterpret_cast<float*>(buffer.GetMemoryPtr()), frames);
  const std::size_t floats = std::size_t(frames) * Channels();
  if (pullConversion_.size() < floats) pullConversion_.resize(floats);
  const bool ok = PullPlanar(pullConversion_.data(), frames);
  // Copied back even when a channel failed, so that the channels which were served are still
  // heard; the result reports the channel pulls.
  buffer.CopyAudioFromMemoryToBuffer(pullConversion_.data(), frames, Channels(), true);
  return ok;
}

bool RtpChannelsStretchBuffer::PullData(float* dst, const media::SampleCounter& frames) {
  if (dst == nullptr || frames <= 0) return false;
  return PullPlanar(dst, frames);
}

media::SampleCounter RtpChannelsStretchBuffer::GetNumElems() const {
  // Channel 0 stands for the stream; GetMinMaxNumElems shows how far the others differ.
  return channels_.empty() || !channels_[0] ? 0 : channels_[0]->GetNumElems();
}

void RtpChannelsStretchBuffer::SetBufferEventCallback(const StretchBufEventCallback& callback) {
  for (auto& channel : channels_)
    if (channel) channel->SetBufferEventCallback(callback);
}

void RtpChannelsStretchBuffer::SetBufferLogCallback(const StretchBufLogCallback& callback) {
  for (auto& channel : channels_)
    if (channel) channel->SetBufferLogCallback(callback);
}

bool RtpChannelsStretchBuffer::CollectStatistics(std::wostringstream& out) {
  return !channels_.empty() && channels_[0] && channels_[0]->CollectStatistics(out);
}

bool RtpChannelsStretchBuffer::PushChannelData(unsigned int channel, const float* src,
                                               const media::SampleCounter& frames) {
  // The index is tested first, as it comes from the caller and would otherwise read past the list.
  if (channel >= Channels() || !channels_[channel]) return false;
  return channels_[channel]->PushData(src, frames);
}

bool RtpChannelsStretchBuffer::PullChannelData(unsigned int channel, float* dst,
                                               const media::SampleCounter& frames) {
  if (channel >= Channels() || !channels_[channel]) return false;
  return channels_[channel]->PullData(dst, frames);
}

std::pair<std::uint32_t, std::uint32_t> RtpChannelsStretchBuffer::GetMinMaxNumElems() const {
  // The extreme start values let the first channel set both. Fills of 480 and 960 give {480, 960},
  // and a null channel counts as 0. The channels are read one after another, so a push in between
  // can widen the spread.
  std::uint32_t least = std::numeric_limits<std::uint32_t>::max(), most = 0;
  for (const auto& channel : channels_) {
    const auto held = channel ? std::uint32_t(channel->GetNumElems()) : 0u;
    least = std::min(least, held);
    most = std::max(most, held);
  }
  return {least, most};
}

std::shared_ptr<const ISyncStretchBuffer> RtpChannelsStretchBuffer::GetChannelBuffer(
    unsigned int channel) const {
  // The shared pointer keeps the channel's buffer alive even after this object is gone.
  return channel < Channels() ? channels_[channel] : nullptr;
}

}  // namespace Media
