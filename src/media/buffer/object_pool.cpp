/*
 * Moves pool nodes between their users and a fixed array of idle slots, and hands a buffer's
 * memory object from one occupant of a node to the next. TakeIdle claims a node by swapping null
 * into its slot; Release puts it back once its last hold is gone, together with a size hint that
 * later TakeIdle calls match against their wish.
 */
#include "media/buffer/object_pool.h"

#include "base/process/usage_counter.h"
#include "media/buffer/aligned_memory_buffer.h"

namespace media::impl {

PoolNode::PoolNode(PoolBase* owner)
    : pool(owner), usageCounters(cmn::EnvironmentUsageCounterManager()) {}

PoolNode::~PoolNode() = default;

PoolBase::~PoolBase() {
  for (std::atomic<PoolNode*>& slot : idle_) delete slot.exchange(nullptr);
}

namespace {

bool Suits(unsigned int spare, const SpareWish& wish) {
  switch (wish.kind) {
    case SpareWish::Kind::NoMemory:
      return spare == 0;
    case SpareWish::Kind::ObjectOnly:
      return spare == 1;
    case SpareWish::Kind::Block:
      // The hint is the size plus 1, so a wish for 4096 bytes needs at least 4097; subtracting
      // here avoids an overflow of bytes + 1.
      return spare >= 2 && spare - 1 >= wish.bytes;
  }
  return false;
}

unsigned int SpareHint(const PoolNode& node) {
  if (!node.spareMemory) return 0;
  const unsigned int size = node.spareMemory->GetMemorySize();
  return size < 0xFFFFFFFFu ? size + 1 : size;
}

}  // namespace

PoolNode* PoolBase::TakeIdle(const SpareWish& wish) noexcept {
  // The second pass ignores the wish: a node with unsuitable memory still saves a heap allocation.
  for (const bool choosy : {true, false}) {
    for (std::size_t i = 0; i < kIdleNodes; ++i) {
      if (idle_[i].load(std::memory_order_relaxed) == nullptr) continue;
      if (choosy && !Suits(spare_[i].load(std::memory_order_relaxed), wish)) continue;
      // Null here means another thread emptied the slot after the check above. Acquire pairs with
      // the release in Release, making the node's spareMemory visible.
      if (PoolNode* node = idle_[i].exchange(nullptr, std::memory_order_acquire)) return node;
    }
  }
  return nullptr;
}

void PoolBase::Release(PoolNode* node) noexcept {
  if (node->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const unsigned int hint = SpareHint(*node);
  for (std::size_t i = 0; i < kIdleNodes; ++i) {
    if (idle_[i].load(std::memory_order_relaxed) != nullptr) continue;
    spare_[i].store(hint, std::memory_order_relaxed);
    PoolNode* empty = nullptr;
    if (idle_[i].compare_exchange_strong(empty, node, std::memory_order_release,
                                         std::memory_order_relaxed))
      return;
  }
  delete node;
}

std::size_t PoolBase::IdleNodes() const noexcept {
  std::size_t count = 0;
  for (const std::atomic<PoolNode*>& slot : idle_)
    if (slot.load(std::memory_order_acquire) != nullptr) ++count;
  return count;
}

void PoolLink::KeepMemory(std::shared_ptr<AlignedMemoryBuffer>& memory) noexcept {
  // Another holder could still be using the block, so only solely owned memory is passed on;
  // otherwise the caller's pointer stays as it was.
  if (!node_ || !memory || memory.use_count() != 1) return;
  if (memory->IsMemoryAttached() || memory->GetMemorySize() > kKeptMemoryBytes)
    memory->ReleaseBufferMemory();
  (void)memory->SetDataSize(0);  // a shrink cannot fail
  node_->spareMemory = std::move(memory);
}

std::shared_ptr<AlignedMemoryBuffer> PoolLink::TakeMemory() noexcept {
  return node_ ? std::move(node_->spareMemory) : nullptr;
}

}  // namespace media::impl
