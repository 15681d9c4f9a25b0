#pragma once
// Number <-> text without streams, locales or allocation: decimal and
// upper-case hexadecimal writers into caller buffers, strict parsers that
// report success, and a round-trip writer of doubles.
//
// Every function has a narrow and a wide form that behave alike. Writers add
// a terminating zero; the caller's buffer must hold the longest output:
//   uint2ch 32-bit 11, int2ch 32-bit 12, uint2ch/int2ch 64-bit 21,
//   byte2hex 3, short2hex 5, int2hex 9, bytes2hex 2 per byte + 1, float2ch 26.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call (float2str and float2wstr
// return strings: any thread).

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace cmn {

// Writes the decimal digits of `value` at `out` (no terminating zero) and
// returns the position after the last one. Instantiated for 32- and 64-bit
// unsigned values and for char and wchar_t.
template <class U, class C>
C* recurse_digit(U value, C* out);

// Decimal writers; each returns the start of the buffer.
char* uint2ch(std::uint32_t value, char* out);
wchar_t* uint2ch(std::uint32_t value, wchar_t* out);
char* uint2ch(std::uint64_t value, char* out);
wchar_t* uint2ch(std::uint64_t value, wchar_t* out);
char* int2ch(std::int32_t value, char* out);
wchar_t* int2ch(std::int32_t value, wchar_t* out);
char* int2ch(std::int64_t value, char* out);
wchar_t* int2ch(std::int64_t value, wchar_t* out);

// Other integer types (long, unsigned long long, size_t ... whose width
// differs between targets) go to the 32- or 64-bit form by their size.
template <class T, class C>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) C* uint2ch(T value, C* out) {
  if constexpr (sizeof(T) <= 4)
    return uint2ch(static_cast<std::uint32_t>(value), out);
  else
    return uint2ch(static_cast<std::uint64_t>(value), out);
}
template <class T, class C>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) C* int2ch(T value, C* out) {
  if constexpr (sizeof(T) <= 4)
    return int2ch(static_cast<std::int32_t>(value), out);
  else
    return int2ch(static_cast<std::int64_t>(value), out);
}

// Fixed-width upper-case hexadecimal; each returns the start of the buffer.
char* byte2hex(std::uint8_t value, char* out);
wchar_t* byte2hex(std::uint8_t value, wchar_t* out);
char* short2hex(std::uint16_t value, char* out);
wchar_t* short2hex(std::uint16_t value, wchar_t* out);
char* int2hex(std::uint32_t value, char* out);
wchar_t* int2hex(std::uint32_t value, wchar_t* out);

// Two digits per byte, in memory order. `outSize` (characters) limits the
// output so that text and terminating zero fit; 0 means unlimited. With a
// null `data` or `out` nothing is written. Returns `out`.
char* bytes2hex(const void* data, std::size_t count, char* out, std::size_t outSize);
wchar_t* bytes2hex(const void* data, std::size_t count, wchar_t* out, std::size_t outSize);

// Strict parsers of a whole zero-terminated text (no white space). They
// return true on success; what `out` holds on failure is part of their
// contract, see num_format.cpp. A null text fails and leaves `out` alone.
bool ch2uint(std::uint32_t& out, const char* text);
bool ch2uint(std::uint32_t& out, const wchar_t* text);
bool ch2int(std::int32_t& out, const char* text);
bool ch2int(std::int32_t& out, const wchar_t* text);
bool hex2uint(std::uint32_t& out, const char* text);
bool hex2uint(std::uint32_t& out, const wchar_t* text);
bool hex2int(std::int32_t& out, const char* text);
bool hex2int(std::int32_t& out, const wchar_t* text);
// "0x"/"0X" then hexadecimal digits, otherwise decimal.
bool str2uint(std::uint32_t& out, const char* text);
bool str2uint(std::uint32_t& out, const wchar_t* text);
bool str2int(std::int32_t& out, const char* text);
bool str2int(std::int32_t& out, const wchar_t* text);

// The byte of two hexadecimal digits (one digit followed by anything else:
// that digit's value; not a digit or null: 0).
std::uint8_t hex2byte(const char* text);
std::uint8_t hex2byte(const wchar_t* text);
// Four hex2byte values from eight characters, the first pair lowest; the
// pairs a shorter text lacks count as 0.
std::uint32_t hex2byte4(const char* text);
std::uint32_t hex2byte4(const wchar_t* text);

// Digits that read back to the same double (Grisu2): "1.0", "0.1", "-0.0",
// "1e21", "1.5e-10"; infinities and NaN as "inf", "-inf", "nan". Not always
// the shortest such digits: a fraction of a percent of doubles get one digit
// more than the shortest (they read back exactly all the same).
// Returns the start of the buffer.
char* float2ch(double value, char* out);
wchar_t* float2ch(double value, wchar_t* out);
// The same text without the terminating 0; returns its end.
wchar_t* float2ch_end(double value, wchar_t* out);
std::string float2str(double value);
std::wstring float2wstr(double value);

}  // namespace cmn
