#include "base/text/num_format.h"

#include <algorithm>
#include <cstring>

namespace cmn {
namespace impl {

// Normalised 64-bit significands and base-2 exponents of the powers of ten
// 10^-348, 10^-340, ... 10^340 (significand * 2^exponent, rounded to nearest).
constexpr std::uint64_t kCachedPowers_F[87] = {
    0xFA8FD5A0081C0288ULL, 0xBAAEE17FA23EBF76ULL, 0x8B16FB203055AC76ULL, 0xCF42894A5DCE35EAULL,
    0x9A6BB0AA55653B2DULL, 0xE61ACF033D1A45DFULL, 0xAB70FE17C79AC6CAULL, 0xFF77B1FCBEBCDC4FULL,
    0xBE5691EF416BD60CULL, 0x8DD01FAD907FFC3CULL, 0xD3515C2831559A83ULL, 0x9D71AC8FADA6C9B5ULL,
    0xEA9C227723EE8BCBULL, 0xAECC49914078536DULL, 0x823C12795DB6CE57ULL, 0xC21094364DFB5637ULL,
    0x9096EA6F3848984FULL, 0xD77485CB25823AC7ULL, 0xA086CFCD97BF97F4ULL, 0xEF340A98172AACE5ULL,
    0xB23867FB2A35B28EULL, 0x84C8D4DFD2C63F3BULL, 0xC5DD44271AD3CDBAULL, 0x936B9FCEBB25C996ULL,
    0xDBAC6C247D62A584ULL, 0xA3AB66580D5FDAF6ULL, 0xF3E2F893DEC3F126ULL, 0xB5B5ADA8AAFF80B8ULL,
    0x87625F056C7C4A8BULL, 0xC9BCFF6034C13053ULL, 0x964E858C91BA2655ULL, 0xDFF9772470297EBDULL,
    0xA6DFBD9FB8E5B88FULL, 0xF8A95FCF88747D94ULL, 0xB94470938FA89BCFULL, 0x8A08F0F8BF0F156BULL,
    0xCDB02555653131B6ULL, 0x993FE2C6D07B7FACULL, 0xE45C10C42A2B3B06ULL, 0xAA242499697392D3ULL,
    0xFD87B5F28300CA0EULL, 0xBCE5086492111AEBULL, 0x8CBCCC096F5088CCULL, 0xD1B71758E219652CULL,
    0x9C40000000000000ULL, 0xE8D4A51000000000ULL, 0xAD78EBC5AC620000ULL, 0x813F3978F8940984ULL,
    0xC097CE7BC90715B3ULL, 0x8F7E32CE7BEA5C70ULL, 0xD5D238A4ABE98068ULL, 0x9F4F2726179A2245ULL,
    0xED63A231D4C4FB27ULL, 0xB0DE65388CC8ADA8ULL, 0x83C7088E1AAB65DBULL, 0xC45D1DF942711D9AULL,
    0x924D692CA61BE758ULL, 0xDA01EE641A708DEAULL, 0xA26DA3999AEF774AULL, 0xF209787BB47D6B85ULL,
    0xB454E4A179DD1877ULL, 0x865B86925B9BC5C2ULL, 0xC83553C5C8965D3DULL, 0x952AB45CFA97A0B3ULL,
    0xDE469FBD99A05FE3ULL, 0xA59BC234DB398C25ULL, 0xF6C69A72A3989F5CULL, 0xB7DCBF5354E9BECEULL,
    0x88FCF317F22241E2ULL, 0xCC20CE9BD35C78A5ULL, 0x98165AF37B2153DFULL, 0xE2A0B5DC971F303AULL,
    0xA8D9D1535CE3B396ULL, 0xFB9B7CD9A4A7443CULL, 0xBB764C4CA7A44410ULL, 0x8BAB8EEFB6409C1AULL,
    0xD01FEF10A657842CULL, 0x9B10A4E5E9913129ULL, 0xE7109BFBA19C0C9DULL, 0xAC2820D9623BF429ULL,
    0x80444B5E7AA7CF85ULL, 0xBF21E44003ACDD2DULL, 0x8E679C2F5E44FF8FULL, 0xD433179D9C8CB841ULL,
    0x9E19DB92B4E31BA9ULL, 0xEB96BF6EBADF77D9ULL, 0xAF87023B9BF0EE6BULL,
};
constexpr std::int16_t kCachedPowers_E[87] = {
    -1220, -1193, -1166, -1140, -1113, -1087, -1060, -1034, -1007, -980, -954, -927, -901,
    -874,  -847,  -821,  -794,  -768,  -741,  -715,  -688,  -661,  -635, -608, -582, -555,
    -529,  -502,  -475,  -449,  -422,  -396,  -369,  -343,  -316,  -289, -263, -236, -210,
    -183,  -157,  -130,  -103,  -77,   -50,   -24,   3,     30,    56,   83,   109,  136,
    162,   189,   216,   242,   269,   295,   322,   348,   375,   402,  428,  455,  481,
    508,   534,   561,   588,   614,   641,   667,   694,   720,   747,  774,  800,  827,
    853,   880,   907,   933,   960,   986,   1013,  1039,  1066,
};

constexpr char charDigitsPairs[200] = {
#define NODE_DIGIT_ROW(t) \
  t, '0', t, '1', t, '2', t, '3', t, '4', t, '5', t, '6', t, '7', t, '8', t, '9'
    NODE_DIGIT_ROW('0'), NODE_DIGIT_ROW('1'), NODE_DIGIT_ROW('2'), NODE_DIGIT_ROW('3'),
    NODE_DIGIT_ROW('4'), NODE_DIGIT_ROW('5'), NODE_DIGIT_ROW('6'), NODE_DIGIT_ROW('7'),
    NODE_DIGIT_ROW('8'), NODE_DIGIT_ROW('9'),
#undef NODE_DIGIT_ROW
};

}  // namespace impl

namespace {

constexpr std::uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

template <class U>
unsigned CountDigits(U v) {
  unsigned n = 1;
  for (;;) {
    if (v < 10) return n;
    if (v < 100) return n + 1;
    if (v < 1000) return n + 2;
    if (v < 10000) return n + 3;
    v /= 10000U;
    n += 4;
  }
}

template <class C>
inline void PutPair(unsigned pair, C* at) {
  at[0] = static_cast<C>(impl::charDigitsPairs[2 * pair]);
  at[1] = static_cast<C>(impl::charDigitsPairs[2 * pair + 1]);
}

template <class U, class C>
[[gnu::always_inline]] inline C* WriteDigits(U v, C* out) {
  C* const end = out + CountDigits(v);
  C* p = end;
  while (v >= 100) {
    const unsigned pair = static_cast<unsigned>(v % 100);
    v /= 100;
    p -= 2;
    PutPair(pair, p);
  }
  if (v >= 10) {
    PutPair(static_cast<unsigned>(v), p - 2);
  } else {
    p[-1] = static_cast<C>('0' + v);
  }
  return end;
}

// Exactly eight digits, leading zeros included, of v below 10^8.
template <class C>
inline C* WriteEightDigits(std::uint32_t v, C* out) {
  for (int at = 6; at >= 0; at -= 2) {
    PutPair(v % 100, out + at);
    v /= 100;
  }
  return out + 8;
}

// On 32-bit targets 64-bit division is a library call, and even on 64-bit
// ones it is slower: a wide value takes one division into a high part and
// the low eight digits, and the rest is written narrow.
template <class U, class C>
C* WriteDigitsOfWidth(U v, C* out) {
  if constexpr (sizeof(U) > 4) {
    if (v > 0xFFFFFFFFU) {
      const U high = v / 100000000U;
      const auto low = static_cast<std::uint32_t>(v - high * 100000000U);
      return WriteEightDigits(low, WriteDigitsOfWidth(high, out));
    }
    return WriteDigits(static_cast<std::uint32_t>(v), out);
  }
  return WriteDigits(v, out);
}

template <class U, class C>
C* WriteUnsigned(U v, C* out) {
  C* end = WriteDigitsOfWidth(v, out);
  *end = 0;
  return out;
}

template <class S, class C>
C* WriteSigned(S v, C* out) {
  using U = std::make_unsigned_t<S>;
  C* p = out;
  U magnitude = static_cast<U>(v);
  if (v < 0) {
    *p++ = '-';
    magnitude = static_cast<U>(U{0} - magnitude);
  }
  *WriteDigitsOfWidth(magnitude, p) = 0;
  return out;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

template <class C>
C* WriteHex(std::uint32_t v, int digits, C* out) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<C>(kHexDigits[v & 0xF]);
    v >>= 4;
  }
  out[digits] = 0;
  return out;
}

template <class C>
C* WriteBytesHex(const void* data, std::size_t count, C* out, std::size_t outSize) {
  if (!data || !out) return out;
  if (outSize != 0) count = std::min(count, (outSize - 1) / 2);
  const auto* bytes = static_cast<const unsigned char*>(data);
  C* p = out;
  for (std::size_t i = 0; i < count; ++i) {
    *p++ = static_cast<C>(kHexDigits[bytes[i] >> 4]);
    *p++ = static_cast<C>(kHexDigits[bytes[i] & 0xF]);
  }
  *p = 0;
  return out;
}

// ---- parsers ----

template <class C>
inline int DecimalDigit(C c) {
  return (c >= '0' && c <= '9') ? static_cast<int>(c - '0') : -1;
}

template <class C>
inline int HexDigit(C c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// The output holds the value of the digits accepted so far, also on failure.
template <class C>
bool ParseUnsignedDecimal(std::uint32_t& out, const C* text) {
  out = 0;
  for (; *text; ++text) {
    const int d = DecimalDigit(*text);
    if (d < 0) return false;
    const std::uint64_t next = std::uint64_t{out} * 10 + static_cast<unsigned>(d);
    if (next > 0xFFFFFFFFULL) return false;
    out = static_cast<std::uint32_t>(next);
  }
  return true;
}

// The output changes only on success.
template <class C>
bool ParseSignedDecimal(std::int32_t& out, const C* text) {
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
  std::uint64_t magnitude = 0;
  for (; *text; ++text) {
    const int d = DecimalDigit(*text);
    if (d < 0) return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(d);
    if (magnitude > limit) return false;
  }
  out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                 : static_cast<std::int32_t>(magnitude);
  return true;
}

// The output receives the value after each digit. An empty text is not a
// number: it fails and leaves the output alone.
template <class C>
bool ParseHex(std::uint32_t& out, const C* text) {
  if (!*text) return false;
  std::uint32_t value = 0;
  for (; *text; ++text) {
    const int d = HexDigit(*text);
    if (d < 0 || (value & 0xF0000000U)) return false;
    value = (value << 4) | static_cast<std::uint32_t>(d);
    out = value;
  }
  return true;
}

template <class C>
bool ParseHexSigned(std::int32_t& out, const C* text) {
  std::uint32_t u = static_cast<std::uint32_t>(out);
  const bool ok = ParseHex(u, text);
  out = static_cast<std::int32_t>(u);
  return ok;
}

template <class C>
inline bool HasHexPrefix(const C* text) {
  return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

template <class C>
bool ParseStrUnsigned(std::uint32_t& out, const C* text) {
  return HasHexPrefix(text) ? ParseHex(out, text + 2) : ParseUnsignedDecimal(out, text);
}

template <class C>
bool ParseStrSigned(std::int32_t& out, const C* text) {
  return HasHexPrefix(text) ? ParseHexSigned(out, text + 2) : ParseSignedDecimal(out, text);
}

template <class C>
std::uint8_t HexByte(const C* text) {
  if (!text) return 0;
  const int hi = HexDigit(text[0]);
  if (hi < 0) return 0;
  const int lo = HexDigit(text[1]);
  if (lo < 0) return static_cast<std::uint8_t>(hi);
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

// The pairs a text shorter than eight characters lacks count as 0: nothing
// past its terminating zero is read (gain lists come from stored data).
template <class C>
std::uint32_t HexByte4(const C* text) {
  std::uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8, text += 2) {
    value |= std::uint32_t{HexByte(text)} << shift;
    if (!text[0] || !text[1]) break;
  }
  return value;
}

// ---- doubles: Grisu2 ----

struct DiyFp {
  std::uint64_t f;
  int e;
};

constexpr std::uint64_t kHiddenBit = 0x0010000000000000ULL;
constexpr std::uint64_t kSignificandMask = 0x000FFFFFFFFFFFFFULL;
constexpr int kExponentBias = 0x3FF + 52;

// The upper 64 bits of the product, rounded half up at bit 64. Without a
// 128-bit integer (32-bit targets, and the host in a NODE_SCALAR_ONLY build)
// in four 32-bit products.
inline DiyFp Multiply(DiyFp a, DiyFp b) {
#if defined(__SIZEOF_INT128__) && !defined(NODE_SCALAR_ONLY)
  const unsigned __int128 p = static_cast<unsigned __int128>(a.f) * b.f;
  const auto hi = static_cast<std::uint64_t>(p >> 64), lo = static_cast<std::uint64_t>(p);
  return {hi + (lo >> 63), a.e + b.e + 64};
#else
  const std::uint64_t M32 = 0xFFFFFFFFULL;
  const std::uint64_t ah = a.f >> 32, al = a.f & M32, bh = b.f >> 32, bl = b.f & M32;
  const std::uint64_t hh = ah * bh, hl = ah * bl, lh = al * bh, ll = al * bl;
  std::uint64_t mid = (ll >> 32) + (hl & M32) + (lh & M32);
  mid += 1ULL << 31;  // round the dropped low half
  return {hh + (hl >> 32) + (lh >> 32) + (mid >> 32), a.e + b.e + 64};
#endif
}

inline DiyFp Normalize(DiyFp x) {
  const int shift = __builtin_clzll(x.f);
  return {x.f << shift, x.e - shift};
}

// The cached power c = 10^-K with its binary exponent placing the scaled
// value's exponent in [-60, -32]; returns c and sets K.
inline DiyFp CachedPower(int e, int& K) {
  const double dk = (-61 - e) * 0.30102999566398114 + 347;
  int k = static_cast<int>(dk);
  if (dk - k > 0.0) ++k;
  const unsigned index = static_cast<unsigned>((k >> 3) + 1);
  K = 348 - static_cast<int>(index) * 8;  // the cached power is 10^(-K)
  return {impl::kCachedPowers_F[index], impl::kCachedPowers_E[index]};
}

inline void Weed(char* buffer, int len, std::uint64_t delta, std::uint64_t rest,
                 std::uint64_t tenKappa, std::uint64_t distance) {
  while (rest < distance && delta - rest >= tenKappa &&
         (rest + tenKappa < distance || distance - rest > rest + tenKappa - distance)) {
    --buffer[len - 1];
    rest += tenKappa;
  }
}

// Writes the digits of mp (the scaled upper boundary) down to the first one
// that stays within delta of it, then weeds toward w. Returns the digit
// count and adds the decimal exponent to K.
int DigitGen(DiyFp w, DiyFp mp, std::uint64_t delta, char* buffer, int& K) {
  const int shift = -mp.e;
  const std::uint64_t one = 1ULL << shift;
  const std::uint64_t distance = mp.f - w.f;
  // mp.f >= 2^62 and shift <= 60: the integral part is never 0, so the
  // first digit written is never a leading zero.
  auto p1 = static_cast<std::uint32_t>(mp.f >> shift);
  std::uint64_t p2 = mp.f & (one - 1);
  int kappa = static_cast<int>(CountDigits(p1));
  int len = 0;
  while (kappa > 0) {
    std::uint32_t d;
    // Constant divisors let the compiler multiply instead of divide.
    switch (kappa) {
      case 10:
        d = p1 / 1000000000;
        p1 %= 1000000000;
        break;
      case 9:
        d = p1 / 100000000;
        p1 %= 100000000;
        break;
      case 8:
        d = p1 / 10000000;
        p1 %= 10000000;
        break;
      case 7:
        d = p1 / 1000000;
        p1 %= 1000000;
        break;
      case 6:
        d = p1 / 100000;
        p1 %= 100000;
        break;
      case 5:
        d = p1 / 10000;
        p1 %= 10000;
        break;
      case 4:
        d = p1 / 1000;
        p1 %= 1000;
        break;
      case 3:
        d = p1 / 100;
        p1 %= 100;
        break;
      case 2:
        d = p1 / 10;
        p1 %= 10;
        break;
      default:
        d = p1;
        p1 = 0;
        break;
    }
    buffer[len++] = static_cast<char>('0' + d);
    --kappa;
    const std::uint64_t rest = (std::uint64_t{p1} << shift) + p2;
    if (rest <= delta) {
      K += kappa;
      Weed(buffer, len, delta, rest, std::uint64_t{kPow10[kappa]} << shift, distance);
      return len;
    }
  }
  for (;;) {
    p2 *= 10;
    delta *= 10;
    buffer[len++] = static_cast<char>('0' + (p2 >> shift));
    p2 &= one - 1;
    --kappa;
    if (p2 < delta) {
      K += kappa;
      const int index = -kappa;
      // Past nine fraction digits the distance no longer fits the scale;
      // the digits stand as generated (they are inside the safe interval).
      Weed(buffer, len, delta, p2, one, index < 9 ? distance * kPow10[index] : 0);
      return len;
    }
  }
}

// Digits D and exponent K with value = D * 10^K, for a finite positive
// value: the shortest that read back to it for nearly every value, at most
// one digit longer. Inlined into the writer of each text width: left as a
// call, now that there are two of them, it costs short numbers a few percent.
[[gnu::always_inline]] inline void Grisu2(double value, char* buffer, int& len, int& K) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t significand = bits & kSignificandMask;
  DiyFp v = biasedExponent ? DiyFp{significand | kHiddenBit, biasedExponent - kExponentBias}
                           : DiyFp{significand, 1 - kExponentBias};

  // Boundaries halfway to the neighbouring doubles; the lower one is closer
  // when the significand is a power of two (the exponent steps down there).
  DiyFp plus = Normalize({(v.f << 1) + 1, v.e - 1});
  DiyFp minus = (v.f == kHiddenBit && biasedExponent > 1) ? DiyFp{(v.f << 2) - 1, v.e - 2}
                                                          : DiyFp{(v.f << 1) - 1, v.e - 1};
  minus.f <<= minus.e - plus.e;
  minus.e = plus.e;

  const DiyFp c = CachedPower(plus.e, K);
  const DiyFp w = Multiply(Normalize(v), c);
  DiyFp wPlus = Multiply(plus, c);
  DiyFp wMinus = Multiply(minus, c);
  ++wMinus.f;
  --wPlus.f;
  len = DigitGen(w, wPlus, wPlus.f - wMinus.f, buffer, K);
}

template <class C>
inline C* WriteExponent(int e, C* p) {
  if (e < 0) {
    *p++ = '-';
    e = -e;
  }
  if (e >= 100) {
    *p++ = static_cast<C>('0' + e / 100);
    e %= 100;
    PutPair(static_cast<unsigned>(e), p);
    return p + 2;
  }
  if (e >= 10) {
    PutPair(static_cast<unsigned>(e), p);
    return p + 2;
  }
  *p++ = static_cast<C>('0' + e);
  return p;
}

// Lays out n digits D with value D * 10^K; returns the end of the text.
template <class C>
C* Prettify(const char* digits, int n, int K, C* p) {
  const int kk = n + K;  // position of the decimal point after the first digit
  if (kk <= -6 || (K > 0 && kk >= 17)) {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      if constexpr (sizeof(C) == 1) {
        // A fixed-size copy is a single move; at most 16 digits follow the
        // first and the text ends well inside the 26-character buffer.
        std::memcpy(p, digits + 1, 16);
      } else {
        std::copy_n(digits + 1, n - 1, p);
      }
      p += n - 1;
    }
    *p++ = 'e';
    return WriteExponent(kk - 1, p);
  }
  if (kk <= 0) {
    *p++ = '0';
    *p++ = '.';
    std::fill_n(p, -kk, C('0'));
    p += -kk;
    std::copy_n(digits, n, p);
    return p + n;
  }
  if (K < 0) {
    std::copy_n(digits, kk, p);
    p += kk;
    *p++ = '.';
    std::copy_n(digits + kk, n - kk, p);
    return p + (n - kk);
  }
  std::copy_n(digits, n, p);
  p += n;
  std::fill_n(p, K, C('0'));
  p += K;
  *p++ = '.';
  *p++ = '0';
  return p;
}

// The text of a double without a terminating 0; returns its end.
template <class C>
C* WriteDouble(double value, C* out) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  C* p = out;
  const bool negative = bits >> 63;
  const std::uint64_t magnitude = bits & ~(1ULL << 63);
  if ((magnitude >> 52) == 0x7FF) {
    if (magnitude & kSignificandMask) {
      p[0] = 'n';
      p[1] = 'a';
      p[2] = 'n';
      return p + 3;
    }
    if (negative) *p++ = '-';
    p[0] = 'i';
    p[1] = 'n';
    p[2] = 'f';
    return p + 3;
  }
  if (negative) *p++ = '-';
  if (magnitude == 0) {
    p[0] = '0';
    p[1] = '.';
    p[2] = '0';
    return p + 3;
  }
  char digits[32];
  int n = 0, K = 0;
  Grisu2(negative ? -value : value, digits, n, K);
  return Prettify(digits, n, K, p);
}

}  // namespace

template <class U, class C>
C* recurse_digit(U value, C* out) {
  return WriteDigitsOfWidth(value, out);
}

template char* recurse_digit(std::uint32_t, char*);
template wchar_t* recurse_digit(std::uint32_t, wchar_t*);
template char* recurse_digit(std::uint64_t, char*);
template wchar_t* recurse_digit(std::uint64_t, wchar_t*);

char* uint2ch(std::uint32_t v, char* out) { return WriteUnsigned(v, out); }
wchar_t* uint2ch(std::uint32_t v, wchar_t* out) { return WriteUnsigned(v, out); }
char* uint2ch(std::uint64_t v, char* out) { return WriteUnsigned(v, out); }
wchar_t* uint2ch(std::uint64_t v, wchar_t* out) { return WriteUnsigned(v, out); }
char* int2ch(std::int32_t v, char* out) { return WriteSigned(v, out); }
wchar_t* int2ch(std::int32_t v, wchar_t* out) { return WriteSigned(v, out); }
char* int2ch(std::int64_t v, char* out) { return WriteSigned(v, out); }
wchar_t* int2ch(std::int64_t v, wchar_t* out) { return WriteSigned(v, out); }

char* byte2hex(std::uint8_t v, char* out) { return WriteHex(v, 2, out); }
wchar_t* byte2hex(std::uint8_t v, wchar_t* out) { return WriteHex(v, 2, out); }
char* short2hex(std::uint16_t v, char* out) { return WriteHex(v, 4, out); }
wchar_t* short2hex(std::uint16_t v, wchar_t* out) { return WriteHex(v, 4, out); }
char* int2hex(std::uint32_t v, char* out) { return WriteHex(v, 8, out); }
wchar_t* int2hex(std::uint32_t v, wchar_t* out) { return WriteHex(v, 8, out); }

char* bytes2hex(const void* data, std::size_t count, char* out, std::size_t outSize) {
  return WriteBytesHex(data, count, out, outSize);
}
wchar_t* bytes2hex(const void* data, std::size_t count, wchar_t* out, std::size_t outSize) {
  return WriteBytesHex(data, count, out, outSize);
}

bool ch2uint(std::uint32_t& out, const char* t) { return t && ParseUnsignedDecimal(out, t); }
bool ch2uint(std::uint32_t& out, const wchar_t* t) { return t && ParseUnsignedDecimal(out, t); }
bool ch2int(std::int32_t& out, const char* t) { return t && ParseSignedDecimal(out, t); }
bool ch2int(std::int32_t& out, const wchar_t* t) { return t && ParseSignedDecimal(out, t); }
bool hex2uint(std::uint32_t& out, const char* t) { return t && ParseHex(out, t); }
bool hex2uint(std::uint32_t& out, const wchar_t* t) { return t && ParseHex(out, t); }
bool hex2int(std::int32_t& out, const char* t) { return t && ParseHexSigned(out, t); }
bool hex2int(std::int32_t& out, const wchar_t* t) { return t && ParseHexSigned(out, t); }
bool str2uint(std::uint32_t& out, const char* t) { return t && ParseStrUnsigned(out, t); }
bool str2uint(std::uint32_t& out, const wchar_t* t) { return t && ParseStrUnsigned(out, t); }
bool str2int(std::int32_t& out, const char* t) { return t && ParseStrSigned(out, t); }
bool str2int(std::int32_t& out, const wchar_t* t) { return t && ParseStrSigned(out, t); }

std::uint8_t hex2byte(const char* t) { return HexByte(t); }
std::uint8_t hex2byte(const wchar_t* t) { return HexByte(t); }
std::uint32_t hex2byte4(const char* t) { return t ? HexByte4(t) : 0; }
std::uint32_t hex2byte4(const wchar_t* t) { return t ? HexByte4(t) : 0; }

char* float2ch(double value, char* out) {
  *WriteDouble(value, out) = 0;
  return out;
}

wchar_t* float2ch(double value, wchar_t* out) {
  *WriteDouble(value, out) = 0;
  return out;
}

wchar_t* float2ch_end(double value, wchar_t* out) { return WriteDouble(value, out); }

std::string float2str(double value) {
  char buf[32];
  return std::string(buf, WriteDouble(value, buf));
}

std::wstring float2wstr(double value) {
  wchar_t buf[32];
  return std::wstring(buf, WriteDouble(value, buf));
}

}  // namespace cmn
