#pragma once
// The slot table of a socket manager: a slot is empty or holds one socket,
// and the slot number is the socket's service index and its epoll data. A
// new socket goes three slots past the one filled last (then forward to the
// first empty one), so a slot just emptied is not at once reused. The table
// grows in steps of 128 when 43 or fewer slots are free and drops empty
// trailing slots while more than 43 stay free.
//
// Thread contract: owner thread (the manager guards it with its table mutex).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Network {

class BaseSock;

class SocketTable {
 public:
  static constexpr std::size_t kGrowStep = 128;
  static constexpr std::size_t kSpareSlots = 43;
  static constexpr std::size_t kSlotStride = 3;

  struct Added {
    std::size_t slot = 0;
    bool grew = false;
  };
  enum class Removal { Removed, OtherSocketInSlot, NotInTable, TableEmpty };
  struct Removed {
    Removal result = Removal::TableEmpty;
    std::size_t index = 0;
    bool shrank = false;
    std::shared_ptr<BaseSock> dropped;  // released by the caller, after its lock
  };

  // Stores the socket, sets its service index and adds its load.
  Added Add(std::shared_ptr<BaseSock> sock);
  // Takes the socket out of the slot its service index names.
  Removed Remove(BaseSock& sock);
  // The socket in a slot; empty for an empty slot or one beyond the table.
  std::shared_ptr<BaseSock> Get(std::size_t slot) const;
  // Every occupied slot, in slot order (appended).
  void GetAll(std::vector<std::shared_ptr<BaseSock>>& out) const;
  // Empties the table (size 0) and hands the sockets out in slot order,
  // each with its service index reset.
  std::vector<std::shared_ptr<BaseSock>> TakeAll();

  std::size_t Size() const { return slots_.size(); }
  std::size_t Free() const { return free_; }
  std::size_t Occupied() const { return slots_.size() - free_; }
  std::uint64_t Load() const { return load_; }

 private:
  struct Slot {
    std::shared_ptr<BaseSock> sock;
    std::uint32_t load = 0;  // as added, so that a changed figure cannot skew the sum
  };

  std::vector<Slot> slots_;
  std::size_t last_ = 0;
  std::size_t free_ = 0;
  std::uint64_t load_ = 0;
};

}  // namespace Network
