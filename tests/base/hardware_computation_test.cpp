/*
 * These tests feed the process probe with scripted inputs and check its figures, its log lines and
 * its error reports. HardwareSources replaces the process-times call, the folder holding statm,
 * the page size and the clock, so the arithmetic can be checked exactly. A calculation call
 * samples a source and stores the figures; the getters and log records show what was stored last.
 * Bad input keeps the old figures and goes to the log, paced by the minute. The last test uses the
 * real sources and compares them with /proc.
 */
#include "base/stats/hardware_computation.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_wall_clock.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

// A scripted `times`: each call returns the next reading.
struct Reading {
  clock_t ticks, user, system;
};

// The index sits behind a shared pointer, so copies of the function continue one script instead of
// starting again. Asking for more readings than were given throws from at(), which shows a probe
// that samples too often.
std::function<clock_t(struct tms*)> ScriptedTimes(std::vector<Reading> readings) {
  auto next = std::make_shared<std::size_t>(0);
  return [readings, next](struct tms* out) {
    Reading const r = readings.at((*next)++);
    out->tms_utime = r.user;
    out->tms_stime = r.system;
    return r.ticks;
  };
}

// The share is the growth of user plus system ticks over the growth of elapsed ticks: (10 + 5) /
// 100 gives 15 %. Several threads can use more than one processor, so (20 + 5) / 10 gives 250 %
// and is not capped.
TEST(HardwareComputation, CpuShareFromProcessTimes) {
  struct Case {
    char const* what;
    std::vector<Reading> readings;  // the first at construction, then one per sample
    std::vector<double> expected;   // the figure after each sample
  };
  Case const cases[] = {
      {"10 user and 5 system ticks in 100", {{1000, 50, 20}, {1100, 60, 25}}, {15.0}},
      {"several busy threads exceed 100", {{1000, 0, 0}, {1010, 20, 5}}, {250.0}},
      {"a clock that stands still keeps the figure",
       {{1000, 0, 0}, {1100, 7, 0}, {1100, 9, 0}},
       {7.0, 7.0}},
      {"process times that went back keep it",
       {{1000, 0, 0}, {1100, 7, 0}, {1200, 5, 0}},
       {7.0, 7.0}},
      {"tick counts crossing zero, as a 32-bit clock does after boot",
       {{-50, 0, 0}, {50, 25, 0}},
       {25.0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    HardwareComputation probe({ScriptedTimes(c.readings), {}, 0, {}});
    double sum = 0;
    for (double expected : c.expected) {
      probe.CalculateCPU();
      EXPECT_DOUBLE_EQ(probe.CurrentCpu(), expected);
      sum += expected;
    }
    EXPECT_DOUBLE_EQ(probe.AverageCpu(), sum / c.expected.size()) << "every sample counts";
  }
}

TEST(HardwareComputation, CpuLineOverAPeriod) {
  HardwareComputation probe;
  EXPECT_EQ(probe.GetCpuLogRecord(), L"STATISTICS: CPU: NOT READY");
  // The samples go in directly, without process times: (3 + 40 + 3 + 4) / 4 = 12.5.
  for (double sample : {3.0, 40.0, 3.0, 4.0}) probe.CalculateCpuMinMaxAverage(sample);
  EXPECT_EQ(probe.GetCpuLogRecord(), L"STATISTICS: CPU: avg = 12.5 %, min = 3.0 %, max = 40.0 %");
  EXPECT_DOUBLE_EQ(probe.MinCpu(), 3.0);
  EXPECT_DOUBLE_EQ(probe.MaxCpu(), 40.0);
  EXPECT_DOUBLE_EQ(probe.AverageCpu(), 12.5);

  probe.RestartCounting();
  EXPECT_EQ(probe.GetCpuLogRecord(), L"STATISTICS: CPU: NOT READY");
  // A minute without samples gives the statistics tree 0, not the period's
  // starting bounds (the largest double fits no integer) nor the last
  // period's average.
  EXPECT_EQ(probe.MinCpu(), 0.0);
  EXPECT_EQ(probe.MaxCpu(), 0.0);
  EXPECT_EQ(probe.AverageCpu(), 0.0);
  // Samples of 0 still count as samples, so the line shows zeros and not NOT READY, which is kept
  // for a period without any.
  for (int second = 0; second < 60; ++second) probe.CalculateCpuMinMaxAverage(0.0);
  EXPECT_EQ(probe.GetCpuLogRecord(), L"STATISTICS: CPU: avg = 0.0 %, min = 0.0 %, max = 0.0 %");
  EXPECT_EQ(static_cast<unsigned>(probe.MaxCpu()), 0u);
}

class StatmFolder : public testing::Test {
 protected:
  void WriteStatm(std::string const& line) { folder_.Write("statm", line); }
  // With 4096-byte pages each page in statm is 4 kB. The empty first member leaves the process
  // times unscripted, as these tests look at memory only.
  HardwareSources Sources() { return {{}, folder_.path(), 4096, clock_.Source()}; }

  ScopedTestEnvironment env_;
  FakeWallClock clock_;
  test_support::TempDir folder_;
};

// The second word is the total and the third the shared part: 300 * 4 = 1200 kB and 120 * 4 = 480
// kB. Private is the difference, 720 kB. The first word does not enter the figures.
TEST_F(StatmFolder, MemoryFiguresFromStatm) {
  HardwareComputation probe(Sources());
  WriteStatm("1000 300 120 40 0 200 0\n");
  probe.CalculateMem();
  EXPECT_EQ(probe.CurrentTotalMemory(), 1200u);
  EXPECT_EQ(probe.CurrentSharedMemory(), 480u);
  EXPECT_EQ(probe.CurrentPrivateMemory(), 720u);
  EXPECT_EQ(probe.GetMemoryLogRecord(),
            L"STATISTICS: Memory: total = 1200 kB, shared = 480 kB, private = 720 kB");

  // A line without the third word is accepted without an error. Shared and private keep their old
  // values, so here they no longer add up to the total of 400 * 4 = 1600 kB.
  WriteStatm("1000 400\n");
  probe.CalculateMem();
  EXPECT_EQ(probe.CurrentTotalMemory(), 1600u) << "two words change the total only";
  EXPECT_EQ(probe.CurrentSharedMemory(), 480u);
  EXPECT_EQ(probe.CurrentPrivateMemory(), 720u);
  EXPECT_TRUE(env_.Log().Texts().empty());
}

TEST_F(StatmFolder, MalformedLinesAreErrorsAndKeepTheFigures) {
  std::string const path = folder_ / "statm";
  for (char const* line : {"", "1000", "1000 abc 5", "x 300 120", "1000 -3 5", "1000 30x0 120"}) {
    FakeWallClock clock;
    // Each line gets a new probe, so its failure is the first one and is written. With one probe
    // for all, the later failures would fall silent within the same minute.
    HardwareComputation probe({{}, folder_.path(), 4096, clock.Source()});
    // A good line comes first so that there is a figure of 1200 kB for the bad line to leave
    // alone.
    WriteStatm("1000 300 120\n");
    probe.CalculateMem();
    WriteStatm(line);
    env_.Log().Clear();
    probe.CalculateMem();
    EXPECT_EQ(probe.CurrentTotalMemory(), 1200u) << line;
    auto const texts = env_.Log().Texts();
    ASSERT_EQ(texts.size(), 1u) << line;
    EXPECT_EQ(texts[0].rfind(L"Error parsing file: " + std::wstring(path.begin(), path.end()), 0),
              0u)
        << testing::PrintToString(texts[0]);
  }
}

// No statm file exists at first, so each read fails. Two failures per minute make the written ones
// numbers 1, 3 and 5; the silent ones still count, and the recovery line reports all 6.
TEST_F(StatmFolder, UnreadableStatmIsReportedOncePerMinuteUntilItRecovers) {
  HardwareComputation probe(Sources());
  std::string const statm = folder_ / "statm";
  for (int minute = 0; minute < 3; ++minute) {
    probe.CalculateMem();
    probe.CalculateMem();  // a second failure in the same minute stays silent
    // The clock moves only after both calls, which keeps the pair within one minute.
    clock_.Advance(std::chrono::seconds(60));
  }
  auto const texts = env_.Log().Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].rfind(L"Error reading file: " + std::wstring(statm.begin(), statm.end()), 0),
            0u);
  EXPECT_NE(texts[0].find(L"ErrState: Ok->Error, Info='HardwareComputation: ', ErrCount = 1"),
            std::wstring::npos);
  EXPECT_NE(texts[1].find(L"ErrState: Error->Error, Info='HardwareComputation: ', ErrCount = 3"),
            std::wstring::npos);
  EXPECT_NE(texts[2].find(L"ErrState: Error->Error, Info='HardwareComputation: ', ErrCount = 5"),
            std::wstring::npos);

  env_.Log().Clear();
  WriteStatm("10 5 1\n");
  probe.CalculateMem();
  ASSERT_EQ(env_.Log().Texts().size(), 1u) << "a good read ends the error state";
  EXPECT_NE(env_.Log().Texts()[0].find(
                L"ErrState: Error->OK, Info='HardwareComputation: ', ErrCount = 6"),
            std::wstring::npos);
}

// Counts the entries of a folder other than . and .. (the listing's own
// descriptor included, as the probe's own listing does).
unsigned CountEntries(char const* path) {
  DIR* folder = opendir(path);
  unsigned count = 0;
  while (dirent const* entry = readdir(folder))
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++count;
  closedir(folder);
  return count;
}

// Memory use can change between the probe's reading and this one, so total and shared are compared
// within 4096 kB. Private is checked exactly because it is worked out from the two stored figures.
TEST(HardwareComputation, RealProcessAgreesWithProc) {
  ScopedTestEnvironment env;
  auto const probe = CreateHardwareComputation();
  probe->Calculate();
  long size = 0, resident = 0, shared = 0;
  std::ifstream("/proc/self/statm") >> size >> resident >> shared;
  long const page = sysconf(_SC_PAGESIZE);
  EXPECT_NEAR(probe->CurrentTotalMemory(), resident * page / 1024, 4096)
      << "within 4 MB of our own reading";
  EXPECT_NEAR(probe->CurrentSharedMemory(), shared * page / 1024, 4096);
  EXPECT_EQ(probe->CurrentPrivateMemory(),
            probe->CurrentTotalMemory() - probe->CurrentSharedMemory());

  // Handles() is called on the concrete type. The cast is unchecked and holds only while
  // CreateHardwareComputation returns a HardwareComputation.
  auto& concrete = static_cast<HardwareComputation&>(*probe);
  probe->ReadHandles();
  EXPECT_EQ(concrete.Handles(), CountEntries("/proc/self/fd"));
  int const extra[] = {open("/dev/null", O_RDONLY), open("/dev/null", O_RDONLY),
                       open("/dev/null", O_RDONLY)};
  // Handles() returns the count stored by the last ReadHandles, so this is still the number before
  // the three files were opened.
  unsigned const before = concrete.Handles();
  probe->ReadHandles();
  EXPECT_EQ(concrete.Handles(), before + 3);
  for (int fd : extra) close(fd);
  // The three files are closed by now, but the line still says three more: it prints the stored
  // count and does not read the folder again.
  EXPECT_EQ(probe->GetHandlesLogRecord(), L"STATISTICS: PID " + std::to_wstring(getpid()) +
                                              L" Handles: " + std::to_wstring(before + 3));
  EXPECT_TRUE(env.Log().Texts().empty());
}

}  // namespace
