// The checks on word 0 of the received blocks: an input shift raises error
// 1 and, held for 20 blocks with the reboot on, schedules one reboot 5 s
// later; a shift that ends first clears the error and schedules nothing; a
// lost output marker raises error 2, and a marker is confirmed only after 20
// warm-up blocks and 10001 checks in a row. The checks themselves format
// nothing: every kind of finding leaves them without an allocation.

#include "audio/dma/dma_channel_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/time/hrt.h"
#include "support/allocation_counter.h"

namespace {

using VelClient::dma::ChannelChecks;

// Each finding as the audio manager's notes writer takes it: its record,
// then the error it raises or clears.
struct Recorder : VelClient::dma::IChannelCheckReport {
  void Report(VelClient::dma::Finding const& finding) override {
    VelClient::dma::FindingEffects effects = VelClient::dma::Describe(finding);
    logs.push_back(effects.log);
    if (effects.raised != 0) {
      raised.push_back(effects.raised);
      texts.push_back(effects.errorText);
    }
    if (effects.cleared != 0) removed.push_back(effects.cleared);
  }
  std::vector<std::wstring> logs;
  std::vector<unsigned> raised;
  std::vector<std::wstring> texts;
  std::vector<unsigned> removed;
};

constexpr std::uint64_t kSecond = hrt::GetClockTicksBySeconds(1);

TEST(DmaChannelChecksTest, AHeldInputShiftSchedulesOneRebootFiveSecondsLater) {
  Recorder report;
  ChannelChecks checks(report);
  checks.SetRebootOnChannelShift(true);
  std::uint64_t const t0 = 100 * kSecond;
  checks.Check(3, t0);
  ASSERT_EQ(report.logs.size(), 1u);
  EXPECT_EQ(report.logs[0],
            L"** WARNING: DMA input channel shift. First input chan index changed -1 >> 3 **");
  EXPECT_EQ(report.raised, std::vector<unsigned>{1});
  EXPECT_NE(report.texts[0].find(L"] DMA input channel shift detected"), std::wstring::npos);
  for (int i = 1; i < 19; ++i) checks.Check(3, t0 + i);
  EXPECT_FALSE(checks.IsRebootScheduled());
  // Another non-zero index does not restart the count.
  checks.Check(5, t0 + 19);
  EXPECT_TRUE(checks.IsRebootScheduled());
  EXPECT_EQ(report.logs.back(), L"** WARNING: System will reboot in 5 seconds**");
  EXPECT_FALSE(checks.TakeDueReboot(t0 + 5 * kSecond));
  EXPECT_TRUE(checks.TakeDueReboot(t0 + 19 + 5 * kSecond));
  EXPECT_FALSE(checks.TakeDueReboot(t0 + 60 * kSecond));
  for (int i = 0; i < 100; ++i) checks.Check(5, t0 + 20 + i);
  EXPECT_EQ(report.logs.back(), L"** WARNING: System will reboot in 5 seconds**");
}

TEST(DmaChannelChecksTest, AShiftThatEndsFirstClearsTheErrorAndSchedulesNothing) {
  Recorder report;
  ChannelChecks checks(report);
  checks.SetRebootOnChannelShift(true);
  checks.Check(0, 1);
  EXPECT_EQ(report.logs, std::vector<std::wstring>{L"DMA started OK. First input chan index = 0"});
  for (int i = 0; i < 19; ++i) checks.Check(2, 2 + i);
  checks.Check(0, 30);
  EXPECT_EQ(report.removed, std::vector<unsigned>{1});
  for (int i = 0; i < 19; ++i) checks.Check(2, 40 + i);
  EXPECT_FALSE(checks.IsRebootScheduled());
  EXPECT_FALSE(checks.TakeDueReboot(1000 * kSecond));
}

TEST(DmaChannelChecksTest, WithoutTheRebootSwitchNothingIsScheduled) {
  Recorder report;
  ChannelChecks checks(report);
  for (int i = 0; i < 100; ++i) checks.Check(7, i);
  EXPECT_FALSE(checks.IsRebootScheduled());
  EXPECT_FALSE(checks.TakeDueReboot(1000 * kSecond));
}

TEST(DmaChannelChecksTest, TheOutputMarkerIsConfirmedAfterWarmUpAnd10001Checks) {
  Recorder report;
  ChannelChecks checks(report);
  checks.SetCheckZeroChannelBit(true);
  std::wstring const ok = L"DMA first output chan bit = 0x40, OK.";
  int blocks = 0;
  auto const run = [&](int count, std::uint32_t word) {
    for (int i = 0; i < count; ++i, ++blocks) checks.Check(word, blocks);
  };
  run(20 + 10000, 0x40);
  EXPECT_EQ(checks.FirstOutputBit(), -1);
  run(1, 0x40);
  EXPECT_EQ(checks.FirstOutputBit(), 0x40);
  EXPECT_EQ(report.logs.back(), ok);
  EXPECT_TRUE(report.removed.empty());  // the first confirmation clears nothing
  // Lost: error 2 at once; back: cleared only after another 10001 in a row.
  run(1, 0);
  EXPECT_EQ(report.raised, std::vector<unsigned>{2});
  EXPECT_EQ(report.logs.back(),
            L"** WARNING: DMA output channel shift. First output chan bit changed 0x40 >> 0x0 **");
  run(5000, 0x40);
  run(1, 0);  // a single loss starts the count again
  run(10000, 0x40);
  EXPECT_TRUE(report.removed.empty());
  run(1, 0x40);
  EXPECT_EQ(report.removed, std::vector<unsigned>{2});
}

// Before, Check formatted each finding's record and error text (with the
// local time) on the audio thread that runs it.
TEST(DmaChannelChecksTest, TheChecksFormatNothingForAnyFinding) {
  using VelClient::dma::Finding;
  struct Copies : VelClient::dma::IChannelCheckReport {
    void Report(Finding const& finding) override {
      if (count < std::size(findings)) findings[count] = finding;
      ++count;
    }
    Finding findings[8];
    std::size_t count = 0;
  } copies;
  ChannelChecks checks(copies);
  checks.SetRebootOnChannelShift(true);
  checks.SetCheckZeroChannelBit(true);
  std::uint64_t now = 1;
  test_support::AllocationCounter allocations;
  for (std::uint32_t i = 0; i < 20 + 10001; ++i) checks.Check(0x40, now++);  // started, confirmed
  for (int i = 0; i < 20; ++i) checks.Check(0x40 | 3, now++);  // shifted, reboot scheduled
  checks.Check(0, now++);                                      // marker lost, shift over
  std::uint64_t const allocated = allocations.Count();
  std::vector<Finding::Kind> kinds;
  for (std::size_t i = 0; i < std::min(copies.count, std::size(copies.findings)); ++i)
    kinds.push_back(copies.findings[i].kind);
  EXPECT_EQ(kinds,
            (std::vector<Finding::Kind>{Finding::Kind::kStarted, Finding::Kind::kOutputConfirmed,
                                        Finding::Kind::kInputShift, Finding::Kind::kRebootScheduled,
                                        Finding::Kind::kOutputShift, Finding::Kind::kInputShift}));
  EXPECT_EQ(allocated, 0u) << "allocations while checking " << now - 1 << " blocks";
}

TEST(DmaChannelChecksTest, TheMarkerIsNotCheckedUnlessAsked) {
  Recorder report;
  ChannelChecks checks(report);
  for (int i = 0; i < 30000; ++i) checks.Check(0, i);
  EXPECT_TRUE(report.raised.empty());
  EXPECT_EQ(checks.FirstOutputBit(), -1);
}

}  // namespace
