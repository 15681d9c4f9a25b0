#include "dsp/resample/audio_resampler_sox.h"

#include <algorithm>
#include <cstring>

#include "dsp/resample/audio_resampler_direct.h"

namespace dsp {

namespace {

// A frame count from an estimate in double: never negative, never past what
// the buffer arithmetic takes, 0 for NaN.
std::uint64_t FramesFrom(double estimate) {
  if (!(estimate >= 0.0)) return 0;
  return estimate >= 1073741824.0 ? 1073741824u : std::uint64_t(estimate);
}

constexpr std::size_t kZeroBlockBytes = 4096;

// A drain's output room per round, and its rounds at most: far more than
// the delay of the largest ratio the converter is made for, so that a
// drain always ends.
constexpr std::uint64_t kFlushRoundFrames = 4096;
constexpr unsigned kMaxFlushRounds = 1024;

}  // namespace

std::shared_ptr<IAudioResampler> CreateAudioResamplerSoX() {
  return std::make_shared<AudioResamplerSoX>();
}

AudioResamplerSoX::AudioResamplerSoX()
    : ioSpec_(soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I)),
      qualitySpec_(soxr_quality_spec(SOXR_HQ, 0)),
      runtimeSpec_(soxr_runtime_spec(1)) {}

AudioResamplerSoX::~AudioResamplerSoX() { DeleteConverter(); }

void AudioResamplerSoX::DeleteConverter() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
  soxr_ = nullptr;
  drained_ = false;
}

void AudioResamplerSoX::Reset() {
  DeleteConverter();
  inFormat_ = Format{};
  outFormat_ = Format{};
  buffer_.clear();
  buffer_.shrink_to_fit();
  EmptyBuffer();
}

bool AudioResamplerSoX::SetFormat(Format& format, unsigned rate, unsigned channels, unsigned bits,
                                  bool isFloat, bool planar) {
  format.rate = rate;
  if (channels != 0) format.channels = channels;
  int type = -1;
  if (isFloat && bits == 32) type = SOXR_FLOAT32_I;
  if (isFloat && bits == 64) type = SOXR_FLOAT64_I;
  if (!isFloat && bits == 32) type = SOXR_INT32_I;
  if (!isFloat && bits == 16) type = SOXR_INT16_I;
  if (type < 0) {
    format.type = SOXR_INT32_I;
    format.bytesPerSample = 4;
    return false;
  }
  format.type = soxr_datatype_t(type + (planar ? SOXR_SPLIT : 0));
  format.bytesPerSample = bits / 8;
  return true;
}

bool AudioResamplerSoX::SetPcmInFormat(unsigned rate, unsigned channels, unsigned bits,
                                       bool isFloat, bool planar) {
  return SetFormat(inFormat_, rate, channels, bits, isFloat, planar);
}

bool AudioResamplerSoX::SetPcmOutFormat(unsigned rate, unsigned channels, unsigned bits,
                                        bool isFloat, bool planar) {
  return SetFormat(outFormat_, rate, channels, bits, isFloat, planar);
}

bool AudioResamplerSoX::Start(unsigned primeFrames, bool variableRate, double largestIoRatio) {
  // The largest ratio sizes the output room of every Put.
  if (variableRate && !IsUsableRatio(largestIoRatio)) return false;
  if (inFormat_.channels == 0) inFormat_.channels = 2;
  if (outFormat_.channels == 0) outFormat_.channels = 2;
  EmptyBuffer();
  if (inFormat_.channels != outFormat_.channels) return false;
  DeleteConverter();
  if ((inFormat_.type & SOXR_SPLIT) != 0 || (outFormat_.type & SOXR_SPLIT) != 0) return false;
  ioSpec_ = soxr_io_spec(inFormat_.type, outFormat_.type);
  qualitySpec_ = soxr_quality_spec(SOXR_HQ, variableRate ? SOXR_VR : 0);
  runtimeSpec_ = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(inFormat_.rate, outFormat_.rate, inFormat_.channels, &error, &ioSpec_,
                      &qualitySpec_, &runtimeSpec_);
  if (error != nullptr) DeleteConverter();
  if (soxr_ == nullptr) return false;
  variable_ = variableRate;
  largestIoRatio_ = largestIoRatio;
  if (variable_) soxr_set_io_ratio(soxr_, ioRatio_, 0);
  delay_ = soxr_delay(soxr_);
  // A priming that fails leaves a converter whose errors the next Put reports.
  PutZeros(primeFrames);
  return true;
}

void AudioResamplerSoX::Compact() {
  if (begin_ == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

void AudioResamplerSoX::EnsureRoom(std::uint64_t frames) {
  const std::size_t need = std::size_t(frames) * OutFrameBytes();
  if (buffer_.size() - end_ >= need) return;
  Compact();
  if (buffer_.size() - end_ < need) buffer_.resize(std::max(end_ + need, buffer_.size() * 2));
}

bool AudioResamplerSoX::Put(const void* data, unsigned frames) {
  if (frames == 0) return true;
  // libsoxr writes through a null pointer when given input after a drain.
  if (soxr_ == nullptr || drained_) return false;
  std::uint64_t n = FramesFrom(double(frames) * outFormat_.rate / inFormat_.rate + 1.0);
  if (variable_) n = FramesFrom(double(n) * largestIoRatio_);
  EnsureRoom(n + n / 16 + 16);
  const auto* in = static_cast<const std::uint8_t*>(data);
  const std::size_t inBytes = InFrameBytes(), outBytes = OutFrameBytes();
  std::size_t used = 0;
  while (used < frames) {
    const std::size_t room = (buffer_.size() - end_) / outBytes;
    std::size_t took = 0, made = 0;
    const soxr_error_t error = soxr_process(soxr_, in + used * inBytes, frames - used, &took,
                                            buffer_.data() + end_, room, &made);
    used += took;
    end_ += made * outBytes;
    if (error != nullptr) return false;
    if (took != 0 || made != 0) continue;
    // No progress: the room ran out before the input did. Grow it for the
    // rest of the input at the ratio in force; if libsoxr takes nothing
    // even with room, it is stuck and the call ends.
    if (room != 0) return false;
    const double ratio = variable_ ? ioRatio_ : inFormat_.rate / outFormat_.rate;
    const std::uint64_t rest = FramesFrom(double(frames - used) / ratio + 1.0);
    EnsureRoom(rest + rest / 16 + 16);
  }
  return true;
}

bool AudioResamplerSoX::PutZeros(unsigned frames) {
  if (frames == 0) return true;
  static const std::uint8_t kZeros[kZeroBlockBytes] = {};
  const std::size_t chunk = InFrameBytes() == 0 ? 0 : kZeroBlockBytes / InFrameBytes();
  if (chunk == 0) return false;
  while (frames != 0) {
    const auto now = unsigned(std::min<std::size_t>(chunk, frames));
    if (!Put(kZeros, now)) return false;
    frames -= now;
  }
  return true;
}

bool AudioResamplerSoX::Flush() {
  if (soxr_ == nullptr) return false;
  drained_ = true;
  // libsoxr ends its output at the input's length times the ratio, so what
  // it gives up is finite: its delay and the input it still holds. It comes
  // in rounds, until a round with room makes nothing.
  for (unsigned round = 0; round < kMaxFlushRounds; ++round) {
    EnsureRoom(kFlushRoundFrames);
    const std::size_t room = (buffer_.size() - end_) / OutFrameBytes();
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(soxr_, nullptr, 0, nullptr, buffer_.data() + end_, room, &made);
    end_ += made * OutFrameBytes();
    if (error != nullptr) return false;
    if (made == 0) return true;
  }
  return true;
}

unsigned AudioResamplerSoX::GetAvailableOutputSamples() const {
  const std::size_t frameBytes = OutFrameBytes();
  return frameBytes == 0 ? 0 : unsigned((end_ - begin_) / frameBytes);
}

bool AudioResamplerSoX::Get(void* dst, unsigned frames) {
  const unsigned held = GetAvailableOutputSamples();
  if (held == 0 || held < frames) return false;
  const std::size_t bytes = std::size_t(frames) * OutFrameBytes();
  std::memcpy(dst, buffer_.data() + begin_, bytes);
  begin_ += bytes;
  if (begin_ == end_) EmptyBuffer();
  return true;
}

const void* AudioResamplerSoX::GetPtrToOutSamples(unsigned frames) {
  return GetAvailableOutputSamples() >= frames ? buffer_.data() + begin_ : nullptr;
}

bool AudioResamplerSoX::DropSamples(unsigned frames) {
  if (frames == 0) return true;
  const unsigned held = GetAvailableOutputSamples();
  if (held <= frames) {
    EmptyBuffer();
    return held == frames;
  }
  begin_ += std::size_t(frames) * OutFrameBytes();
  return true;
}

void AudioResamplerSoX::Clear() {
  if (soxr_ != nullptr) soxr_clear(soxr_);
  drained_ = false;
  EmptyBuffer();
}

bool AudioResamplerSoX::SetIoRatio(double ratio, unsigned rampFrames) {
  // libsoxr would crash on it in the next Put; the ratio in force stays.
  if (!IsUsableRatio(ratio)) return false;
  ioRatio_ = ratio;
  if (variable_ && soxr_ != nullptr) soxr_set_io_ratio(soxr_, ratio, rampFrames);
  return true;
}

}  // namespace dsp
