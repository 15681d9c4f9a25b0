#pragma once
// A 32-bit register of the programmable logic reached through /dev/mem: the
// page that holds it is mapped shared (read-only or read/write) and the
// descriptor is kept with the mapping until both are released together.
//
// Thread contract: mapped and released by one thread at a time; the
// register itself is accessed through the platform from any thread.

#include <cstddef>
#include <cstdint>

namespace board {

inline constexpr char kPhysicalMemory[] = "/dev/mem";

struct PhysicalRegister {
  int fd = -1;
  void* page = nullptr;  // null while not mapped
  std::size_t length = 0;
  std::uint32_t volatile* reg = nullptr;

  bool IsMapped() const { return reg != nullptr; }
};

// Opens /dev/mem and maps the page that holds `physical`; false (with
// nothing left open) when either fails.
bool MapPhysicalRegister(std::uint32_t physical, bool writable, PhysicalRegister& out);
// Unmaps and closes what is held: 0, or the failing call's result.
int ReleasePhysicalRegister(PhysicalRegister& held);

}  // namespace board
