/*
 * Tracks the slot index and output marker in word 0 of received DMA blocks and turns their changes
 * into findings, log texts and error codes. Check feeds two small state machines that remember the
 * last accepted value, so a lasting state is told once, through Tell. Describe builds the texts
 * later from the finding alone. An input shift that persists stores a reboot time, which
 * TakeDueReboot hands to one caller.
 */
#include "audio/dma/dma_channel_checks.h"

#include <chrono>
#include <ctime>

#include "base/text/string_format.h"
#include "base/time/date_time.h"
#include "base/time/hrt.h"

namespace VelClient::dma {

FindingEffects Describe(Finding const& finding) {
  FindingEffects effects;
  switch (finding.kind) {
    case Finding::Kind::kStarted:
      effects.log = L"DMA started OK. First input chan index = 0";
      break;
    case Finding::Kind::kInputShift:
      effects.log = wstring_format(
          L"** WARNING: DMA input channel shift. First input chan index changed %d >> %d **",
          finding.before, finding.now);
      // Only a return to 0 clears the error: 0 >> 3 and then 3 >> 5 each raise it, 5 >> 0 clears
      // it.
      if (finding.now == 0) {
        effects.cleared = 1;
      } else {
        effects.raised = 1;
        effects.errorText = wstring_format(L"[%ls] DMA input channel shift detected",
                                           ChannelChecks::TimeText(finding.wallNs).c_str());
      }
      break;
    case Finding::Kind::kOutputShift:
      effects.log = wstring_format(
          L"** WARNING: DMA output channel shift. First output chan bit changed 0x%x >> 0x%x **",
          static_cast<unsigned>(finding.before), 0u);
      effects.raised = 2;
      effects.errorText = wstring_format(L"[%ls] DMA output channel shift detected",
                                         ChannelChecks::TimeText(finding.wallNs).c_str());
      break;
    case Finding::Kind::kOutputConfirmed:
      effects.log = wstring_format(L"DMA first output chan bit = 0x%x, OK.",
                                   static_cast<unsigned>(finding.now));
      // With -1 no loss was told before, so there is no error 2 to clear.
      if (finding.before != -1) effects.cleared = 2;
      break;
    case Finding::Kind::kRebootScheduled:
      effects.log = wstring_format(L"** WARNING: System will reboot in %u seconds**",
                                   ChannelChecks::kRebootDelaySeconds);
      break;
  }
  return effects;
}

std::wstring ChannelChecks::TimeText(std::int64_t wallNs) {
  constexpr std::int64_t kNsPerSecond = 1000000000;
  std::time_t const seconds = static_cast<std::time_t>(wallNs / kNsPerSecond);
  std::tm tm{};
  if (localtime_r(&seconds, &tm) == nullptr) return std::wstring();
  DateTime::UnpackedValue value(tm);
  value.millisecond = static_cast<std::uint16_t>(wallNs % kNsPerSecond / 1000000);
  wchar_t text[64] = {};
  value.FormatDateTime(text, L'/', L':', L' ');
  return text;
}

// The wall clock is read here, where the change was seen (a clock read,
// no system call); its text is made by whoever describes the finding.
void ChannelChecks::Tell(Finding::Kind kind, int before, int now) {
  Finding finding;
  finding.kind = kind;
  finding.before = before;
  finding.now = now;
  finding.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  report_.Report(finding);
}

void ChannelChecks::Check(std::uint32_t word0, std::uint64_t now) {
  // Warm-up counts blocks even while the marker check is off; the index below is checked from the
  // first block.
  if (warmUp_ < kWarmUpBlocks) {
    ++warmUp_;
  } else if (checkMarker_.load(std::memory_order_relaxed)) {
    CheckOutputMarker(word0 & kMarkerBit);
  }
  CheckInputIndex(static_cast<int>(word0 & kIndexMask), now);
}

void ChannelChecks::CheckOutputMarker(std::uint32_t bit) {
  if (bit == 0) {
    goodOutputBits_ = 0;
    // 0 means the loss was already told; the start value -1 still lets a missing marker be
    // reported.
    if (firstOutputBit_ == 0) return;
    Tell(Finding::Kind::kOutputShift, firstOutputBit_, 0);
    firstOutputBit_ = 0;
    return;
  }
  if (static_cast<int>(bit) == firstOutputBit_) return;
  // The first 10000 blocks only count and the next one confirms; one block without the marker
  // restarts the count.
  if (goodOutputBits_ < kMarkerConfirmBlocks) {
    ++goodOutputBits_;
    return;
  }
  Tell(Finding::Kind::kOutputConfirmed, firstOutputBit_, static_cast<int>(bit));
  firstOutputBit_ = static_cast<int>(bit);
}

void ChannelChecks::CheckInputIndex(int index, std::uint64_t now) {
  // The start value -1 matches no index, so a first block with index 3 is told as a shift from -1.
  if (index == 0 && firstInputIndex_ == -1) {
    Tell(Finding::Kind::kStarted, -1, 0);
    firstInputIndex_ = 0;
  } else if (index != firstInputIndex_) {
    Tell(Finding::Kind::kInputShift, firstInputIndex_, index);
    firstInputIndex_ = index;
    if (index == 0) {
      shiftCount_ = 0;
      return;
    }
  }
  if (index == 0) return;
  // Counts blocks at any index but 0, so moving from 3 to 5 does not restart it. Holding at the
  // limit lets the next shifted block schedule the reboot if the switch is turned on late.
  if (shiftCount_ < kShiftBlocksBeforeReboot) ++shiftCount_;
  if (shiftCount_ == kShiftBlocksBeforeReboot && !rebootScheduled_.load() &&
      rebootOnShift_.load()) {
    // The release store of the flag publishes this time; in the other order a reader could see the
    // flag with the time still 0 and find the reboot due at once.
    rebootTime_.store(now + hrt::GetClockTicksBySeconds(kRebootDelaySeconds),
                      std::memory_order_relaxed);
    rebootScheduled_.store(true, std::memory_order_release);
    Tell(Finding::Kind::kRebootScheduled, 0, 0);
  }
}

bool ChannelChecks::TakeDueReboot(std::uint64_t now) {
  if (!rebootOnShift_.load() || !rebootScheduled_.load(std::memory_order_acquire)) return false;
  if (now < rebootTime_.load(std::memory_order_relaxed)) return false;
  return !rebootExecuting_.exchange(true);
}

}  // namespace VelClient::dma
