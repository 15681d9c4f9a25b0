#include "base/text/text.h"

#include <algorithm>
#include <bit>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "base/text/text_scalar.h"
#include "base/text/utf_locale.h"

namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// wchar_t is signed on some targets and unsigned on others; every test on a
// character goes through its unsigned value.
inline char32_t CodeOf(wchar_t c) { return static_cast<char32_t>(static_cast<std::uint32_t>(c)); }

inline bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline char32_t JoinSurrogates(char32_t hi, char32_t lo) {
  return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
}

// ---- wide to UTF-8 -------------------------------------------------------

// The code point a wide character (or a valid surrogate pair starting at i)
// stands for; `used` is 1 or 2 characters.
inline char32_t NextCodePoint(std::wstring_view s, std::size_t i, std::size_t& used) {
  char32_t c = CodeOf(s[i]);
  used = 1;
  if (c > kMaxCodePoint) return kReplacement;
  if (IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(CodeOf(s[i + 1]))) {
    used = 2;
    return JoinSurrogates(c, CodeOf(s[i + 1]));
  }
  if (IsHighSurrogate(c) || IsLowSurrogate(c)) return kReplacement;
  return c;
}

inline char* PutUtf8(char32_t c, char* o) {
  if (c < 0x80) {
    *o++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *o++ = static_cast<char>(0xC0 | (c >> 6));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (c >> 12));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (c >> 18));
    *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return o;
}

// ---- UTF-8 to wide -------------------------------------------------------

enum class Step { Ok, Malformed, Truncated };

struct Decoded {
  Step step;
  char32_t code;
  std::size_t length;  // bytes consumed (the maximal malformed subpart when Malformed)
};

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One multi-byte sequence at p (p[0] >= 0x80). Malformed input is consumed
// as the longest prefix that could have started a valid sequence, so that
// each broken sequence stands for exactly one replacement.
Decoded DecodeMultiByte(const unsigned char* p, const unsigned char* end) {
  const unsigned b0 = p[0];
  const std::size_t avail = static_cast<std::size_t>(end - p);
  std::size_t need;
  unsigned lo = 0x80, hi = 0xBF;
  char32_t code;
  if (b0 < 0xC2) return {Step::Malformed, 0, 1};
  if (b0 < 0xE0) {
    need = 2;
    code = b0 & 0x1F;
  } else if (b0 < 0xF0) {
    need = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
  } else if (b0 < 0xF5) {
    need = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {Step::Malformed, 0, 1};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= avail) return {Step::Truncated, 0, avail};
    const unsigned b = p[i];
    const bool ok = i == 1 ? (b >= lo && b <= hi) : IsContinuation(static_cast<unsigned char>(b));
    if (!ok) return {Step::Malformed, 0, i};
    code = (code << 6) | (b & 0x3F);
  }
  return {Step::Ok, code, need};
}

inline bool AllAscii8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
}

// Output goes through a stack buffer of this many input units at a time,
// so results are built without zero-filling them first.
constexpr std::size_t kChunk = 512;

const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 8 && AllAscii8(p)) p += 8;
  while (p < end && *p < 0x80) ++p;
  return p;
}

const wchar_t* SkipAscii(const wchar_t* s, const wchar_t* end) {
  while (end - s >= 8) {
    std::uint32_t any = 0;
    for (int i = 0; i < 8; ++i) any |= static_cast<std::uint32_t>(s[i]);
    if (any >= 0x80) break;
    s += 8;
  }
  while (s < end && CodeOf(*s) < 0x80) ++s;
  return s;
}

// The rare cases: four-byte forms, surrogates, malformed and cut-off input.
// Returns false when the input ends inside a sequence.
bool DecodeSlow(const unsigned char*& p, const unsigned char* end, wchar_t*& o) {
  Decoded d = DecodeMultiByte(p, end);
  if (d.step == Step::Truncated) return false;
  if (d.step == Step::Ok && IsHighSurrogate(d.code)) {
    // The high half was complete, so p + 3 <= end.
    const Decoded low = p + 3 < end ? DecodeMultiByte(p + 3, end) : Decoded{Step::Truncated, 0, 0};
    if (low.step == Step::Ok && IsLowSurrogate(low.code)) {
      d.code = JoinSurrogates(d.code, low.code);
      d.length = 6;
    } else {
      d.step = Step::Malformed;
    }
  } else if (d.step == Step::Ok && IsLowSurrogate(d.code)) {
    d.step = Step::Malformed;
  }
  *o++ = d.step == Step::Ok ? static_cast<wchar_t>(d.code) : L'?';
  p += d.length;
  return true;
}

// Decodes the sequences that start before `stop` (they may run on up to
// `end`) one character at a time; writes at most one character per byte.
// False when the input ends inside a sequence, which is dropped.
bool DecodeUtf8(const unsigned char*& p, const unsigned char* stop, const unsigned char* end,
                wchar_t*& o) {
  while (p < stop) {
    const unsigned b0 = *p;
    if (b0 < 0x80) {
      while (stop - p >= 8 && AllAscii8(p)) {
        for (int i = 0; i < 8; ++i) o[i] = p[i];
        o += 8;
        p += 8;
      }
      while (p < stop && *p < 0x80) *o++ = *p++;
      continue;
    }
    if (b0 >= 0xC2 && b0 < 0xE0) {
      if (end - p >= 2 && IsContinuation(p[1])) {
        *o++ = static_cast<wchar_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
        continue;
      }
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
      if (end - p >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
        const char32_t c = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
          *o++ = static_cast<wchar_t>(c);
          p += 3;
          continue;
        }
      }
    }
    if (!DecodeSlow(p, end, o)) return false;
  }
  return true;
}

// ---- word-at-a-time runs --------------------------------------------------
//
// The character-by-character code above pays a mispredicted branch wherever
// the length of the characters changes, which in running text is at every
// word. These loops work on 64-bit words of input instead and branch only
// where a word does not fit them (a character of another kind, anything
// malformed), handing that character to the code above; no branch depends
// on where the characters of a fitting word start.
//
// They need 64-bit registers and little-endian words. On a 32-bit target
// each of their operations takes two instructions or more, which costs
// more than the branches they save, so there only the code above runs; a
// build with NODE_SCALAR_ONLY leaves them out on the host too, so that CI
// runs the device's code.

#if defined(NODE_SCALAR_ONLY)
constexpr bool kWordRuns = false;
#else
constexpr bool kWordRuns =
    std::endian::native == std::endian::little && sizeof(std::uintptr_t) == 8;
#endif
static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32");

// A run reads at most this many bytes from where it starts a word.
constexpr std::ptrdiff_t kWordReach = 24;

// A run writes up to this many characters past the last one it reports.
constexpr std::size_t kOverwrite = 12;

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Leading bytes below 0x80 in w, 0..8.
inline unsigned AsciiBytes(std::uint64_t w) {
  return static_cast<unsigned>(std::countr_zero(w & kHighBits)) >> 3;
}

inline void WidenBytes(std::uint64_t w, wchar_t* o) {
  for (int i = 0; i < 8; ++i) o[i] = static_cast<wchar_t>((w >> (8 * i)) & 0xFF);
}

// Each run starts words before `stop`, which leaves kWordReach bytes of
// input from there, and returns having taken whole characters only: none
// when the first one is not of its kind.

inline void AsciiRun(const unsigned char*& p, const unsigned char* stop, wchar_t*& o) {
  while (p < stop) {
    const std::uint64_t w = Load64(p);
    WidenBytes(w, o);
    if (w & kHighBits) {
      const unsigned n = AsciiBytes(w);
      o += n;
      p += n;
      return;
    }
    o += 8;
    p += 8;
  }
}

// Characters of one and two bytes in any mix (Cyrillic, Greek or accented
// Latin words and the spaces and punctuation between them), eight bytes at a
// time: every byte position is decoded as if a character started there and
// written to the slot its character takes, so a continuation byte's junk is
// overwritten by the next character; no branch depends on where the
// characters start. p is at the start of a character; a two-byte character
// may end in the next word, whose first byte is then not a character start.
inline void ShortRun(const unsigned char*& p, const unsigned char* stop, wchar_t*& o) {
  constexpr std::uint64_t kLaneLow = 0x00FF00FF00FF00FFULL;
  constexpr std::uint64_t kLaneHigh = 0x0080008000800080ULL;
  auto decode = [](std::uint64_t x) {  // the characters at the even positions of x
    const std::uint64_t two =
        ((x & 0x001F001F001F001FULL) << 6) | ((x >> 8) & 0x003F003F003F003FULL);
    const std::uint64_t one = x & kLaneLow;
    const std::uint64_t isTwo = ((x & kLaneHigh) >> 7) * 0xFFFF;
    return one ^ ((one ^ two) & isTwo);
  };
  unsigned carried = 0;  // the last word ended inside a character, now complete
  while (p < stop) {
    const std::uint64_t w = Load64(p);
    const std::uint64_t next = Load64(p + 1);
    const std::uint64_t cont = w & ~(w << 1) & kHighBits;  // 10xxxxxx
    const std::uint64_t lead = w & (w << 1) & kHighBits;   // 11xxxxxx
    const std::uint64_t contNext = next & ~(next << 1) & kHighBits;
    const std::uint64_t payload = ((w & 0x1E1E1E1E1E1E1E1EULL) + 0x7F7F7F7F7F7F7F7FULL) & kHighBits;
    // A lead of more than two bytes (111xxxxx), a lead without its
    // continuation byte or the other way round, an overlong C0/C1 lead.
    const std::uint64_t bad = (lead & (w << 2)) | (lead ^ contNext) | (lead & ~payload);
    const std::uint64_t starts =
        (~cont & kHighBits) >> 7;  // 1 in each byte where a character starts
    const std::uint64_t counts =
        starts * 0x0101010101010101ULL;           // starts up to and including each byte
    const std::uint64_t slots = counts - starts;  // each byte's output slot
    const std::uint64_t even = decode(w);
    const std::uint64_t odd = decode(next);
    for (int i = 0; i < 4; ++i) {
      o[(slots >> (16 * i)) & 0xFF] = static_cast<wchar_t>((even >> (16 * i)) & 0xFFFF);
      o[(slots >> (16 * i + 8)) & 0xFF] = static_cast<wchar_t>((odd >> (16 * i)) & 0xFFFF);
    }
    if (bad) {
      // Keep the characters that start before the first bad byte; that byte
      // is still taken when it ends the last of them.
      const unsigned f = static_cast<unsigned>(std::countr_zero(bad)) >> 3;
      o += ((counts << 8) >> (8 * f)) & 0xFF;  // starts before byte f
      p += f + ((cont >> (8 * f + 7)) & 1);
      return;
    }
    o += counts >> 56;
    p += 8;
    carried = static_cast<unsigned>(lead >> 63);
  }
  p += carried;
}

// The two three-byte sequences in the low six bytes of w, decoded into the
// two 32-bit halves of the result (the characters in memory order); `ok`
// has bit 16 of a half set when its sequence is a character.
inline std::uint64_t ThreeBytePair(std::uint64_t w, std::uint64_t& ok) {
  constexpr std::uint64_t kFormMask = 0x00C0C0F000C0C0F0ULL;
  constexpr std::uint64_t kForm = 0x008080E0008080E0ULL;
  constexpr std::uint64_t kBit16 = 0x0001000000010000ULL;
  const std::uint64_t y = (w & 0xFFFFFF) | ((w & 0xFFFFFF000000ULL) << 8);
  const std::uint64_t c = ((y & 0x0000000F0000000FULL) << 12) | ((y & 0x00003F0000003F00ULL) >> 2) |
                          ((y & 0x003F0000003F0000ULL) >> 16);
  // In each half, bit 16 of these sums is set for a value of at least
  // 0x800, for one whose top five bits are not those of a surrogate (11011),
  // and bit 24 for bytes that are not 1110xxxx 10xxxxxx 10xxxxxx.
  const std::uint64_t notOverlong = c + 0x0000F8000000F800ULL;
  const std::uint64_t notSurrogate =
      ((c & 0x0000F8000000F800ULL) ^ 0x0000D8000000D800ULL) + 0x0000FFFF0000FFFFULL;
  const std::uint64_t wrongForm = ((y & kFormMask) ^ kForm) + 0x00FFFFFF00FFFFFFULL;
  ok = notOverlong & notSurrogate & ~(wrongForm >> 8) & kBit16;
  return c;
}

// Runs of three-byte characters (Chinese, Japanese, Korean), four at a time.
inline void ThreeByteRun(const unsigned char*& p, const unsigned char* stop, wchar_t*& o) {
  constexpr std::uint64_t kBit16 = 0x0001000000010000ULL;
  while (p < stop) {
    std::uint64_t ok0, ok1;
    const std::uint64_t c01 = ThreeBytePair(Load64(p), ok0);
    const std::uint64_t c23 = ThreeBytePair(Load64(p + 6), ok1);
    std::memcpy(o, &c01, sizeof c01);
    std::memcpy(o + 2, &c23, sizeof c23);
    if ((ok0 & ok1) == kBit16) {
      o += 4;
      p += 12;
      continue;
    }
    const std::uint64_t good =
        ((ok0 >> 16) & 1) | ((ok0 >> 47) & 2) | ((ok1 >> 14) & 4) | ((ok1 >> 45) & 8);
    const auto n =
        static_cast<unsigned>(std::countr_zero(~good));  // the good ones before the first other
    o += n;
    p += 3 * n;
    // Digits and Latin words within the text are taken here as well, up to
    // the next character that is not ASCII.
    const std::uint64_t w = Load64(p);
    WidenBytes(w, o);
    const unsigned k = AsciiBytes(w);
    o += k;
    p += k;
    if (k == 0 || k == 8) return;
  }
}

// Decodes a run at p, or one character where no run fits. Runs start words
// before `wordStop`; sequences may run on up to `end`. False when the input
// ends inside a sequence, which is dropped. Inlined into the loop so that
// the cursors stay in registers.
[[gnu::always_inline]] inline bool DecodeStep(const unsigned char*& p,
                                              const unsigned char* wordStop,
                                              const unsigned char* end, wchar_t*& o) {
  const unsigned char* const before = p;
  const unsigned b0 = *p;
  if (b0 < 0x80) {
    AsciiRun(p, wordStop, o);
    if (p == before) *o++ = static_cast<wchar_t>(*p++);
    return true;
  }
  if (b0 >= 0xC2 && b0 < 0xE0) {
    // Alone between ASCII bytes (an accented letter in Latin text) it is
    // taken here, and ASCII text goes on in the faster loop.
    if (p < wordStop && p[2] >= 0x80) {
      ShortRun(p, wordStop, o);
      if (p != before) return true;
    }
    if (end - p >= 2 && IsContinuation(p[1])) {
      *o++ = static_cast<wchar_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
      return true;
    }
  } else if (b0 >= 0xE0 && b0 < 0xF0) {
    ThreeByteRun(p, wordStop, o);
    if (p != before) return true;
    if (end - p >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
      const char32_t c = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        *o++ = static_cast<wchar_t>(c);
        p += 3;
        return true;
      }
    }
  }
  return DecodeSlow(p, end, o);
}

// Where runs may start words in input from p to `end`: kWordReach bytes
// before its end.
inline const unsigned char* WordStop(const unsigned char* p, const unsigned char* end) {
  return end - p >= kWordReach ? end - (kWordReach - 1) : p;
}

// Groups of four characters are written by the longest form among them, so
// that text in one script takes one well-predicted path: no branch depends
// on the length of each character. Bytes are built in a little-endian word
// and stored whole; the bytes past a character's end are overwritten by the
// next one.

inline void Store(char* o, std::uint32_t bytes) { std::memcpy(o, &bytes, sizeof bytes); }

// `yes` when `pick`, else `no`, by masking: the compiler turns a conditional
// expression into a branch here, which mispredicts on mixed text.
inline std::uint32_t Pick(bool pick, std::uint32_t yes, std::uint32_t no) {
  const std::uint32_t mask = 0u - static_cast<std::uint32_t>(pick);
  return no ^ ((no ^ yes) & mask);
}

inline std::uint32_t ThreeBytes(char32_t c) {
  return 0x8080E0u | (c >> 12) | ((c << 2) & 0x3F00u) | ((c << 16) & 0x3F0000u);
}

// A character below U+0800.
inline void PutShort(char32_t c, char*& o) {
  const std::uint32_t two = 0x80C0u | (c >> 6) | ((c << 8) & 0x3F00u);
  const bool ascii = c < 0x80;
  Store(o, Pick(ascii, c, two));
  o += 2 - ascii;
}

// A character below U+10000 that is no surrogate. The two-byte form is the
// three-byte one without its first byte and with 110 in place of 10.
inline void PutBmp(char32_t c, char*& o) {
  const std::uint32_t three = ThreeBytes(c);
  const bool two = c < 0x800;
  const std::uint32_t bytes = Pick(two, (three >> 8) | 0x40u, three);
  const bool ascii = c < 0x80;
  Store(o, Pick(ascii, c, bytes));
  o += 3 - two - ascii;
}

inline bool IsBmpCharacter(char32_t c) { return (c < 0xD800) | (c - 0xE000 < 0x2000); }

// Two characters below U+10000, in the 32-bit halves of w (in memory order),
// encoded as three bytes each in the low three bytes of each half; `ok` has
// bit 16 of a half set when its character takes three bytes (at least
// U+0800 and no surrogate).
inline std::uint64_t ThreeBytesPair(std::uint64_t w, std::uint64_t& ok) {
  constexpr std::uint64_t kBit16 = 0x0001000000010000ULL;
  const std::uint64_t notShort = w + 0x0000F8000000F800ULL;
  const std::uint64_t notSurrogate =
      ((w & 0x0000F8000000F800ULL) ^ 0x0000D8000000D800ULL) + 0x0000FFFF0000FFFFULL;
  ok = notShort & notSurrogate & kBit16;
  return 0x008080E0008080E0ULL | ((w >> 12) & 0x0000000F0000000FULL) |
         ((w << 2) & 0x00003F0000003F00ULL) | ((w << 16) & 0x003F0000003F0000ULL);
}

// Encodes the characters that start before `stop`; a surrogate pair may end
// at `stop`. Writes at most four bytes per character, and may write three
// bytes past the last one it reports. kRuns: with the word runs.
template <bool kRuns>
const wchar_t* EncodeUtf8(const wchar_t* s, const wchar_t* stop, const wchar_t* end, char*& o) {
  while (s < stop) {
    if (kRuns && stop - s >= 4) {
      std::uint64_t w01, w23;
      std::memcpy(&w01, s, sizeof w01);
      std::memcpy(&w23, s + 2, sizeof w23);
      const auto c0 = static_cast<char32_t>(w01), c1 = static_cast<char32_t>(w01 >> 32);
      const auto c2 = static_cast<char32_t>(w23), c3 = static_cast<char32_t>(w23 >> 32);
      const char32_t any = c0 | c1 | c2 | c3;
      if (any < 0x80) {
        Store(o, c0 | (c1 << 8) | (c2 << 16) | (c3 << 24));
        o += 4;
        s += 4;
        continue;
      }
      if (any < 0x800) {
        PutShort(c0, o);
        PutShort(c1, o);
        PutShort(c2, o);
        PutShort(c3, o);
        s += 4;
        continue;
      }
      std::uint64_t ok01, ok23;
      const std::uint64_t b01 = ThreeBytesPair(w01, ok01);
      const std::uint64_t b23 = ThreeBytesPair(w23, ok23);
      if (any < 0x10000 && (ok01 & ok23) == 0x0001000000010000ULL) {
        Store(o, static_cast<std::uint32_t>(b01));
        Store(o + 3, static_cast<std::uint32_t>(b01 >> 32));
        Store(o + 6, static_cast<std::uint32_t>(b23));
        Store(o + 9, static_cast<std::uint32_t>(b23 >> 32));
        o += 12;
        s += 4;
        continue;
      }
      if (IsBmpCharacter(c0) & IsBmpCharacter(c1) & IsBmpCharacter(c2) & IsBmpCharacter(c3)) {
        PutBmp(c0, o);
        PutBmp(c1, o);
        PutBmp(c2, o);
        PutBmp(c3, o);
        s += 4;
        continue;
      }
    }
    const char32_t c = CodeOf(*s);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      ++s;
    } else if (c < 0x800) {
      o[0] = static_cast<char>(0xC0 | (c >> 6));
      o[1] = static_cast<char>(0x80 | (c & 0x3F));
      o += 2;
      ++s;
    } else if (c < 0xD800 || (c > 0xDFFF && c < 0x10000)) {
      o[0] = static_cast<char>(0xE0 | (c >> 12));
      o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o[2] = static_cast<char>(0x80 | (c & 0x3F));
      o += 3;
      ++s;
    } else {
      std::size_t used;
      o = PutUtf8(NextCodePoint(std::wstring_view(s, static_cast<std::size_t>(end - s)), 0, used),
                  o);
      s += used;
    }
  }
  return s;
}

// ---- single-byte code pages ---------------------------------------------

constexpr unsigned char kUnknownByte = '?';

inline unsigned char EncodeW1251(char32_t c) {
  if (c >= 0x20 && c <= 0x7F) return static_cast<unsigned char>(c);
  if (c >= 0x410 && c <= 0x44F) return static_cast<unsigned char>(c - 0x350);
  switch (c) {
    case 0xA7:
      return 0xA7;
    case 0x401:
      return 0xA8;
    case 0x451:
      return 0xB8;
    case 0x2116:
      return 0xB9;
    default:
      return kUnknownByte;
  }
}

inline wchar_t DecodeW1251(unsigned char b) {
  if (b >= 0x20 && b <= 0x7F) return b;
  if (b >= 0xC0) return static_cast<wchar_t>(b + 0x350);
  switch (b) {
    case 0xA7:
      return 0xA7;
    case 0xA8:
      return 0x401;
    case 0xB8:
      return 0x451;
    case 0xB9:
      return 0x2116;
    default:
      return L'?';
  }
}

inline unsigned char EncodeCP866(char32_t c) {
  if (c >= 0x20 && c <= 0x7F) return static_cast<unsigned char>(c);
  if (c >= 0x410 && c <= 0x43F) return static_cast<unsigned char>(c - 0x410 + 0x80);
  if (c >= 0x440 && c <= 0x44F) return static_cast<unsigned char>(c - 0x440 + 0xE0);
  return kUnknownByte;
}

inline wchar_t DecodeCP866(unsigned char b) {
  if (b >= 0x20 && b <= 0x7F) return b;
  if (b >= 0x80 && b <= 0xAF) return static_cast<wchar_t>(b - 0x80 + 0x410);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<wchar_t>(b - 0xE0 + 0x440);
  return L'?';
}

template <class Encode>
std::string EncodeBytes(std::wstring_view src, Encode encode) {
  std::string out(src.size(), '\0');
  for (std::size_t i = 0; i < src.size(); ++i) out[i] = static_cast<char>(encode(CodeOf(src[i])));
  return out;
}

template <class Decode>
std::wstring DecodeBytes(std::string_view src, Decode decode) {
  std::wstring out(src.size(), L'\0');
  for (std::size_t i = 0; i < src.size(); ++i) out[i] = decode(static_cast<unsigned char>(src[i]));
  return out;
}

inline wchar_t WidenAscii(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 ? static_cast<wchar_t>(b) : L'?';
}

// ---- case ----------------------------------------------------------------

const std::ctype<wchar_t>& CaseFacet() {
  return std::use_facet<std::ctype<wchar_t>>(GetStdUtf8Locale());
}

UtfLocale ChooseUtfLocale() {
  UtfLocale r;
  try {
    r.locale = std::locale("C.UTF-8");
    r.utf8 = true;
  } catch (const std::exception&) {
    r.message += " 'C.UTF-8' locale not found.";
  }
  if (!r.utf8) {
    const char* name = std::setlocale(LC_ALL, "");
    try {
      r.locale = std::locale(name ? name : "C");
    } catch (const std::exception&) {
      // The environment names a locale that does not exist: stay with the
      // classic one rather than fail, the message says what was chosen.
      r.locale = std::locale::classic();
    }
    r.message = "Init UTF-8 locale FAIL :" + r.message + " Select current locale.";
  } else {
    r.message = "Init UTF-8 locale OK :" + r.message;
  }
  r.message += " Selected Locale: " + r.locale.name();
  return r;
}

template <bool kRuns>
std::string WideToUtf8(std::wstring_view src) {
  const wchar_t* s = src.data();
  const wchar_t* const end = s + src.size();
  // Plain ASCII, the common case for keys and log lines: one narrowing copy.
  if (SkipAscii(s, end) == end) return std::string(s, end);
  std::string out;
  out.reserve(src.size() + src.size() / 2);
  char buffer[kChunk * 4 + 8];
  while (s < end) {
    char* o = buffer;
    s = EncodeUtf8<kRuns>(s, std::min<const wchar_t*>(s + kChunk, end), end, o);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  }
  return out;
}

template <bool kRuns>
std::wstring Utf8ToWide(std::string_view src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src.data());
  const unsigned char* const end = p + src.size();
  if (SkipAscii(p, end) == end) return std::wstring(p, end);
  std::wstring out;
  out.reserve(src.size());  // never more characters than bytes
  // Runs may take up to kWordReach bytes past the chunk and write
  // kOverwrite characters past what they report.
  wchar_t buffer[kChunk + kWordReach + kOverwrite];
  bool more = true;
  while (p < end && more) {
    const unsigned char* const stop = p + std::min<std::size_t>(kChunk, end - p);
    wchar_t* o = buffer;
    if constexpr (kRuns) {
      const unsigned char* const words = std::min(stop, WordStop(p, end));
      while (p < stop && more) more = DecodeStep(p, words, end, o);
    } else {
      more = DecodeUtf8(p, stop, end, o);
    }
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  }
  return out;
}

}  // namespace

std::string UTF16_UTF8(std::wstring_view src) { return WideToUtf8<kWordRuns>(src); }
std::wstring UTF8_UTF16(std::string_view src) { return Utf8ToWide<kWordRuns>(src); }

namespace detail {
std::string ScalarUTF16_UTF8(std::wstring_view src) { return WideToUtf8<false>(src); }
std::wstring ScalarUTF8_UTF16(std::string_view src) { return Utf8ToWide<false>(src); }
bool HasWordRuns() { return kWordRuns; }
}  // namespace detail

std::wstring ASCII_UTF16(std::string_view src) {
  std::wstring out;
  ASCII_UTF16(src, out);
  return out;
}

void ASCII_UTF16(std::string_view src, std::wstring& appendTo) {
  const std::size_t at = appendTo.size();
  appendTo.resize(at + src.size());
  for (std::size_t i = 0; i < src.size(); ++i) appendTo[at + i] = WidenAscii(src[i]);
}

void ASCII_UTF16(std::string_view src, std::wostream& out) {
  for (char c : src) out.put(WidenAscii(c));
}

std::string UTF16_W1251(std::wstring_view src) { return EncodeBytes(src, EncodeW1251); }
std::wstring W1251_UTF16(std::string_view src) { return DecodeBytes(src, DecodeW1251); }
std::string UTF16_CP866(std::wstring_view src) { return EncodeBytes(src, EncodeCP866); }
std::wstring CP866_UTF16(std::string_view src) { return DecodeBytes(src, DecodeCP866); }

void TransformToLower(std::wstring& s) { CaseFacet().tolower(s.data(), s.data() + s.size()); }
void TransformToUpper(std::wstring& s) { CaseFacet().toupper(s.data(), s.data() + s.size()); }

std::wstring ToLower(std::wstring_view src) {
  std::wstring s(src);
  TransformToLower(s);
  return s;
}

std::wstring ToUpper(std::wstring_view src) {
  std::wstring s(src);
  TransformToUpper(s);
  return s;
}

std::string ToLowerUtf8(std::string_view src) {
  std::wstring w = UTF8_UTF16(src);
  TransformToLower(w);
  return UTF16_UTF8(w);
}

std::string ToUpperUtf8(std::string_view src) {
  std::wstring w = UTF8_UTF16(src);
  TransformToUpper(w);
  return UTF16_UTF8(w);
}

const UtfLocale& GetUtfLocale() {
  static const UtfLocale utf_locale = ChooseUtfLocale();
  return utf_locale;
}

const std::locale& GetStdUtf8Locale() { return GetUtfLocale().locale; }

bool CheckUtf8Locale(std::string* message) {
  const UtfLocale& l = GetUtfLocale();
  if (message) *message = l.message;
  return l.utf8;
}

}  // namespace text
