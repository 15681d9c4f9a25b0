// The longest receive delay a server may set costs the device nothing it
// could miss. 9999 ms is within the receive queue of the device's type, so
// a "setup" of 9999/9999 is kept and rebuilds the receive path (17
// channels at 48 kHz) on the thread that answers the servers, and so does
// each of ten more alternating 9998/9998 and 9999/9999, the kind of
// stretch buffer changing every two. No audio arrives.
// After each, a "get_metrics" is answered within 1 s of the server's
// sending it (the peer's own clock on both ends; the time a loaded machine
// kept the device from a processor is not counted), the device's resident
// memory stays within 50 MB of where it began, and at the end SIGTERM ends
// it with "Bye".

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "server_peer_run.h"
#include "support/patience.h"

namespace {

using apptest::DeviceFolder;
using apptest::ProgramRun;
using apptest::ServerPeerRun;
using namespace std::chrono_literals;

constexpr auto kAnswerLimit = 1000ms;
constexpr long kDelayRssAllowanceKiB = 50 * 1024;
constexpr int kRebuilds = 10;
// As the values test: a small quarantine leaves the memory the program
// itself holds in its resident figure.
constexpr char kDelayQuarantine[] = "quarantine_size_mb=4";

// The "setup" of a step: the delay and its maximum alternate between 9999
// and 9998 ms, and every two steps the sync scheme changes the kind of
// buffer the device's receiver is given (NoSync: Bypass, PtpOff: Soxr).
// The per-channel kind is left out: its rebuild costs by its 17 channels
// (a resampling buffer and metrics for each, on both sides), not by the
// delay, and the memory test of the stretch buffers covers its delay.
std::string DelaySetup(int step) {
  static char const* const kSchemes[] = {"NoSync", "PtpOff"};
  std::string const delay = step % 2 == 0 ? "9999" : "9998";
  return R"({"msg": "setup", "rtp-delay": )" + delay + R"(, "rtp-delay-max": )" + delay +
         R"(, "rtp-io-sync-profile": {"Scheme": ")" + kSchemes[step / 2 % 2] +
         R"(", "ResamplerType": "Bez6"}})";
}

// The seconds after the first word pair of a peer's line ("sent 0 <s>").
std::optional<double> SecondsOf(std::string const& line) {
  std::istringstream words(line);
  std::string kind, listener;
  double seconds = 0;
  if (words >> kind >> listener >> seconds) return seconds;
  return std::nullopt;
}

// When the peer received the first "metrics" unit at or after `since`, by
// its record ({"t": <s>, ..., "msg": {"msg": "metrics", ...}}).
std::optional<double> MetricsReceivedAfter(std::string const& record, double since) {
  std::ifstream lines(record);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(R"("msg": "metrics")") == std::string::npos) continue;
    std::size_t const at = line.find(R"("t": )");
    if (at == std::string::npos) continue;
    double const t = std::stod(line.substr(at + 5));
    if (t >= since) return t;
  }
  return std::nullopt;
}

// The last records of the device's log, for a failure's message.
std::string LogTail(DeviceFolder const& folder) {
  std::vector<std::string> const texts = folder.LogTexts();
  std::string tail = "\nthe log's last records:\n";
  for (std::size_t i = texts.size() > 40 ? texts.size() - 40 : 0; i < texts.size(); ++i)
    tail += texts[i] + "\n";
  return tail;
}

TEST(LargestReceiveDelay, RebuildsLeaveTheDeviceAnsweringAndItsMemoryAlone) {
  DeviceFolder folder;
  std::string const record = folder / "peer-record.jsonl";
  ServerPeerRun peer(folder.path(), {"127.0.0.1"}, {"--record", record, "--keep-alive"},
                     R"({"sampling-rate": 48000, "redund-role": 0,)"
                     R"( "max-chans": 17})");
  ASSERT_TRUE(peer.Ready()) << peer.Process().Describe();
  folder.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer.Port()));
  ProgramRun run(folder, {}, {{"ASAN_OPTIONS", kDelayQuarantine}});
  ASSERT_TRUE(peer.WaitFor("setup")) << run.Out() << run.Err();

  // Sends `unit` and a "get_metrics"; how long the answer took from the
  // peer's sending the request to its receiving the answer, less the time
  // the device's threads stood ready to run without a processor meanwhile
  // (a loaded machine's delay, not the device's). A device that does not
  // answer at all is told from a late one within the patience bound of the
  // peer's run time, so that the test fails with what it saw.
  auto const ask = [&](std::string const& unit) -> std::optional<std::chrono::milliseconds> {
    std::size_t const from = peer.Process().LineCount();
    std::size_t const sentBefore = peer.Process().LinesStartingWith("sent 0 ").size();
    std::size_t const sends = unit.empty() ? 1 : 2;
    auto const waitedBefore = test_support::RunQueueWait(run.Pid());
    if (!unit.empty()) peer.Command("send 0 " + unit);
    peer.Command(R"(send 0 {"msg": "get_metrics"})");
    bool const answered = peer.Process()
                              .WaitLine(
                                  [](std::string const& l) {
                                    return l.starts_with("recv 0 ") &&
                                           l.find(R"("msg":"metrics")") != std::string::npos;
                                  },
                                  from)
                              .has_value();
    auto const waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        test_support::RunQueueWait(run.Pid()) - waitedBefore);
    // The peer reports a unit sent once it is written; the answer may come
    // before that report.
    std::vector<std::string> sent;
    for (test_support::Patience patience(peer.Process().Pid());
         (sent = peer.Process().LinesStartingWith("sent 0 ")).size() < sentBefore + sends &&
         !patience.Over();)
      std::this_thread::sleep_for(10ms);
    if (!answered || sent.size() < sentBefore + sends) return std::nullopt;
    std::optional<double> const asked = SecondsOf(sent[sentBefore + sends - 1]);
    if (!asked) return std::nullopt;
    std::optional<double> received;
    for (test_support::Patience patience(peer.Process().Pid());
         !(received = MetricsReceivedAfter(record, *asked)) && !patience.Over();)
      std::this_thread::sleep_for(10ms);
    if (!received) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long>((*received - *asked) * 1000.0)) - waited;
  };

  ASSERT_TRUE(ask("")) << run.Out() << run.Err();
  long const startKiB = apptest::ResidentKiB(run.Pid());
  ASSERT_GT(startKiB, 0);
  long mostKiB = startKiB;
  std::vector<std::string> seen;
  std::chrono::milliseconds slowest{0};
  for (int step = 0; step <= kRebuilds; ++step) {
    std::string const unit = DelaySetup(step);
    std::optional<std::chrono::milliseconds> const answer = ask(unit);
    long const kib = apptest::ResidentKiB(run.Pid());
    mostKiB = std::max(mostKiB, kib);
    seen.push_back(unit + ": " + (answer ? std::to_string(answer->count()) + " ms" : "no answer") +
                   ", resident +" + std::to_string(kib - startKiB) + " KiB");
    ASSERT_TRUE(answer) << "no metrics within the patience bound after\n"
                        << testing::PrintToString(seen) << "\n"
                        << run.Err() << LogTail(folder);
    slowest = std::max(slowest, *answer);
  }
  std::string const steps = testing::PrintToString(seen);
  EXPECT_LE(slowest, kAnswerLimit) << steps;
  EXPECT_LE(mostKiB - startKiB, kDelayRssAllowanceKiB) << steps;

  // Each "setup" rebuilt the receive path at its delay: the receiver says
  // so as it opens its main input.
  int rebuilt = 0;
  for (std::string const& text : folder.LogTexts())
    if (text.find("input #0") != std::string::npos &&
        (text.find("delay=9999, delay_max=9999") != std::string::npos ||
         text.find("delay=9998, delay_max=9998") != std::string::npos))
      ++rebuilt;
  EXPECT_EQ(rebuilt, kRebuilds + 1) << steps;

  std::chrono::milliseconds stop{};
  ChildResult const result = run.Terminate(test_support::kPatience, &stop);
  auto const stopMs = stop.count();
  EXPECT_EQ(result.exitCode, 0) << run.Err();
  EXPECT_NE(run.Out().find("Bye"), std::string::npos) << run.Out();
  std::cout << "[ delay    ] slowest answer " << slowest.count() << " ms, resident " << startKiB
            << " KiB at the start, at most +" << mostKiB - startKiB << " KiB, SIGTERM to exit "
            << stopMs << " ms\n";
}

}  // namespace
