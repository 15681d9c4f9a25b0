/*
 * Installs the hooks once per process and leaves them in; arming only sets a flag, which the fork
 * handler copies into a second flag that the allocation hook reads in the child.
 */
#include "support/forked_child_trap.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEST_SUPPORT_ALLOCATION_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, std::size_t), void (*onFree)(const volatile void*));
#endif

namespace test_support {

namespace {

std::atomic<bool> g_armed{false};
// Set only in a forked child, by the fork's child handler.
std::atomic<bool> g_inForkedChild{false};

#ifdef TEST_SUPPORT_ALLOCATION_HOOKS
void OnMalloc(const volatile void*, std::size_t) {
  // _exit runs no atexit handlers and flushes no stdio buffers, so output the parent had buffered
  // at the fork is not written twice.
  if (g_inForkedChild.load(std::memory_order_relaxed)) _exit(ForkedChildTrap::kExitCode);
}
void OnFree(const volatile void*) {}

void InForkedChild() {
  // Runs in the child alone, so the parent's copy stays false and its own allocations pass while
  // armed.
  if (g_armed.load()) g_inForkedChild = true;
}

bool Install() {
  return pthread_atfork(nullptr, nullptr, InForkedChild) == 0 &&
         __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
}
#else
bool Install() { return false; }
#endif

}  // namespace

bool ForkedChildTrap::Available() {
  static bool const installed = Install();
  return installed;
}

ForkedChildTrap::ForkedChildTrap() {
  if (Available()) g_armed = true;
}

ForkedChildTrap::~ForkedChildTrap() { g_armed = false; }

}  // namespace test_support
