#pragma once
// Remembers the thread that owns an object and answers whether the calling
// thread is that owner. An unattached checker attaches to the first thread
// that asks. Thread contract: any thread.

#include <atomic>
#include <thread>

namespace os {

class ThreadChecker {
 public:
  // Attached to the constructing thread unless told otherwise.
  explicit ThreadChecker(bool attachToCurrent = true);

  // True on the owner thread; an unattached checker attaches to the caller.
  bool IsCurrent();
  // Makes the calling thread the owner.
  void AttachToCurrent();
  // Makes the given thread the owner.
  void Attach(std::thread::id owner);
  // Forgets the owner; the next IsCurrent attaches.
  void Detach();
  // The owner, or a default id when unattached.
  std::thread::id Owner() const;

 private:
  std::atomic<std::thread::id> owner_;
};

}  // namespace os
