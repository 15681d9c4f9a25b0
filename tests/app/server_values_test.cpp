// A server's values never take the device down: every numeric value of
// "connect" and "setup" (the core keys, the settings block's, the codec
// parameters' and the board configurations'), at 0, at 1, at the most its
// type holds and just past each bound the device keeps, reaches the device
// on one link, each in a "setup" and in a "connect". After each unit the
// device answers "get_metrics" and its resident memory stays within 50 MB
// of where it began; at the end SIGTERM ends it with "Bye". One device run
// per column of values, so that the columns run side by side.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"
#include "server_peer_run.h"
#include "support/patience.h"
#include "support/python_process.h"

namespace {

using apptest::DeviceFolder;
using apptest::ProgramRun;
using apptest::ResidentKiB;
using apptest::ServerPeerRun;
using namespace std::chrono_literals;

constexpr long kRssAllowanceKiB = 50 * 1024;
// The sanitizer keeps what the program frees for a while, to catch a use
// after the free: up to 256 MB by default, which would count every
// "metrics" answer (a few hundred KB each) into the resident memory. A
// small quarantine leaves the memory the program itself holds.
constexpr char kSmallQuarantine[] = "quarantine_size_mb=4";

constexpr char kU32Max[] = "4294967295";
constexpr char kI32Max[] = "2147483647";
constexpr char kU64Max[] = "18446744073709551615";
constexpr char kFloatMax[] = "3.4028234663852886e38";

// One numeric key. `unit` holds the body of the unit around it, with $ for
// the value; `max` is its type's largest value; `past` the values just past
// the bounds the device keeps (its queue of 9999 ms, the channel count of
// 1024, a table's last entry, the RTP port's 65535, ...).
struct Field {
  char const* unit;
  char const* max;
  std::vector<char const*> past;
  bool connectOnly = false;
};

// The keys that are read per channel need the channel count beside them.
std::vector<Field> const& Fields() {
  static std::vector<Field> const fields = {
      // The core keys.
      {R"("sampling-rate": $)", kU32Max, {"15999", "16001", "47999", "48001"}},
      {R"("chan-mask": $)", kU32Max, {"131072"}},
      {R"("max-chans": $)", kI32Max, {"1025", "-1", "-2147483648"}},
      {R"("max-chans": 1, "gain-in-0": $)", kFloatMax, {"-3.4028234663852886e38", "1e-45"}},
      {R"("max-chans": 1, "gain-out-0": $)", kFloatMax, {"-3.4028234663852886e38"}},
      {R"("max-chans": 1, "test-mode-0": $)", kU32Max, {"11", "13"}},
      {R"("max-chans": 1, "chan-enabled-0": $)", kU32Max, {"2"}},
      {R"("nominal-level": $)", kFloatMax, {"-3.4028234663852886e38"}},
      {R"("level-overflow": $)", kFloatMax, {"-3.4028234663852886e38"}},
      {R"("silence-audio-thr": $)", kFloatMax, {"-3.4028234663852886e38"}},
      {R"("silence-count-thr": $)", kU32Max, {"4294967294"}},
      {R"("rtp-delay": $)", kU32Max, {"10", "10000", "100000"}},
      {R"("rtp-delay-max": $)", kU32Max, {"4", "10000", "100000"}},
      {R"("rtp-delay": $, "rtp-delay-max": $)", kU32Max, {"10000", "100000"}},
      {R"("stretch-buffer-type": $)", kU32Max, {"5"}},
      {R"("rtp-audio-data-length": $)", kU32Max, {"2", "1001"}},
      {R"("rtp-audio-codec-type": "OPUS", "rtp-audio-codec-params": {"MaxEncodedLength": $,)"
       R"( "Multistream": {"Streams": 0, "CoupledStreams": 0}})",
       kU32Max,
       {"65536"}},
      {R"("rtp-audio-codec-type": "OPUS", "rtp-audio-codec-params": {"Complexity": $,)"
       R"( "Bitrate": "$", "PacketsLossPercents": $, "Multistream": {}})",
       kI32Max,
       {"11", "510001", "-1"}},
      {R"("rtp-audio-codec-type": "OPUS", "rtp-audio-codec-params": {"Multistream":)"
       R"( {"Streams": $, "CoupledStreams": $, "ChannelMapping": [$, $]}})",
       kU32Max,
       {"255", "256", "65536"}},
      {R"("rtp-audio-codec-type": "CompressedPCM", "rtp-audio-codec-params":)"
       R"( {"PcmCodecType": $, "FrameLengthMs": $, "MaxEncodedLength": $})",
       kU32Max,
       {"16", "65536"}},
      {R"("rtp-audio-codec-type": "CompressedPCM", "rtp-audio-codec-params":)"
       R"( {"NoiseGateParams": {"ThresholdDb": $, "DelayMs": $}})",
       kFloatMax,
       {"-3.4028234663852886e38", "-1"}},
      {R"("rtp-audio-codec-type": "G726", "rtp-audio-codec-params": {"Bitrate": "40Kbit_s",)"
       R"( "FrameSizeSamples": $})",
       kU32Max,
       {"65536", "65537", "4294967294"}},
      {R"("rtp-audio-codec-type": "MP2", "rtp-audio-codec-params": {"BitRate": $,)"
       R"( "PaddingBytes": $})",
       kU32Max,
       {"65536", "4294967294"}},
      {R"("rtp-audio-codec-type": "MP3", "rtp-audio-codec-params": {"BitRate": $,)"
       R"( "PaddingBytes": $})",
       kU32Max,
       {"65536", "4294967294"}},
      // The settings block.
      {R"("ScreensaverOnTimeS": $)", kU32Max, {"4294967294"}},
      {R"("gpi": $)", kU64Max, {"4294967296", "9223372036854775808"}},
      {R"("gpo": $)", kU64Max, {"4294967296", "9223372036854775808"}},
      {R"("board-revision": $, "system": $, "info-channel-view": $, "info-channel-top-view": $)",
       kU32Max,
       {"4294967294"}},
      {R"("rtp-buffer-stat-period": $, "AbonentPage": $, "gpi-amount": $, "gpo-amount": $)",
       kU32Max,
       {"65", "4294967294"}},
      {R"("custom-slots-layout-columns": $, "custom-slots-layout-rows": $)", kU32Max, {"65536"}},
      {R"("rtp-delay-ms": $, "rtp-delay-max-ms": $)", kU32Max, {"10000"}},
      {R"("headset-speaker-gain": $, "headset-mic-gain": $, "device-speaker-gain": $,)"
       R"( "device-mic-gain": $)",
       kFloatMax,
       {"-3.4028234663852886e38"}},
      {R"("max-chans": 1, "sip-transport-list": [{"PortRangeStart": $, "InternalId": $,)"
       R"( "Port": $}])",
       kU32Max,
       {"65536", "-1", "-2147483648"}},
      {R"("max-chans": 1, "sip-transport-list": [{"PortRange": $}])", kI32Max, {"65536", "-1"}},
      {R"("board-type-specific": [{"map_key": $, "Name": "Qn24MicBoardSpecific", "Gain": $,)"
       R"( "GpoList": [$, $, $, $, $]}])",
       kU32Max,
       {"16", "17", "256", "4294967296"}},
      // The keys of "connect" alone.
      {R"("rtp-port": $)", kI32Max, {"65536", "-1"}, true},
      {R"("redund-role": $)", kU32Max, {"2"}, true},
  };
  return fields;
}

std::string WithValue(std::string text, std::string const& value) {
  for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at)) {
    text.replace(at, 1, value);
    at += value.size();
  }
  return text;
}

// The units of one column: each field at each of its values, once as a
// "setup" and once as a "connect" (which keeps the peer's RTP port and a
// usable rate unless the value is theirs).
std::vector<std::string> Units(std::string const& column, int rtpPort) {
  std::vector<std::string> units;
  for (Field const& field : Fields()) {
    std::vector<std::string> values;
    if (column == "zero") values = {"0"};
    if (column == "one") values = {"1"};
    if (column == "max") values = {field.max};
    if (column == "past") values.assign(field.past.begin(), field.past.end());
    for (std::string const& value : values) {
      std::string const body = WithValue(field.unit, value);
      if (!field.connectOnly) units.push_back(R"({"msg": "setup", )" + body + "}");
      std::string connect = R"({"msg": "connect", )";
      if (body.find("\"rtp-port\"") == std::string::npos)
        connect += R"("rtp-port": )" + std::to_string(rtpPort) + ", ";
      if (body.find("\"sampling-rate\"") == std::string::npos)
        connect += R"("sampling-rate": 48000, )";
      units.push_back(connect + body + "}");
    }
  }
  return units;
}

bool IsMetrics(std::string const& line) {
  return line.starts_with("recv 0 ") && line.find(R"("msg":"metrics")") != std::string::npos;
}

class ServerValuesTest : public ::testing::TestWithParam<char const*> {
 protected:
  // Asks for the metrics and waits for them; the time the answer took.
  std::optional<std::chrono::milliseconds> AskMetrics(ServerPeerRun& peer) {
    std::size_t const from = peer.Process().LineCount();
    auto const asked = std::chrono::steady_clock::now();
    peer.Command(R"(send 0 {"msg": "get_metrics"})");
    // A device that answers never (its queue thread is lost in a value) is
    // told from a slow one by the patience bound of the peer's run time.
    if (!peer.Process().WaitLine(IsMetrics, from)) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 asked);
  }

  DeviceFolder folder_;
};

TEST_P(ServerValuesTest, NoValueTakesTheDeviceDown) {
  std::string const column = GetParam();
  ServerPeerRun peer(folder_.path(), {"127.0.0.1"});
  ASSERT_TRUE(peer.Ready()) << peer.Process().Describe();
  folder_.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer.Port()));
  ProgramRun run(folder_, {}, {{"ASAN_OPTIONS", kSmallQuarantine}});
  ASSERT_TRUE(peer.WaitFor("setup")) << run.Out() << run.Err();
  ASSERT_TRUE(AskMetrics(peer)) << run.Out() << run.Err();
  long const startKiB = ResidentKiB(run.Pid());
  ASSERT_GT(startKiB, 0);
  long mostKiB = startKiB;
  std::chrono::milliseconds slowest{0};
  std::vector<std::string> const units = Units(column, peer.RtpPort());
  for (std::string const& unit : units) {
    peer.Command("send 0 " + unit);
    std::optional<std::chrono::milliseconds> const answered = AskMetrics(peer);
    ASSERT_TRUE(answered) << "no answer after " << unit << "\n" << run.Out() << run.Err();
    slowest = std::max(slowest, *answered);
    long const kib = ResidentKiB(run.Pid());
    mostKiB = std::max(mostKiB, kib);
    ASSERT_LE(kib - startKiB, kRssAllowanceKiB) << "after " << unit;
  }
  std::chrono::milliseconds stop{};
  ChildResult const result = run.Terminate(test_support::kPatience, &stop);
  auto const stopMs = stop.count();
  EXPECT_EQ(result.exitCode, 0) << run.Err();
  EXPECT_NE(run.Out().find("Bye"), std::string::npos) << run.Out();
  std::cout << "[ values   ] " << column << ": " << units.size() << " units, slowest answer "
            << slowest.count() << " ms, resident " << startKiB << " KiB at the start, at most +"
            << mostKiB - startKiB << " KiB, SIGTERM to exit " << stopMs << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Columns, ServerValuesTest, ::testing::Values("zero", "one", "max", "past"),
                         [](auto const& info) { return std::string(info.param); });

}  // namespace
