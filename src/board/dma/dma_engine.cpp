/*
 * Keeps one cyclic descriptor ring for transmit and one for receive, each in the buffer memory of
 * its own UIO device. dma_init_x opens both devices, lays out and links descriptors and buffers,
 * then starts the engines. After that the engines advance by themselves, while the CPU polls their
 * position and takes buffers by index. Descriptors carry bus addresses, callers get mapped
 * addresses. Both rings are file-level state without a lock, and a held buffer must go back before
 * its memory is unmapped.
 */
#include "board/dma/dma_engine.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "board/chips/gpio.h"
#include "board/dma/axi_dma.h"
#include "board/platform/board_log.h"
#include "board/platform/platform.h"

namespace {

constexpr char kTransmitDevice[] = "/dev/uio1";
constexpr char kReceiveDevice[] = "/dev/uio0";
constexpr int kDmaChannels = 32;
constexpr std::uint32_t kBytesPerFrame = kDmaChannels * 4;
constexpr std::uint32_t kDescriptorBytes = 64;
// Start of frame and end of frame: every buffer is one whole stream packet.
constexpr std::uint32_t kWholePacket = 0x0C000000;

// Word indexes of a descriptor.
constexpr unsigned kNextDescriptor = 0x00 / 4;
constexpr unsigned kNextDescriptorHigh = 0x04 / 4;
constexpr unsigned kBufferAddress = 0x08 / 4;
constexpr unsigned kBufferAddressHigh = 0x0C / 4;
constexpr unsigned kDescriptorControl = 0x18 / 4;
constexpr unsigned kDescriptorStatus = 0x1C / 4;

// Index i of the four arrays describes the same buffer: the Virt addresses are for the CPU, the
// Phys ones for the engine. A non-null device means that the UIO device is open, even if the
// arrays are already empty.
struct Ring {
  dma_device* device = nullptr;
  std::uint8_t* memVirt = nullptr;
  std::uint32_t memPhys = 0;
  std::vector<std::uint8_t*> descVirt;
  std::vector<std::uint8_t*> bufVirt;
  std::vector<std::uint32_t> descPhys;
  std::vector<std::uint32_t> bufPhys;
  // The buffer the CPU holds (see Platform::TakeBuffer), or null.
  std::uint8_t* held = nullptr;

  int Count() const { return static_cast<int>(bufVirt.size()); }
};

// Both sizes are set only once both engines have started, and dma_deinit leaves them as they are.
int dma_buffer_samples = 0;
int dma_buffer_length = 0;
Ring transmitRing;
Ring receiveRing;

// Empty arrays make Count() 0, which CurrentBuffer relies on to see that no ring is built.
void ReleaseArrays(Ring& ring) {
  ring.descVirt = {};
  ring.bufVirt = {};
  ring.descPhys = {};
  ring.bufPhys = {};
}

// Opens a direction's device and checks that a ring of `buffers` buffers
// of `length` bytes fits its memory and its 32-bit bus addresses.
bool OpenRingDevice(Ring& ring, char const* path, int buffers, std::uint32_t length) {
  ring.device = gannet_device_init(path);
  if (!ring.device) return false;
  // Computed in 64 bits so that an oversized request cannot wrap and pass the check. Two buffers
  // of 6144 bytes need 2 * (64 + 6144) = 12416 bytes.
  std::uint64_t const bytes = static_cast<std::uint64_t>(buffers) * (kDescriptorBytes + length);
  std::uint64_t const end = std::uint64_t{get_phys_memory(ring.device)} + bytes;
  if (bytes > get_memory_size(ring.device) || end > std::numeric_limits<std::uint32_t>::max()) {
    board::LogRecordF("ERROR DMA ring of %d buffers of %u bytes does not fit %s", buffers,
                      static_cast<unsigned>(length), path);
    gannet_device_cleanup(ring.device);
    ring.device = nullptr;
    return false;
  }
  return true;
}

// Expects the arrays to be sized already and the ring to have passed OpenRingDevice's check, which
// keeps these 32-bit offsets from wrapping. With 2 buffers of 6144 bytes the descriptors lie at 0
// and 64, the buffers at 128 and 6272.
void LayOut(Ring& ring, int buffers, std::uint32_t length) {
  ring.memVirt = gannet_get_memory(ring.device);
  ring.memPhys = get_phys_memory(ring.device);
  std::uint32_t const firstBuffer = kDescriptorBytes * static_cast<std::uint32_t>(buffers);
  for (int i = 0; i < buffers; ++i) {
    std::uint32_t const descOffset = kDescriptorBytes * static_cast<std::uint32_t>(i);
    std::uint32_t const bufOffset = firstBuffer + length * static_cast<std::uint32_t>(i);
    ring.descVirt[i] = ring.memVirt + descOffset;
    ring.bufVirt[i] = ring.memVirt + bufOffset;
    ring.descPhys[i] = ring.memPhys + descOffset;
    ring.bufPhys[i] = ring.memPhys + bufOffset;
  }
}

void FillDescriptors(Ring& ring, std::uint32_t length) {
  board::Platform& platform = board::CurrentPlatform();
  int const count = ring.Count();
  for (int i = 0; i < count; ++i) {
    auto* const words = reinterpret_cast<std::uint32_t volatile*>(ring.descVirt[i]);
    // The modulo links the last descriptor back to the first, which makes the ring cyclic; a
    // single descriptor links to itself.
    platform.Store(words + kNextDescriptor, ring.descPhys[(i + 1) % count]);
    // The high address words can be zero because OpenRingDevice refuses memory that reaches beyond
    // 32-bit bus addresses.
    platform.Store(words + kNextDescriptorHigh, 0);
    platform.Store(words + kBufferAddress, ring.bufPhys[i]);
    platform.Store(words + kBufferAddressHigh, 0);
    // Length and packet flags share one word: 6144 bytes (0x1800) give 0x0C001800.
    platform.Store(words + kDescriptorControl, length | kWholePacket);
    platform.Store(words + kDescriptorStatus, 0);
  }
}

void ReturnHeldBuffer(Ring& ring) {
  if (!ring.held) return;
  board::CurrentPlatform().ReturnBuffer(ring.held);
  ring.held = nullptr;
}

// The buffer at `index` becomes the CPU's in place of the one it held: null
// while the engine is moving it.
void* TakeBuffer(Ring& ring, int index) {
  std::uint8_t* const buffer = ring.bufVirt[static_cast<std::size_t>(index)];
  // Asking again for the held buffer keeps it with the CPU, with no return and new take in
  // between.
  if (buffer == ring.held) return buffer;
  // The old buffer goes back first, so if the platform refuses the new one the CPU holds none.
  ReturnHeldBuffer(ring);
  if (!board::CurrentPlatform().TakeBuffer(buffer)) return nullptr;
  ring.held = buffer;
  return buffer;
}

// Closes one direction's device and drops its ring: 0, or the clean-up's
// result (the device is then kept for a later attempt).
int CloseRing(Ring& ring) {
  // Has to come before the clean-up, which unmaps the memory the held buffer lies in.
  ReturnHeldBuffer(ring);
  int const result = gannet_device_cleanup(ring.device);
  // After a failed clean-up the pointer stays set, so the next dma_init_x sees it and calls
  // dma_deinit again.
  if (result == 0) ring.device = nullptr;
  ring.memVirt = nullptr;
  ring.memPhys = 0;
  ReleaseArrays(ring);
  return result;
}

// Reading where the engine is ends the CPU's work on the buffer it held.
std::uint32_t CurrentBuffer(Ring& ring, int direction) {
  ReturnHeldBuffer(ring);
  if (!ring.device || ring.descPhys.empty()) return std::numeric_limits<std::uint32_t>::max();
  // Descriptors are 64 bytes apart, so a register 64 above the first one gives 1. An address below
  // the first wraps in unsigned arithmetic to a huge index, which callers recognise as off the
  // ring.
  return (get_sg_currdescr_reg(direction, ring.device) - ring.descPhys[0]) / kDescriptorBytes;
}

}  // namespace

int dma_init_x(int transmitBuffers, int receiveBuffers, int framesPerBuffer) {
  // Runs before the argument checks, so a call with bad counts still ends the rings that were
  // running.
  if (transmitRing.device || receiveRing.device) dma_deinit();
  if (transmitBuffers < 1 || framesPerBuffer < 1) return -1;
  if (receiveBuffers < 1) return -2;
  std::uint64_t const wideLength =
      std::uint64_t{kBytesPerFrame} * static_cast<std::uint64_t>(framesPerBuffer);
  // The length must fit the int that dma_get_buffer_length returns: 16777215 frames pass, 16777216
  // frames make 2^31 bytes and fail.
  if (wideLength > std::numeric_limits<std::int32_t>::max()) return -1;
  std::uint32_t const length = static_cast<std::uint32_t>(wideLength);

  if (!OpenRingDevice(transmitRing, kTransmitDevice, transmitBuffers, length)) return -1;
  if (!OpenRingDevice(receiveRing, kReceiveDevice, receiveBuffers, length)) {
    // The transmit engine has not been started yet, so closing its device is enough.
    CloseRing(transmitRing);
    return -2;
  }
  // LayOut writes by index and FillDescriptors takes its count from bufVirt, so the arrays need
  // their size first.
  for (Ring* ring : {&transmitRing, &receiveRing}) {
    std::size_t const count =
        static_cast<std::size_t>(ring == &transmitRing ? transmitBuffers : receiveBuffers);
    ring->descVirt.resize(count);
    ring->bufVirt.resize(count);
    ring->descPhys.resize(count);
    ring->bufPhys.resize(count);
  }
  // Both engines are stopped before the reset, and all descriptors are written before either
  // engine starts, since a started engine follows the links without further help from the CPU.
  stop_cyclic_dma(kDmaTransmit, transmitRing.device);
  stop_cyclic_dma(kDmaReceive, receiveRing.device);
  gpio_reset_dma();
  LayOut(transmitRing, transmitBuffers, length);
  LayOut(receiveRing, receiveBuffers, length);
  FillDescriptors(transmitRing, length);
  FillDescriptors(receiveRing, length);
  int result = 0;
  // The receive engine is tried only if the transmit engine started; either failure tears down
  // both rings.
  if (start_cyclic_dma(kDmaTransmit, transmitRing.device, transmitRing.descPhys[0]) != 0)
    result = -1;
  else if (start_cyclic_dma(kDmaReceive, receiveRing.device, receiveRing.descPhys[0]) != 0)
    result = -2;
  if (result != 0) {
    dma_deinit();
    return result;
  }
  dma_buffer_samples = framesPerBuffer;
  dma_buffer_length = static_cast<int>(length);
  return 0;
}

int dma_init() { return dma_init_x(2, 2, 48); }

int dma_deinit() {
  // The engines must stop before CloseRing unmaps the memory they work in.
  if (transmitRing.device) stop_cyclic_dma(kDmaTransmit, transmitRing.device);
  if (receiveRing.device) stop_cyclic_dma(kDmaReceive, receiveRing.device);
  // Both rings are closed before either result is looked at, so one failure does not keep the
  // other open. If both fail, the receive code is returned.
  int const transmit = CloseRing(transmitRing);
  int const receive = CloseRing(receiveRing);
  if (receive != 0) return -2;
  if (transmit != 0) return -1;
  return 0;
}

std::uint32_t dma_get_curr_rx_buf_num() { return CurrentBuffer(receiveRing, kDmaReceive); }
std::uint32_t dma_get_curr_tx_buf_num() { return CurrentBuffer(transmitRing, kDmaTransmit); }
void* dma_get_rx_buf(int index) { return TakeBuffer(receiveRing, index); }
void* dma_get_tx_buf(int index) { return TakeBuffer(transmitRing, index); }
int dma_get_rx_buf_count() { return receiveRing.Count(); }
int dma_get_tx_buf_count() { return transmitRing.Count(); }
int dma_get_num_channels() { return kDmaChannels; }
int dma_get_buffer_samples() { return dma_buffer_samples; }
int dma_get_buffer_length() { return dma_buffer_length; }
