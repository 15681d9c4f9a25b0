/*
 * Keeps a running total of the bytes allocated less those freed, over all threads, and the highest
 * value it reached. Start zeroes both counters before arming the hooks, and Stop disarms them but
 * leaves the peak readable.
 */
#include "support/heap_meter.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEST_SUPPORT_ALLOCATION_HOOKS 1
// The sanitizer runtimes' allocator interface (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                              void (*onFree)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace test_support {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

#ifdef TEST_SUPPORT_ALLOCATION_HOOKS
void OnMalloc(const volatile void*, std::size_t size) {
  if (!g_armed.load(std::memory_order_relaxed)) return;
  // fetch_add returns the old total, so the size is added once more: 50 bytes on top of 100 give
  // 150.
  const long long now =
      g_current.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void OnFree(const volatile void* p) {
  if (!g_armed.load(std::memory_order_relaxed) || p == nullptr) return;
  // A block allocated before Start is subtracted too, so the total can drop below zero; the
  // counters are signed for that.
  g_current.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
}

bool InstallHooks() { return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0; }
#else
bool InstallHooks() { return false; }
#endif

}  // namespace

bool AllocationMeter::Available() {
  static const bool installed = InstallHooks();
  return installed;
}

void AllocationMeter::Start() {
  if (!Available()) return;
  g_current = 0;
  g_peak = 0;
  g_armed = true;
}

std::size_t AllocationMeter::PeakGrowth() const {
  const long long peak = g_peak.load();
  return peak > 0 ? static_cast<std::size_t>(peak) : 0;
}

void AllocationMeter::Stop() { g_armed = false; }

}  // namespace test_support
