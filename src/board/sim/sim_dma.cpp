/*
 * Emulates the registers and descriptor rings of a DMA device, and the audio line its blocks run
 * over. Register writes arrive through Store: setting the run bit and then writing the tail
 * register starts an engine, and each Tick moves one ring buffer per started engine. The engine
 * reads its descriptor from the buffer memory, claims the buffer through a hand-over word shared
 * with the CPU side, and passes the data to SimAudioPath, which fills or takes it. SimAudioPath
 * keeps the frame counter, marker state, capture and loopback across blocks. Memory() has to run
 * before buffers are handed over or moved, since it creates the memory and its hand-over words.
 */
#include "board/sim/sim_dma.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fs/wave_file.h"

namespace board::sim {

namespace {

// Offsets below this belong to engine 0 (transmit), the others to engine 1 (receive). The register
// offsets below are taken modulo this value: 0x34 is the receive status, as 0x34 % 0x30 = 0x04.
constexpr std::uint32_t kReceiveBase = 0x30;
constexpr std::uint32_t kRegControl = 0x00;
constexpr std::uint32_t kRegStatus = 0x04;
constexpr std::uint32_t kRegCurrent = 0x08;
constexpr std::uint32_t kRegTail = 0x10;
constexpr std::uint32_t kRegAddress = 0x18;
constexpr std::uint32_t kRegAddressHigh = 0x1C;
constexpr std::uint32_t kRegLength = 0x28;

constexpr std::uint32_t kControlRun = 0x0001;
constexpr std::uint32_t kControlReset = 0x0004;
constexpr std::uint32_t kControlCyclic = 0x0010;
constexpr std::uint32_t kControlCompletionIrq = 0x1000;
constexpr std::uint32_t kControlErrorIrq = 0x4000;
constexpr std::uint32_t kControlThreshold = 0x00FF0000;
// After reset: an interrupt threshold of 1 and the reserved bit that reads 1.
constexpr std::uint32_t kControlAtReset = 0x00010002;
constexpr std::uint32_t kControlAlwaysSet = 0x00000002;

constexpr std::uint32_t kStatusHalted = 0x0001;
constexpr std::uint32_t kStatusIdle = 0x0002;
constexpr std::uint32_t kStatusScatterGather = 0x0008;
constexpr std::uint32_t kStatusDecodeError = 0x0040;
constexpr std::uint32_t kStatusSgDecodeError = 0x0400;
constexpr std::uint32_t kStatusInterrupts = 0x7000;
constexpr std::uint32_t kStatusCompletion = 0x1000;
constexpr std::uint32_t kStatusErrorIrq = 0x4000;

constexpr std::uint32_t kDescriptorBytes = 64;
constexpr std::uint32_t kLengthMask = 0x03FFFFFF;
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kFrameWords = SimAudioPath::kSlots;
std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A loopback holds at most this many sent frames (0.1 s at 48 kHz).
constexpr std::size_t kLoopbackFrames = 4800;
constexpr std::size_t kMicrophoneSlot = 8;
constexpr std::size_t kSpeakerSlot = 9;

// Adds in 64 bits because overflow of a signed 32-bit sum is undefined.
std::int32_t SaturatingSum(std::int32_t a, std::int32_t b) {
  std::int64_t const sum = std::int64_t{a} + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(sum);
}

// Who has a ring buffer.
constexpr std::uint8_t kBufferFree = 0;
constexpr std::uint8_t kBufferCpu = 1;
constexpr std::uint8_t kBufferEngine = 2;
// Buffer memory has one hand-over word and one time per this many bytes, found from a buffer's
// first byte: a buffer at offset 6144 uses word 96. Two buffers starting within the same 64 bytes
// would share a word.
constexpr std::uint32_t kHandOverGrain = 64;

std::uint8_t* AllocateDeviceMemory(std::size_t bytes) {
  // aligned_alloc wants a size that is a multiple of the alignment, so 5000 bytes become 8192.
  std::size_t const rounded = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  auto* const block = static_cast<std::uint8_t*>(std::aligned_alloc(kPageBytes, rounded));
  if (block) std::memset(block, 0, rounded);
  return block;
}

}  // namespace

// Reserving 48 frames up front lets blocks up to that size be kept without allocating.
SimAudioPath::SimAudioPath() : sources_(kSlots) { lastTransmitted_.reserve(48 * kFrameWords); }

SimAudioPath::~SimAudioPath() { StopCapture(); }

// A slot out of range is ignored; an empty source makes the slot silent.
void SimAudioPath::SetSource(unsigned slot, RxSource source) {
  if (slot < kSlots) sources_[slot] = std::move(source);
}

void SimAudioPath::SetFaults(unsigned channelShift, bool lostMarker) {
  // The modulo keeps the shift a valid slot index, which FillReceived also writes into word 0.
  channelShift_ = channelShift % kSlots;
  lostMarker_ = lostMarker;
}

void SimAudioPath::SetLoopback(bool on) {
  loopback_ = on;
  // Both switching on and off forget the frames held. While off, looped_ is empty and must not be
  // indexed, so its users check loopback_ or loopedFrames_ first.
  looped_.assign(on ? kLoopbackFrames * kFrameWords : 0, 0);
  loopedStart_ = 0;
  loopedFrames_ = 0;
}

bool SimAudioPath::StartCapture(std::string const& path) {
  StopCapture();
  auto writer = std::make_unique<RIFF::WaveFileWriterPcm>();
  if (!writer->Setup(path, 48000, kSlots, 32, false, 0)) return false;
  capture_ = std::move(writer);
  capturedFrames_ = 0;
  // Beside it, when each block left (its first frame, monotonic ns), for
  // delays measured against other programs' clocks.
  captureTimes_ = std::fopen((path + ".times").c_str(), "w");
  // A times file that could not be opened does not fail the capture; Sent checks the pointer
  // before printing.
  return true;
}

// Does nothing when no capture runs, so StartCapture and the destructor can call it
// unconditionally.
void SimAudioPath::StopCapture() {
  if (capture_) (void)capture_->Flush();
  capture_.reset();
  if (captureTimes_) std::fclose(captureTimes_);
  captureTimes_ = nullptr;
}

// Word 0 of a frame carries the index of the slot it starts with and the
// echo of the transmitted marker in its lowest bits.
void SimAudioPath::FillReceived(std::uint8_t* buffer, std::uint32_t bytes) {
  std::size_t const words = bytes / 4;
  // The echo follows the marker of the last transmitted block taken, so it appears in the receive
  // blocks filled after that one.
  std::int32_t const markerEcho = markerSeen_ && !lostMarker_ ? kMarker : 0;
  for (std::size_t i = 0; i < words; ++i) {
    std::size_t const word = i % kFrameWords;
    std::uint64_t const frame = frame_ + i / kFrameWords;
    // With a shift of 3, word 0 carries slot 3 and the last three words carry slots 0 to 2.
    std::size_t const slot = (word + channelShift_) % kFrameWords;
    RxSource const& source = sources_[slot];
    // Loopback takes precedence over the sources. Looped only peeks, so the frames stay in place
    // until DropLooped below.
    std::int32_t sample = loopback_ ? Looped(i / kFrameWords, slot) : source ? source(frame) : 0;
    // The low 7 bits are cleared before the index goes in: sample 0x12345678 with shift 3 and no
    // echo becomes 0x12345603.
    if (word == 0)
      sample = static_cast<std::int32_t>((static_cast<std::uint32_t>(sample) & ~0x7Fu) |
                                         channelShift_ | static_cast<std::uint32_t>(markerEcho));
    std::memcpy(buffer + 4 * i, &sample, sizeof(sample));
  }
  // A partial last frame counts as a whole one: kFrameWords + 1 words advance the counter by 2.
  std::size_t const frames = (words + kFrameWords - 1) / kFrameWords;
  frame_ += frames;
  DropLooped(frames);
  ++receivedBlocks_;
}

// Frames the line carried while nobody took them are lost to the loopback
// too.
void SimAudioPath::PassOverReceived(std::uint32_t bytes) {
  // Rounds as FillReceived does, so the sources' frame numbers stay in step with the line whether
  // a block was delivered or passed over.
  std::size_t const frames = (bytes / 4 + kFrameWords - 1) / kFrameWords;
  frame_ += frames;
  DropLooped(frames);
  ++receivedBlocks_;
  ++receiveOverruns_;
}

void SimAudioPath::DropLooped(std::size_t frames) {
  if (!loopback_) return;
  // Fewer frames may be held than the block needed; Looped gave 0 for the rest. With 20 held and
  // 48 asked for, 20 are dropped and none remain.
  std::size_t const heard = std::min(frames, loopedFrames_);
  loopedStart_ = (loopedStart_ + heard) % kLoopbackFrames;
  loopedFrames_ -= heard;
}

// The marker's echo keeps its state: the line missed a block, the program
// did not drop its marker.
void SimAudioPath::PassOverTransmitted(std::uint32_t bytes) {
  std::size_t const words = bytes / 4;
  // The line carries silence for the missed block, so a capture keeps its length; the written time
  // of 0 tells it from a block with a stamp.
  lastTransmitted_.assign(words, 0);
  Sent(reinterpret_cast<std::uint8_t const*>(lastTransmitted_.data()), words / kFrameWords, 0);
  ++transmitUnderruns_;
}

void SimAudioPath::TakeTransmitted(std::uint8_t const* buffer, std::uint32_t bytes,
                                   std::int64_t writtenNs) {
  std::size_t const words = bytes / 4;
  lastTransmitted_.resize(words);
  std::memcpy(lastTransmitted_.data(), buffer, words * 4);
  // The marker is looked for in the block's first word alone, and an empty block clears the state.
  markerSeen_ = words > 0 && (lastTransmitted_[0] & kMarker);
  Sent(buffer, words / kFrameWords, writtenNs);
}

// What the line carried, silent or not: to the capture with the times the
// block was written and taken, and to the loopback.
void SimAudioPath::Sent(std::uint8_t const* buffer, std::size_t frames, std::int64_t writtenNs) {
  if (capture_) {
    // Printed before the counter moves on, so blocks of 48 frames are logged as 0, 48, 96.
    if (captureTimes_)
      std::fprintf(captureTimes_, "%llu %lld %lld\n",
                   static_cast<unsigned long long>(capturedFrames_),
                   static_cast<long long>(MonotonicNs()), static_cast<long long>(writtenNs));
    (void)capture_->WriteSamples(buffer, static_cast<std::uint32_t>(frames));
    capturedFrames_ += frames;
  }
  if (loopback_) Loop(buffer, frames);
  ++transmittedBlocks_;
}

// The sent frame `index` places after the oldest one not yet heard; 0 past
// the ones kept.
std::int32_t SimAudioPath::Looped(std::size_t index, std::size_t slot) const {
  if (index >= loopedFrames_) return 0;
  std::int32_t const* frame = &looped_[((loopedStart_ + index) % kLoopbackFrames) * kFrameWords];
  // This slot hears its own sent samples mixed with those of the speaker slot; the others hear
  // just their own. The sum saturates, so two loud signals clip instead of wrapping round.
  if (slot == kMicrophoneSlot) return SaturatingSum(frame[kMicrophoneSlot], frame[kSpeakerSlot]);
  return frame[slot];
}

void SimAudioPath::Loop(std::uint8_t const* buffer, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    // When the ring is full the oldest unheard frame gives way, so a receiver that stops cannot
    // block the sender.
    if (loopedFrames_ == kLoopbackFrames) {
      loopedStart_ = (loopedStart_ + 1) % kLoopbackFrames;
      --loopedFrames_;
    }
    // The write place follows the newest frame and wraps: start 4790 with 20 frames held gives 10.
    std::size_t const at = (loopedStart_ + loopedFrames_) % kLoopbackFrames;
    std::memcpy(&looped_[at * kFrameWords], buffer + f * kFrameWords * 4, kFrameWords * 4);
    ++loopedFrames_;
  }
}

// Register state of one engine, with the faults set for it.
struct SimDmaDevice::Engine {
  bool present = false;
  bool receive = false;
  std::uint32_t control = 0;
  std::uint32_t status = 0;
  // Bus address of the descriptor to be moved next.
  std::uint32_t current = 0;
  std::uint32_t tail = 0;
  std::uint32_t address = 0;
  std::uint32_t addressHigh = 0;
  std::uint32_t length = 0;
  // Set by a tail write while running. Reset, stop, an error or the end of a non-cyclic ring
  // clears it, and Tick skips the engine until the next tail write.
  bool fetching = false;
  // Status reads left that still show the halted state before the last
  // change, as an engine slow to react shows it.
  unsigned staleReads = 0;
  bool staleHalted = false;
  DmaFaults faults;
  // A stalled engine still reads as running, but Tick passes it by.
  bool stalled = false;
  // Makes reads of the current descriptor answer 0, while the engine itself keeps its true
  // position.
  bool offRing = false;

  // Uses the true status, not the stale one Load may show, so a tail write takes effect even while
  // polls still report the engine halted.
  bool Running() const { return (control & kControlRun) && !(status & kStatusHalted); }
};

SimDmaDevice::SimDmaDevice(int engines, std::uint32_t registerAddress, std::uint32_t memoryAddress,
                           std::uint32_t memoryBytes)
    : registers_(AllocateDeviceMemory(kRegisterBytes)),
      memory_(nullptr),
      registerAddress_(registerAddress),
      memoryAddress_(memoryAddress),
      memoryBytes_(memoryBytes),
      engines_(new Engine[2]) {
  // One engine exists per device: 0 picks transmit, any other value receive. Registers of the
  // absent one read 0 and ignore writes.
  Engine& engine = engines_[engines == 0 ? 0 : 1];
  engine.present = true;
  engine.receive = engines != 0;
  engine.control = kControlAtReset;
  engine.status = kStatusHalted | kStatusScatterGather;
}

SimDmaDevice::~SimDmaDevice() {
  std::free(registers_);
  std::free(memory_.load(std::memory_order_relaxed));
}

// Allocates on the first call. First calls must not overlap, as nothing here stops two threads
// from both allocating.
std::uint8_t* SimDmaDevice::Memory() {
  std::uint8_t* memory = memory_.load(std::memory_order_relaxed);
  if (memory) return memory;
  memory = AllocateDeviceMemory(memoryBytes_);
  if (!memory) return nullptr;
  std::size_t const grains = (std::size_t{memoryBytes_} + kHandOverGrain - 1) / kHandOverGrain;
  // Value-initialised, so every buffer starts as kBufferFree with no written time. Both arrays
  // must exist before the release store below publishes the memory, because InMemory and
  // HandOverWord read the pointer without a lock.
  handOver_ = std::make_unique<std::atomic<std::uint8_t>[]>(grains);
  writtenAt_ = std::make_unique<std::atomic<std::int64_t>[]>(grains);
  memory_.store(memory, std::memory_order_release);
  return memory;
}

bool SimDmaDevice::InMemory(void const* buffer) const {
  auto const at = reinterpret_cast<std::uintptr_t>(buffer);
  auto const base = reinterpret_cast<std::uintptr_t>(memory_.load(std::memory_order_acquire));
  return base != 0 && at >= base && at < base + memoryBytes_;
}

// Does not check its argument: the buffer must lie in the memory, as InMemory tells.
std::atomic<std::uint8_t>& SimDmaDevice::HandOverWord(void const* buffer) const {
  auto const at = reinterpret_cast<std::uintptr_t>(buffer);
  auto const base = reinterpret_cast<std::uintptr_t>(memory_.load(std::memory_order_acquire));
  return handOver_[(at - base) / kHandOverGrain];
}

std::atomic<std::int64_t>& SimDmaDevice::WrittenAt(void const* buffer) const {
  auto const at = reinterpret_cast<std::uintptr_t>(buffer);
  auto const base = reinterpret_cast<std::uintptr_t>(memory_.load(std::memory_order_acquire));
  return writtenAt_[(at - base) / kHandOverGrain];
}

// Acquiring the word orders the CPU's accesses after the engine's last move
// of the buffer, and releasing it orders them before the engine's next.
bool SimDmaDevice::TakeBuffer(void const* buffer) {
  std::uint8_t holder = kBufferFree;
  if (HandOverWord(buffer).compare_exchange_strong(holder, kBufferCpu, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
    return true;
  // The failed exchange left the actual holder here. Taking a buffer the CPU already has succeeds
  // again; it fails just while the engine is moving it.
  return holder == kBufferCpu;
}

void SimDmaDevice::ReturnBuffer(void const* buffer) {
  std::atomic<std::uint8_t>& word = HandOverWord(buffer);
  // Returning a buffer the CPU does not hold changes nothing, so it cannot release one the engine
  // is moving.
  if (word.load(std::memory_order_relaxed) != kBufferCpu) return;
  // Stored before the release below, so the engine that takes the buffer
  // next reads it.
  if (engines_[0].present) WrittenAt(buffer).store(MonotonicNs(), std::memory_order_relaxed);
  std::uint8_t holder = kBufferCpu;
  word.compare_exchange_strong(holder, kBufferFree, std::memory_order_release,
                               std::memory_order_relaxed);
}

bool SimDmaDevice::HoldsRegister(void const volatile* address) const {
  auto const at = reinterpret_cast<std::uintptr_t>(address);
  auto const base = reinterpret_cast<std::uintptr_t>(registers_);
  return at >= base && at < base + kRegisterBytes;
}

SimDmaDevice::Engine& SimDmaDevice::EngineAt(std::uint32_t offset) {
  return engines_[offset < kReceiveBase ? 0 : 1];
}

std::uint32_t SimDmaDevice::Load(std::uint32_t offset) {
  Engine& engine = EngineAt(offset);
  if (!engine.present) return 0;
  switch (offset % kReceiveBase) {
    case kRegControl:
      return engine.control;
    case kRegStatus:
      if (engine.staleReads > 0) {
        // A count of ~0u is not counted down, so the stale state lasts until a reset or start sets
        // a new count.
        if (engine.staleReads != ~0u) --engine.staleReads;
        return (engine.status & ~kStatusHalted) | (engine.staleHalted ? kStatusHalted : 0);
      }
      return engine.status;
    case kRegCurrent:
      return engine.offRing ? 0 : engine.current;
    case kRegTail:
      return engine.tail;
    case kRegAddress:
      return engine.address;
    case kRegAddressHigh:
      return engine.addressHigh;
    case kRegLength:
      return engine.length;
    default:
      return 0;
  }
}

void SimDmaDevice::Store(std::uint32_t offset, std::uint32_t value, SimAudioPath& path) {
  Engine& engine = EngineAt(offset);
  if (!engine.present) return;
  switch (offset % kReceiveBase) {
    case kRegControl:
      // Reset overrides the other bits of the same write. The current, tail, address and length
      // registers keep their values.
      if (value & kControlReset) {
        engine.control = kControlAtReset;
        engine.status = kStatusHalted | kStatusScatterGather;
        engine.fetching = false;
        engine.staleReads = engine.faults.resetPollsToHalt;
        engine.staleHalted = false;
        return;
      }
      // A threshold of 0 is not taken, as on the chip.
      if (!(value & kControlThreshold)) value |= engine.control & kControlThreshold;
      // Example: after reset, writing 0x1001 takes over the old threshold 0x00010000 and the fixed
      // bit, giving 0x00011003.
      engine.control = value | kControlAlwaysSet;
      if (!(value & kControlRun)) {
        engine.status |= kStatusHalted;
        // Starting again therefore needs a new tail write as well as the run bit.
        engine.fetching = false;
      } else if (engine.status & kStatusHalted) {
        // Reached just when a halted engine starts; rewriting control on a running one does not
        // bring the stale reads back.
        engine.status &= ~kStatusHalted;
        engine.staleReads = engine.faults.startPollsToRun;
        engine.staleHalted = true;
      }
      return;
    case kRegStatus:
      // Interrupt bits are cleared by writing 1 to them: status 0x5008 written with 0x1000 becomes
      // 0x4008. Other bits are unaffected.
      engine.status &= ~(value & kStatusInterrupts);
      return;
    case kRegCurrent:
      engine.current = value;
      return;
    case kRegTail:
      engine.tail = value;
      // A tail written before the run bit is stored but starts nothing, so the run bit has to come
      // first.
      if (engine.Running()) engine.fetching = true;
      return;
    case kRegAddress:
      engine.address = value;
      return;
    case kRegAddressHigh:
      engine.addressHigh = value;
      return;
    case kRegLength:
      engine.length = value & kLengthMask;
      // The whole transfer happens inside this store, so the address must be written before the
      // length.
      if (engine.Running()) StartSimpleTransfer(engine, path);
      return;
    default:
      return;
  }
}

std::uint8_t* SimDmaDevice::AtBusAddress(std::uint32_t address, std::uint32_t bytes) const {
  std::uint8_t* const memory = memory_.load(std::memory_order_relaxed);
  if (!memory || address < memoryAddress_) return nullptr;
  // Held in 64 bits so that adding the length cannot wrap past the bounds check.
  std::uint64_t const offset = address - memoryAddress_;
  if (offset + bytes > memoryBytes_) return nullptr;
  return memory + offset;
}

void SimDmaDevice::Complete(Engine& engine, bool error) {
  std::uint32_t const enable = error ? kControlErrorIrq : kControlCompletionIrq;
  engine.status |= error ? kStatusErrorIrq : kStatusCompletion;
  // The status bit is set regardless, but an interrupt needs its enable bit and an armed device.
  // Raising one disarms it, so further completions add no interrupt until armed_ is set again.
  if (!(engine.control & enable) || !armed_) return;
  armed_ = false;
  pending_ = true;
  ++interrupts_;
}

void SimDmaDevice::StartSimpleTransfer(Engine& engine, SimAudioPath& path) {
  // Checks the whole range first; a bad address halts the engine with an error and moves no data.
  // This path does not consult the hand-over word.
  std::uint8_t* const data = AtBusAddress(engine.address, engine.length);
  if (engine.addressHigh != 0 || !data) {
    engine.status |= kStatusDecodeError | kStatusHalted;
    Complete(engine, true);
    return;
  }
  if (engine.receive)
    path.FillReceived(data, engine.length);
  else
    path.TakeTransmitted(data, engine.length);
  engine.status |= kStatusIdle;
  Complete(engine, false);
}

void SimDmaDevice::MoveRingBuffer(Engine& engine, SimAudioPath& path) {
  // A misaligned descriptor address fails the same way as one outside the memory.
  std::uint8_t const* const descriptor = engine.current % kDescriptorBytes == 0
                                             ? AtBusAddress(engine.current, kDescriptorBytes)
                                             : nullptr;
  if (!descriptor) {
    engine.status |= kStatusSgDecodeError | kStatusHalted;
    engine.fetching = false;
    Complete(engine, true);
    return;
  }
  // The words used are 0 (next descriptor), 2 and 3 (buffer address, low and high) and 6 (length).
  std::uint32_t words[8];
  std::memcpy(words, descriptor, sizeof(words));
  std::uint32_t const length = words[6] & kLengthMask;
  std::uint8_t* const buffer = words[3] == 0 ? AtBusAddress(words[2], length) : nullptr;
  if (!buffer) {
    engine.status |= kStatusDecodeError | kStatusHalted;
    engine.fetching = false;
    Complete(engine, true);
    return;
  }
  std::atomic<std::uint8_t>& handOver = HandOverWord(buffer);
  std::uint8_t holder = kBufferFree;
  // The engine never waits for the CPU. If the CPU holds the buffer, the block is counted as an
  // overrun or underrun, yet the ring still moves on and completes as usual.
  if (!handOver.compare_exchange_strong(holder, kBufferEngine, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
    if (engine.receive)
      path.PassOverReceived(length);
    else
      path.PassOverTransmitted(length);
  } else {
    if (engine.receive) {
      path.FillReceived(buffer, length);
    } else {
      std::atomic<std::int64_t>& written = WrittenAt(buffer);
      path.TakeTransmitted(buffer, length, written.load(std::memory_order_relaxed));
      // Cleared so that a buffer sent again without a new ReturnBuffer is logged with 0, not with
      // its old time.
      written.store(0, std::memory_order_relaxed);
    }
    // Freed after the copy; the release pairs with the acquire in TakeBuffer, so the CPU sees the
    // finished data.
    handOver.store(kBufferFree, std::memory_order_release);
  }
  Complete(engine, false);
  // A cyclic ring ignores the tail. Otherwise the engine goes idle after the tail's buffer, with
  // current still on that descriptor.
  if (!(engine.control & kControlCyclic) && engine.current == engine.tail) {
    engine.fetching = false;
    engine.status |= kStatusIdle;
    return;
  }
  // The ring closes because the program links its last descriptor to the first; no length is kept
  // here.
  engine.current = words[0];
}

void SimDmaDevice::Tick(SimAudioPath& path) {
  for (int index = 0; index < 2; ++index) {
    Engine& engine = engines_[index];
    if (!engine.present || !engine.fetching || !engine.Running() || engine.stalled) continue;
    MoveRingBuffer(engine, path);
  }
}

void SimDmaDevice::SetFaults(DmaFaults const& faults) {
  for (int index = 0; index < 2; ++index) {
    Engine& engine = engines_[index];
    engine.faults = faults;
    // Stall and off-ring act at once, while the poll counts wait for the next reset or start.
    engine.stalled = engine.receive ? faults.stallReceive : faults.stallTransmit;
    engine.offRing = engine.receive ? faults.receiveOffRing : faults.transmitOffRing;
  }
}

// Answers the total raised so far, not those since the last call, and does not re-arm the device.
std::uint32_t SimDmaDevice::TakeInterrupt() {
  pending_ = false;
  return interrupts_;
}

}  // namespace board::sim
