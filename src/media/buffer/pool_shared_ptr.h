#pragma once
// The shared pointer of pooled buffers (media::AudioBufferPtr and the video
// buffer's): it keeps the media library initialised while it exists, so
// the pool outlives every pooled object, and its deleter hands the object
// back to its pool. The control block of a pooled object lives in the
// object's pool node, so owning a buffer allocates nothing; an object made
// elsewhere gets an ordinary control block and is deleted at the end. An
// empty pointer has no control block at all. The shared pointer inside is
// not given out: no weak pointer can keep a node busy beyond the library's
// life.
// Thread contract: any thread, as std::shared_ptr (one object is not
// assigned by two threads at once; copies may live on any thread).

#include <cstddef>
#include <memory>
#include <utility>

#include "media/buffer/object_pool.h"
#include "media/format/library_init_term.h"

namespace media {

// T provides `static void ReturnToPool(T*) noexcept`, which hands the object
// to the process-wide pool of T.
template <class T>
class pool_shared_ptr : private impl::LibraryInitTerm {
 public:
  pool_shared_ptr() = default;
  // Takes ownership. When the control block cannot be made the object goes
  // back to the pool and std::bad_alloc passes on.
  explicit pool_shared_ptr(T* object) { reset(object); }
  pool_shared_ptr(std::nullptr_t) {}
  // A copy or a move is one more library user. The object is released
  // (member first) before the library user leaves (base last).
  pool_shared_ptr(const pool_shared_ptr&) = default;
  pool_shared_ptr(pool_shared_ptr&& other) noexcept
      : impl::LibraryInitTerm(other), pointer_(std::move(other.pointer_)) {}
  pool_shared_ptr& operator=(const pool_shared_ptr&) = default;
  pool_shared_ptr& operator=(pool_shared_ptr&& other) noexcept {
    pointer_ = std::move(other.pointer_);
    return *this;
  }
  T* get() const noexcept { return pointer_.get(); }
  T& operator*() const noexcept { return *pointer_; }
  T* operator->() const noexcept { return pointer_.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(pointer_); }
  long use_count() const noexcept { return pointer_.use_count(); }
  void reset() noexcept { pointer_.reset(); }
  // Owns `object` instead (as the constructor does).
  void reset(T* object) {
    if (!object) {
      pointer_.reset();
    } else if (impl::PoolNode* node = object->poolLink_.Node()) {
      pointer_ = std::shared_ptr<T>(object, Deleter{}, impl::NodeAllocator<T>(node));
    } else {
      pointer_ = std::shared_ptr<T>(object, Deleter{});
    }
  }
  void swap(pool_shared_ptr& other) noexcept { pointer_.swap(other.pointer_); }

  bool operator==(const pool_shared_ptr& other) const noexcept {
    return pointer_ == other.pointer_;
  }
  bool operator==(std::nullptr_t) const noexcept { return !pointer_; }

 private:
  struct Deleter {
    void operator()(T* object) const noexcept { T::ReturnToPool(object); }
  };

  std::shared_ptr<T> pointer_;
};

}  // namespace media
