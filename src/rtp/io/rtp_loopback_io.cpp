/*
 * Returns sent audio to the receiver through loop_, a planar float buffer one packet long. Init
 * allocates it, sends overwrite it and receives copy out of it without clearing it, so a second
 * receive with no send between gives the same samples. The base class holds both send paths: a
 * plain copy, or, where Routes is true, a copy channel by channel to the place TargetChannel
 * names. SwapIo and MappedIo only add an Init check and their own target rule.
 */
#include "rtp/io/rtp_loopback_io.h"

#include <algorithm>
#include <cstring>

#include "media/format/audio_format.h"

namespace Network {

namespace {

constexpr media::AudioCodecType kPlanarFloat = media::AudioCodecType::PCM32FloatP;

// Channel c of a planar float buffer holding `frames` frames.
float* PlanarChannel(const media::AudioBuffer& buffer, unsigned int c,
                     media::SampleCounter frames) {
  // `frames` must be the buffer's own length per channel, not the number to be copied: with 48
  // held, channel 1 starts at float 48 however few frames are wanted.
  return reinterpret_cast<float*>(buffer.GetMemoryPtr()) + static_cast<std::size_t>(c) * frames;
}

}  // namespace

LoopbackIo::LoopbackIo(const std::wstring& name) : name_(name.empty() ? L"RtpLoopbackIo" : name) {}

bool LoopbackIo::CollectStatistics(std::wostringstream&) { return false; }

ErrInfo LoopbackIo::Start() { return ErrInfo("LoopbackIo::Start", __FILE__, __LINE__); }

ErrInfo LoopbackIo::Init(const RtpIoInfo& info) {
  ErrInfo err("LoopbackIo::Init", __FILE__, __LINE__);
  if (!info.audioFormat.IsPcmAudioFormat())
    return err.StrError("Can't initialize RtpLoopbackIo with non PCM audio format");
  info_ = info;
  const std::optional<std::uint32_t> packet = info_.CalculatePacketSizeSamples();
  if (!packet || *packet == 0)
    return err.StrError("Can't initialize RtpLoopbackIo with invalid packet length");
  std::shared_ptr<media::AudioFormat> format = info_.audioFormat.Clone();
  format->SetCodecType(kPlanarFloat);
  media::AudioBufferPtr loop = media::AudioBuffer::Allocate(
      std::shared_ptr<const media::AudioFormat>(std::move(format)), media::SampleCounter(*packet));
  if (!loop) return err.StrError("Can't initialize RtpLoopbackIo: no memory for one packet");
  // Replaced only after everything above has succeeded, so a failed repeat of Init leaves the
  // earlier buffer in place.
  loop_ = std::move(loop);
  return err;
}

unsigned int LoopbackIo::Channels() const { return loop_ ? loop_->GetNumChannels() : 0; }

std::optional<unsigned int> LoopbackIo::TargetChannel(unsigned int channel) const {
  return channel;
}

bool LoopbackIo::SendAudio(const media::AudioBuffer& buffer) {
  if (!loop_ || !IsStarted()) return false;
  // Routing kinds leave here, because the plain copy below cannot move a channel to another place.
  if (Routes()) return RouteBuffer(buffer);
  if (buffer.GetNumChannels() != Channels()) return false;
  return loop_->CopyAudio(buffer, 0, 0, 0) > 0;
}

void LoopbackIo::SendAudio(const std::vector<float*>& channels,
                           const media::SampleCounter& frames) {
  if (!loop_ || !IsStarted() || channels.size() != Channels() || frames <= 0) return;
  // One null channel drops the whole block, whereas the float receive skips just that channel.
  if (std::find(channels.begin(), channels.end(), nullptr) != channels.end()) return;
  if (Routes()) {
    (void)RouteBlock({channels.begin(), channels.end()}, frames);
    return;
  }
  (void)loop_->CopyAudioFromMemoryToBuffer(channels.data(), frames, Channels());
}

bool LoopbackIo::RouteBuffer(const media::AudioBuffer& buffer) {
  if (!buffer.IsValidAudioBuffer() || !buffer.IsPcmAudioBuffer()) return false;
  const media::SampleCounter frames = buffer.GetNumPcmSamples();
  // The length must match loop_ exactly; checking it here also avoids a needless conversion.
  if (frames <= 0 || buffer.GetNumChannels() != Channels() || frames != loop_->GetNumPcmSamples())
    return false;
  const media::AudioBuffer* planar = &buffer;
  media::AudioBufferPtr converted;
  // RouteBlock copies raw bytes as floats, so another sample type has to be converted first, into
  // a buffer that lives until the routing is done.
  if (buffer.GetAudioCodecType() != kPlanarFloat) {
    std::shared_ptr<media::AudioFormat> format = buffer.GetAudioFormatPtr()->Clone();
    format->SetCodecType(kPlanarFloat);
    converted =
        media::AudioBuffer::Allocate(std::shared_ptr<const media::AudioFormat>(format), frames);
    if (!converted || converted->CopyAudio(buffer, 0, 0, 0) != frames) return false;
    planar = converted.get();
  }
  std::vector<const float*> channels(Channels());
  for (unsigned int c = 0; c < Channels(); ++c) channels[c] = PlanarChannel(*planar, c, frames);
  return RouteBlock(channels, frames);
}

// Repeats the length check for the float send, which arrives without one. `frames` also sets the
// channel offsets inside loop_, so a 32-frame block in a 48-frame buffer would put channel 1 at
// float 32 instead of 48.
bool LoopbackIo::RouteBlock(const std::vector<const float*>& channels,
                            media::SampleCounter frames) {
  if (frames != loop_->GetNumPcmSamples()) return false;
  for (unsigned int c = 0; c < channels.size(); ++c) {
    const std::optional<unsigned int> target = TargetChannel(c);
    // A skipped channel writes nothing, so its would-be target keeps older samples. When two
    // channels name one target, the higher-numbered one is copied last and stays.
    if (!target || *target >= Channels()) continue;
    std::memcpy(PlanarChannel(*loop_, *target, frames), channels[c],
                static_cast<std::size_t>(frames) * sizeof(float));
  }
  return true;
}

bool LoopbackIo::RecvAudio(media::AudioBuffer& buffer) {
  if (!loop_ || !IsStarted()) return false;
  (void)buffer.CopyAudio(*loop_, 0, 0, 0);
  // True says that a buffer exists, not how many frames were copied.
  return true;
}

void LoopbackIo::RecvAudio(const std::vector<float*>& channels,
                           const media::SampleCounter& frames) {
  if (!loop_ || !IsStarted() || channels.size() != Channels() || frames <= 0) return;
  const media::SampleCounter held = loop_->GetNumPcmSamples();
  // Asked for 64 frames with 48 held, it writes 48 and leaves the last 16 of the caller's block
  // untouched.
  const media::SampleCounter count = std::min(frames, held);
  for (unsigned int c = 0; c < Channels(); ++c) {
    if (channels[c] == nullptr) continue;
    std::memcpy(channels[c], PlanarChannel(*loop_, c, held),
                static_cast<std::size_t>(count) * sizeof(float));
  }
}

ErrInfo SwapIo::Init(const RtpIoInfo& info) {
  // Tested before the base Init, so a refusal changes neither info_ nor loop_. An even count gives
  // each channel a partner in range.
  if (info.audioFormat.GetNumberOfChannels() % 2 != 0) {
    ErrInfo err("SwapIo::Init", __FILE__, __LINE__);
    return err.StrError("The number of streams must be even for this RtpIo implementation!");
  }
  return LoopbackIo::Init(info);
}

std::optional<unsigned int> SwapIo::TargetChannel(unsigned int channel) const {
  // Channel 2 goes to 3 and 3 goes to 2. Only odd numbers are reduced, so channel 0 cannot wrap
  // below zero.
  return channel % 2 == 0 ? channel + 1 : channel - 1;
}

ErrInfo MappedIo::Init(const RtpIoInfo& info) {
  // Like the check in SwapIo, this comes before the base Init, so a refused map leaves the earlier
  // set-up in force.
  if (info.carriedList.size() != info.audioFormat.GetNumberOfChannels()) {
    ErrInfo err("MappedIo::Init", __FILE__, __LINE__);
    return err.StrError("Mapped channels vector can't differ from channels amount");
  }
  return LoopbackIo::Init(info);
}

std::optional<unsigned int> MappedIo::TargetChannel(unsigned int channel) const {
  // The map is read from the stored description on every send.
  if (channel >= info_.carriedList.size()) return std::nullopt;
  // The entry is not range-checked here; RouteBlock does that. With the map {1, 1} both channels
  // land in 1, where channel 1 wins, and channel 0 of the buffer is not written.
  return info_.carriedList[channel];
}

std::shared_ptr<IRtpIo> CreateLoopbackIo(const std::wstring& name) {
  return std::make_shared<LoopbackIo>(name);
}

std::shared_ptr<IRtpIo> CreateSwapIo(const std::wstring& name) {
  return std::make_shared<SwapIo>(name);
}

std::shared_ptr<IRtpIo> CreateMappedIo(const std::wstring& name) {
  return std::make_shared<MappedIo>(name);
}

}  // namespace Network
