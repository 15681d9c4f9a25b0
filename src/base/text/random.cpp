/*
 * Produces 16-byte identifiers from the wall clock, a counter and pseudo-random bits, and
 * compares, hashes, prints and parses them. Random values pass through two stages:
 * BasicGenerator64 steps eight small multiplicative states and packs them into eight bytes, and
 * Generator64 hands those values out in shuffled order from its tank. UUIDdata::Generate draws
 * from one process-wide Generator64 under a mutex and takes its counter from an atomic. The
 * MakeNew functions generate an identifier first, then return it or one of its hashes as text.
 */
#include "base/text/random.h"

#include <atomic>
#include <mutex>

#include "base/text/num_format.h"
#include "base/time/hrt.h"

namespace Random {
namespace {

// The moduli are prime, so a state that starts between 1 and modulus - 1 stays there; a 0 would
// stay 0 for good. Products stay below 2^30 and fit 32 bits.
constexpr std::uint32_t kMultiplier[8] = {13297, 23563, 14303, 3301, 19661, 7027, 23339, 16057};
constexpr std::uint32_t kModulus[8] = {32713, 32717, 32719, 32749, 32713, 32717, 32719, 32749};

std::uint64_t SystemTime100ns() {
  FileTimeVal now;
  os::GetSystemTime(now);
  return static_cast<std::uint64_t>(now.value);
}

std::atomic<std::uint32_t> g_counter{0};

// The process-wide generator, made randomized on first use.
struct SharedGenerator {
  std::mutex mutex;
  Generator64 generator{true};
};

// Built on the first call, which the language makes safe when several threads arrive together.
SharedGenerator& Shared() {
  static SharedGenerator shared;
  return shared;
}

std::uint64_t SharedRandom() {
  SharedGenerator& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.generator.Generate();
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

std::uint64_t LittleEndian64(std::uint8_t const* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

BasicGenerator64::BasicGenerator64(bool randomized) {
  if (randomized)
    InitRandomized();
  else
    InitDefinite();
}

void BasicGenerator64::InitDefinite() {
  for (auto& s : s_) s = 1;
  L_ = 0;
}

void BasicGenerator64::InitRandomized() {
  std::uint64_t const t = SystemTime100ns();
  std::uint64_t const k = hrt::GetClock();
  std::uint32_t const tLo = static_cast<std::uint32_t>(t),
                      tHi = static_cast<std::uint32_t>(t >> 32);
  std::uint32_t const kLo = static_cast<std::uint32_t>(k),
                      kHi = static_cast<std::uint32_t>(k >> 32);
  // Adds t and k as 64-bit numbers in two halves. With tLo 0xFFFFFFFF and kLo 2, low wraps to 1,
  // which is below tLo, so carry is 1.
  std::uint32_t const low = tLo + kLo;
  std::uint32_t const carry = low < tLo ? 1 : 0;
  L_ = kLo + kHi;
  std::uint32_t const g = low ^ 0xDEADBEEFu;
  std::uint32_t const h = (tHi + kHi + carry) ^ 0xF0F0F0F0u;
  for (int j = 0; j < 4; ++j) {
    s_[j] = (g >> (8 * j)) & 0xFF;
    s_[j + 4] = (h >> (8 * j)) & 0xFF;
  }
  // A zero byte would leave its multiplicative state stuck at 0.
  for (auto& s : s_)
    if (s == 0) s = 1;
}

std::uint64_t BasicGenerator64::Generate() {
  for (int j = 0; j < 8; ++j) s_[j] = s_[j] * kMultiplier[j] % kModulus[j];
  L_ = L_ * 22695477u + 1u;
  // The top three bits of L_ pick which byte position the first state fills; the others follow
  // cyclically.
  std::uint32_t const p = L_ >> 29;
  std::uint8_t bytes[8];
  // Scales 1..modulus - 1 to 0..255: a state of 1 gives 0, and modulus - 1 gives 255, never 256.
  for (std::uint32_t j = 0; j < 8; ++j)
    bytes[(p + j) % 8] = static_cast<std::uint8_t>((s_[j] - 1) * 256 / (kModulus[j] - 1));
  return LittleEndian64(bytes);
}

Generator64::Generator64(bool randomized) : basic_(randomized) { InitRandomTank(); }

void Generator64::InitDefinite() {
  basic_.InitDefinite();
  InitRandomTank();
}

void Generator64::InitRandomized() {
  basic_.InitRandomized();
  InitRandomTank();
}

// The basic generator must be seeded before this, because the tank takes its next 119 values.
void Generator64::InitRandomTank() {
  k_ = 1;
  for (auto& slot : tank_) slot = basic_.Generate();
}

std::uint64_t Generator64::Generate() {
  k_ = k_ * 17509u % 32719u;
  // Maps k_ from 1..32718 to slots 0..118. After a refill the first k_ is 17509, which picks slot
  // 63.
  std::uint32_t const j = (k_ - 1) * kTank / 32718u;
  std::uint64_t const result = tank_[j];
  tank_[j] = basic_.Generate();
  return result;
}

void UUIDdata::Generate() {
  std::uint32_t const c = g_counter.fetch_add(1);
  std::uint64_t t = SystemTime100ns();
  std::uint64_t const frequency = hrt::GetClockFreq();
  // Keeps the whole seconds of t and replaces the fraction with the clock's position within its
  // own second: at a frequency of 1000000000, a remainder of 250000000 gives 2500000 units. A zero
  // frequency leaves t unchanged and avoids the division.
  if (frequency != 0)
    t = t / 10000000u * 10000000u + hrt::GetClock() % frequency * 10000000u / frequency;
  std::uint64_t const w = SharedRandom();
  auto byteOf = [](std::uint64_t value, int shift) {
    return static_cast<std::uint8_t>(value >> shift);
  };
  bytes[0] = byteOf(t, 24);
  bytes[1] = byteOf(t, 16);
  bytes[2] = byteOf(t, 8);
  bytes[3] = byteOf(t, 0);
  bytes[4] = byteOf(t, 40);
  bytes[5] = byteOf(t, 32);
  bytes[6] = static_cast<std::uint8_t>(0x40 | ((t >> 56) & 0x0F));
  bytes[7] = byteOf(t, 48);
  // Only the low 14 bits of the counter are kept, so bytes 8 and 9 repeat every 16384 calls.
  bytes[8] = static_cast<std::uint8_t>(0x80 | ((c >> 8) & 0x3F));
  bytes[9] = byteOf(c, 0);
  for (int i = 0; i < 6; ++i) bytes[10 + i] = byteOf(w, 40 - 8 * i);
}

bool UUIDdata::operator==(UUIDdata const& other) const {
  for (int i = 0; i < 16; ++i)
    if (bytes[i] != other.bytes[i]) return false;
  return true;
}

bool UUIDdata::operator<(UUIDdata const& other) const {
  // Byte 7 weighs most and byte 0 least, so the order differs from a plain memory comparison.
  std::uint64_t const a = LittleEndian64(bytes), b = LittleEndian64(other.bytes);
  if (a != b) return a < b;
  return LittleEndian64(bytes + 8) < LittleEndian64(other.bytes + 8);
}

std::uint8_t UUIDdata::GetHash8() const {
  unsigned sum = 0;
  for (auto b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

std::uint16_t UUIDdata::GetHash16() const {
  unsigned even = 0, odd = 0;
  for (int i = 0; i < 16; i += 2) {
    even += bytes[i];
    odd += bytes[i + 1];
  }
  // The odd sum can exceed 255 and carry into the upper byte: sixteen 0xFF bytes sum to 2040 twice
  // and give 0xFFF8.
  return static_cast<std::uint16_t>(even * 256 + odd);
}

std::uint32_t UUIDdata::GetHash32() const {
  std::uint32_t lane[4] = {};
  for (int i = 0; i < 16; ++i) lane[i % 4] += bytes[i];
  // Equals the sum of the four big-endian 32-bit words, modulo 2^32.
  return (lane[0] << 24) + (lane[1] << 16) + (lane[2] << 8) + lane[3];
}

std::uint64_t UUIDdata::GetHash64() const {
  // Each half wraps on its own: bytes 4 and 12 holding 0xFF and 0x01 add up to 0 here, and no
  // carry reaches the upper half.
  auto half = [this](int first) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 4; ++i)
      sum += static_cast<std::uint32_t>(bytes[first + i] + bytes[first + i + 8]) << (24 - 8 * i);
    return sum;
  };
  return static_cast<std::uint64_t>(half(0)) << 32 | half(4);
}

wchar_t* UUIDdata::FormatGUID(wchar_t* out) const {
  // Byte indexes in text order, with -1 for a hyphen; ReadGUID must undo the same order.
  static constexpr int kOrder[] = {3,  2, 1, 0,  -1, 5,  4,  -1, 7, 6,
                                   -1, 8, 9, 10, 11, 12, 13, 14, 15};
  wchar_t* at = out;
  for (int index : kOrder) {
    if (index < 0) {
      *at++ = L'-';
      continue;
    }
    *at++ = L"0123456789ABCDEF"[bytes[index] >> 4];
    *at++ = L"0123456789ABCDEF"[bytes[index] & 0xF];
  }
  *at = 0;
  return out;
}

std::wstring UUIDdata::ToString() const {
  wchar_t text[GetFormattedGuidSize() + 1];
  return FormatGUID(text);
}

bool UUIDdata::ReadGUID(wchar_t const* text, wchar_t const** end) {
  wchar_t const* at = text;
  auto finish = [&](bool ok) {
    if (end) *end = at;
    return ok;
  };
  int filled = 0;
  for (int group = 0;; ++group) {
    // An empty group fails, as after a leading or doubled hyphen.
    if (*at == 0 || *at == L'-') return finish(false);
    std::uint8_t read[16];
    int count = 0;
    for (;;) {
      int const high = HexValue(at[0]);
      // The second character is read only after a valid first digit, so a terminating zero is
      // never passed.
      int const low = high < 0 ? -1 : HexValue(at[1]);
      if (low < 0) return finish(false);
      read[count++] = static_cast<std::uint8_t>(high << 4 | low);
      at += 2;
      // Stopping at 16 bytes keeps read within bounds and leaves at just past the last digit, so
      // following text does not cause a failure.
      if (filled + count == 16 || *at == L'-' || *at == 0) break;
    }
    // Bytes are stored only once their group is complete. In the first group "33221100" becomes 00
    // 11 22 33 in memory, while the fourth keeps its text order.
    for (int i = 0; i < count; ++i) bytes[filled + i] = group == 3 ? read[i] : read[count - 1 - i];
    filled += count;
    if (filled == 16) return finish(true);
    if (*at == 0) {
      for (int i = filled; i < 16; ++i) bytes[i] = 0;
      return finish(false);
    }
    ++at;  // the hyphen
  }
}

std::wstring UUIDdata::MakeNewUuid(UUIDdata* out) {
  UUIDdata id;
  id.Generate();
  if (out) *out = id;
  return id.ToString();
}

std::wstring UUIDdata::MakeNewHash64(UUIDdata* out, unsigned long long* hash) {
  UUIDdata id;
  id.Generate();
  if (out) *out = id;
  std::uint64_t const value = id.GetHash64();
  if (hash) *hash = value;
  // Fixes the digit order on every machine: 0x0102030405060708 prints as "0807060504030201".
  std::uint8_t littleEndian[8];
  for (int i = 0; i < 8; ++i) littleEndian[i] = static_cast<std::uint8_t>(value >> (8 * i));
  wchar_t text[17];
  return cmn::bytes2hex(littleEndian, 8, text, sizeof(text) / sizeof(text[0]));
}

std::wstring UUIDdata::MakeNewHash32(UUIDdata* out, unsigned int* hash) {
  UUIDdata id;
  id.Generate();
  if (out) *out = id;
  std::uint32_t const value = id.GetHash32();
  if (hash) *hash = value;
  wchar_t text[9];
  return cmn::int2hex(value, text);
}

}  // namespace Random
