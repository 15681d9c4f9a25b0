#pragma once
// Helpers shared by the dsp tests: the sample types by name, a reproducible
// random source, CRC-32, and buffers with an inaccessible page right after
// them so that any access past their end faults.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/convert/sample_types.h"

namespace dsp::test {

struct TypeInfo {
  const char* name;
  unsigned int bits;
  bool isFloat;
  std::size_t size;
};

// The six sample types, in the order of the element-type lists.
inline const std::vector<TypeInfo>& AllTypes() {
  static const std::vector<TypeInfo> types = {{"f64", 64, true, 8},  {"f32", 32, true, 4},
                                              {"s32", 32, false, 4}, {"s24", 24, false, 3},
                                              {"s16", 16, false, 2}, {"u8", 8, false, 1}};
  return types;
}

inline const TypeInfo* FindType(const std::string& name) {
  for (const auto& t : AllTypes())
    if (name == t.name) return &t;
  return nullptr;
}

// The sample types most cases run on.
inline const TypeInfo& kS16 = *FindType("s16");
inline const TypeInfo& kF32 = *FindType("f32");

// A destination sample no routine writes, to tell untouched samples apart.
inline constexpr short X = 0x5555;

// Every (bits, isFloat) pair from 0 to 65 bits that names no sample type.
inline std::vector<TypeInfo> UnsupportedPairs() {
  std::vector<TypeInfo> pairs;
  for (unsigned bits = 0; bits <= 65; ++bits)
    for (bool isFloat : {false, true}) {
      bool supported = false;
      for (const auto& t : AllTypes()) supported |= t.bits == bits && t.isFloat == isFloat;
      if (!supported) pairs.push_back({"unsupported", bits, isFloat, 8});
    }
  return pairs;
}

// splitmix64, the same generator as the reference scripts use.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : std::uint32_t(Next() % n); }
  // Uniform double in [-1.25, 1.25), as the scripts make it.
  double UnitDouble() { return (double(Next() >> 11) * 0x1p-53) * 2.5 - 1.25; }

 private:
  std::uint64_t state_;
};

inline std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  auto p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// `size` bytes that end exactly where a PROT_NONE page begins, so a read or
// write past the end faults at once. The bytes start filled with `fill`.
class GuardedBuffer {
 public:
  GuardedBuffer(std::size_t size, unsigned char fill) : size_(size) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    mapped_ = (size + page - 1) / page * page + page;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<unsigned char*>(p);
    mprotect(base_ + mapped_ - page, page, PROT_NONE);
    data_ = base_ + mapped_ - page - size;
    std::memset(data_, fill, size);
  }
  ~GuardedBuffer() { munmap(base_, mapped_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  unsigned char* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::size_t mapped_;
  unsigned char* base_;
  unsigned char* data_;
};

}  // namespace dsp::test
