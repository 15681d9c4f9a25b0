#include "base/text.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "base/utf_locale.h"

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
// `end`); writes at most one character per byte. False when the input ends
// inside a sequence, which is dropped.
bool DecodeUtf8(const unsigned char*& p, const unsigned char* stop, const unsigned char* end, wchar_t*& o) {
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

// Encodes the characters that start before `stop`; a surrogate pair may end
// at `stop`. Writes at most four bytes per character.
const wchar_t* EncodeUtf8(const wchar_t* s, const wchar_t* stop, const wchar_t* end, char*& o) {
  while (s < stop) {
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
      o = PutUtf8(NextCodePoint(std::wstring_view(s, static_cast<std::size_t>(end - s)), 0, used), o);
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
    case 0xA7: return 0xA7;
    case 0x401: return 0xA8;
    case 0x451: return 0xB8;
    case 0x2116: return 0xB9;
    default: return kUnknownByte;
  }
}

inline wchar_t DecodeW1251(unsigned char b) {
  if (b >= 0x20 && b <= 0x7F) return b;
  if (b >= 0xC0) return static_cast<wchar_t>(b + 0x350);
  switch (b) {
    case 0xA7: return 0xA7;
    case 0xA8: return 0x401;
    case 0xB8: return 0x451;
    case 0xB9: return 0x2116;
    default: return L'?';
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

}  // namespace

std::string UTF16_UTF8(std::wstring_view src) {
  const wchar_t* s = src.data();
  const wchar_t* const end = s + src.size();
  // Plain ASCII, the common case for keys and log lines: one narrowing copy.
  if (SkipAscii(s, end) == end) return std::string(s, end);
  std::string out;
  out.reserve(src.size() + src.size() / 2);
  char buffer[kChunk * 4 + 8];
  while (s < end) {
    char* o = buffer;
    s = EncodeUtf8(s, std::min<const wchar_t*>(s + kChunk, end), end, o);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  }
  return out;
}

std::wstring UTF8_UTF16(std::string_view src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src.data());
  const unsigned char* const end = p + src.size();
  if (SkipAscii(p, end) == end) return std::wstring(p, end);
  std::wstring out;
  out.reserve(src.size());  // never more characters than bytes
  wchar_t buffer[kChunk + 8];
  while (p < end) {
    wchar_t* o = buffer;
    if (!DecodeUtf8(p, std::min<const unsigned char*>(p + kChunk, end), end, o)) p = end;
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  }
  return out;
}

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
