#pragma once
// The simulated board: the platform of the board layer on a machine without
// the board's devices. It answers the seam's calls as the device's kernel
// and hardware would:
//  - "/dev/i2c-0" and "/dev/i2c-1" with the chips the settings put there
//    (codecs of the slots the EEPROMs declare, slot EEPROMs, expanders, the
//    SRC4382 pairs visible only while their expander's bit 0 is raised, the
//    microphone boards' microcontrollers, the clock board's Si5351 and trim
//    DAC), with a log of every transfer and failures on request;
//  - "/dev/mem" pages with the GPIO output and input words and the 48 kHz
//    sample counter, whose rate is off by a settable error and moved by the
//    trim DAC;
//  - "/dev/uio0" (receive) and "/dev/uio1" (transmit) with their sysfs maps:
//    two DMA engines over buffer memory, driven by an engine thread that
//    moves each running ring on by one buffer every block time (48 sample
//    periods, 1 ms at 48 kHz), filling received frames from per-slot
//    sources and taking the transmitted ones (into a WAVE file on request),
//    with faults on request;
//  - IIO and device-tree files (built in, or under a folder of the host);
//  - the shell command, which is recorded and handed to a hook, never run.
//
//   board::sim::Settings settings;
//   settings.slots[0].card = board::sim::Card::AnalogPcm3168;
//   board::sim::SimBoard& simBoard = board::sim::Install(settings);
//   qn24_init();
//
// Thread contract: every member from any thread; one lock guards the whole
// board. The engine thread is the board's own: it starts with the first
// open of a DMA device, stops (and is joined) at the last close of one or
// when the board is destroyed; opens, closes and destruction come from one
// thread at a time (the board layer's start and stop). Register loads of
// the engines and the counter take the lock briefly; sleeps and waits never
// hold it; the ring buffers' hand-over never takes it. Nothing on the path
// of the ring and counter queries allocates.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread/annotated_mutex.h"
#include "board/platform/platform.h"
#include "board/sim/sim_dma.h"
#include "board/sim/sim_i2c_devices.h"
#include "board/sim/sim_sample_clock.h"
#include "board/sim/sim_settings.h"

namespace board::sim {

// One transfer on an I2C bus, as the log keeps it.
struct I2cTransfer {
  static constexpr std::size_t kMaxBytes = 34;
  enum class Kind : std::uint8_t { Write, Read };

  std::uint8_t bus = 0;
  std::uint8_t address = 0;
  Kind kind = Kind::Write;
  bool ok = false;
  std::uint8_t length = 0;  // bytes kept (at most kMaxBytes)
  std::array<std::uint8_t, kMaxBytes> bytes{};

  std::vector<std::uint8_t> Bytes() const { return {bytes.begin(), bytes.begin() + length}; }
};

// A change of the GPIO output word or a sleep, in the order they happened.
struct LineEvent {
  enum class Kind : std::uint8_t { Outputs, Sleep };
  Kind kind = Kind::Outputs;
  std::uint64_t value = 0;  // the output word, or the sleep in ns
  bool operator==(LineEvent const&) const = default;
};

// Samples of a sine of `amplitude` (of full scale) at `hertz`.
RxSource SineSource(double hertz, double amplitude);
RxSource ConstantSource(std::int32_t value);

class SimBoard final : public Platform {
 public:
  explicit SimBoard(Settings settings = Settings());
  ~SimBoard() override;

  // The seam.
  int Open(char const* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, unsigned long argument) override;
  ssize_t Read(int fd, void* buffer, std::size_t size) override;
  ssize_t Write(int fd, void const* data, std::size_t size) override;
  int Fsync(int fd) override;
  int PollInput(int fd, int timeoutMs) override;
  void* Map(std::size_t length, int protection, int flags, int fd, off_t offset) override;
  int Unmap(void* address, std::size_t length) override;
  long PageSize() override { return kPageSize; }
  std::uint32_t Load(std::uint32_t const volatile* address) override;
  void Store(std::uint32_t volatile* address, std::uint32_t value) override;
  bool TakeBuffer(void const* buffer) override;
  void ReturnBuffer(void const* buffer) override;
  int System(char const* command) override;
  void Sleep(std::uint64_t nanoseconds) override;

  // I2C: the transfer log (the oldest first; transfers past its capacity
  // are counted, not kept), the number of transfers since the board was
  // made, and failures: the transfer with that number fails, or every
  // transfer the predicate picks (given the transfer and its number).
  std::vector<I2cTransfer> I2cLog() const;
  void ClearI2cLog();
  std::uint64_t I2cTransferCount() const;
  void FailI2cTransfer(std::uint64_t number);
  void SetI2cFault(std::function<bool(I2cTransfer const&, std::uint64_t)> fault);
  // Chip state: a register of the chip at `address` on `bus` (0 when there
  // is none), a slot's expander lines, EEPROM, microcontroller channel, and
  // the trim DAC's code.
  std::uint8_t ChipRegister(int bus, unsigned address, unsigned reg, unsigned page = 0) const;
  std::uint8_t ExpanderPort(int slot) const;
  std::vector<std::uint8_t> Eeprom(int slot) const;
  SimMicController::Channel MicChannel(int slot, int channel) const;
  unsigned TrimCode() const;

  // GPIO.
  std::uint32_t Outputs() const;
  std::uint32_t Inputs() const;
  void SetInputs(std::uint32_t word);
  void SetInput(unsigned bit, bool value);
  std::vector<LineEvent> LineLog() const;
  void ClearLineLog();
  // All sleeps asked for so far, in ns (the line log keeps only the first
  // ones).
  std::uint64_t TotalSleepNs() const;

  // Descriptors and mappings held now, and failures: of the next `times`
  // opens of `path`; of `times` mappings of it at `offset` (any: -1) after
  // `after` more that work; of the next `times` unmappings.
  int OpenDescriptors() const;
  int Mappings() const;
  void FailOpen(std::string const& path, int times);
  void FailMap(std::string const& path, off_t offset, int times, int after = 0);
  void FailUnmap(int times);

  // Built-in files (IIO, device tree, the UIO maps in sysfs).
  void SetFile(std::string const& path, std::string content);
  void RemoveFile(std::string const& path);

  // The sample clock.
  std::uint32_t SampleCount();
  void SetClockOffsetPpm(double ppm);
  double ClockErrorPpm() const;

  // DMA: sources of the received slots (silence where none), faults,
  // capture of the transmitted frames, and the blocks moved so far.
  void SetRxSource(unsigned slot, RxSource source);
  // On: the received slots hear the sent ones (SimAudioPath::SetLoopback).
  void SetLoopback(bool on);
  void SetDmaFaults(DmaFaults const& faults);
  bool StartTxCapture(std::string const& path);
  void StopTxCapture();
  std::vector<std::int32_t> LastTxBlock() const;
  std::uint64_t RxBlocks() const;
  std::uint64_t TxBlocks() const;
  // The engines move `blocks` blocks just before the next read of the
  // transmit position, as a reader held up after reading the receive
  // position would find them.
  void MoveBeforeNextTxRead(unsigned blocks);
  // Blocks the engines passed over because the CPU held their buffer.
  std::uint64_t RxOverruns() const;
  std::uint64_t TxUnderruns() const;
  // Waits until the receive engine has moved `count` blocks in all; false
  // when the time runs out first.
  bool WaitForRxBlocks(std::uint64_t count, std::chrono::milliseconds timeout);
  bool EngineThreadRunning() const;

  // The shell command: what was asked, and the hook that answers it (0
  // without one).
  std::vector<std::string> Commands() const;
  void SetCommandHook(std::function<int(std::string const&)> hook);

 private:
  static constexpr long kPageSize = 4096;
  class Internals;

  void StartEngineThread();
  void StopEngineThread();
  void EngineThreadBody();

  Settings const settings_;
  mutable os::Mutex mutex_;
  std::condition_variable blocksMoved_;
  std::unique_ptr<Internals> const internals_ PT_GUARDED_BY(mutex_);
  // Where the trapped registers lie: fixed for the board's life, so the
  // plain memory accesses are told apart without the lock.
  std::uintptr_t const gpioPage_;
  std::uintptr_t const counterPage_;
  std::array<SimDmaDevice*, 2> const dmaDevices_;
  // The engine thread, started and joined by the thread that opens and
  // closes the DMA devices (and by the destructor).
  std::thread engineThread_;
  std::atomic<bool> stopEngine_{false};
  std::atomic<bool> engineRunning_{false};
};

// Makes a simulated board from the settings the platform of the board layer
// (replacing the platform in place) and answers it. Call it before
// qn24_init, while no other thread uses the board layer.
SimBoard& Install(Settings settings = Settings());
// The simulated board the board layer runs on, or null when it runs on
// another platform.
SimBoard* Installed();

}  // namespace board::sim
