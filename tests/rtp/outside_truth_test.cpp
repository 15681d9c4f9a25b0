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

#include <algorithm>
#include <atomic>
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
#include "media/format/opus_parameters.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "rtp/io/rtp_io_chan.h"
#include "rtp/io/rtp_stretch_transceiver.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/receive/rtp_stretch_receiver.h"
#include "rtp/send/rtp_audio_sender_pcm.h"
#include "sender_test_support.h"
#include "support/patience.h"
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
    test_support::Patience patience(pid_);
    while (ReadFile(log).find("Capturing on") == std::string::npos) {
      ASSERT_FALSE(patience.Over()) << ReadFile(log);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Waits until dumpcap has its packets and has closed its file.
  void WaitForCapture() {
    test_support::Patience patience(pid_);
    while (::kill(pid_, 0) == 0 && !patience.Over())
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

// The device's own stream set: the transceiver sends a tone in the
// device's stream shape (16-bit PCM, 17 channels, 16 kHz, 1 ms packets)
// to its own receive address. tshark must see one stream, consecutive
// sequence numbers, timestamps a packet's frames apart, one payload type,
// whole payloads and nothing lost.
TEST_F(RtpOutsideTruthTest, TsharkReadsTheTransceiversStream) {
  constexpr unsigned kRate = 16000, kChannels = 17, kFrames = 16, kPackets = 1000;
  const AudioFormat format(AudioCodecType::PCM16Fixed, kRate, kChannels, nullptr);
  const std::uint16_t port = FreeUdpPort();
  StartCapture(port, kPackets);

  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Truth.Net", true, 0, false);
  auto io = Network::RtpStretchTransceiver::Create(registry, *net, ComponentInfo{L"Truth"});
  Network::RtpIoInfo info;
  info.audioFormat = format;
  info.rtpFrameLengthMs = 1;
  info.streamId = L"truth";
  info.recvTransport.Init(L"127.0.0.1", L"", port);
  info.sendTransport.Init(L"127.0.0.1", L"", port);
  info.recvTransport.recvDelayMs = 2;
  info.recvTransport.recvDelayMaxMs = 100;
  ASSERT_TRUE(io->Init(info).IsOk());
  ASSERT_TRUE(io->Start().IsOk());
  auto block = media::AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM32Float, kRate, kChannels, nullptr),
      media::SampleCounter(kFrames));
  auto back = media::AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM32Float, kRate, kChannels, nullptr),
      media::SampleCounter(kFrames));
  auto* f = reinterpret_cast<float*>(block->GetMemoryPtr());
  for (unsigned p = 0; p < kPackets; ++p) {
    for (unsigned k = 0; k < kFrames; ++k)
      for (unsigned c = 0; c < kChannels; ++c)
        f[k * kChannels + c] =
            float(0.5 * std::sin(2 * std::numbers::pi * 1000 * (p * kFrames + k) / kRate + c));
    ASSERT_TRUE(io->SendAudio(*block));
    // Paced by our own receipt: no drops.
    const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    while (io->GetReceiver()->GetSamplePosition() < (p + 1) * kFrames) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << p;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    io->RecvAudio(*back);
  }
  io->Deinit();
  WaitForCapture();

  const std::string portText = std::to_string(port);
  std::istringstream fields(Tshark(
      portText, "-T fields -e rtp.seq -e rtp.timestamp -e rtp.ssrc -e rtp.p_type -e udp.length"));
  const unsigned wanted = unsigned(Network::IRtpIo::AudioFormatToPayloadType(
      format, Network::RtpPayloadProtocolVersion::Default));
  unsigned rows = 0, firstSeq = 0, firstTimestamp = 0, badSteps = 0;
  std::string firstSsrc;
  for (std::string line; std::getline(fields, line); ++rows) {
    std::istringstream row(line);
    unsigned seq = 0, timestamp = 0, pt = 0, udpLength = 0;
    std::string ssrc;
    row >> seq >> timestamp >> ssrc >> pt >> udpLength;
    if (rows == 0) {
      firstSeq = seq;
      firstTimestamp = timestamp;
      firstSsrc = ssrc;
    }
    const bool inStep = seq == ((firstSeq + rows) & 0xFFFFu) &&
                        timestamp == firstTimestamp + rows * kFrames && ssrc == firstSsrc &&
                        pt == wanted && udpLength == 8 + 12 + kFrames * kChannels * 2;
    if (!inStep && badSteps++ == 0) std::cout << "  first packet out of step: " << line << "\n";
  }
  EXPECT_EQ(rows, kPackets);
  EXPECT_EQ(badSteps, 0u);
  const std::string streams = Tshark(portText, "-q -z rtp,streams");
  std::cout << streams;
  // The table's rows end with "X" when tshark found a problem in a stream.
  unsigned streamRows = 0;
  std::istringstream table(streams);
  for (std::string line; std::getline(table, line);)
    if (line.find(" 0x") != std::string::npos) {
      ++streamRows;
      EXPECT_NE(line.find(" 0 (0.0%)"), std::string::npos) << "tshark counts lost packets";
      EXPECT_EQ(line.find(" X"), std::string::npos) << "tshark marks a problem: " << line;
    }
  EXPECT_EQ(streamRows, 1u);
  std::cout << "FIGURE transceiver: packets " << rows << ", streams " << streamRows
            << ", out of step " << badSteps << ", payload type " << wanted << "\n";
}

}  // namespace

namespace {

// What ffmpeg's RTP muxer sends, as the stretch receiver takes it: a 1 kHz
// tone, encoded by ffmpeg and also written by it as raw 16-bit samples, is
// sent to a receiver on 127.0.0.1 and compared with the raw samples. Our
// PCM payloads travel least significant byte first: ffmpeg's pcm_s16le
// stream must arrive sample for sample, its pcm_s16be stream with every
// sample's bytes turned. Opus is lossy: its decoded tone must have the
// tone's frequency and level, and no packet may be missing.
class FfmpegTruthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("NODE_RTP_OUTSIDE_TRUTH") == nullptr)
      GTEST_SKIP() << "run by scripts/rtp-truth.sh";
    if (RunCommand("ffmpeg -version >/dev/null 2>&1").status != 0)
      GTEST_SKIP() << "ffmpeg is missing";
    // Made only when the test runs: a network manager builds the process
    // environment, whose threads live until the program ends, and a test
    // program that forks later (TestProgram.*) must not carry them.
    net_ = Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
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

  struct Stream {
    const char* name;
    std::string encoder;  // ffmpeg's output options for the RTP stream
    unsigned payloadType;
    AudioFormat format;
    unsigned frameMs;
  };

  struct Received {
    std::vector<float> tone;  // what ffmpeg wrote beside the stream
    std::vector<float> got;   // what the receive buffer gave, from its start
    std::uint32_t seen = 0;   // frames the receiver decoded
    unsigned muxed = 0;       // RTP packets, as ffmpeg counts them
    unsigned lostPositions = 0;
    unsigned resyncs = 0;  // the queue lost the stream's thread
  };

  // ffmpeg sends one second of the tone to a stretch receiver of `stream`
  // and we pull until everything it took has come out of its buffer.
  Received Send(const Stream& stream) {
    Received r;
    const unsigned rate = stream.format.GetSampleFrequency();
    const std::uint16_t port = FreeUdpPort();
    auto rx = std::make_shared<Network::RtpStretchReceiver>(registry_, metrics::Labels{},
                                                            ComponentInfo{L"Truth"}, *net_);
    Network::RtpStretchReceiverInfo info;
    info.audioFormat = stream.format;
    info.rtpFrameLengthMs = stream.frameMs;
    info.Type = Network::StretchBufferType::Bypass;
    info.transport.addr.Set(L"127.0.0.1", port);
    // ffmpeg fills its PCM packets (730 frames): the buffer's target must
    // hold one.
    info.transport.recvDelayMs = 100;
    info.transport.recvDelayMaxMs = 3000;
    std::atomic<unsigned> lost{0}, resyncs{0};
    rx->SetQueueEventObserver([&](Network::RtpInQueueEvent event) {
      using E = Network::RtpInQueueEvent;
      if (event == E::EmptyDelivered) ++lost;
      if (event == E::FarBehind || event == E::FarAhead) ++resyncs;
    });
    EXPECT_TRUE(rx->Init(info).IsOk());
    const std::string raw = dir_.path() + "/" + stream.name + ".raw";
    const std::string log = dir_.path() + "/" + stream.name + ".log";
    // ffmpeg sends a datagram whose second byte looks like an RTCP packet
    // type (192-195, 200-210) to the RTCP port, one above the RTP port. A
    // payload type of 64-95 with the marker bit makes such a byte, and
    // ffmpeg marks every Opus packet (each holds a whole frame): without
    // rtcpport its Opus stream goes to port + 1. Its sender reports come
    // to the receiver too, whose payload-type filter drops them.
    const std::string url =
        "rtp://127.0.0.1:" + std::to_string(port) + "?rtcpport=" + std::to_string(port);
    const auto run = RunCommand(
        "ffmpeg -hide_banner -nostats -loglevel verbose -re -t 1 -f lavfi -i "
        "sine=frequency=1000:sample_rate=" +
        std::to_string(rate) + " -map 0 " + stream.encoder + " -payload_type " +
        std::to_string(stream.payloadType) + " -f rtp '" + url + "' -map 0 -f s16le -y " + raw +
        " >" + log + " 2>&1");
    EXPECT_EQ(run.status, 0) << ReadFile(log);
    r.tone = Raw(raw);
    // "Output file #0 (rtp://...):" and its stream's "... N packets muxed".
    const std::string text = ReadFile(log);
    const auto file = text.find("Output file #0");
    const auto muxed = text.find(" packets muxed", file);
    if (file != std::string::npos && muxed != std::string::npos)
      r.muxed = unsigned(std::stoul(text.substr(text.rfind(' ', muxed - 1) + 1)));
    // Everything sent is in once the media clock stops moving.
    for (int quiet = 0; quiet < 10; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      const std::uint32_t now = rx->GetSamplePosition();
      quiet = now == r.seen ? quiet + 1 : 0;
      r.seen = now;
    }
    const unsigned block = rate / 100;
    auto out = media::AudioBuffer::Allocate(
        AudioFormat(AudioCodecType::PCM32Float, rate, 1, nullptr), media::SampleCounter(block));
    // The buffer starts with its target of silence.
    while (r.got.size() < r.seen + rate / 5) {
      rx->RecvAudio(*out);
      const auto* f = reinterpret_cast<const float*>(out->GetMemoryPtr());
      r.got.insert(r.got.end(), f, f + block);
    }
    std::cout << "  input state " << rx->GetInputState() << "\n";
    rx->Deinit();
    r.lostPositions = lost;
    r.resyncs = resyncs;
    std::cout << "FIGURE " << stream.name << ": " << r.muxed << " packets sent, " << r.seen
              << " frames received of " << r.tone.size() << ", lost positions " << r.lostPositions
              << ", resynchronisations " << r.resyncs << "\n";
    return r;
  }

  metrics::Registry registry_;
  std::unique_ptr<Network::INetManager> net_;
  test_support::TempDir dir_;
};

TEST_F(FfmpegTruthTest, PcmStreamsArriveSampleForSample) {
  const AudioFormat mono16k(AudioCodecType::PCM16Fixed, 16000, 1, nullptr);
  const struct {
    Stream stream;
    bool swapped;
  } rows[] = {
      {{"pcm_s16le", "-c:a pcm_s16le", 80, mono16k, 20}, false},
      {{"pcm_s16be", "-c:a pcm_s16be", 80, mono16k, 20}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stream.name);
    Received r = Send(row.stream);
    ASSERT_EQ(r.tone.size(), row.stream.format.GetSampleFrequency());
    EXPECT_EQ(r.seen, r.tone.size());
    EXPECT_EQ(r.lostPositions + r.resyncs, 0u);
    if (row.swapped)
      for (float& v : r.tone) {
        const auto s = std::uint16_t(std::int16_t(std::lround(v * 32768.0f)));
        v = float(std::int16_t(std::uint16_t(s << 8 | s >> 8))) / 32768.0f;
      }
    // Sample for sample, from the first one the receive buffer gave (the
    // tone's first sample is 0).
    const auto first = std::find_if(r.got.begin(), r.got.end(), [](float v) { return v != 0; });
    const auto start = std::size_t(first - r.got.begin());
    std::size_t same = 0;
    for (std::size_t k = 1; k < r.tone.size() && start + k - 1 < r.got.size(); ++k)
      same += r.got[start + k - 1] == r.tone[k] ? 1 : 0;
    std::cout << "FIGURE " << row.stream.name << ": " << same << " of " << r.tone.size() - 1
              << " samples equal\n";
    for (std::size_t k = 1; k < r.tone.size() && start + k - 1 < r.got.size(); ++k)
      if (r.got[start + k - 1] != r.tone[k]) {
        std::cout << "  first difference at " << k << ": " << r.got[start + k - 1] << " for "
                  << r.tone[k] << "\n";
        break;
      }
    EXPECT_EQ(same, r.tone.size() - 1);
  }
}

// The frequency (interpolated zero crossings), the RMS level and the
// residual after the best-fitting sine of that frequency, over `samples`.
struct ToneMeasure {
  double frequency = 0, rms = 0, snrDb = 0;
};

ToneMeasure MeasureTone(const float* samples, std::size_t count, unsigned rate) {
  ToneMeasure m;
  double firstCrossing = -1, lastCrossing = -1, energy = 0;
  unsigned crossings = 0;
  for (std::size_t k = 0; k < count; ++k) {
    energy += double(samples[k]) * samples[k];
    if (k > 0 && samples[k - 1] < 0 && samples[k] >= 0) {
      const double at = double(k - 1) + samples[k - 1] / (samples[k - 1] - samples[k]);
      if (firstCrossing < 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  if (count == 0 || crossings < 2) return m;
  m.frequency = (crossings - 1) * double(rate) / (lastCrossing - firstCrossing);
  m.rms = std::sqrt(energy / double(count));
  double c = 0, s = 0;
  const double w = 2 * std::numbers::pi * m.frequency / rate;
  for (std::size_t k = 0; k < count; ++k) {
    c += samples[k] * std::cos(w * double(k));
    s += samples[k] * std::sin(w * double(k));
  }
  c *= 2.0 / double(count);
  s *= 2.0 / double(count);
  double residual = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const double e = samples[k] - c * std::cos(w * double(k)) - s * std::sin(w * double(k));
    residual += e * e;
  }
  m.snrDb = residual > 0 ? 10 * std::log10(energy / residual) : 200;
  return m;
}

// ffmpeg's Opus RTP stream under our Opus payload type (81), 20 ms frames:
// every packet arrives and decodes to the tone.
TEST_F(FfmpegTruthTest, AnOpusStreamDecodesToTheTone) {
  if (RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null | grep -qw libopus").status != 0)
    GTEST_SKIP() << "ffmpeg has no libopus";
  constexpr unsigned kRate = 48000, kFrameMs = 20, kFrame = kRate * kFrameMs / 1000;
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->FrameSize = opus::FrameSize::Ms20;
  const Received r =
      Send({"opus", "-c:a libopus -frame_duration 20", unsigned(Network::RtpPayloadType::Opus),
            AudioFormat(AudioCodecType::OPUS, kRate, 1, pars), kFrameMs});
  ASSERT_EQ(r.tone.size(), kRate);
  // No packet lost: each one decoded to a frame, and no position stayed empty.
  ASSERT_GT(r.muxed, kRate / kFrame);
  EXPECT_EQ(r.seen, r.muxed * kFrame);
  EXPECT_EQ(r.lostPositions + r.resyncs, 0u);
  // The decoded tone, past the codec's onset and short of its end.
  const auto first = std::find_if(r.got.begin(), r.got.end(), [](float v) { return v != 0; });
  const auto start = std::size_t(first - r.got.begin()) + kRate / 10;
  ASSERT_LT(start + kRate / 2, r.got.size());
  const ToneMeasure heard = MeasureTone(r.got.data() + start, kRate / 2, kRate);
  const ToneMeasure sent = MeasureTone(r.tone.data() + kRate / 10, kRate / 2, kRate);
  const double levelDb = 20 * std::log10(heard.rms / sent.rms);
  std::cout << "FIGURE opus: frequency " << heard.frequency << " Hz (sent " << sent.frequency
            << "), level " << levelDb << " dB against the sent tone (rms " << heard.rms
            << "), tone to residual " << heard.snrDb << " dB\n";
  EXPECT_NEAR(heard.frequency, 1000.0, 1.0);
  EXPECT_NEAR(levelDb, 0.0, 0.5);
  EXPECT_GT(heard.snrDb, 20.0);
}

}  // namespace
