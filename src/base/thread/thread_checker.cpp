/*
 * Keeps the owner's id in one atomic, where the default id means no owner. IsCurrent tests and
 * attaches in a single compare-and-exchange, so when several threads ask an unattached checker at
 * once, exactly one becomes the owner.
 */
#include "base/thread/thread_checker.h"

namespace os {

ThreadChecker::ThreadChecker(bool attachToCurrent)
    : owner_(attachToCurrent ? std::this_thread::get_id() : std::thread::id()) {}

bool ThreadChecker::IsCurrent() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected{};
  // Attaches when unattached; otherwise expected now holds the owner.
  if (owner_.compare_exchange_strong(expected, self)) return true;
  return expected == self;
}

void ThreadChecker::AttachToCurrent() { owner_.store(std::this_thread::get_id()); }

void ThreadChecker::Attach(std::thread::id owner) { owner_.store(owner); }

void ThreadChecker::Detach() { owner_.store(std::thread::id()); }

std::thread::id ThreadChecker::Owner() const { return owner_.load(); }

}  // namespace os
