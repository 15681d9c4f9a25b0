#include "base/text.h"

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

inline std::size_t Utf8Length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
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
  std::size_t length = 0;
  bool ascii = true;
  for (std::size_t i = 0; i < src.size();) {
    std::size_t used;
    const char32_t c = NextCodePoint(src, i, used);
    length += Utf8Length(c);
    ascii &= c < 0x80;
    i += used;
  }
  std::string out(length, '\0');
  char* o = out.data();
  if (ascii) {
    for (std::size_t i = 0; i < src.size(); ++i) o[i] = static_cast<char>(src[i]);
    return out;
  }
  for (std::size_t i = 0; i < src.size();) {
    std::size_t used;
    o = PutUtf8(NextCodePoint(src, i, used), o);
    i += used;
  }
  return out;
}

std::wstring UTF8_UTF16(std::string_view src) {
  std::wstring out(src.size(), L'\0');
  wchar_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(src.data());
  const unsigned char* const end = p + src.size();
  while (p < end) {
    if (*p < 0x80) {
      while (end - p >= 8 && AllAscii8(p)) {
        for (int i = 0; i < 8; ++i) o[i] = p[i];
        o += 8;
        p += 8;
      }
      while (p < end && *p < 0x80) *o++ = *p++;
      continue;
    }
    Decoded d = DecodeMultiByte(p, end);
    if (d.step == Step::Truncated) break;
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
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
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
