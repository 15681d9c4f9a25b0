#pragma once
// The simulated board's AXI DMA devices and the audio they move. A device
// is a register block and a block of buffer memory with a bus address; its
// engine follows the descriptor chain the ring layer wrote into that
// memory, one buffer per block time: the receive engine fills the buffer
// with frames from per-slot sources, the transmit engine takes the frames
// the program wrote. Register stores act as on the chip: reset halts, the
// run bit leaves the halted state, the tail write starts the chain, a
// length write starts a simple transfer.
//
// The CPU reads and writes the buffers without the board's lock, so an
// engine and the CPU hand each ring buffer over through a word of its own
// (board::Platform::TakeBuffer): the engine never moves a buffer the CPU
// holds. It passes over it instead and counts the block: lost frames on
// receive, a silent block on transmit, the ring moving on as in time.
//
// Thread contract: none of their own; the simulated board calls them under
// its lock (its engine thread for the block times), except the CPU's side of
// the hand-over (InMemory, TakeBuffer, ReturnBuffer), from the thread that
// works in the buffers, without the lock.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace RIFF {
class IWaveFileWriter;
}

namespace board::sim {

// One slot's received samples, by frame number.
using RxSource = std::function<std::int32_t(std::uint64_t frame)>;

// Faults the simulated DMA can show on request.
struct DmaFaults {
  bool stallReceive = false;  // the engine stops moving from buffer to buffer
  bool stallTransmit = false;
  bool receiveOffRing = false;  // the current-descriptor register reads outside the ring
  bool transmitOffRing = false;
  unsigned channelShift = 0;      // received frames start at this slot (0 to 31)
  bool lostMarker = false;        // the echo of the output marker never comes back
  unsigned resetPollsToHalt = 0;  // status reads after a reset that still show it running
  unsigned startPollsToRun = 0;   // status reads after a start that still show it halted
};

// Where received frames come from and transmitted frames go.
class SimAudioPath {
 public:
  static constexpr unsigned kSlots = 32;
  static constexpr std::int32_t kMarker = 0x40;

  SimAudioPath();
  ~SimAudioPath();

  void SetSource(unsigned slot, RxSource source);
  void SetFaults(unsigned channelShift, bool lostMarker);
  // On: every received slot hears what was sent to the same slot one block
  // time earlier (the local microphone's slot 8 hears slots 8 and 9, the
  // headset and the speaker), in place of its source; nothing sent yet is
  // heard as silence.
  void SetLoopback(bool on);
  // Every sent frame (silent blocks too) to a WAVE file at `path`, and a
  // line "first-frame taken-ns written-ns" for each block to `path` +
  // ".times": monotonic times of the engine's take and of the CPU's hand-back
  // of the buffer it wrote (0 when the CPU did not write it since the
  // engine's previous take, or held it at the take).
  bool StartCapture(std::string const& path);
  void StopCapture();

  void FillReceived(std::uint8_t* buffer, std::uint32_t bytes);
  // `writtenNs`: when the CPU handed the buffer back after writing it (0:
  // not since the engine last took it).
  void TakeTransmitted(std::uint8_t const* buffer, std::uint32_t bytes, std::int64_t writtenNs = 0);
  // A block whose buffer the CPU held.
  void PassOverReceived(std::uint32_t bytes);
  void PassOverTransmitted(std::uint32_t bytes);

  std::uint64_t ReceivedBlocks() const { return receivedBlocks_; }
  std::uint64_t TransmittedBlocks() const { return transmittedBlocks_; }
  std::uint64_t ReceiveOverruns() const { return receiveOverruns_; }
  std::uint64_t TransmitUnderruns() const { return transmitUnderruns_; }
  std::vector<std::int32_t> const& LastTransmitted() const { return lastTransmitted_; }

 private:
  std::int32_t Looped(std::size_t index, std::size_t slot) const;
  void Loop(std::uint8_t const* buffer, std::size_t frames);
  void DropLooped(std::size_t frames);
  void Sent(std::uint8_t const* buffer, std::size_t frames, std::int64_t writtenNs);

  std::vector<RxSource> sources_;
  unsigned channelShift_ = 0;
  bool lostMarker_ = false;
  bool markerSeen_ = false;
  std::uint64_t frame_ = 0;
  std::uint64_t receivedBlocks_ = 0;
  std::uint64_t transmittedBlocks_ = 0;
  std::uint64_t receiveOverruns_ = 0;
  std::uint64_t transmitUnderruns_ = 0;
  std::vector<std::int32_t> lastTransmitted_;
  std::unique_ptr<RIFF::IWaveFileWriter> capture_;
  std::FILE* captureTimes_ = nullptr;
  std::uint64_t capturedFrames_ = 0;
  bool loopback_ = false;
  // Sent frames not yet heard back, oldest first: whole frames of kSlots
  // words in a ring that drops the oldest when full.
  std::vector<std::int32_t> looped_;
  std::size_t loopedStart_ = 0;
  std::size_t loopedFrames_ = 0;
};

class SimDmaDevice {
 public:
  static constexpr std::uint32_t kRegisterBytes = 0x1000;

  // `engines`: 0 transmit (MM2S) only, 1 receive (S2MM) only.
  SimDmaDevice(int engines, std::uint32_t registerAddress, std::uint32_t memoryAddress,
               std::uint32_t memoryBytes);
  ~SimDmaDevice();
  SimDmaDevice(SimDmaDevice const&) = delete;
  SimDmaDevice& operator=(SimDmaDevice const&) = delete;

  std::uint8_t* Registers() const { return registers_; }
  // The buffer memory, made on first use (null when it cannot be).
  std::uint8_t* Memory();
  std::uint32_t RegisterAddress() const { return registerAddress_; }
  std::uint32_t MemoryAddress() const { return memoryAddress_; }
  std::uint32_t MemoryBytes() const { return memoryBytes_; }
  bool HoldsRegister(void const volatile* address) const;

  // The CPU's side of the buffer hand-over: whether `buffer` lies in this
  // device's memory; taking it (false while the engine moves it; true when
  // the CPU has it already) and giving it back.
  bool InMemory(void const* buffer) const;
  bool TakeBuffer(void const* buffer);
  void ReturnBuffer(void const* buffer);

  std::uint32_t Load(std::uint32_t offset);
  void Store(std::uint32_t offset, std::uint32_t value, SimAudioPath& path);
  // One block time: each running ring engine moves one buffer.
  void Tick(SimAudioPath& path);
  void SetFaults(DmaFaults const& faults);

  // The UIO interrupt: armed by a write of 1, pending after a completion.
  void Arm() { armed_ = true; }
  bool InterruptPending() const { return pending_; }
  // The interrupt count, clearing the pending interrupt.
  std::uint32_t TakeInterrupt();

 private:
  struct Engine;
  Engine& EngineAt(std::uint32_t offset);
  void Complete(Engine& engine, bool error);
  void StartSimpleTransfer(Engine& engine, SimAudioPath& path);
  void MoveRingBuffer(Engine& engine, SimAudioPath& path);
  std::uint8_t* AtBusAddress(std::uint32_t address, std::uint32_t bytes) const;
  std::atomic<std::uint8_t>& HandOverWord(void const* buffer) const;
  std::atomic<std::int64_t>& WrittenAt(void const* buffer) const;

  std::uint8_t* registers_;
  // Published once made, so the CPU's side finds it without the lock; its
  // hand-over words (one per 64 bytes, where buffers may start) are made
  // before it.
  std::atomic<std::uint8_t*> memory_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> handOver_;
  // Beside each hand-over word of a transmit device: when the CPU last gave
  // that buffer back (monotonic ns), 0 once the engine has taken it. It
  // tells when a sample reached its transmit slot, not only when it left.
  std::unique_ptr<std::atomic<std::int64_t>[]> writtenAt_;
  std::uint32_t registerAddress_;
  std::uint32_t memoryAddress_;
  std::uint32_t memoryBytes_;
  std::unique_ptr<Engine[]> engines_;
  bool armed_ = false;
  bool pending_ = false;
  std::uint32_t interrupts_ = 0;
};

}  // namespace board::sim
