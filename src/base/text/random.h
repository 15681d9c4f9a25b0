#pragma once
// 16-byte identifiers with their 35-character text form, and the small
// pseudo-random generators that feed them. Not for cryptography.
//
// Thread contract: UUIDdata::Generate and MakeNewUuid any thread; a generator or an identifier is
// changed by one thread at a time.

#include <cstdint>
#include <string>

namespace Random {

// Multiplicative generators mixed by a linear congruential one; repeats
// from run to run when built definite, differs per start when randomized.
class BasicGenerator64 {
 public:
  explicit BasicGenerator64(bool randomized);
  void InitDefinite();
  void InitRandomized();
  std::uint64_t Generate();

 private:
  std::uint32_t s_[8];
  std::uint32_t L_ = 0;
};

// The basic generator with a shuffle tank of 119 values.
class Generator64 {
 public:
  explicit Generator64(bool randomized);
  void InitDefinite();
  void InitRandomized();
  // Refills the tank from the current state.
  void InitRandomTank();
  std::uint64_t Generate();

 private:
  static constexpr int kTank = 119;
  BasicGenerator64 basic_;
  std::uint32_t k_ = 1;
  std::uint64_t tank_[kTank];
};

// A 16-byte identifier. A new one holds the wall-clock time (with version
// digit 4), a process-wide counter (with variant bits 10) and 48 random
// bits. Text form: upper-case hexadecimal groups of 8, 4, 4 and 16 digits;
// the first three groups give their bytes in reverse order.
struct UUIDdata {
  std::uint8_t bytes[16] = {};

  // Fills the identifier with a new value; safe on any thread.
  void Generate();

  bool operator==(UUIDdata const& other) const;
  bool operator!=(UUIDdata const& other) const { return !(*this == other); }
  // Bytes 0-7, then 8-15, each half read as a little-endian 64-bit number.
  bool operator<(UUIDdata const& other) const;

  std::uint8_t GetHash8() const;
  std::uint16_t GetHash16() const;
  std::uint32_t GetHash32() const;
  std::uint64_t GetHash64() const;

  static constexpr int GetFormattedGuidSize() { return 35; }
  // Writes the 35 characters and a terminating zero (36 in all).
  wchar_t* FormatGUID(wchar_t* out) const;
  std::wstring ToString() const;
  // Reads the text form back (either case); end, when given, receives where
  // reading stopped. A text that ends early leaves the missing bytes 0 and
  // gives false. A fifth group (the 8-4-4-4-12 form) is read too, its
  // bytes in reverse order.
  bool ReadGUID(wchar_t const* text, wchar_t const** end);

  // New identifier as text (stored in out when given).
  static std::wstring MakeNewUuid(UUIDdata* out);
  // New identifier's GetHash64 as 16 hexadecimal digits, least significant
  // byte first (hash stored when given).
  static std::wstring MakeNewHash64(UUIDdata* out, unsigned long long* hash);
  // New identifier's GetHash32 as 8 hexadecimal digits, most significant first.
  static std::wstring MakeNewHash32(UUIDdata* out, unsigned int* hash);
};

}  // namespace Random
