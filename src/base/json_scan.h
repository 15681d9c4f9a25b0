#pragma once
// Character tests and scans of text 16 bytes at a time, shared by the JSON
// readers and the writer. Without SSE2 the scans go through vector blocks
// where NEON has them, character by character otherwise.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JSON::detail {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");

// What a string holds in place of a lone surrogate.
inline constexpr std::uint32_t kReplacementChar = 0xFFFD;
inline constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

inline bool IsSurrogate(std::uint32_t c) noexcept { return c - 0xD800 < 0x800; }
inline bool IsHighSurrogate(std::uint32_t c) noexcept { return c - 0xD800 < 0x400; }
inline bool IsLowSurrogate(std::uint32_t c) noexcept { return c - 0xDC00 < 0x400; }

// Skips blocks of 16 bytes (four wide characters or 16 UTF-8 units) as
// long as stop(block), a per-lane comparison of the block, is false in every
// lane.
#if defined(__SSE2__) || defined(__ARM_NEON)
template <class Lanes, class Unit, class Stop>
inline const Unit* SkipLaneBlocks(const Unit* p, const Unit* end, Stop stop) noexcept {
  constexpr std::ptrdiff_t kUnits = sizeof(Lanes) / sizeof(Unit);
  while (end - p >= kUnits) {
    Lanes block;
    std::memcpy(&block, p, sizeof block);
    const auto lanes = stop(block);
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
    p += kUnits;
  }
  return p;
}
template <class Stop>
inline const wchar_t* SkipBlocks(const wchar_t* p, const wchar_t* end, Stop stop) noexcept {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  return SkipLaneBlocks<Lanes>(p, end, stop);
}
template <class Stop>
inline const unsigned char* SkipBlocks(const unsigned char* p, const unsigned char* end, Stop stop) noexcept {
  using Lanes = std::uint8_t __attribute__((vector_size(16)));
  return SkipLaneBlocks<Lanes>(p, end, stop);
}
#else
template <class Unit, class Stop>
inline const Unit* SkipBlocks(const Unit* p, const Unit*, Stop) noexcept {
  return p;
}
#endif

// The first unit from p on that a string cannot take over as it stands: a
// quotation mark, a backslash, a control character, and for UTF-8 any byte
// of a multi-byte sequence, for wide text anything from U+D800 up (or
// negative). end when there is none.
inline bool IsStringStop(unsigned char c) noexcept { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; }
inline bool IsStringStop(wchar_t c) noexcept {
  const auto u = static_cast<std::uint32_t>(c);
  return u < 0x20 || u >= 0xD800 || u == '"' || u == '\\';
}

inline bool IsEscaped(wchar_t c) noexcept {
  const auto u = static_cast<std::uint32_t>(c);
  return u < 0x20 || u == '"' || u == '\\' || u == '/';
}

#if defined(__SSE2__)
inline const unsigned char* FindStringStop(const unsigned char* p, const unsigned char* end) noexcept {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, so bytes from 0x80 up count as below the space too.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p != end && !IsStringStop(*p)) ++p;
  return p;
}

inline const wchar_t* FindStringStop(const wchar_t* p, const wchar_t* end) noexcept {
  const __m128i quote = _mm_set1_epi32('"');
  const __m128i backslash = _mm_set1_epi32('\\');
  const __m128i space = _mm_set1_epi32(0x20);
  const __m128i lastPlain = _mm_set1_epi32(0xD7FF);
  while (end - p >= 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, so values from 0x80000000 up count as below the space too.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(v, quote), _mm_cmpeq_epi32(v, backslash)),
                                      _mm_or_si128(_mm_cmplt_epi32(v, space), _mm_cmpgt_epi32(v, lastPlain)));
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(stop));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 4;
  }
  while (p != end && !IsStringStop(*p)) ++p;
  return p;
}
// The first quotation mark, backslash or control character from p on (the
// first unit a run of string characters cannot hold); end when there is
// none.
inline const unsigned char* FindStringEnd(const unsigned char* p, const unsigned char* end) noexcept {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v);
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p != end && *p >= 0x20 && *p != '"' && *p != '\\') ++p;
  return p;
}
// The first character the writer escapes: a control character, quotation
// mark, backslash or solidus; end when there is none.
inline const wchar_t* FindEscape(const wchar_t* p, const wchar_t* end) noexcept {
  const __m128i quote = _mm_set1_epi32('"');
  const __m128i backslash = _mm_set1_epi32('\\');
  const __m128i solidus = _mm_set1_epi32('/');
  const __m128i space = _mm_set1_epi32(0x20);
  while (end - p >= 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Below the space as an unsigned number: below it and not negative.
    const __m128i control = _mm_andnot_si128(_mm_srai_epi32(v, 31), _mm_cmplt_epi32(v, space));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(v, quote), _mm_cmpeq_epi32(v, backslash)),
                                      _mm_or_si128(_mm_cmpeq_epi32(v, solidus), control));
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(stop));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 4;
  }
  while (p != end && !IsEscaped(*p)) ++p;
  return p;
}
#else
template <class Unit>
inline const Unit* FindStringStop(const Unit* p, const Unit* end) noexcept {
  p = SkipBlocks(p, end, [](auto x) {
    using Lane = std::remove_cvref_t<decltype(x[0])>;
    return (x < Lane{0x20}) | (x == Lane{0x22}) | (x == Lane{0x5C}) | (x >= Lane{sizeof(Unit) == 1 ? 0x80 : 0xD800});
  });
  while (p != end && !IsStringStop(*p)) ++p;
  return p;
}

inline const wchar_t* FindEscape(const wchar_t* p, const wchar_t* end) noexcept {
  p = SkipBlocks(p, end, [](auto x) { return (x < 0x20u) | (x == 0x22u) | (x == 0x5Cu) | (x == 0x2Fu); });
  while (p != end && !IsEscaped(*p)) ++p;
  return p;
}

inline const unsigned char* FindStringEnd(const unsigned char* p, const unsigned char* end) noexcept {
  p = SkipBlocks(p, end, [](auto x) { return (x < 0x20) | (x == 0x22) | (x == 0x5C); });
  while (p != end && *p >= 0x20 && *p != '"' && *p != '\\') ++p;
  return p;
}
#endif

}  // namespace JSON::detail
