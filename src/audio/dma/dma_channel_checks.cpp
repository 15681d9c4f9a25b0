#include "audio/dma/dma_channel_checks.h"

#include "base/text/string_format.h"
#include "base/time/date_time.h"
#include "base/time/hrt.h"

namespace VelClient::dma {

std::wstring ChannelChecks::CurrentTimeText() {
  DateTime::UnpackedValue now;
  now.SetCurrentLocalTime();
  wchar_t text[64] = {};
  now.FormatDateTime(text, L'/', L':', L' ');
  return text;
}

void ChannelChecks::Check(std::uint32_t word0, std::uint64_t now) {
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
    if (firstOutputBit_ == 0) return;
    report_.Log(wstring_format(
        L"** WARNING: DMA output channel shift. First output chan bit changed 0x%x >> 0x%x **",
        static_cast<unsigned>(firstOutputBit_), 0u));
    firstOutputBit_ = 0;
    report_.SetError(
        2, wstring_format(L"[%ls] DMA output channel shift detected", CurrentTimeText().c_str()));
    return;
  }
  if (static_cast<int>(bit) == firstOutputBit_) return;
  if (goodOutputBits_ < kMarkerConfirmBlocks) {
    ++goodOutputBits_;
    return;
  }
  report_.Log(wstring_format(L"DMA first output chan bit = 0x%x, OK.", bit));
  if (firstOutputBit_ != -1) report_.RemoveError(2);
  firstOutputBit_ = static_cast<int>(bit);
}

void ChannelChecks::CheckInputIndex(int index, std::uint64_t now) {
  if (index == 0 && firstInputIndex_ == -1) {
    report_.Log(L"DMA started OK. First input chan index = 0");
    firstInputIndex_ = 0;
  } else if (index != firstInputIndex_) {
    report_.Log(wstring_format(
        L"** WARNING: DMA input channel shift. First input chan index changed %d >> %d **",
        firstInputIndex_, index));
    firstInputIndex_ = index;
    if (index == 0) {
      shiftCount_ = 0;
      report_.RemoveError(1);
      return;
    }
    report_.SetError(
        1, wstring_format(L"[%ls] DMA input channel shift detected", CurrentTimeText().c_str()));
  }
  if (index == 0) return;
  if (shiftCount_ < kShiftBlocksBeforeReboot) ++shiftCount_;
  if (shiftCount_ == kShiftBlocksBeforeReboot && !rebootScheduled_.load() &&
      rebootOnShift_.load()) {
    rebootTime_.store(now + hrt::GetClockTicksBySeconds(kRebootDelaySeconds),
                      std::memory_order_relaxed);
    rebootScheduled_.store(true, std::memory_order_release);
    report_.Log(
        wstring_format(L"** WARNING: System will reboot in %u seconds**", kRebootDelaySeconds));
  }
}

bool ChannelChecks::TakeDueReboot(std::uint64_t now) {
  if (!rebootOnShift_.load() || !rebootScheduled_.load(std::memory_order_acquire)) return false;
  if (now < rebootTime_.load(std::memory_order_relaxed)) return false;
  return !rebootExecuting_.exchange(true);
}

}  // namespace VelClient::dma
