#pragma once
// A shared object that a thread which must not wait (the DMA thread) uses
// through a plain pointer, while other threads replace it. The reader pins
// the slot (one atomic count) and reads the pointer: no lock, no reference
// count, and never the last owner, so the object is never ended on the
// reader's thread. A replaced object stays owned by the slot until no pin
// is held: the replacing thread does not wait for the readers (it may hold
// a lock a reader waits for), and its owner lets the replaced objects go
// with LetGoIdle where their end may run, or the slot's end does.
//
//   os::PinnedSlot<IUdpSock> slot;
//   old = slot.Exchange(socket);                   // any thread
//   old->Close(); slot.LetGoIdle();
//   if (auto pin = slot.Pin()) pin->Send(...);     // the reader: never waits
//   std::shared_ptr<IUdpSock> owner = slot.Get();  // threads that may lock
//
// LetGoIdle keeps what it finds pinned for the next call: a reader that
// pins all the time keeps them all (the DMA thread pins for one send a
// millisecond).
//
// Thread contract: Pin from any thread, the pin released on the thread
// that took it; Get, Exchange and LetGoIdle from any thread; destruction
// after every pin is released (it waits for those left).

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

namespace os {

template <class T>
class PinnedSlot {
 public:
  // The object a reader uses, or null; it stays alive while the pin is held.
  class [[nodiscard]] Pinned {
   public:
    Pinned(Pinned&& other) noexcept
        : pins_(std::exchange(other.pins_, nullptr)), object_(other.object_) {}
    Pinned(Pinned const&) = delete;
    Pinned& operator=(Pinned const&) = delete;
    Pinned& operator=(Pinned&&) = delete;
    ~Pinned() {
      if (pins_ != nullptr) pins_->fetch_sub(1, std::memory_order_release);
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

   private:
    friend class PinnedSlot;
    Pinned(std::atomic<std::uint32_t>& pins, T* object) : pins_(&pins), object_(object) {}
    std::atomic<std::uint32_t>* pins_;
    T* object_;
  };

  PinnedSlot() = default;
  PinnedSlot(PinnedSlot const&) = delete;
  PinnedSlot& operator=(PinnedSlot const&) = delete;
  ~PinnedSlot() {
    while (pins_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }

  // Never waits and never allocates.
  Pinned Pin() const {
    // The count is raised before the pointer is read: a replacer that
    // stored its pointer after this read sees the count (both sequentially
    // consistent) and keeps the object.
    pins_.fetch_add(1, std::memory_order_seq_cst);
    return Pinned(pins_, current_.load(std::memory_order_seq_cst));
  }

  std::shared_ptr<T> Get() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return owner_;
  }

  // Puts `next` in place; the object it replaces, for the caller to close.
  // The slot keeps its own reference to it until LetGoIdle finds no pin.
  std::shared_ptr<T> Exchange(std::shared_ptr<T> next) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    current_.store(next.get(), std::memory_order_seq_cst);
    std::shared_ptr<T> replaced = std::exchange(owner_, std::move(next));
    if (replaced) retired_.push_back(replaced);
    return replaced;
  }

  // Lets go of the replaced objects when no pin is held: call it where
  // ending one of them may run (no lock held that its end takes).
  void LetGoIdle() EXCLUDES(mutex_) {
    std::vector<std::shared_ptr<T>> idle;
    {
      MutexLock lock(mutex_);
      // No pin now: no reader holds an object replaced so far (a reader
      // that pins later reads a newer pointer).
      if (pins_.load(std::memory_order_seq_cst) == 0) idle.swap(retired_);
    }
  }

 private:
  mutable std::atomic<std::uint32_t> pins_{0};
  std::atomic<T*> current_{nullptr};
  mutable Mutex mutex_;
  std::shared_ptr<T> owner_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<T>> retired_ GUARDED_BY(mutex_);
};

}  // namespace os
