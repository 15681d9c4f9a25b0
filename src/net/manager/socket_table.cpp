/*
 * Keeps sockets in a vector and stores each one's index in the socket itself, so that removal goes
 * straight to the slot without a search. Adding and removing keep the free count and the load sum
 * in step with the slots. Nothing here locks, so the caller has to serialise the calls.
 */
#include "net/manager/socket_table.h"

#include "net/sockets/base_sock.h"

namespace Network {

SocketTable::Added SocketTable::Add(std::shared_ptr<BaseSock> sock) {
  Added added;
  if (free_ <= kSpareSlots) {
    // Taken before the resize, since the count is computed from the table's size.
    std::size_t const occupied = Occupied();
    // Rounds up to a multiple of 128: 0 and 100 become 128, 128 becomes 256.
    slots_.resize((slots_.size() + kGrowStep) / kGrowStep * kGrowStep);
    free_ = slots_.size() - occupied;
    added.grew = true;
  }
  std::size_t const size = slots_.size();
  // The modulo also brings back a last slot that shrinking has cut off.
  std::size_t slot = (last_ + kSlotStride) % size;
  for (std::size_t step = 0; step < size && slots_[slot].sock; ++step) slot = (slot + 1) % size;
  if (slots_[slot].sock) slot = last_;  // only with no free slot, which growth rules out
  sock->SetServiceIndex(static_cast<std::int32_t>(slot));
  slots_[slot].load = sock->GetLoadFactor();
  slots_[slot].sock = std::move(sock);
  load_ += slots_[slot].load;
  last_ = slot;
  --free_;
  added.slot = slot;
  return added;
}

SocketTable::Removed SocketTable::Remove(BaseSock& sock) {
  Removed removed;
  std::int32_t const index = sock.GetServiceIndex();
  removed.index = static_cast<std::size_t>(index);
  if (slots_.empty()) return removed;
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
    removed.result = Removal::NotInTable;
    return removed;
  }
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (slot.sock.get() != &sock) {
    removed.result = Removal::OtherSocketInSlot;
    return removed;
  }
  // The result now holds the reference, so sock stays valid for the index reset below.
  removed.dropped = std::move(slot.sock);
  slot.sock.reset();
  load_ -= slot.load;
  slot.load = 0;
  sock.SetServiceIndex(-1);
  ++free_;
  removed.result = Removal::Removed;
  // With the sole socket of 128 slots gone, 128 are free and trimming stops at 43.
  while (!slots_.empty() && !slots_.back().sock && free_ > kSpareSlots) {
    slots_.pop_back();
    --free_;
    removed.shrank = true;
  }
  return removed;
}

std::shared_ptr<BaseSock> SocketTable::Get(std::size_t slot) const {
  return slot < slots_.size() ? slots_[slot].sock : nullptr;
}

void SocketTable::GetAll(std::vector<std::shared_ptr<BaseSock>>& out) const {
  for (Slot const& slot : slots_)
    if (slot.sock) out.push_back(slot.sock);
}

std::vector<std::shared_ptr<BaseSock>> SocketTable::TakeAll() {
  std::vector<std::shared_ptr<BaseSock>> taken;
  for (Slot& slot : slots_) {
    if (!slot.sock) continue;
    slot.sock->SetServiceIndex(-1);
    taken.push_back(std::move(slot.sock));
  }
  slots_.clear();
  last_ = 0;
  free_ = 0;
  load_ = 0;
  return taken;
}

}  // namespace Network
