// Our RTP as another implementation reads it: a PCM stream sent over
// 127.0.0.1 is captured by dumpcap and dissected by tshark (sequence,
// timestamp, SSRC and payload type of every packet, and its stream
// analysis), and the payload tshark extracts, read by sox as 16-bit
// signed samples, must be the tone we sent. The capture needs dumpcap's
// rights on the loopback interface, so the test runs only when
// NODE_RTP_OUTSIDE_TRUTH is set (scripts/rtp-truth.sh) and skips without
// the tools. It prints its figures ("FIGURE ...").

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>
#include <thread>

#include "channel_test_support.h"
#include "rtp/io/rtp_io_chan.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/send/rtp_audio_sender_pcm.h"
#include "sender_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;
using test_support::RunCommand;
using namespace rtp_test;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RtpOutsideTruthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("NODE_RTP_OUTSIDE_TRUTH") == nullptr)
      GTEST_SKIP() << "run by scripts/rtp-truth.sh";
    if (RunCommand("tshark --version >/dev/null 2>&1").status != 0 ||
        RunCommand("dumpcap --version >/dev/null 2>&1").status != 0 ||
        RunCommand("sox --version >/dev/null 2>&1").status != 0)
      GTEST_SKIP() << "tshark, dumpcap or sox is missing";
  }

  // Starts dumpcap on the loopback interface for `packets` datagrams to
  // `port` and waits until it captures.
  void StartCapture(std::uint16_t port, unsigned packets) {
    capture_ = dir_.path() + "/rtp.pcapng";
    const std::string log = dir_.path() + "/dumpcap.log";
    const auto started = RunCommand("dumpcap -q -i lo -c " + std::to_string(packets) +
                                    " -a duration:60 -f 'udp dst port " + std::to_string(port) +
                                    "' -w " + capture_ + " >" + log + " 2>&1 & echo $!");
    pid_ = std::atoi(started.out.c_str());
    ASSERT_GT(pid_, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadFile(log).find("Capturing on") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ReadFile(log);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Waits until dumpcap has its packets and has closed its file.
  void WaitForCapture() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::kill(pid_, 0) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::kill(pid_, 0) == 0) ::kill(pid_, SIGINT);
  }

  std::string Tshark(const std::string& port, const std::string& args) {
    const auto run = RunCommand("tshark -r " + capture_ + " -d udp.port==" + port + ",rtp " + args +
                                " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << run.out;
    return run.out;
  }

  test_support::TempDir dir_;
  std::string capture_;
  int pid_ = 0;
};

TEST_F(RtpOutsideTruthTest, TsharkReadsOurStreamAndSoxHearsTheTone) {
  constexpr unsigned kRate = 16000, kPackets = 1000, kFrames = 16;
  UdpPort port;
  StartCapture(port.Port(), kPackets);

  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Truth.Net", true, 0, false);
  Network::RtpAudioSenderPcm sender(registry, {}, ComponentInfo{L"Truth"}, *net);
  // Mono 16-bit at 16 kHz under version 1: payload type 107.
  Network::RtpAudioSenderInfo info =
      SenderInfo(AudioFormat(AudioCodecType::PCM16Fixed, kRate, 1, nullptr), 1, 1);
  info.transport.Init(L"127.0.0.1", L"", 0);
  info.transport.addr.Set(port.Address());
  ASSERT_TRUE(sender.Init(info).IsOk());
  std::string expected;
  std::vector<float> block(kFrames);
  std::vector<float*> channel = {block.data()};
  for (unsigned p = 0; p < kPackets; ++p) {
    for (unsigned k = 0; k < kFrames; ++k) {
      const double t = double(p * kFrames + k) / kRate;
      block[k] = float(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
      // The media library's float to 16-bit rule: x 2^15, truncated.
      const auto sample = std::int16_t(double(block[k]) * 32768.0);
      expected.append(reinterpret_cast<const char*>(&sample), 2);
    }
    sender.SendAudio(channel, kFrames);
    Captured c;
    ASSERT_TRUE(port.Receive(c)) << p;  // paced by our own receipt: no drops
  }
  WaitForCapture();

  const std::string portText = std::to_string(port.Port());
  std::istringstream fields(
      Tshark(portText, "-T fields -e rtp.seq -e rtp.timestamp -e rtp.ssrc -e rtp.p_type"));
  unsigned rows = 0;
  for (std::string line; std::getline(fields, line); ++rows) {
    std::istringstream row(line);
    unsigned seq = 0, timestamp = 0, pt = 0;
    std::string ssrc;
    row >> seq >> timestamp >> ssrc >> pt;
    EXPECT_EQ(seq, rows);
    EXPECT_EQ(timestamp, rows * kFrames);
    EXPECT_EQ(std::strtoul(ssrc.c_str(), nullptr, 0), port.Port()) << ssrc;
    EXPECT_EQ(pt, 107u);
  }
  EXPECT_EQ(rows, kPackets);

  const std::string streams = Tshark(portText, "-q -z rtp,streams");
  std::cout << streams;
  // One stream row: ... Packets Lost ... with 0 lost.
  EXPECT_NE(streams.find(std::to_string(kPackets) + " "), std::string::npos);
  EXPECT_NE(streams.find(" 0 (0.0%)"), std::string::npos) << "tshark counts lost packets";

  std::istringstream payloads(Tshark(portText, "-T fields -e rtp.payload"));
  std::string raw;
  for (std::string line; std::getline(payloads, line);) {
    std::string hex;
    for (char ch : line)
      if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      raw += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  const std::string payloadPath = dir_.path() + "/payload.raw";
  std::ofstream(payloadPath, std::ios::binary) << raw;
  const std::string soxOut = dir_.path() + "/sox.raw";
  const auto converted = RunCommand("sox -t raw -e signed -b 16 -r 16000 -c 1 -L " + payloadPath +
                                    " -t raw -e signed -b 16 -L " + soxOut + " 2>&1");
  ASSERT_EQ(converted.status, 0) << converted.out;
  EXPECT_TRUE(raw == expected) << "tshark extracted other bytes than the tone we sent";
  const std::string heard = ReadFile(soxOut);
  EXPECT_TRUE(heard == expected) << "sox read other samples than the tone we sent";
  std::size_t differing = 0;
  for (std::size_t i = 0; i < std::min(heard.size(), expected.size()); ++i)
    differing += heard[i] != expected[i];
  std::cout << "FIGURE sox bytes " << heard.size() << ", differing from the tone " << differing
            << "\n";
  const auto stat =
      RunCommand("sox -t raw -e signed -b 16 -r 16000 -c 1 -L " + payloadPath + " -n stat 2>&1");
  std::cout << "FIGURE packets " << rows << ", payload bytes " << raw.size() << "\n" << stat.out;
  EXPECT_NE(stat.out.find("Rough   frequency:"), std::string::npos);
}

// The channel-based audio path sends to its own receive address: tshark
// must see one clean stream (consecutive sequence numbers from 0,
// timestamps a packet apart, the stereo 48 kHz payload type, nothing lost),
// and what the path reads back must be the samples sent.
TEST_F(RtpOutsideTruthTest, TsharkReadsTheChannelPathsRoundTrip) {
  constexpr unsigned kPackets = 1000, kFrames = 48, kDelay = 3;
  std::uint16_t receivePort = 0;
  {
    UdpPort probe;
    receivePort = probe.Port();
  }
  StartCapture(receivePort, kPackets);

  CapturedAudioManager captured;
  auto net = Network::NetFactory::CreateNetManager(L"Truth.Net", true, 0, false);
  Network::RtpIoChan io(*net, L"Truth");
  Network::RtpIoInfo info;
  info.audioFormat = AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2, nullptr);
  info.rtpFrameLengthMs = 1;
  info.recvTransport.addr.Set(L"127.0.0.1", receivePort);
  info.sendTransport.addr = info.recvTransport.addr;
  info.recvTransport.recvDelayMs = kDelay;
  info.recvTransport.recvDelayMaxMs = 20;
  // Before Init: datagrams may arrive from then on.
  Ticks ticks;
  captured.made->AddTarget(&ticks);
  ASSERT_TRUE(io.Init(info).IsOk());
  ASSERT_TRUE(io.Start().IsOk());
  std::vector<std::vector<float>> sent;
  std::vector<float> back(2 * kFrames);
  unsigned exact = 0;
  for (unsigned p = 0; p < kPackets; ++p) {
    std::vector<float> planar(2 * kFrames);
    for (unsigned i = 0; i < planar.size(); ++i)
      planar[i] = float(0.5 * std::sin(0.001 * double(p * planar.size() + i) + (i >= kFrames)));
    io.SendAudio({planar.data(), planar.data() + kFrames}, kFrames);
    sent.push_back(planar);
    ASSERT_TRUE(ticks.WaitFor(p + 2)) << p;  // paced by our own receipt: no drops
    io.RecvAudio({back.data(), back.data() + kFrames}, kFrames);
    if (p < kDelay) continue;
    bool same = true;
    for (unsigned i = 0; i < back.size(); ++i) {
      // The 16-bit sample on the wire, as written and as read back.
      same = same && int(double(sent[p - kDelay][i]) * 32767.0) ==
                         std::lround(double(back[i]) / (32769.0 * 0x1p-30));
    }
    exact += same;
  }
  io.Stop();
  captured.made->DelTarget(&ticks).Silent();
  WaitForCapture();
  EXPECT_EQ(exact, kPackets - kDelay);

  const std::string portText = std::to_string(receivePort);
  std::istringstream fields(
      Tshark(portText, "-T fields -e rtp.seq -e rtp.timestamp -e rtp.p_type"));
  unsigned rows = 0;
  const unsigned stereo48k = unsigned(Network::RtpHeader::AudioGetPayloadType(48000, 2));
  for (std::string line; std::getline(fields, line); ++rows) {
    std::istringstream row(line);
    unsigned seq = 0, timestamp = 0, pt = 0;
    row >> seq >> timestamp >> pt;
    EXPECT_EQ(seq, rows);
    EXPECT_EQ(timestamp, rows * kFrames);
    EXPECT_EQ(pt, stereo48k);
  }
  EXPECT_EQ(rows, kPackets);
  const std::string streams = Tshark(portText, "-q -z rtp,streams");
  std::cout << streams;
  EXPECT_NE(streams.find(" 0 (0.0%)"), std::string::npos) << "tshark counts lost packets";
  std::cout << "FIGURE channel path: packets " << rows << ", read back sample-exact " << exact
            << " of " << kPackets - kDelay << "\n";
}

}  // namespace
