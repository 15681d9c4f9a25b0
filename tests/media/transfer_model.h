#pragma once
// Helpers of the transfer tests: the six sample types with their codec
// types, whole-block conversions made with one dsp::CopyConvertAudio call
// each (the only conversions the models use), interleaved images of a
// buffer's samples, and caller memory framed by canaries.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/convert/channel_copy.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_codec_type.h"

namespace transfer_test {

using Bytes = std::vector<unsigned char>;
using media::AudioCodecType;
using media::SampleCounter;

struct Type {
  unsigned bits;
  bool isFloat;
  unsigned size;
  const char* name;
};

inline constexpr Type kU8{8, false, 1, "u8"};
inline constexpr Type kS16{16, false, 2, "s16"};
inline constexpr Type kS24{24, false, 3, "s24"};
inline constexpr Type kS32{32, false, 4, "s32"};
inline constexpr Type kF32{32, true, 4, "f32"};
inline constexpr Type kF64{64, true, 8, "f64"};
inline constexpr Type kTypes[] = {kU8, kS16, kS24, kS32, kF32, kF64};

inline bool operator==(const Type& a, const Type& b) {
  return a.bits == b.bits && a.isFloat == b.isFloat;
}

template <class T>
Type TypeOf() {
  return {media::kPcmSampleBits<T>, media::kPcmSampleIsFloat<T>, unsigned(sizeof(T)), ""};
}

// The least-significant-byte-first codec type of a sample type and layout.
inline AudioCodecType CodecType(const Type& t, bool planar) {
  if (t.isFloat)
    return t.bits == 32 ? (planar ? AudioCodecType::PCM32FloatP : AudioCodecType::PCM32Float)
                        : (planar ? AudioCodecType::PCM64FloatP : AudioCodecType::PCM64Float);
  switch (t.bits) {
    case 8:
      return planar ? AudioCodecType::PCM8FixedUP : AudioCodecType::PCM8FixedU;
    case 16:
      return planar ? AudioCodecType::PCM16FixedP : AudioCodecType::PCM16Fixed;
    case 24:
      return planar ? AudioCodecType::PCM24FixedP : AudioCodecType::PCM24Fixed;
    default:
      return planar ? AudioCodecType::PCM32FixedP : AudioCodecType::PCM32Fixed;
  }
}

inline dsp::AudioChannelPlacement Placement(bool planar) {
  return planar ? dsp::AudioChannelPlacement::Planar : dsp::AudioChannelPlacement::Interleaved;
}

// frames x channels samples of `from` (its layout) as `to` (its layout).
inline Bytes Convert(const Type& to, bool toPlanar, const Type& from, const unsigned char* src,
                     bool fromPlanar, unsigned frames, unsigned channels) {
  Bytes out(std::size_t{frames} * channels * to.size);
  if (frames != 0 && channels != 0) {
    const unsigned n = dsp::CopyConvertAudio(out.data(), to.bits, to.isFloat, 0, frames, channels,
                                             Placement(toPlanar), src, from.bits, from.isFloat, 0,
                                             frames, channels, Placement(fromPlanar), frames);
    EXPECT_EQ(n, frames);
  }
  return out;
}

// The zero level of a type: 128 for unsigned 8-bit samples.
inline Bytes ZeroLevel(const Type& t) { return Bytes(t.size, t.bits == 8 ? 0x80 : 0); }

// Interleaved samples of one type with a flag per sample: whether its
// bytes are known (false: the transfer leaves whatever lay there).
struct Image {
  Type type{};
  unsigned frames = 0;
  unsigned channels = 0;
  Bytes bytes;
  std::vector<char> known;

  Image() = default;
  Image(const Type& t, unsigned f, unsigned c, Bytes b)
      : type(t), frames(f), channels(c), bytes(std::move(b)), known(std::size_t{f} * c, 1) {}
  unsigned char* At(unsigned frame, unsigned channel) {
    return bytes.data() + (std::size_t{frame} * channels + channel) * type.size;
  }
  const unsigned char* At(unsigned frame, unsigned channel) const {
    return bytes.data() + (std::size_t{frame} * channels + channel) * type.size;
  }
  void Set(unsigned frame, unsigned channel, const unsigned char* sample) {
    std::memcpy(At(frame, channel), sample, type.size);
    known[std::size_t{frame} * channels + channel] = 1;
  }
  // Grows to `to` frames whose new samples are unknown, or zero.
  void Grow(unsigned to, bool zeroed) {
    if (to <= frames) return;
    bytes.resize(std::size_t{to} * channels * type.size, 0);
    known.resize(std::size_t{to} * channels, zeroed ? 1 : 0);
    frames = to;
  }
};

// The buffer's data as an interleaved image of its own type.
inline Image ImageOf(const media::AudioBuffer& buffer, const Type& t, bool planar) {
  const unsigned channels = buffer.GetNumChannels();
  const auto frames = static_cast<unsigned>(buffer.GetNumPcmSamples());
  return {t, frames, channels,
          Convert(t, false, t, buffer.GetMemoryPtr(), planar, frames, channels)};
}

// Caller memory with 64 canary bytes on each side and a fill pattern.
class Region {
 public:
  static constexpr std::size_t kCanary = 64;
  static constexpr unsigned char kCanaryByte = 0xC7;

  Region() : Region(0, 0x3C) {}
  Region(std::size_t bytes, unsigned char fill)
      : storage_(bytes + 2 * kCanary, kCanaryByte), size_(bytes) {
    std::memset(storage_.data() + kCanary, fill, bytes);
  }
  unsigned char* data() { return storage_.data() + kCanary; }
  const unsigned char* data() const { return storage_.data() + kCanary; }
  std::size_t size() const { return size_; }
  Bytes Content() const { return {data(), data() + size_}; }
  bool CanariesIntact() const {
    for (std::size_t i = 0; i < kCanary; ++i)
      if (storage_[i] != kCanaryByte || storage_[kCanary + size_ + i] != kCanaryByte) return false;
    return true;
  }

 private:
  Bytes storage_;
  std::size_t size_;
};

// Random samples: any bytes for integers, values in [-1.25, 1.25] for
// floating types (no NaN, so sums stay comparable).
inline Bytes RandomSamples(std::mt19937& rng, const Type& t, std::size_t count) {
  Bytes out(count * t.size);
  if (!t.isFloat) {
    for (auto& b : out) b = static_cast<unsigned char>(rng());
    return out;
  }
  std::uniform_real_distribution<double> value(-1.25, 1.25);
  for (std::size_t i = 0; i < count; ++i) {
    const double v = value(rng);
    if (t.bits == 32) {
      const float f = static_cast<float>(v);
      std::memcpy(out.data() + i * 4, &f, 4);
    } else {
      std::memcpy(out.data() + i * 8, &v, 8);
    }
  }
  return out;
}

}  // namespace transfer_test
