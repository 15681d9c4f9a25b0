#pragma once
// The checks made on word 0 of every received DMA block: the index of the
// first received slot (0 while the receive frames are aligned) and the echo
// of the output marker (present while the sent frames are aligned). A shift
// of the input raises error 1 and, held for 20 blocks with the reboot
// switched on, schedules a reboot 5 s later; a lost output marker raises
// error 2 (checked only when switched on, after 20 warm-up blocks) and a
// marker back for 10001 blocks in a row clears it.
//
//   VelClient::dma::ChannelChecks checks(report);
//   checks.Check(static_cast<std::uint32_t>(block[0]), hrt::GetClock());  // audio thread
//   if (checks.TakeDueReboot(hrt::GetClock())) RunRebootCommand();        // timer thread
//
// Thread contract: Check on the audio thread; the setters, IsRebootScheduled
// and TakeDueReboot from any thread (atomic words; the reboot time is stored
// before the scheduled flag and read after it). The report is called from
// Check, on the audio thread, only when something changes.

#include <atomic>
#include <cstdint>
#include <string>

namespace VelClient::dma {

// Where the checks report. Codes: 1 input shift, 2 output shift.
class IChannelCheckReport {
 public:
  virtual void Log(std::wstring const& text) = 0;
  virtual void SetError(unsigned code, std::wstring const& text) = 0;
  virtual void RemoveError(unsigned code) = 0;

 protected:
  ~IChannelCheckReport() = default;
};

class ChannelChecks {
 public:
  static constexpr std::uint32_t kWarmUpBlocks = 20;
  static constexpr std::uint32_t kMarkerConfirmBlocks = 10000;
  static constexpr std::uint32_t kShiftBlocksBeforeReboot = 20;
  static constexpr unsigned kRebootDelaySeconds = 5;
  static constexpr std::uint32_t kIndexMask = 0x3F;
  static constexpr std::uint32_t kMarkerBit = 0x40;

  // The report must outlive the checks.
  explicit ChannelChecks(IChannelCheckReport& report) : report_(report) {}

  void SetRebootOnChannelShift(bool on) { rebootOnShift_.store(on); }
  void SetCheckZeroChannelBit(bool on) { checkMarker_.store(on); }

  // One received block's word 0, at `now` (monotonic clock ticks).
  void Check(std::uint32_t word0, std::uint64_t now);

  bool IsRebootScheduled() const { return rebootScheduled_.load(std::memory_order_acquire); }
  // True exactly once: when a reboot is scheduled, the reboot is on and its
  // time has come.
  bool TakeDueReboot(std::uint64_t now);

  int FirstInputIndex() const { return firstInputIndex_; }
  int FirstOutputBit() const { return firstOutputBit_; }

  // The local date and time as the error texts show it.
  static std::wstring CurrentTimeText();

 private:
  void CheckOutputMarker(std::uint32_t bit);
  void CheckInputIndex(int index, std::uint64_t now);

  IChannelCheckReport& report_;
  std::atomic<bool> rebootOnShift_{false};
  std::atomic<bool> checkMarker_{false};
  // Audio thread only.
  std::uint32_t warmUp_ = 0;
  int firstInputIndex_ = -1;
  std::uint32_t shiftCount_ = 0;
  int firstOutputBit_ = -1;
  std::uint32_t goodOutputBits_ = 0;
  // Stored by the audio thread, read by the timer's thread.
  std::atomic<std::uint64_t> rebootTime_{0};
  std::atomic<bool> rebootScheduled_{false};
  std::atomic<bool> rebootExecuting_{false};
};

}  // namespace VelClient::dma
