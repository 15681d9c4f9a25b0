#pragma once
// Character tests and scans of text 16 bytes at a time, shared by the JSON
// readers and the writer. Each scan has a per-character test and a test of a
// whole block of lanes: SSE2 compares and finds the first hit at once,
// vector blocks (NEON) only tell whether a block holds one, and without
// either the per-character test does all the work.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Vector blocks where the target has them; a build with NODE_SCALAR_ONLY
// leaves them out, so that the host runs the per-character tests the device
// runs (its armhf build has no NEON). A new block form must say what it
// brings on the device.
#if defined(__SSE2__) && !defined(NODE_SCALAR_ONLY)
#define JSON_SSE2_BLOCKS 1
#include <emmintrin.h>
#elif defined(__ARM_NEON) && !defined(NODE_SCALAR_ONLY)
#define JSON_NEON_BLOCKS 1
#endif

namespace JSON::detail {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");

// What a string holds in place of a lone surrogate.
inline constexpr std::uint32_t kReplacementChar = 0xFFFD;
inline constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

inline bool IsSurrogate(std::uint32_t c) noexcept { return c - 0xD800 < 0x800; }
inline bool IsHighSurrogate(std::uint32_t c) noexcept { return c - 0xD800 < 0x400; }
inline bool IsLowSurrogate(std::uint32_t c) noexcept { return c - 0xDC00 < 0x400; }

// A unit a string cannot take over as it stands: a quotation mark, a
// backslash, a control character, and for UTF-8 any byte of a multi-byte
// sequence, for wide text anything from U+D800 up (or negative).
inline bool IsStringStop(unsigned char c) noexcept {
  return c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
}
inline bool IsStringStop(wchar_t c) noexcept {
  const auto u = static_cast<std::uint32_t>(c);
  return u < 0x20 || u >= 0xD800 || u == '"' || u == '\\';
}
// A byte that ends a run of UTF-8 string characters: a quotation mark,
// backslash or control character.
inline bool IsStringEnd(unsigned char c) noexcept { return c < 0x20 || c == '"' || c == '\\'; }
// A character the writer escapes: a control character, quotation mark,
// backslash or solidus.
inline bool IsEscaped(wchar_t c) noexcept {
  const auto u = static_cast<std::uint32_t>(c);
  return u < 0x20 || u == '"' || u == '\\' || u == '/';
}

#if defined(JSON_SSE2_BLOCKS)

// The first unit from p on whose lane hits(block) marks, or that is(unit)
// holds for in the tail; end when there is none.
template <class Unit, class Hits, class Is>
inline const Unit* FindFirst(const Unit* p, const Unit* end, Hits hits, Is is) noexcept {
  constexpr std::ptrdiff_t kUnits = 16 / sizeof(Unit);
  while (end - p >= kUnits) {
    const __m128i marked = hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const int mask =
        sizeof(Unit) == 1 ? _mm_movemask_epi8(marked) : _mm_movemask_ps(_mm_castsi128_ps(marked));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += kUnits;
  }
  while (p != end && !is(*p)) ++p;
  return p;
}

inline __m128i QuoteOrBackslash8(__m128i v) noexcept {
  return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
}
inline __m128i QuoteOrBackslash32(__m128i v) noexcept {
  return _mm_or_si128(_mm_cmpeq_epi32(v, _mm_set1_epi32('"')),
                      _mm_cmpeq_epi32(v, _mm_set1_epi32('\\')));
}

inline const unsigned char* FindStringStop(const unsigned char* p,
                                           const unsigned char* end) noexcept {
  // Signed, so bytes from 0x80 up count as below the space too.
  auto hits = [](__m128i v) {
    return _mm_or_si128(QuoteOrBackslash8(v), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  };
  return FindFirst(p, end, hits, [](unsigned char c) { return IsStringStop(c); });
}

inline const wchar_t* FindStringStop(const wchar_t* p, const wchar_t* end) noexcept {
  // Signed, so values from 0x80000000 up count as below the space too.
  auto hits = [](__m128i v) {
    return _mm_or_si128(QuoteOrBackslash32(v),
                        _mm_or_si128(_mm_cmplt_epi32(v, _mm_set1_epi32(0x20)),
                                     _mm_cmpgt_epi32(v, _mm_set1_epi32(0xD7FF))));
  };
  return FindFirst(p, end, hits, [](wchar_t c) { return IsStringStop(c); });
}

inline const unsigned char* FindStringEnd(const unsigned char* p,
                                          const unsigned char* end) noexcept {
  auto hits = [](__m128i v) {
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    return _mm_or_si128(QuoteOrBackslash8(v), control);
  };
  return FindFirst(p, end, hits, [](unsigned char c) { return IsStringEnd(c); });
}

// The lanes of four wide characters that IsEscaped holds for.
inline __m128i EscapedLanes32(__m128i v) noexcept {
  // Below the space as an unsigned number: below it and not negative.
  const __m128i control =
      _mm_andnot_si128(_mm_srai_epi32(v, 31), _mm_cmplt_epi32(v, _mm_set1_epi32(0x20)));
  return _mm_or_si128(_mm_or_si128(QuoteOrBackslash32(v), _mm_cmpeq_epi32(v, _mm_set1_epi32('/'))),
                      control);
}

inline const wchar_t* FindEscape(const wchar_t* p, const wchar_t* end) noexcept {
  return FindFirst(
      p, end, [](__m128i v) { return EscapedLanes32(v); }, [](wchar_t c) { return IsEscaped(c); });
}

// Copies text from p on to out up to the first character the writer escapes
// and returns where that is (end when there is none). Out has room for all
// of [p, end); what lies there past the returned point is undefined. One pass
// scans and copies, which for the many short strings of a document beats a
// scan followed by a copy.
inline const wchar_t* CopyToEscape(const wchar_t* p, const wchar_t* end, wchar_t* out) noexcept {
  while (end - p >= 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(EscapedLanes32(v)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 4;
    out += 4;
  }
  for (; p != end; ++p) {
    if (IsEscaped(*p)) return p;
    *out++ = *p;
  }
  return p;
}

#else

// Skips the blocks of 16 bytes in which hits(block), a per-lane comparison,
// marks no lane; then finds the first unit that is(unit) holds for.
template <class Unit, class Hits, class Is>
inline const Unit* FindFirst(const Unit* p, const Unit* end, [[maybe_unused]] Hits hits,
                             Is is) noexcept {
#if defined(JSON_NEON_BLOCKS)
  using Lane = std::conditional_t<sizeof(Unit) == 1, std::uint8_t, std::uint32_t>;
  typedef Lane Lanes __attribute__((vector_size(16)));
  constexpr std::ptrdiff_t kUnits = 16 / sizeof(Unit);
  while (end - p >= kUnits) {
    Lanes block;
    std::memcpy(&block, p, sizeof block);
    const auto marked = hits(block);
    std::uint64_t halves[2];
    std::memcpy(halves, &marked, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
    p += kUnits;
  }
#endif
  while (p != end && !is(*p)) ++p;
  return p;
}

inline const unsigned char* FindStringStop(const unsigned char* p,
                                           const unsigned char* end) noexcept {
  return FindFirst(
      p, end, [](auto x) { return (x < 0x20) | (x >= 0x80) | (x == 0x22) | (x == 0x5C); },
      [](unsigned char c) { return IsStringStop(c); });
}

inline const wchar_t* FindStringStop(const wchar_t* p, const wchar_t* end) noexcept {
  return FindFirst(
      p, end, [](auto x) { return (x < 0x20u) | (x >= 0xD800u) | (x == 0x22u) | (x == 0x5Cu); },
      [](wchar_t c) { return IsStringStop(c); });
}

inline const unsigned char* FindStringEnd(const unsigned char* p,
                                          const unsigned char* end) noexcept {
  return FindFirst(
      p, end, [](auto x) { return (x < 0x20) | (x == 0x22) | (x == 0x5C); },
      [](unsigned char c) { return IsStringEnd(c); });
}

inline const wchar_t* FindEscape(const wchar_t* p, const wchar_t* end) noexcept {
  return FindFirst(
      p, end, [](auto x) { return (x < 0x20u) | (x == 0x22u) | (x == 0x5Cu) | (x == 0x2Fu); },
      [](wchar_t c) { return IsEscaped(c); });
}

inline const wchar_t* CopyToEscape(const wchar_t* p, const wchar_t* end, wchar_t* out) noexcept {
  const wchar_t* const stop = FindEscape(p, end);
  std::memcpy(out, p, static_cast<std::size_t>(stop - p) * sizeof(wchar_t));
  return stop;
}

#endif

}  // namespace JSON::detail
