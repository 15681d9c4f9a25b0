// The general RTP channel manager and its audio layer: the shared reorder
// window with its lock, loss and relock, the clock ticks it gives, the
// stamping of sent packets, the layout of audio channels over RTP channels,
// and the channel-based audio path with its delays in whole packets,
// sample-exact over 127.0.0.1.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "channel_test_support.h"
#include "intercom/rtp/rtp_factory.h"
#include "media/format/audio_format.h"
#include "rtp/channels/rtp_audio_manager.h"
#include "rtp/io/rtp_io_chan.h"
#include "rtp/packet/rtp_header.h"
#include "sender_test_support.h"
#include "support/test_environment.h"

namespace channel_manager_test {

using Network::Packet;
using Network::RtpAudioManager;
using Network::RtpHeader;
using Network::RtpManager;
using Network::RtpManagerInfo;
using Network::RtpPayloadType;
using namespace rtp_test;

RtpPayloadType Pcm16(unsigned rate, unsigned channels) {
  return RtpHeader::AudioGetPayloadType(rate, channels);
}

// Builds a packet with the given sequence number and timestamp in its header. The default of 16
// frames equals packetSmplSize in Info(), and at 16000 Hz that is 1 ms, so consecutive packets of
// a stream lie 16 timestamp units apart.
std::unique_ptr<Packet> Rtp(std::uint16_t seq, std::uint32_t ts,
                            RtpPayloadType type = Pcm16(16000, 1), unsigned frames = 16) {
  auto packet = Network::AllocateAudioRtpPacket(type, frames);
  RtpHeader& header = RtpHeader::Over(packet->GetDataPtr());
  header.SetSeqNum(seq);
  header.SetTimestamp(ts);
  return packet;
}

// Reads the header in place, so the packet must not be null; Pull() tests for that before it calls
// this.
std::uint16_t SeqOf(const std::shared_ptr<Packet>& packet) {
  return RtpHeader::Over(packet->GetDataPtr()).SeqNum();
}

// A free UDP port on 127.0.0.1 for a socket of the code under test.
std::wstring FreeAddress() {
  // Only the address leaves this function. The probe ends with it, which frees the port for the
  // code under test to bind.
  UdpPort probe;
  return probe.Address();
}

// Fixture for driving a manager by hand: Receive() plays the network and Pull() plays the audio
// consumer, both on the test's own thread, so the order of arrivals and reads is exactly the order
// written in the test.
class ChannelManagerTest : public ::testing::Test {
 protected:
  // One receive channel without sockets: datagrams are handed in by hand.
  RtpManagerInfo Info(std::uint32_t queue = 9, std::uint32_t delay = 5) {
    // With the defaults the first packet lands in slot 5 of a window of 9. It therefore takes five
    // empty pulls to reach it, and three more packets fit behind it before the window is full.
    RtpManagerInfo info;
    info.sampleFreq = 16000;
    info.packetSmplSize = 16;
    info.queueSize = queue;
    info.initDelay = delay;
    info.recvChans.resize(1);
    info.recvChans[0].payloadType = Pcm16(16000, 1);
    return info;
  }
  // Calls the receive channel's datagram handler directly. Its effects on the window and the ticks
  // can be checked as soon as it returns, with no waiting. The manager must already be
  // initialised, since the channel is looked up by index.
  void Receive(RtpManager& manager, std::unique_ptr<Packet> packet, unsigned channel = 0) {
    manager.GetRecvChan(channel)->OnDatagramReceived(nullptr, std::move(packet),
                                                     Network::SockAddr());
  }
  // The sequence number each pull handed out; -1 for none.
  std::vector<int> Pull(RtpManager& manager, unsigned times) {
    // Each RecvPackets call moves the read position on by one packet, whether or not that slot
    // held anything. Only channel 0 is looked at, so this suits managers with a single receive
    // channel.
    std::vector<int> seqs;
    std::vector<std::shared_ptr<Packet>> packets;
    for (unsigned i = 0; i < times; ++i) {
      manager.RecvPackets(packets);
      seqs.push_back(packets[0] ? SeqOf(packets[0]) : -1);
    }
    return seqs;
  }

  // Declared before net_, so the test environment is set up before the network manager and
  // outlives it.
  ScopedTestEnvironment env_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
};

TEST_F(ChannelManagerTest, TheFirstPacketLocksAndComesOutAfterTheInitialDelay) {
  RtpManager manager(ComponentInfo{L"Test"}, *net_);
  Ticks ticks;
  manager.AddTarget(&ticks);
  ASSERT_TRUE(manager.Init(Info()).IsOk());
  Receive(manager, Rtp(100, 1000));
  // The lock itself is reported as -1, and the packet that caused it follows with its timestamp.
  EXPECT_EQ(ticks.Times(), (std::vector<long long>{-1, 1000}));
  // Only the manager's own lines: a loaded machine adds lock-hold reports.
  const auto texts = [&] {
    std::vector<std::wstring> lines;
    for (const auto& text : env_.Log().Texts())
      if (text.rfind(L"Test", 0) == 0) lines.push_back(text);
    return lines;
  };
  // The read position is put initDelay packets before the first one: 100 - 5 = 95, which leaves
  // packet 100 at place 5 in the buffer.
  const auto locked = texts();
  EXPECT_NE(std::find(locked.begin(), locked.end(),
                      L"Test: RTP sync LOCK: SeqNumPos=95, SeqNum=100, PosInBuf=5"),
            locked.end());
  // Drops the lock line, so that the checks below see only what the pulls log.
  env_.Log().Clear();
  // These pulls pass positions 95 to 99, which were never filled.
  EXPECT_EQ(Pull(manager, 5), std::vector<int>(5, -1));
  EXPECT_TRUE(texts().empty()) << "a channel that never had a packet reports no loss";
  // The packet has arrived but has not been pulled yet. The stream state follows what the pulls
  // hand out, not what came in.
  EXPECT_FALSE(manager.IsStreamOk(0));
  EXPECT_EQ(Pull(manager, 1), std::vector<int>{100});
  EXPECT_TRUE(manager.IsStreamOk(0));
  EXPECT_EQ(texts(), std::vector<std::wstring>{L"Test.Recv[0]: Stream OK"});
  // Position 101 is empty, and since a packet has been handed out before, this gap does count as a
  // loss and is logged.
  EXPECT_EQ(Pull(manager, 1), std::vector<int>{-1});
  EXPECT_EQ(texts().back(), L"Test.Recv[0]: Stream ERROR");

  EXPECT_TRUE(manager.DelTarget(&ticks).IsOk());
  // Removing the same target twice is an error, which also shows that the first call really took
  // it out.
  ErrInfo again = manager.DelTarget(&ticks);
  again.Silent();
  EXPECT_EQ(again.GetErrorStr(), L"Sync target not found");
}

// Runs scripts of arrivals and pulls against a fresh manager each time, with a queue of 9 and a
// delay of 5. Each script checks two things: what every pull returned, and how often the window
// was placed anew. For example, in the reordered case 101 arrives first and puts the read position
// at 96, so 100 is still ahead of it and comes out on the fifth pull. In the late case six pulls
// have moved the position to 101, so 99 is dropped.
TEST_F(ChannelManagerTest, TheWindowDropsLatePacketsAndRelocksWhenTheStreamLeavesIt) {
  constexpr int kPull = -1;
  struct Case {
    const char* name;
    std::vector<int> steps;  // a sequence number to receive, or kPull
    std::vector<int> pulled;
    // How many times the window locks, counting the first lock.
    std::size_t locks;
  } cases[] = {
      {"in order after the delay",
       {100, 101, kPull, kPull, kPull, kPull, kPull, kPull, kPull},
       {-1, -1, -1, -1, -1, 100, 101},
       1},
      // The window is placed by the first packet to arrive.
      {"reordered within the window",
       {101, 100, kPull, kPull, kPull, kPull, kPull, kPull, kPull},
       {-1, -1, -1, -1, 100, 101, -1},
       1},
      {"late behind the read position: dropped, still locked",
       {100, 101, 102, 103, kPull, kPull, kPull, kPull, kPull, kPull, 99, kPull},
       {-1, -1, -1, -1, -1, 100, 101},
       1},
      {"a whole queue ahead: relocks on it",
       {100, 104, kPull, kPull, kPull, kPull, kPull, kPull},
       {-1, -1, -1, -1, -1, 104},
       2},
      {"the consumer passed the newest: the next packet relocks",
       {100, kPull, kPull, kPull, kPull, kPull, kPull, kPull, 101, kPull, kPull, kPull, kPull,
        kPull, kPull},
       {-1, -1, -1, -1, -1, 100, -1, -1, -1, -1, -1, -1, 101},
       2},
      {"sequence numbers wrap",
       {65534, 65535, 0, 1, kPull, kPull, kPull, kPull, kPull, kPull, kPull, kPull, kPull},
       {-1, -1, -1, -1, -1, 65534, 65535, 0, 1},
       1},
      {"more than half the range ahead counts backwards",
       {100, 32869, kPull, kPull, kPull, kPull, kPull, kPull},
       {-1, -1, -1, -1, -1, 100},
       1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    RtpManager manager(ComponentInfo{L"Test"}, *net_);
    Ticks ticks;
    manager.AddTarget(&ticks);
    ASSERT_TRUE(manager.Init(Info()).IsOk());
    std::vector<int> pulled;
    for (int step : test.steps) {
      if (step == kPull)
        pulled.push_back(Pull(manager, 1)[0]);
      else
        Receive(manager, Rtp(std::uint16_t(step), std::uint32_t(step) * 16));
    }
    EXPECT_EQ(pulled, test.pulled);
    const auto times = ticks.Times();
    // Every lock leaves one -1 among the ticks, so counting them counts the locks.
    EXPECT_EQ(std::size_t(std::count(times.begin(), times.end(), -1)), test.locks);
  }
}

// Timestamps are 32 bits on the wire but are reported extended, so they keep rising across the
// wrap: 0xFFFFFFF0 is followed by 0x100000010, not by 0x10. A packet gives a tick only if its
// timestamp is newer than the newest so far.
TEST_F(ChannelManagerTest, TicksCarryTheNewestExtendedTimestamp) {
  RtpManager manager(ComponentInfo{L"Test"}, *net_);
  Ticks ticks;
  manager.AddTarget(&ticks);
  // If the second registration counted, every value in the list below would appear twice.
  manager.AddTarget(&ticks);  // once only
  ASSERT_TRUE(manager.Init(Info()).IsOk());
  Receive(manager, Rtp(1, 0xFFFFFFF0u));
  Receive(manager, Rtp(3, 0x10));                 // past the wrap
  Receive(manager, Rtp(2, 0));                    // older: no tick
  Receive(manager, Rtp(4, 0x10));                 // not newer: no tick
  Receive(manager, std::make_unique<Packet>(8));  // no header: nothing
  EXPECT_EQ(ticks.Times(), (std::vector<long long>{-1, 0xFFFFFFF0LL, 0x100000010LL}));
}

// Replaces every packet by what the test puts in `replacement`.
class Replacing : public Network::IRtpIoProcessor {
 public:
  int ProcessPacket(Network::RtpPacket&, std::vector<Network::RtpPacket>& out) override {
    // Copies the entries rather than moving them, because the processor is used for more than one
    // send channel and each has to get the full set.
    for (auto& packet : replacement) out.push_back(packet);
    return 0;
  }
  std::vector<Network::RtpPacket> replacement;
};

// Checks that the manager does the numbering: all send channels carry the same sequence number and
// timestamp for one call, and a channel's second address gets the same packets as its first.
TEST_F(ChannelManagerTest, SentPacketsShareOneSequenceAndGoToBothDestinations) {
  UdpPort main, second, redundant;
  RtpManagerInfo info = Info();
  info.sendChans.resize(2);
  info.sendChans[0].addr.Set(main.Address());
  info.sendChans[1].addr.Set(second.Address());
  info.sendChans[1].addr2.Set(redundant.Address());
  RtpManager manager(ComponentInfo{L"Test"}, *net_);
  ASSERT_TRUE(manager.Init(info).IsOk());
  // One packet per send channel. The 999s are there to be overwritten by the manager's own
  // counters.
  auto send = [&] { manager.SendPackets({Rtp(999, 999), Rtp(999, 999)}); };
  send();
  send();
  Replacing swallow;  // nothing instead: the counters still move
  manager.SetIoProcessor(&swallow);
  send();
  Replacing twice;
  // These packets carry their own header values, 7 and 8, which must reach the wire unchanged:
  // stamping happens before the processor runs, not after.
  twice.replacement = {Network::RtpPacket(std::shared_ptr<Packet>(Rtp(7, 7))),
                       Network::RtpPacket(std::shared_ptr<Packet>(Rtp(8, 8)))};
  manager.SetIoProcessor(&twice);
  send();
  manager.SetIoProcessor(nullptr);
  send();

  struct Want {
    std::uint16_t seq;
    std::uint32_t ts;
  };
  // One call takes one sequence number and 16 timestamp units. Calls one and two go out as 0/0 and
  // 1/16, the swallowed call uses up 2/32, the doubled call uses 3/48 but sends 7 and 8 instead,
  // and the last call is 4/64.
  const std::vector<Want> wanted = {{0, 0}, {1, 16}, {7, 7}, {8, 8}, {4, 64}};
  for (UdpPort* port : {&main, &second, &redundant}) {
    for (const Want& want : wanted) {
      Captured got;
      ASSERT_TRUE(port->Receive(got));
      EXPECT_EQ(got.Seq(), want.seq);
      EXPECT_EQ(got.Ts(), want.ts);
    }
  }
  // Five datagrams and no sixth: the swallowed call sent nothing.
  Captured extra;
  EXPECT_FALSE(main.Receive(extra, 50));

  // There are two send channels, so index 2 is the first one out of range.
  ErrInfo err = manager.SetSendChanAddr(2, Network::SockAddr(), Network::SockAddr());
  err.Silent();
  EXPECT_EQ(err.GetErrorStr(), L"Incorrect channel index");
  Network::RtpSendChan lone(L"", {}, {}, *net_, false);
  err = lone.Send(nullptr);
  err.Silent();
  EXPECT_EQ(err.GetErrorStr(), L"Can not send empty packet");
}

// Audio arrays are dealt out to the RTP channels in order, each taking as many as its payload type
// has channels. Here arrays 0 and 1 belong to the stereo channel and array 2 to the mono one, both
// for sending and for receiving.
TEST_F(ChannelManagerTest, AudioChannelsSpreadOverTheRtpChannelsInOrder) {
  UdpPort stereo, mono;
  RtpManagerInfo info = Info(4, 0);
  // With a delay of 0 a packet can be read by the very next pull, so each receive case below needs
  // only one call.
  info.recvChans.resize(2);
  info.recvChans[0].payloadType = Pcm16(16000, 2);
  info.recvChans[1].payloadType = Pcm16(16000, 1);
  info.sendChans.resize(2);
  info.sendChans[0].addr.Set(stereo.Address());
  info.sendChans[0].payloadType = Pcm16(16000, 2);
  info.sendChans[1].addr.Set(mono.Address());
  info.sendChans[1].payloadType = Pcm16(16000, 1);
  RtpAudioManager audio(ComponentInfo{L"Test"}, *net_);
  ASSERT_TRUE(audio.Init(info).IsOk());

  // Send: three arrays; the middle one is missing and goes out as silence.
  auto blocks = Channels(3, 16);
  // The send side has 2 + 1 = 3 audio channels, so two arrays are refused as a whole. The sequence
  // number 0 checked below belongs to the second call.
  audio.SendAudio({blocks[0].data(), blocks[1].data()}, 16);  // wrong count: nothing
  audio.SendAudio({blocks[0].data(), nullptr, blocks[2].data()}, 16);
  Captured two, one;
  ASSERT_TRUE(stereo.Receive(two));
  ASSERT_TRUE(mono.Receive(one));
  EXPECT_EQ(two.Seq(), 0) << "a refused call takes no sequence number";
  Packet twoPacket, onePacket;
  twoPacket.Append(two.bytes.data(), unsigned(two.bytes.size()));
  onePacket.Append(one.bytes.data(), unsigned(one.bytes.size()));
  std::vector<float> got(16);
  ASSERT_EQ(Network::RtpPacket::GetAudioPayloadChan(twoPacket, got.data(), 0, 1, 0, 0), 16u);
  // The samples travel as 16-bit integers, so they come back to within one step of 1/32768, not
  // bit for bit.
  for (unsigned k = 0; k < 16; ++k) EXPECT_NEAR(got[k], blocks[0][k], 1.0 / 32768);
  Network::RtpPacket::GetAudioPayloadChan(twoPacket, got.data(), 1, 1, 0, 0);
  // The stereo packet still has to go out with both of its channels, so the null array is filled
  // with zeros instead of being left out.
  EXPECT_EQ(got, std::vector<float>(16, 0.0f));
  Network::RtpPacket::GetAudioPayloadChan(onePacket, got.data(), 0, 1, 0, 0);
  for (unsigned k = 0; k < 16; ++k) EXPECT_NEAR(got[k], blocks[2][k], 1.0 / 32768);

  // Receive: one pull per call, read with no delay.
  struct Case {
    const char* name;
    bool stereoThere;
    unsigned stereoFrames;
    bool monoThere;
    // What each array holds after the call: 'd' data, 'z' zeros, 'u' untouched.
    const char* wanted;
  } cases[] = {
      {"both there", true, 16, true, "ddd"},
      {"the first missing", false, 16, true, "zzd"},
      {"the first of another length", true, 8, true, "uuu"},
  };
  // The first packet locks the window at 10. Each case then arrives with the next number and is
  // read by one pull, so arrivals and read position stay in step even when one channel's packet is
  // missing.
  std::uint16_t seq = 10;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.stereoThere) {
      auto packet = Rtp(seq, seq * 16u, Pcm16(16000, 2), test.stereoFrames);
      Network::RtpPacket::SetAudioPayloadChan(*packet, blocks[0].data(), 0, 1);
      Network::RtpPacket::SetAudioPayloadChan(*packet, blocks[1].data(), 1, 1);
      Receive(audio.Inner(), std::move(packet), 0);
    }
    if (test.monoThere) {
      auto packet = Rtp(seq, seq * 16u, Pcm16(16000, 1), 16);
      Network::RtpPacket::SetAudioPayloadChan(*packet, blocks[2].data(), 0, 1);
      Receive(audio.Inner(), std::move(packet), 1);
    }
    // 9.0 lies outside the range of decoded samples, so an array that was not written can be told
    // from one that was filled with zeros. A missing packet silences only its own arrays, while a
    // first packet of 8 frames instead of 16 makes the whole call write nothing, the good mono
    // packet included.
    std::vector<std::vector<float>> out(3, std::vector<float>(16, 9.0f));
    audio.RecvAudio({out[0].data(), out[1].data(), out[2].data()}, 16);
    for (unsigned c = 0; c < 3; ++c) {
      for (unsigned k = 0; k < 16; ++k) {
        const float want = test.wanted[c] == 'd'   ? blocks[c][k]
                           : test.wanted[c] == 'z' ? 0.0f
                                                   : 9.0f;
        ASSERT_NEAR(out[c][k], want, 1.0 / 32768) << "array " << c << " frame " << k;
      }
    }
    ++seq;
  }

  // A receive channel without a payload type takes two arrays.
  info.recvChans[1].payloadType = RtpPayloadType::None;
  ASSERT_TRUE(audio.Init(info).IsOk());
  // Two arrays for the stereo channel plus two for the one without a type; the send side keeps its
  // 2 + 1.
  EXPECT_EQ(audio.Inner().RecvMonoChannelsCount(), 4u);
  EXPECT_EQ(audio.Inner().SendMonoChannelsCount(), 3u);
}

// Describes a stream that sends to its own receive address, so a single RtpIoChan can hear itself.
Network::RtpIoInfo LoopStream(unsigned rate, unsigned channels, std::uint32_t frameMs) {
  Network::RtpIoInfo info;
  info.audioFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, rate, channels, nullptr);
  info.rtpFrameLengthMs = frameMs;
  const std::wstring address = FreeAddress();
  info.recvTransport.addr.Set(address);
  info.sendTransport.addr.Set(address);
  return info;
}

TEST_F(ChannelManagerTest, TheChannelPathRefusesAFormatlessStreamAndThePerChannelForms) {
  // Has to exist before the RtpIoChan is built, since it gives the test access to the audio
  // manager made inside.
  CapturedAudioManager captured;
  Network::RtpIoChan io(*net_, L"");
  Network::RtpIoInfo bad;
  bad.streamId = L"bad";
  ErrInfo err = io.Init(bad);
  err.Silent();
  EXPECT_EQ(err.GetErrorStr(), L"Can't init RtpIoChan: media::AudioFormat not initialized yet");
  // A refused Init must not keep the info it was given: the stream id is still empty, not "bad".
  EXPECT_EQ(io.GetInfo().streamId, L"");
  EXPECT_FALSE(io.IsStreamOk());

  ASSERT_TRUE(io.Init(LoopStream(48000, 2, 1)).IsOk());
  EXPECT_EQ(captured.made->Inner().GetName(), L"RtpIoChan");
  // These counts are RTP channels, not audio channels: one RTP channel carries both sides of the
  // stereo stream.
  EXPECT_EQ(captured.made->RecvChannelsCount(), 1u);
  EXPECT_EQ(captured.made->SendChannelsCount(), 1u);
  EXPECT_EQ(captured.made->Inner().SendChanPayloadType(0), Pcm16(48000, 2));
  float sample = 0;
  // This path works on all channels of a packet at once, so the forms that take a single channel
  // throw instead of doing part of the work.
  EXPECT_THROW(io.RecvAudioChan(&sample, 1, 0), std::logic_error);
  EXPECT_THROW(io.SendAudioChan(&sample, 1, 0), std::logic_error);
}

// Delays are divided by the packet length and rounded up: 25 ms in 10 ms packets is 3. The queue
// is worked out likewise from the maximum, but is always at least one longer than the delay. A
// maximum of 25 ms would also give 3 and becomes 4, and 9 ms would give 1 and becomes 2.
TEST_F(ChannelManagerTest, ReceiveDelaysInMillisecondsBecomeWholePackets) {
  struct Case {
    std::uint32_t rate, frameMs, delayMs, maxMs;
    std::uint32_t initDelay, queue;
  } cases[] = {
      {48000, 1, 5, 9, 5, 9},     // the device: 1 ms packets
      {16000, 10, 20, 60, 2, 6},  // 10 ms packets
      {16000, 10, 25, 25, 3, 4},  // rounded up; the ring stays longer than the delay
      {16000, 10, 5, 9, 1, 2},
  };
  for (const auto& test : cases) {
    Network::RtpIoInfo info;
    info.audioFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, test.rate, 1, nullptr);
    info.rtpFrameLengthMs = test.frameMs;
    info.recvTransport.recvDelayMs = test.delayMs;
    info.recvTransport.recvDelayMaxMs = test.maxMs;
    const RtpManagerInfo manager = Network::RtpIoChan::ManagerInfo(info);
    EXPECT_EQ(manager.initDelay, test.initDelay) << test.delayMs << " ms";
    EXPECT_EQ(manager.queueSize, test.queue) << test.maxMs << " ms";
  }
}

// Sends `packets` blocks through an RtpIoChan whose send transport is its
// own receive address, waits until every packet arrived, then reads them.
struct RoundTrip {
  std::vector<std::vector<float>> sent;      // per packet, planar
  std::vector<std::vector<float>> received;  // per read, planar
  std::vector<bool> streamOk;                // after each read
};

// All packets are sent before the first read, so the queue must hold the delay and every packet
// together. With a delay of 3 and 30 packets the last one sits in slot 32, which needs a queue of
// at least 33.
RoundTrip Loop(Network::INetManager& net, Network::RtpIoInfo info, unsigned packets,
               unsigned reads) {
  CapturedAudioManager captured;
  Network::RtpIoChan io(net, L"Loop");
  // Before Init: datagrams may arrive from then on.
  Ticks ticks;
  captured.made->AddTarget(&ticks);
  EXPECT_TRUE(io.Init(info).IsOk());
  EXPECT_TRUE(io.Start().IsOk());
  const unsigned channels = info.audioFormat.GetNumberOfChannels();
  // Frames per channel in one packet, for example 48 for 48000 Hz and 1 ms, or 160 for 16000 Hz
  // and 10 ms.
  const unsigned frames = *info.CalculatePacketSizeSamples();
  RoundTrip trip;
  for (unsigned p = 0; p < packets; ++p) {
    std::vector<float> planar(channels * frames);
    // A ramp that starts at a different value in each packet, so a lost, repeated or swapped
    // packet shows up in the comparison. The remainder is cast to int before 30000 is taken off,
    // as the unsigned value would wrap. Values stay within about ±0.92, clear of clipping.
    for (unsigned i = 0; i < planar.size(); ++i)
      planar[i] = float(int((p * 7919 + i * 31) % 60000) - 30000) / 32768.0f;
    std::vector<float*> pointers;
    for (unsigned c = 0; c < channels; ++c) pointers.push_back(planar.data() + c * frames);
    io.SendAudio(pointers, frames);
    trip.sent.push_back(std::move(planar));
  }
  // A lock and one tick per packet.
  EXPECT_TRUE(ticks.WaitFor(packets + 1));
  for (unsigned r = 0; r < reads; ++r) {
    std::vector<float> planar(channels * frames, 9.0f);
    std::vector<float*> pointers;
    for (unsigned c = 0; c < channels; ++c) pointers.push_back(planar.data() + c * frames);
    io.RecvAudio(pointers, frames);
    trip.received.push_back(std::move(planar));
    trip.streamOk.push_back(io.IsStreamOk());
  }
  io.Stop();
  // `ticks` is destroyed before `io`, so it has to be taken off the manager while both still
  // exist.
  captured.made->DelTarget(&ticks).Silent();
  return trip;
}

// The 16-bit sample a float travels as, and the one a received float was
// read from: the wire carries whole samples, and they must match.
int SentSample(float v) { return int(double(v) * 32767.0); }
// The divisor 32769/2^30 is almost exactly 1/32767, the size of one sample step after decoding.
// Rounding then removes the float error, so the -29999 from above comes back as -29999.
long ReadSample(float v) { return std::lround(double(v) / (32769.0 * 0x1p-30)); }

std::vector<long> WireSamples(const std::vector<float>& planar, bool sent) {
  std::vector<long> samples;
  for (float v : planar) samples.push_back(sent ? SentSample(v) : ReadSample(v));
  return samples;
}

// The 33 reads are the 3 of the delay plus one for each of the 30 packets. Read 3 therefore
// returns packet 0, and read 32 returns packet 29.
TEST_F(ChannelManagerTest, ARoundTripOverLoopbackIsSampleExactAfterTheDelay) {
  Network::RtpIoInfo info = LoopStream(48000, 2, 1);
  info.recvTransport.recvDelayMs = 3;
  info.recvTransport.recvDelayMaxMs = 40;
  const RoundTrip trip = Loop(*net_, info, 30, 33);
  for (unsigned r = 0; r < 3; ++r) {
    // Reads during the delay must overwrite the 9.0 filling with silence, not leave the arrays as
    // they were.
    EXPECT_EQ(trip.received[r], std::vector<float>(trip.received[r].size(), 0.0f)) << r;
    EXPECT_FALSE(trip.streamOk[r]);
  }
  for (unsigned p = 0; p < 30; ++p) {
    EXPECT_EQ(WireSamples(trip.received[3 + p], false), WireSamples(trip.sent[p], true))
        << "packet " << p;
    EXPECT_TRUE(trip.streamOk[3 + p]);
  }
}

TEST_F(ChannelManagerTest, TenMillisecondPacketsWaitTheirDelayInPackets) {
  // 20 ms before the first packet comes out: two packets, not twenty.
  Network::RtpIoInfo info = LoopStream(16000, 1, 10);
  info.recvTransport.recvDelayMs = 20;
  info.recvTransport.recvDelayMaxMs = 60;
  // A maximum of 60 ms gives a queue of 6, which the 2 packets of delay and the 4 sent fill
  // exactly.
  const RoundTrip trip = Loop(*net_, info, 4, 6);
  EXPECT_EQ(trip.streamOk, (std::vector<bool>{false, false, true, true, true, true}));
  EXPECT_EQ(WireSamples(trip.received[2], false), WireSamples(trip.sent[0], true));
}

}  // namespace channel_manager_test
