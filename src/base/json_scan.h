#pragma once
// Scans of wide text four characters at a time, shared by the JSON reader
// and writer. Without SSE2 or NEON they skip nothing and the callers' own
// character loops do all the work.

#include <cstdint>
#include <cstring>

namespace JSON::detail {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");

// Skips blocks of four characters as long as stop(block), a per-lane
// comparison of the block, is false in every lane.
#if defined(__SSE2__) || defined(__ARM_NEON)
template <class Stop>
inline const wchar_t* SkipBlocks(const wchar_t* p, const wchar_t* end, Stop stop) noexcept {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  while (end - p >= 4) {
    Lanes block;
    std::memcpy(&block, p, sizeof block);
    const auto lanes = stop(block);
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
    p += 4;
  }
  return p;
}
#else
template <class Stop>
inline const wchar_t* SkipBlocks(const wchar_t* p, const wchar_t*, Stop) noexcept {
  return p;
}
#endif

}  // namespace JSON::detail
