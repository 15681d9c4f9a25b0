#pragma once
// The pool behind the buffer pointers (pool_shared_ptr.h). Each pooled
// object lives in a node of the pool that also holds the control block of
// the shared pointer that owns it and the memory object the previous buffer
// of that node left behind. A returned object is destroyed at once (so it
// is uncounted and lets go of what it shares); its node goes back to a
// short list of idle nodes when both the object and the control block are
// gone, and the next object is built in it, so a steady flow of buffers of
// one size needs no heap allocation. The idle list is a fixed array of
// atomic slots: taking and giving back a node is lock-free. Nodes beyond
// the list's length, and every idle node when the pool is destroyed, are
// freed.
// Thread contract: any thread; an object itself is used by one thread at a
// time.

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace cmn {
class IUsageCounterManager;
}

namespace media {

class AlignedMemoryBuffer;
template <class T>
class pool_shared_ptr;

namespace impl {

class PoolBase;

// What one node holds besides the object.
struct PoolNode {
  // Room for the control block of the owning shared pointer.
  static constexpr std::size_t kControlBytes = 96;

  // Takes the usage-counter manager of the environment.
  explicit PoolNode(PoolBase* owner);
  virtual ~PoolNode();
  PoolNode(const PoolNode&) = delete;
  PoolNode& operator=(const PoolNode&) = delete;

  alignas(std::max_align_t) unsigned char control[kControlBytes];
  PoolBase* const pool;
  // The object and the control block, while they live.
  std::atomic<unsigned int> holds{0};
  // Memory left by the node's previous object for the next one.
  std::shared_ptr<AlignedMemoryBuffer> spareMemory;
  // Counts the node's objects without a trip to the environment for each.
  const std::shared_ptr<cmn::IUsageCounterManager> usageCounters;
};

// The argument of the constructor by which the pool builds an object in a
// node.
struct PoolConstruct {
  PoolNode* node;
};

// Which idle node an object would rather be built in, by the memory its
// previous object left: a set-up buffer wants a block of at least `bytes`,
// a buffer over caller memory only the memory object, and a buffer that
// takes no memory a node without any, so that it leaves the others' memory
// alone. Any idle node serves when none matches.
struct SpareWish {
  enum class Kind { NoMemory, Block, ObjectOnly };
  Kind kind = Kind::NoMemory;
  unsigned int bytes = 0;
};

// The node part of the pool: the idle list.
class PoolBase {
 public:
  // At most this many idle nodes are kept.
  static constexpr std::size_t kIdleNodes = 32;

  PoolBase() = default;
  virtual ~PoolBase();
  PoolBase(const PoolBase&) = delete;
  PoolBase& operator=(const PoolBase&) = delete;

  // Drops one hold of the node; the last one makes it idle (or frees it).
  void Release(PoolNode* node) noexcept;
  // Idle nodes now (diagnostics and tests).
  std::size_t IdleNodes() const noexcept;

 protected:
  PoolNode* TakeIdle(const SpareWish& wish) noexcept;

 private:
  std::atomic<PoolNode*> idle_[kIdleNodes] = {};
  // What each idle node's spare memory is: 0 none, else 1 + its memory
  // size. Written before the node is published; a hint only, since a slot
  // may change between reading it and taking the node.
  std::atomic<unsigned int> spare_[kIdleNodes] = {};
};

// The link of a pooled object to its node, a member of the object; the
// pool and the pointer reach it as friends of the object. A copy of an
// object is not pooled.
class PoolLink {
 public:
  PoolLink() = default;
  explicit PoolLink(PoolNode* node) : node_(node) {}
  PoolLink(const PoolLink&) noexcept {}
  PoolLink& operator=(const PoolLink&) noexcept { return *this; }

  PoolNode* Node() const { return node_; }

  // Leaves `memory` to the next object of the node when the object is
  // pooled and `memory` has no other holder: its data size becomes 0,
  // attached memory is forgotten, and a block above kKeptMemoryBytes is
  // freed (the memory object itself is kept).
  void KeepMemory(std::shared_ptr<AlignedMemoryBuffer>& memory) noexcept;
  // What the node's previous object left, or null.
  std::shared_ptr<AlignedMemoryBuffer> TakeMemory() noexcept;

  static constexpr unsigned int kKeptMemoryBytes = 65536;

 private:
  PoolNode* node_ = nullptr;
};

// Allocates the control block of a pooled object's shared pointer in the
// object's node; its deallocation drops the node's hold.
template <class U>
struct NodeAllocator {
  using value_type = U;

  explicit NodeAllocator(PoolNode* n) noexcept : node(n) {}
  template <class V>
  NodeAllocator(const NodeAllocator<V>& other) noexcept : node(other.node) {}

  U* allocate(std::size_t n) {
    static_assert(sizeof(U) <= PoolNode::kControlBytes && alignof(U) <= alignof(std::max_align_t),
                  "the control block does not fit its room in the pool node");
    if (n != 1) throw std::bad_alloc();
    // The node is the caller's alone until this block is released: the
    // object's hold and the block's.
    node->holds.store(2, std::memory_order_relaxed);
    return reinterpret_cast<U*>(node->control);
  }
  void deallocate(U*, std::size_t) noexcept { node->pool->Release(node); }

  template <class V>
  bool operator==(const NodeAllocator<V>& other) const noexcept {
    return node == other.node;
  }

  PoolNode* node;
};

}  // namespace impl

// The pool of one pooled type T (audio and video buffers). T keeps an
// impl::PoolLink member `poolLink_`, has a constructor taking
// impl::PoolConstruct that links it to its node, and befriends
// ObjectPool<T> and pool_shared_ptr<T>.
template <class T>
class ObjectPool : public impl::PoolBase {
 public:
  // A new T, as its default constructor builds it, in an idle node or a
  // new one (std::bad_alloc passes on). The argument is not used.
  T* ObtainObjectInstance(unsigned int = 0) { return ObtainObjectInstance(impl::SpareWish{}); }
  // The same in an idle node whose spare memory suits `wish` best.
  T* ObtainObjectInstance(const impl::SpareWish& wish) {
    Node* node = static_cast<Node*>(TakeIdle(wish));
    if (!node) node = new Node(this);
    node->holds.store(1, std::memory_order_relaxed);
    try {
      return ::new (static_cast<void*>(node->object)) T(impl::PoolConstruct{node});
    } catch (...) {
      Release(node);
      throw;
    }
  }

  // Destroys the object; one made elsewhere is deleted. Null is ignored.
  void ReturnObjectInstance(T* object) noexcept {
    if (!object) return;
    impl::PoolNode* const node = object->poolLink_.Node();
    if (!node) {
      delete object;
      return;
    }
    object->~T();
    Release(node);
  }

 private:
  struct Node final : impl::PoolNode {
    using impl::PoolNode::PoolNode;
    alignas(T) unsigned char object[sizeof(T)];
  };
};

}  // namespace media
