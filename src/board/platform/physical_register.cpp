/*
 * Maps the page around one physical address from /dev/mem and points reg at the word inside it.
 * Descriptor and mapping travel together in PhysicalRegister until ReleasePhysicalRegister ends
 * both.
 */
#include "board/platform/physical_register.h"

#include <fcntl.h>
#include <sys/mman.h>

#include "board/platform/platform.h"

namespace board {

bool MapPhysicalRegister(std::uint32_t physical, bool writable, PhysicalRegister& out) {
  Platform& platform = CurrentPlatform();
  // Clears out without releasing it, so it must not hold a mapping on entry.
  out = PhysicalRegister{};
  long const pageSize = platform.PageSize();
  if (pageSize <= 0) return false;
  int const fd = platform.Open(kPhysicalMemory, (writable ? O_RDWR : O_RDONLY) | O_SYNC);
  if (fd < 0) return false;
  // mmap needs a page-aligned offset. With 4096-byte pages, 0x43C00010 splits into page 0x43C00000
  // and offset 0x10.
  std::uint32_t const pageMask = static_cast<std::uint32_t>(pageSize) - 1;
  int const protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* const page = platform.Map(static_cast<std::size_t>(pageSize), protection, MAP_SHARED, fd,
                                  static_cast<off_t>(physical & ~pageMask));
  if (page == MAP_FAILED) {
    platform.Close(fd);
    return false;
  }
  out.fd = fd;
  out.page = page;
  out.length = static_cast<std::size_t>(pageSize);
  out.reg =
      reinterpret_cast<std::uint32_t volatile*>(static_cast<char*>(page) + (physical & pageMask));
  return true;
}

int ReleasePhysicalRegister(PhysicalRegister& held) {
  Platform& platform = CurrentPlatform();
  int result = 0;
  if (held.page) result = platform.Unmap(held.page, held.length);
  // The descriptor is closed even if unmapping failed, whose result then takes precedence.
  if (held.fd >= 0 && platform.Close(held.fd) < 0 && result == 0) result = -1;
  // Makes a second release a no-op that returns 0.
  held = PhysicalRegister{};
  return result;
}

}  // namespace board
