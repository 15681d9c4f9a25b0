// A receive ring the process cannot have (its address space too small for
// the receive delay) leaves the stream without its jitter reserve, or
// without a stream: the servers hear of it as of refused receive delays,
// through the brain's error list (error 7, which names the delays), and a
// rebuild that has its ring clears it. The plain and the resampling
// receive buffer in turn, built by the program's transceiver for 9999 ms
// at 48 kHz on 17 channels, in a child process whose address space takes
// half its ring.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "audio/manager/audio_manager.h"
#include "base/text/text.h"
#include "board/api/qn24_api.h"
#include "board/platform/platform.h"
#include "board/sim/sim_board.h"
#include "core/brain/base_brain.h"
#include "intercom/stream/rtp_stream_names.h"
#include "metrics/registry.h"
#include "support/audio/network_side.h"
#include "support/child_process.h"
#include "support/self_child.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/thread_state.h"

namespace {

using test_support::StreamRecords;

// The code the servers read in the "errors" of a "setup".
constexpr unsigned kReceiveRingError = 7;
constexpr std::uint32_t kDelayMs = 9999;
// 9999 ms of 17 channels of 48 kHz floats.
constexpr std::uint64_t kRingBytes = std::uint64_t{kDelayMs} * 48 * 17 * 4;

// The process's address space now, in bytes; 0 when unknown.
std::uint64_t AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

bool UnlimitAddressSpace() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Lets the process map at most `more` bytes beyond what it has mapped (the
// soft limit, which it may raise again); false when that cannot be set, or
// is set and not kept: a user-mode emulator takes the call and maps past
// the limit all the same.
bool LimitAddressSpace(std::uint64_t more) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  std::uint64_t const now = AddressSpaceBytes();
  if (now == 0) return false;
  limit.rlim_cur = now + more;
  if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
  void* const past = ::mmap(nullptr, 2 * more, PROT_NONE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (past == MAP_FAILED) return true;
  ::munmap(past, 2 * more);
  (void)UnlimitAddressSpace();
  return false;
}

// What the error list holds under the receive-ring code; "" when nothing.
std::string RingError(Core::BaseBrain& brain) {
  auto const errors = brain.GetErrorList();
  auto const found = errors.find(kReceiveRingError);
  return found == errors.end() ? std::string() : text::UTF16_UTF8(found->second);
}

// The child's part: the simulated board, an event core and the audio
// manager with the program's transceiver, as the program has them; the
// report says what went wrong (77: no limit can be set here).
int RebuildWithSmallAddressSpace(std::string& report) {
  board::sim::Settings settings;
  settings.realSleeps = false;
  board::sim::Install(settings);
  qn24_init();
  test_support::TempDir work;
  test_support::TempDir storage;
  ScopedTestEnvironment env(ScopedTestEnvironment::WithLog::Yes, text::UTF8_UTF16(work.path()));
  Core::BaseBrainInfo info;
  info.storageRootFolder = text::UTF8_UTF16(storage.path());
  info.suppressTicks = true;
  Core::BaseBrain brain(info);
  if (!brain.Init().IsOk()) return report = "the core did not start", 1;
  int failures = 0;
  // The per-channel kind builds a resampler for each channel between its
  // rings, which a limited address space would refuse as well (the
  // sanitizers' allocator then ends the process): its answer is the
  // stretch buffers' test's.
  std::map<Network::RtpSyncScheme, char const*> const kinds = {
      {Network::RtpSyncScheme::NoSync, "Bypass"}, {Network::RtpSyncScheme::PtpOn, "Soxr"}};
  std::string const refused = "Cannot have the memory of the receive ring for \"rtp-delay\" " +
                              std::to_string(kDelayMs) + " and \"rtp-delay-max\" " +
                              std::to_string(kDelayMs);
  for (auto const& [scheme, kind] : kinds) {
    auto const fail = [&, kind = kind](std::string const& what) {
      report += std::string(kind) + ": " + what + "\n";
      ++failures;
    };
    // A manager of its own: no large ring of an earlier kind is let go
    // while the address space is limited, which would make room for this
    // one.
    metrics::Registry registry;
    VelClient::AudioManager manager(brain, Velmora::Core::DeviceType::QN24,
                                    test_support::ProgramTransceiver(registry));
    test_support::RtpSink sink;
    StreamRecords records;
    records.OverLoopback(test_support::FreeUdpPort(), sink.Port());
    records.deviceState->audio_sampling_rate = 48000;
    records.deviceState->rtp_io_sync_params.first = scheme;
    // First built for a short delay: what the stream starts once (the
    // socket thread, its stacks) is there before the limit.
    records.deviceState->rtp_queue_params.RecvDelay = 20;
    records.deviceState->rtp_queue_params.RecvDelayMax = 40;
    ErrInfo const warmed = records.ApplyTo(manager);
    warmed.Silent();
    if (!warmed.IsOk()) fail("the first build failed: " + text::UTF16_UTF8(warmed.GetErrorStr()));
    records.deviceState->rtp_queue_params.RecvDelay = kDelayMs;
    records.deviceState->rtp_queue_params.RecvDelayMax = kDelayMs;
    env.Log().Clear();
    // The manager's threads, made a moment ago, may not have run yet on a
    // busy machine: their start-up would map their sanitizer stacks under
    // the limit, and the sanitizer ends a process whose map it is refused.
    if (!test_support::WaitUntilOtherThreadsAsleep())
      return report += std::string(kind) + ": threads still awake before the limit: " +
                       DescribeThreads(::getpid()),
             1;
    if (!LimitAddressSpace(kRingBytes / 2))
      return report = "the address space cannot be limited here (under an emulator its limit is "
                      "not kept)",
             77;
    ErrInfo const built = records.ApplyTo(manager);
    if (!UnlimitAddressSpace()) return report += "the limit stayed", 1;
    built.Silent();
    if (!built.IsOk()) fail("the rebuild failed: " + text::UTF16_UTF8(built.GetErrorStr()));
    if (RingError(brain) != refused)
      fail("error " + std::to_string(kReceiveRingError) + " is \"" + RingError(brain) +
           "\", not \"" + refused + "\"; the log:\n" + env.Log().Dump());
    // Built again with its ring: the servers hear that it is over.
    records.deviceState->rtp_queue_params.RecvDelay = kDelayMs - 1;
    records.deviceState->rtp_queue_params.RecvDelayMax = kDelayMs - 1;
    ErrInfo const rebuilt = records.ApplyTo(manager);
    rebuilt.Silent();
    if (!RingError(brain).empty())
      fail("a rebuild with its ring left \"" + RingError(brain) + "\"");
  }
  brain.Deinit();
  qn24_deinit();
  board::InstallPlatform(nullptr);
  return failures == 0 ? 0 : 1;
}

// The child starts threads: it is a fresh copy of the test program, never
// a fork of one whose earlier tests may have left threads holding locks.
TEST(AudioReceiveRingOfASmallAddressSpace, IsReportedToTheServersAndClearedByARebuildThatHasIt) {
  test_support::RunAsReportingSelfChild("small address space", RebuildWithSmallAddressSpace);
  test_support::ReportedChild const child =
      test_support::RunReportingSelfChild("small address space");
  ASSERT_TRUE(child.result.finished) << child.report;
  if (child.result.exitCode == 77) GTEST_SKIP() << child.report;
  EXPECT_EQ(child.result.exitCode, 0) << child.report;
}

}  // namespace
