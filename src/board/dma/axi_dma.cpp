/*
 * Drives an AXI DMA engine through a UIO device. gannet_device_init maps the registers and the
 * buffer memory, finds out which directions exist and resets them; the other calls work on the
 * device it returns. A single transfer is started by gannet_do_dma and finished by
 * gannet_dma_interrupt_wait, which also resets the engine. A descriptor ring runs from
 * start_cyclic_dma to stop_cyclic_dma, with wait_dma_irq taking its interrupts. Starts, stops,
 * resets and status reads hold the mutex of their direction, so transmit and receive do not block
 * each other there.
 */
#include "board/dma/axi_dma.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "board/platform/board_log.h"
#include "board/platform/platform.h"

os::Mutex mm2s_cfg_mutex;
os::Mutex s2mm_cfg_mutex;

namespace {

// Word indexes of one direction's registers, from the direction's base.
constexpr unsigned kControl = 0x00 / 4;
constexpr unsigned kStatus = 0x04 / 4;
constexpr unsigned kCurrentDescriptor = 0x08 / 4;
constexpr unsigned kTailDescriptor = 0x10 / 4;
constexpr unsigned kAddress = 0x18 / 4;
constexpr unsigned kAddressHigh = 0x1C / 4;
constexpr unsigned kLength = 0x28 / 4;
constexpr unsigned kReceiveBase = 0x30 / 4;
// The registers used reach up to the receive length at 0x58.
constexpr std::uint32_t kRegisterBlockBytes = 0x5C;

constexpr std::uint32_t kRun = 0x0001;
constexpr std::uint32_t kReset = 0x0004;
constexpr std::uint32_t kCyclic = 0x0010;
constexpr std::uint32_t kCompletionIrq = 0x1000;
constexpr std::uint32_t kErrorIrq = 0x4000;
constexpr std::uint32_t kRingStopped = kCyclic | kCompletionIrq;
// Differs from the stopped value only in the run bit, 0x1011 against 0x1010, so starting the ring
// leaves its mode and interrupt choice alone.
constexpr std::uint32_t kRingRunning = kRingStopped | kRun;
constexpr std::uint32_t kSimpleTransfer = kRun | kCompletionIrq | kErrorIrq;
// Bits that read as 1 in the control register of an engine that exists.
constexpr std::uint32_t kEnginePresent = 0x00010002;

constexpr std::uint32_t kHalted = 0x0001;
constexpr std::uint32_t kInternalError = 0x0010;
constexpr std::uint32_t kSlaveError = 0x0020;
constexpr std::uint32_t kDecodeError = 0x0040;

// The tail written to start a cyclic ring: a value outside the ring, since
// in cyclic mode the engine needs the write and then follows the links.
constexpr std::uint32_t kCyclicTail = 0x40;
// The largest 23-bit length. Lengths must also be multiples of 8, so the longest transfer accepted
// is 0x7FFFF8 bytes.
constexpr std::uint32_t kMaxSimpleLength = 0x7FFFFF;
// At 100 ns a sleep, the polls add up to about 0.1 s of requested sleep before the wait is given
// up.
constexpr unsigned kHaltPolls = 999999;
constexpr std::uint64_t kHaltPollSleep = 100;  // ns

// A direction other than kDmaTransmit counts as receive, here and in Register.
os::Mutex& DirectionMutex(int direction) {
  return direction == kDmaTransmit ? mm2s_cfg_mutex : s2mm_cfg_mutex;
}

std::uint32_t volatile* Register(dma_device* device, int direction, unsigned word) {
  // The base points to 32-bit words, so word indexes add up directly: the receive status is word
  // 12 + 1 = 13, byte offset 0x34.
  return device->regs + (direction == kDmaTransmit ? 0 : kReceiveBase) + word;
}

// Mode 0 means transmit only, 1 receive only and 2 both, as gannet_device_init sets it.
bool HasEngine(dma_device const* device, int direction) {
  if (direction == kDmaTransmit) return device->mode == 0 || device->mode == 2;
  return device->mode == 1 || device->mode == 2;
}

// Polls the status until its halted bit is `halted`: false when it never is.
bool WaitForHalted(board::Platform& platform, dma_device* device, int direction, bool halted) {
  std::uint32_t volatile* const status = Register(device, direction, kStatus);
  for (unsigned poll = 0; poll < kHaltPolls; ++poll) {
    if (((platform.Load(status) & kHalted) != 0) == halted) return true;
    platform.Sleep(kHaltPollSleep);
  }
  return false;
}

void ResetEngine(dma_device* device, int direction) {
  board::Platform& platform = board::CurrentPlatform();
  os::MutexLock lock(DirectionMutex(direction));
  // Writing 1 to this status bit clears it, so a completion still pending is dropped before the
  // reset.
  platform.Store(Register(device, direction, kStatus), kCompletionIrq);
  platform.Store(Register(device, direction, kControl), kReset);
  // The engine reports halted once its reset is done. One that never does goes to LogErrorAndExit
  // rather than back to the caller as a failure.
  if (!WaitForHalted(platform, device, direction, true))
    board::LogErrorAndExit(1, "ERROR <DMA Reset Failed>", errno);
}

// One value of /sys/class/uio/<name>/maps/map<index>/<file>.
enum class MapFile { Missing, Unreadable, Read };
// Missing means the file could not be opened, Unreadable that it gave no bytes or no hexadecimal
// number with a 0x prefix. The value is written only on Read: the text 0x00010000 gives 65536.
MapFile ReadMapValue(char const* name, int index, char const* file, std::uint32_t& value) {
  char path[128];
  std::snprintf(path, sizeof(path), "/sys/class/uio/%s/maps/map%d/%s", name, index, file);
  board::Platform& platform = board::CurrentPlatform();
  int const fd = platform.Open(path, O_RDONLY);
  if (fd < 0) return MapFile::Missing;
  char text[32];
  ssize_t const got = platform.Read(fd, text, sizeof(text) - 1);
  platform.Close(fd);
  unsigned scanned = 0;
  if (got <= 0) return MapFile::Unreadable;
  text[got] = '\0';
  if (std::sscanf(text, "0x%08x", &scanned) != 1) return MapFile::Unreadable;
  value = scanned;
  return MapFile::Read;
}

bool ReadMapSize(char const* name, int index, char const* what, std::uint32_t& size) {
  char text[64];
  switch (ReadMapValue(name, index, "size", size)) {
    case MapFile::Missing:
      std::snprintf(text, sizeof(text), "ERROR could not open %s size file", what);
      board::LogError(text, errno);
      return false;
    case MapFile::Unreadable:
      std::snprintf(text, sizeof(text), "ERROR could not read *%s* size", what);
      board::LogError(text, errno);
      return false;
    case MapFile::Read:
      break;
  }
  return true;
}

void* MapDeviceMemory(int fd, std::uint32_t size, off_t offset, char const* what) {
  void* const mapped =
      board::CurrentPlatform().Map(size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  if (mapped == MAP_FAILED) {
    char text[64];
    std::snprintf(text, sizeof(text), "ERROR <Memory Map Failed> could not mmap *%s* memory", what);
    board::LogError(text, errno);
    return nullptr;
  }
  return mapped;
}

bool MapDevice(dma_device* device, char const* path) {
  board::Platform& platform = board::CurrentPlatform();
  // Drops the five characters of the /dev/ prefix, so /dev/uio0 gives uio0, the name sysfs uses.
  char const* const name = std::strlen(path) > 5 ? path + 5 : "";
  if (!ReadMapSize(name, 0, "cfg", device->regsSize)) return false;
  // A smaller map would leave the receive length register, bytes 0x58 to 0x5B, outside the
  // mapping.
  if (device->regsSize < kRegisterBlockBytes) {
    board::LogError("ERROR could not read *cfg* size", EINVAL);
    return false;
  }
  device->regs =
      static_cast<std::uint32_t volatile*>(MapDeviceMemory(device->fd, device->regsSize, 0, "cfg"));
  if (!device->regs) return false;
  if (!ReadMapSize(name, 1, "cma", device->memSize)) return false;
  // UIO picks the map by the mmap offset, counted in pages: offset 0 is map 0, the registers, and
  // one page is map 1, the buffer memory.
  device->mem = static_cast<std::uint8_t*>(
      MapDeviceMemory(device->fd, device->memSize, static_cast<off_t>(platform.PageSize()), "cma"));
  if (!device->mem) return false;
  // ReadMapValue leaves its output alone on failure, so starting from 0 lets the test below catch
  // a failed read as well as an address of 0.
  device->memPhys = 0;
  ReadMapValue(name, 1, "addr", device->memPhys);
  // An engine given bus address 0 would write over whatever lies there.
  if (device->memPhys == 0) {
    board::LogError("ERROR could not read *cma* address", EINVAL);
    return false;
  }
  return true;
}

bool EnginePresent(dma_device* device, int direction) {
  // Both bits must read as 1: 0x00010002 and 0x00011002 pass, while 0 does not.
  return (board::CurrentPlatform().Load(Register(device, direction, kControl)) & kEnginePresent) ==
         kEnginePresent;
}

// Re-arms the UIO interrupt: false when the write fails.
bool RearmInterrupt(board::Platform& platform, int fd) {
  std::uint32_t const one = 1;
  // UIO takes a 32-bit value here, and 1 enables the interrupt; a short count is treated as
  // failure.
  if (platform.Write(fd, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) return false;
  platform.Fsync(fd);
  return true;
}

}  // namespace

dma_device* gannet_device_init(char const* path) {
  dma_device* const device = new (std::nothrow) dma_device{};
  if (!device) {
    // Where it happened, as error_at_line names it.
    board::LogRecordF("board/dma/axi_dma.cpp:%d: Failure allocating for object \"dma_device\": %s",
                      __LINE__, std::strerror(ENOMEM));
    return nullptr;
  }
  device->fd = board::CurrentPlatform().Open(path, O_RDWR);
  if (device->fd < 0) {
    board::LogError("ERROR could not open the DMA device", errno);
    delete device;
    return nullptr;
  }
  if (!MapDevice(device, path)) {
    // Cleanup unmaps only what has a non-null pointer, so it also serves a device that was mapped
    // halfway.
    gannet_device_cleanup(device);
    return nullptr;
  }
  bool const transmit = EnginePresent(device, kDmaTransmit);
  bool const receive = EnginePresent(device, kDmaReceive);
  if (!transmit && !receive) {
    gannet_device_cleanup(device);
    return nullptr;
  }
  device->mode = transmit && receive ? 2 : (transmit ? 0 : 1);
  // Only engines that were found are reset, because ResetEngine treats one that never reports
  // halted as fatal.
  if (transmit) ResetEngine(device, kDmaTransmit);
  if (receive) ResetEngine(device, kDmaReceive);
  return device;
}

// Frees the device, so the pointer must not be used after a result of 0. A failed unmap returns at
// once with the device still allocated and its descriptor open; pointers already cleared make a
// second call carry on from the part that failed.
int gannet_device_cleanup(dma_device* device) {
  if (!device) return 0;
  board::Platform& platform = board::CurrentPlatform();
  if (device->regs) {
    int const result = platform.Unmap(const_cast<std::uint32_t*>(device->regs), device->regsSize);
    if (result != 0) {
      board::LogError("Error un-mmapping the axi cfg", errno);
      return result;
    }
    device->regs = nullptr;
  }
  if (device->mem) {
    int const result = platform.Unmap(device->mem, device->memSize);
    if (result != 0) {
      board::LogError("Error un-mmapping the axi cma", errno);
      return result;
    }
    device->mem = nullptr;
  }
  if (device->fd >= 0) platform.Close(device->fd);
  delete device;
  return 0;
}

std::uint8_t* gannet_get_memory(dma_device const* device) { return device->mem; }
std::uint32_t get_phys_memory(dma_device const* device) { return device->memPhys; }
std::uint32_t get_memory_size(dma_device const* device) { return device->memSize; }

// Starts the ring at firstDescriptor, a bus address. The order matters: the engine takes a new
// current descriptor only while stopped, run is set next, and the tail write comes last because it
// is what makes the engine begin fetching.
int start_cyclic_dma(int direction, dma_device* device, std::uint32_t firstDescriptor) {
  board::Platform& platform = board::CurrentPlatform();
  os::MutexLock lock(DirectionMutex(direction));
  platform.Store(Register(device, direction, kControl), kRingStopped);
  platform.Store(Register(device, direction, kCurrentDescriptor), firstDescriptor);
  platform.Store(Register(device, direction, kControl), kRingRunning);
  if (!WaitForHalted(platform, device, direction, false)) {
    board::LogError("ERROR <DMA Start Failed>", ETIMEDOUT);
    return -1;
  }
  // Armed before the tail write, so the interrupt is already enabled when the first descriptor
  // completes.
  RearmInterrupt(platform, device->fd);
  platform.Store(Register(device, direction, kTailDescriptor), kCyclicTail);
  return 0;
}

void stop_cyclic_dma(int direction, dma_device* device) {
  if (!device || !device->regs) return;
  board::Platform& platform = board::CurrentPlatform();
  os::MutexLock lock(DirectionMutex(direction));
  std::uint32_t volatile* const control = Register(device, direction, kControl);
  // Clears run and cyclic but keeps the interrupt bits: 0x00011013 becomes 0x00011002. There is no
  // wait for the engine to halt, so a transfer may still be finishing when this returns; the
  // halted bit from get_sg_status_reg tells when it has stopped.
  platform.Store(control, platform.Load(control) & ~(kRun | kCyclic));
}

namespace {

std::uint32_t ReadEngineRegister(int direction, dma_device* device, unsigned word) {
  // A null or unmapped device reads as 0. In the status register 0 has the halted bit clear, so it
  // looks the same as a running engine.
  if (!device || !device->regs) return 0;
  os::MutexLock lock(DirectionMutex(direction));
  return board::CurrentPlatform().Load(Register(device, direction, word));
}

}  // namespace

std::uint32_t get_sg_control_reg(int direction, dma_device* device) {
  return ReadEngineRegister(direction, device, kControl);
}

std::uint32_t get_sg_status_reg(int direction, dma_device* device) {
  return ReadEngineRegister(direction, device, kStatus);
}

std::uint32_t get_sg_currdescr_reg(int direction, dma_device* device) {
  return ReadEngineRegister(direction, device, kCurrentDescriptor);
}

// Starts one transfer between the buffer memory at offset and the stream, and returns without
// waiting for it. The result is 0 when started, -1 for a bad length, -2 for a bad offset, -3 for a
// direction the device lacks and -4 when the range reaches the end of the memory.
int gannet_do_dma(dma_device* device, int direction, std::uint32_t offset, std::uint32_t length) {
  if (length < 8 || length > kMaxSimpleLength || length % 8 != 0) return -1;
  if (offset >= device->memSize || offset % 8 != 0) return -2;
  if (!HasEngine(device, direction)) return -3;
  // The sum is formed in 64 bits so that it cannot wrap. With 0x1000 bytes of memory, offset 0xF00
  // and length 0xF8 pass, while length 0x100 gives -4.
  if (std::uint64_t{offset} + length >= device->memSize) return -4;
  board::Platform& platform = board::CurrentPlatform();
  os::MutexLock lock(DirectionMutex(direction));
  std::uint32_t const one = 1;
  // The interrupt is enabled before the engine starts, so even a very short transfer can wake the
  // waiter.
  ssize_t const wrote = platform.Write(device->fd, &one, sizeof(one));
  if (wrote != static_cast<ssize_t>(sizeof(one)))
    board::LogErrorAndExit(static_cast<int>(wrote),
                           "ERROR <Interrupt Enable Failed, error writing to the character device>",
                           errno);
  platform.Fsync(device->fd);
  platform.Store(Register(device, direction, kControl), kSimpleTransfer);
  platform.Store(Register(device, direction, kAddressHigh), 0);
  platform.Store(Register(device, direction, kAddress), device->memPhys + offset);
  // Writing the length is what starts a simple transfer, so control and address must be in place
  // before it.
  platform.Store(Register(device, direction, kLength), length);
  return 0;
}

// Waits for the transfer begun by gannet_do_dma and returns the length register's byte count, 0 on
// timeout, or -5, -6 or -7 for an internal, slave or decode error. Engine errors are tested first
// and so win over the outcome of the poll.
int gannet_dma_interrupt_wait(dma_device* device, int direction, int timeoutMs) {
  board::Platform& platform = board::CurrentPlatform();
  int const waited = platform.PollInput(device->fd, timeoutMs);
  // Saved at once, because the status read that follows may change errno.
  int const waitError = errno;
  std::uint32_t const status = get_sg_status_reg(direction, device);
  int result = 0;
  if (direction == kDmaReceive && (status & kInternalError))
    result = -5;
  else if (status & kSlaveError)
    result = -6;
  else if (status & kDecodeError)
    result = -7;
  else if (waited < 0)
    board::LogErrorAndExit(waited, "ERROR <Interrupt poll Failed>", waitError);
  else if (waited > 0) {
    std::uint32_t count = 0;
    platform.Read(device->fd, &count, sizeof(count));
    // Read before the reset below. After a receive, this register holds the number of bytes that
    // actually arrived, which can be less than was asked for.
    result = static_cast<int>(ReadEngineRegister(direction, device, kLength));
  }
  // Runs after a timeout too, so a transfer that did not finish in time is abandoned and must be
  // started anew.
  gannet_dma_reset(device, direction);
  return result;
}

int gannet_dma_reset(dma_device* device, int direction) {
  ResetEngine(device, direction);
  return 0;
}

// Returns 1 only when an interrupt came and was enabled again; a timeout, a failed poll and a
// failed re-arm all give 0.
int wait_dma_irq(dma_device* device, int timeoutMs) {
  board::Platform& platform = board::CurrentPlatform();
  if (platform.PollInput(device->fd, timeoutMs) <= 0) return 0;
  std::uint32_t count = 0;
  // Reading the count consumes the event, so the next poll waits for a new interrupt.
  platform.Read(device->fd, &count, sizeof(count));
  return RearmInterrupt(platform, device->fd) ? 1 : 0;
}

int enable_dma_irq(dma_device* device) {
  return RearmInterrupt(board::CurrentPlatform(), device->fd) ? 1 : 0;
}

// Logs the set bits as words: 0x1002 becomes "status: 4098: Running. Idle. Interrupt On Complete
// (IOC_Irq)."
void print_status(std::uint32_t status) {
  struct StatusText {
    std::uint32_t bit;
    char const* text;
  };
  static constexpr StatusText kTexts[] = {
      {0x0002, " Idle."},
      {0x0008, " Scatter Gather included (SGIncld)."},
      {0x0010, " DMA Internal Error (DMAIntErr)."},
      {0x0020, " DMA Slave Error (DMASlvErr)."},
      {0x0040, " DMA Decode Error (DMADecErr)."},
      {0x0100, " Scatter Gather Internal Error (SGIntErr)."},
      {0x0200, " Scatter Gather Slave Err (SGSlvErr)."},
      {0x0400, " Scatter Gather Decode Error (SGDecErr)."},
      {0x1000, " Interrupt On Complete (IOC_Irq)."},
      {0x2000, " Interrupt On Delay (Dly_Irq)."},
      {0x4000, " Interrupt On Error (Err_Irq)."},
  };
  char text[512];
  int length = std::snprintf(text, sizeof(text), "status: %d:%s", static_cast<int>(status),
                             (status & kHalted) ? " Halted." : " Running.");
  // snprintf returns the length it wanted to write, so length can pass the buffer size when text
  // is cut off. The test then stops further appends and keeps the remaining size from wrapping
  // below zero.
  for (StatusText const& entry : kTexts)
    if ((status & entry.bit) && length > 0 && length < static_cast<int>(sizeof(text)))
      length += std::snprintf(text + length, sizeof(text) - static_cast<std::size_t>(length), "%s",
                              entry.text);
  board::LogRecordF("%s", text);
}
