#pragma once
// One PCM sample of an RTP payload to and from float (full scale +-1.0), as
// the payload writers and readers of the RTP library convert them: writers
// saturate and truncate toward zero, readers scale by very nearly 1 / full
// scale. A NaN is written as silence: the sample's integer conversion would
// otherwise be undefined.
// Thread contract: any thread (pure functions).

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Network::rtp_samples {

inline std::int32_t FloatTo16(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 1.0f) return 32767;
  if (v <= -1.0f) return -32767;
  return static_cast<std::int32_t>(v * 32767.0);
}

inline std::int32_t FloatTo24(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 1.0f) return 8388607;
  if (v <= -1.0f) return -8388608;
  return static_cast<std::int32_t>(v * 8388607.0);
}

// The whole-frame writer's 24-bit form: full scale itself is not clipped,
// so -1.0 gives -8388607.
inline std::int32_t FloatTo24Frame(float v) {
  if (std::isnan(v)) return 0;
  if (v > 1.0f) return 8388607;
  if (v < -1.0f) return -8388608;
  return static_cast<std::int32_t>(v * 8388607.0f);
}

inline std::int32_t FloatTo32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 1.0f) return 2147483647;
  if (v <= -1.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(static_cast<double>(v) * 2147483648.0);
}

inline float From16(std::int32_t v) { return static_cast<float>(v * 32769) * 0x1p-30f; }
inline float From24(std::int32_t v) { return static_cast<float>(v) * (8388609.0f * 0x1p-46f); }
inline float From32(std::int32_t v) { return static_cast<float>(static_cast<double>(v) * 0x1p-31); }

inline void Store16(std::uint8_t* p, std::int32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::int32_t Load16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline void Store24(std::uint8_t* p, std::int32_t v, bool msbFirst) {
  const auto b0 = static_cast<std::uint8_t>(v);
  const auto b1 = static_cast<std::uint8_t>(v >> 8);
  const auto b2 = static_cast<std::uint8_t>(v >> 16);
  p[0] = msbFirst ? b2 : b0;
  p[1] = b1;
  p[2] = msbFirst ? b0 : b2;
}

inline std::int32_t Load24(const std::uint8_t* p, bool msbFirst) {
  const std::uint32_t hi = msbFirst ? p[0] : p[2];
  const std::uint32_t lo = msbFirst ? p[2] : p[0];
  const std::uint32_t raw = (hi << 16) | (std::uint32_t{p[1]} << 8) | lo;
  // Sign-extend from bit 23.
  return static_cast<std::int32_t>(raw ^ 0x800000u) - 0x800000;
}

inline void Store32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

inline std::int32_t Load32(const std::uint8_t* p) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | p[i];
  return static_cast<std::int32_t>(u);
}

inline void StoreFloat(std::uint8_t* p, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  Store32(p, static_cast<std::int32_t>(u));
}

inline float LoadFloat(const std::uint8_t* p) {
  const auto u = static_cast<std::uint32_t>(Load32(p));
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

}  // namespace Network::rtp_samples
