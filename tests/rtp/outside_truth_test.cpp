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
#include <vector>

#include "channel_test_support.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "rtp/io/rtp_io_chan.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/receive/rtp_stretch_receiver.h"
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

namespace {

// What ffmpeg's RTP muxer sends, as the stretch receiver takes it: a 1 kHz
// tone, encoded by ffmpeg and also written by it as raw 16-bit samples, is
// sent to a receiver on 127.0.0.1 and compared with the raw samples. Our
// PCM payloads travel least significant byte first: ffmpeg's pcm_s16le
// stream must arrive sample for sample, its pcm_s16be stream with every
// sample's bytes turned.
class FfmpegTruthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("NODE_RTP_OUTSIDE_TRUTH") == nullptr)
      GTEST_SKIP() << "run by scripts/rtp-truth.sh";
    if (RunCommand("ffmpeg -version >/dev/null 2>&1").status != 0)
      GTEST_SKIP() << "ffmpeg is missing";
  }

  static std::vector<float> Raw(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] =
          float(std::int16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8)) /
          32768.0f;
    return out;
  }

  metrics::Registry registry_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
  test_support::TempDir dir_;
};

TEST_F(FfmpegTruthTest, FfmpegStreamsAreReceivedAndDecoded) {
  const struct {
    const char* name;
    const char* codec;
    unsigned payloadType;
    AudioFormat format;
    bool swapped;
  } rows[] = {
      {"pcm_s16le", "pcm_s16le", 80, AudioFormat(AudioCodecType::PCM16Fixed, 16000, 1, nullptr),
       false},
      {"pcm_s16be", "pcm_s16be", 80, AudioFormat(AudioCodecType::PCM16Fixed, 16000, 1, nullptr),
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const unsigned rate = row.format.GetSampleFrequency();
    const std::uint16_t port = FreeUdpPort();
    auto rx = std::make_shared<Network::RtpStretchReceiver>(registry_, metrics::Labels{},
                                                            ComponentInfo{L"Truth"}, *net_);
    Network::RtpStretchReceiverInfo info;
    info.audioFormat = row.format;
    info.rtpFrameLengthMs = 20;
    info.Type = Network::StretchBufferType::Bypass;
    info.transport.addr.Set(L"127.0.0.1", port);
    // ffmpeg fills its packets (730 frames): the buffer's target must hold one.
    info.transport.recvDelayMs = 100;
    info.transport.recvDelayMaxMs = 3000;
    ASSERT_TRUE(rx->Init(info).IsOk());
    const std::string raw = dir_.path() + "/" + row.name + ".raw";
    const auto run = RunCommand(
        "ffmpeg -hide_banner -loglevel error -re -t 1 -f lavfi -i "
        "sine=frequency=1000:sample_rate=" +
        std::to_string(rate) + " -map 0 -c:a " + row.codec + " -payload_type " +
        std::to_string(row.payloadType) + " -f rtp rtp://127.0.0.1:" + std::to_string(port) +
        " -map 0 -f s16le -y " + raw + " >/dev/null 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<float> tone = Raw(raw);
    ASSERT_EQ(tone.size(), rate);
    // Everything sent is in once the media clock stops moving.
    const unsigned block = rate / 100;
    auto out = media::AudioBuffer::Allocate(
        AudioFormat(AudioCodecType::PCM32Float, rate, 1, nullptr), media::SampleCounter(block));
    std::vector<float> got;
    const auto pull = [&] {
      rx->RecvAudio(*out);
      const auto* f = reinterpret_cast<const float*>(out->GetMemoryPtr());
      got.insert(got.end(), f, f + block);
    };
    std::uint32_t seen = 0;
    for (int quiet = 0; quiet < 10; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      const std::uint32_t now = rx->GetSamplePosition();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    // The buffer starts with its target of silence (100 ms).
    while (got.size() < seen + rate / 5) pull();
    std::cout << "  input state " << rx->GetInputState() << "\n";
    rx->Deinit();
    std::cout << "FIGURE " << row.name << ": " << seen << " frames received of " << tone.size()
              << "\n";
    if (row.swapped)
      for (float& v : tone) {
        const auto s = std::uint16_t(std::int16_t(std::lround(v * 32768.0f)));
        v = float(std::int16_t(std::uint16_t(s << 8 | s >> 8))) / 32768.0f;
      }
    if (row.payloadType == 80) {
      // Sample for sample, from the first one the receive buffer gave.
      EXPECT_EQ(seen, tone.size());
      const auto first = std::find_if(got.begin(), got.end(), [](float v) { return v != 0; });
      const auto start = std::size_t(first - got.begin());
      std::size_t same = 0;
      for (std::size_t k = 1; k < tone.size() && start + k - 1 < got.size(); ++k)
        same += got[start + k - 1] == tone[k] ? 1 : 0;
      std::cout << "FIGURE " << row.name << ": " << same << " of " << tone.size() - 1
                << " samples equal\n";
      for (std::size_t k = 1; k < tone.size() && start + k - 1 < got.size(); ++k)
        if (got[start + k - 1] != tone[k]) {
          std::cout << "  first difference at " << k << ": " << got[start + k - 1] << " for "
                    << tone[k] << "\n";
          break;
        }
      EXPECT_EQ(same, tone.size() - 1);
    } else {
      // The decoded tone, lined up by the best correlation within 50 ms.
      EXPECT_GE(seen, tone.size() - 960);
      double best = 0;
      for (std::size_t lag = 0; lag < rate / 20; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t k = 0; k + lag < got.size() && k < tone.size() - rate / 10; ++k) {
          xy += double(got[k + lag]) * tone[k];
          xx += double(tone[k]) * tone[k];
          yy += double(got[k + lag]) * got[k + lag];
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
      }
      std::cout << "FIGURE " << row.name << ": correlation with the tone " << best << "\n";
      EXPECT_GT(best, 0.95);
    }
  }
}

}  // namespace
