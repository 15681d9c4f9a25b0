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
// Check formats nothing and allocates nothing: what it finds goes to the
// report as figures (Finding), and the texts, the log record and the error
// raised or cleared, are made from them (Describe) where that is allowed:
// the audio manager hands its findings to its notes' writer.
//
// Thread contract: Check on the audio thread; the setters, IsRebootScheduled
// and TakeDueReboot from any thread (atomic words; the reboot time is stored
// before the scheduled flag and read after it). The report is called from
// Check, on the audio thread, only when something changes; Describe from
// any thread.

#include <atomic>
#include <cstdint>
#include <string>

namespace VelClient::dma {

// One change the checks found, in figures.
struct Finding {
  enum class Kind : std::uint8_t {
    kStarted,          // the first input index is 0
    kInputShift,       // the input index went from `before` to `now`
    kOutputShift,      // the output marker bit `before` was lost
    kOutputConfirmed,  // the marker bit `now` held (`before`: -1 the first time)
    kRebootScheduled,  // an input shift held: the reboot in kRebootDelaySeconds
  };
  Kind kind = Kind::kStarted;
  int before = 0;
  int now = 0;
  // When it was found: wall-clock nanoseconds since 1970 (the error's time).
  std::int64_t wallNs = 0;
};

// What a finding tells: its log record, the error it raises (code 1 input
// shift, 2 output shift; 0: none) with the error's text, and the one it
// clears (0: none).
struct FindingEffects {
  std::wstring log;
  unsigned raised = 0;
  std::wstring errorText;
  unsigned cleared = 0;
};
FindingEffects Describe(Finding const& finding);

// Where the checks report, on the audio thread: it copies the finding.
class IChannelCheckReport {
 public:
  virtual void Report(Finding const& finding) = 0;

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

  // The local date and time of a wall-clock reading, as the error texts
  // show it.
  static std::wstring TimeText(std::int64_t wallNs);

 private:
  void CheckOutputMarker(std::uint32_t bit);
  void CheckInputIndex(int index, std::uint64_t now);
  void Tell(Finding::Kind kind, int before, int now);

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
