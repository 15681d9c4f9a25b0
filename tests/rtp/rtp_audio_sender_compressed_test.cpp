// The compressed sender: encoded packets as single RTP packets or trains of
// fragments, their timestamps, the payload type by protocol version,
// streams it refuses, and 17 channels that another decoder (ffmpeg, when
// present) hears at their levels.

#include "rtp/send/rtp_audio_sender_compressed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <numeric>
#include <string>

#include "media/buffer/audio_buffer.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/opus_parameters.h"
#include "metrics/counter.h"
#include "metrics/custom_family.h"
#include "sender_test_support.h"
#include "stretch/rtp_metrics_labels.h"
#include "support/allocation_counter.h"
#include "support/ogg_opus_file.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;
using media::SampleCounter;
using namespace rtp_test;

// Reaches the packet handler, so that encoded packets of any size can be
// handed in.
class CompressedSender : public Network::RtpAudioSenderCompressed {
 public:
  using RtpAudioSenderCompressed::_onEncryptedDataReady;
  using RtpAudioSenderCompressed::RtpAudioSenderCompressed;
};

// Opus in 20 ms frames, so at 48 kHz one encoded packet covers 960 frames. The tests below pass or
// expect that same 960 as the timestamp step.
AudioFormat Opus(unsigned rate, unsigned channels) {
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->FrameSize = opus::FrameSize::Ms20;
  return AudioFormat(AudioCodecType::OPUS, rate, channels, pars);
}

// One millisecond at 16 kHz is 16 frames, so with 1 ms blocks each block completes a packet of its
// own.
AudioFormat CompressedPcm(unsigned channels) {
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->FrameLengthMs = 1;
  return AudioFormat(AudioCodecType::CompressedPCM, 16000, channels, pars);
}

// At 32 kbit/s and 8 kHz a sample takes 4 bits, so the 80 samples of a packet last 10 ms and make
// 40 bytes.
AudioFormat G726() {
  auto pars = std::make_shared<media::G726AudioCodecParameters>();
  pars->SetBitrate(g726::BitrateType::Rate32Kbit);
  pars->SetPacking(g726::PackingType::Left);
  pars->SetEncoding(g726::EncodingType::Linear);
  pars->FrameSizeSamples = 80;
  return AudioFormat(AudioCodecType::G726, 8000, 1, pars);
}

// The registry and the network manager are handed to the sender by reference. They are members
// here, while the senders are locals of the tests, so a sender is gone before what it refers to.
class CompressedSenderTest : public ::testing::Test {
 protected:
  std::unique_ptr<CompressedSender> MakeSender() {
    return std::make_unique<CompressedSender>(registry_, metrics::Labels{}, ComponentInfo{L"Test"},
                                              *net_);
  }
  // Init gets port 0 and the real destination is set afterwards from the address of port_, so that
  // datagrams arrive where Drain reads. `info` is a copy, which leaves the caller's settings as
  // they were.
  std::unique_ptr<CompressedSender> UdpSender(Network::RtpAudioSenderInfo info) {
    info.transport.Init(L"127.0.0.1", L"", 0);
    info.transport.addr.Set(port_.Address());
    auto sender = MakeSender();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed Init marks the test, which then goes on with the sender it got.
    EXPECT_TRUE(sender->Init(info).IsOk());
    return sender;
  }
  // Collects datagrams until a Receive with a wait of 200 brings none. An empty result therefore
  // means that nothing came during that wait, which the checks for silence below rely on.
  std::vector<Captured> Drain() {
    std::vector<Captured> out;
    for (Captured c; port_.Receive(c, 200);) out.push_back(c);
    return out;
  }

  metrics::Registry registry_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
  UdpPort port_;
};

TEST_F(CompressedSenderTest, LargePacketsTravelAsFragmentsOfOneTimestamp) {
  // A datagram holds at most 1472 bytes. A single packet spends 12 of them on the RTP header, so
  // 1460 encoded bytes still fit. A fragment spends 20, leaving 1452 for data: 1461 bytes become
  // 1452 + 9, and 2903 become 1452 + 1451. At 2904, exactly twice 1452, the train is three long
  // and its last fragment is header only, 20 bytes.
  const struct {
    unsigned encoded;
    std::vector<unsigned> datagrams;
  } cases[] = {
      {1460, {1472}},
      {1461, {1472, 29}},
      {2903, {1472, 1471}},
      {2904, {1472, 1472, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    // A fresh sender for each case, so that sequence numbers and timestamps start at 0 again.
    auto sender = UdpSender(SenderInfo(Opus(48000, 2), 5, std::nullopt));
    std::vector<std::uint8_t> data(c.encoded);
    // The byte pattern repeats every 256 bytes, and 1452 is not a multiple of 256: the second
    // fragment starts at value 172. Fragments joined in the wrong order would therefore not
    // compare equal.
    std::iota(data.begin(), data.end(), std::uint8_t(0));
    sender->_onEncryptedDataReady(data.data(), c.encoded, 960);
    // A second, short packet shows what the first one left behind in the counters. Its 100 bytes
    // need no fragments.
    sender->_onEncryptedDataReady(data.data(), 100, 960);
    const std::vector<Captured> got = Drain();
    // Fatal on purpose: the loop below indexes `got` by the expected number of datagrams.
    ASSERT_EQ(got.size(), c.datagrams.size() + 1);
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
      const Captured& p = got[i];
      EXPECT_EQ(p.bytes.size(), c.datagrams[i]);
      EXPECT_EQ(p.Seq(), i);
      EXPECT_EQ(p.Ts(), 0u);
      EXPECT_EQ(p.PayloadType(), 81);
      const bool fragmented = c.datagrams.size() > 1;
      EXPECT_EQ(p.Ext(), fragmented);
      if (!fragmented) {
        joined.insert(joined.end(), p.bytes.begin() + 12, p.bytes.end());
        continue;
      }
      // 0x90 is RTP version 2 (0x80) with the extension bit (0x10) set.
      EXPECT_EQ(p.bytes[0], 0x90);
      // The eight bytes after the RTP header describe the fragment: its index stands in byte 17
      // and the length of the train in bytes 18 and 19. The last of three fragments ends with 0,
      // 2, 0, 3.
      const std::vector<std::uint8_t> fields(p.bytes.begin() + 12, p.bytes.begin() + 20);
      EXPECT_EQ(fields, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, std::uint8_t(i), 0,
                                                   std::uint8_t(c.datagrams.size())}));
      joined.insert(joined.end(), p.bytes.begin() + 20, p.bytes.end());
    }
    EXPECT_EQ(joined, data);
    // The next packet follows with the frames the first covered.
    EXPECT_EQ(got.back().Ts(), 960u);
    // Sequence numbers advance by datagram, not by encoded packet: after a train of three the next
    // packet has number 3, though its timestamp has moved by only one packet's 960 frames.
    EXPECT_EQ(got.back().Seq(), c.datagrams.size());
    EXPECT_FALSE(got.back().Ext());
  }
}

TEST_F(CompressedSenderTest, OverThePipeNothingIsFragmented) {
  // Declared before the sender, so that it is destroyed after it: the sender writes into the pipe
  // of this capture's manager.
  PipeCapture capture(L"rtp");
  Network::RtpAudioSenderInfo info = SenderInfo(Opus(48000, 2), 5, std::nullopt);
  info.transport.Init(&capture.Manager(), L"rtp");
  auto sender = MakeSender();
  ASSERT_TRUE(sender->Init(info).IsOk());
  // 1461 is the shortest length that UDP splits in two. Here it leaves as one packet of 12 + 1461
  // = 1473 bytes.
  std::vector<std::uint8_t> data(1461, 7);
  sender->_onEncryptedDataReady(data.data(), 1461, 960);
  ASSERT_EQ(capture.packets.size(), 1u);
  EXPECT_EQ(capture.packets[0].bytes.size(), 1473u);
  EXPECT_FALSE(capture.packets[0].Ext());
  EXPECT_EQ(capture.packets[0].Ssrc(), 0u);
}

// Takes the shared packets of a link's send pipe, as the JSON connection
// does, noting the size of the last one; holds none. With `loseEvery` set
// it loses every so many, as a link that refuses a frame does.
class LinkTaker : public Network::IPacketPipeReceiver {
 public:
  // The shared pointer keeps the pipe alive until the destructor has released receiver 1, so the
  // pipe holds no pointer to a destroyed object.
  explicit LinkTaker(Network::PacketPipeManager& pipes) : pipe_(pipes.GetPipe(L"link", 1)) {
    pipe_->AddReceiver(1, this);
  }
  ~LinkTaker() { pipe_->Release(1); }
  void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override { packet.reset(); }
  Network::SharedOffer OnSharedDataReceived(
      std::shared_ptr<Network::Packet> const& packet) override {
    ++offered;
    // The zero test comes first, since a remainder by 0 is undefined. A lost packet counts as
    // offered but not as taken: with loseEvery at 3, nine offers lose the third, sixth and ninth.
    if (loseEvery != 0 && offered % loseEvery == 0) return Network::SharedOffer::kLost;
    ++taken;
    size = packet->GetDataSize();
    return Network::SharedOffer::kTaken;
  }
  std::size_t loseEvery = 0;
  std::size_t offered = 0;
  std::size_t taken = 0;
  std::uint32_t size = 0;

 private:
  std::shared_ptr<Network::PacketPipe> pipe_;
};

// Over the server link a frame goes as one packet however long the encoder
// makes it: G.726 in 500 ms frames, 2000 bytes, beyond any datagram, still
// comes from the sender's pool, and steady encoding allocates nothing on
// the sending thread.
TEST_F(CompressedSenderTest, OverTheLinkAnEncodersLongestFrameComesFromThePool) {
  // The pipes, then the link, then the sender: destruction runs the other way, so the sender goes
  // first and the link can still release its receiver.
  Network::PacketPipeManager pipes;
  LinkTaker link(pipes);
  auto pars = std::make_shared<media::G726AudioCodecParameters>();
  pars->SetBitrate(g726::BitrateType::Rate32Kbit);
  pars->SetPacking(g726::PackingType::Left);
  pars->SetEncoding(g726::EncodingType::Linear);
  // 4000 samples at 8 kHz are 500 ms, and at 4 bits each they make 2000 bytes.
  pars->FrameSizeSamples = 4000;
  const AudioFormat format(AudioCodecType::G726, 8000, 1, pars);
  Network::RtpAudioSenderInfo info = SenderInfo(format, 5, std::nullopt);
  info.transport.Init(&pipes, L"link");
  auto sender = MakeSender();
  ErrInfo init = sender->Init(info);
  ASSERT_TRUE(init.IsOk()) << init.GetErrorText();
  auto audio = Channels(1, 8);
  const std::vector<float*> pointers = ChannelPointers(audio);
  // Warm-up: 1500 blocks of 8 frames are 12000 samples, exactly three packets, so that first-use
  // allocations are over before the count begins.
  for (int i = 0; i < 1500; ++i) sender->SendAudio(pointers, 8);
  ASSERT_EQ(link.taken, 3u);
  EXPECT_EQ(link.size, 12u + 2000u);
  // A report about a lock held too long would itself allocate, so the reports are turned off
  // before the counter starts.
  const LockReportsOff quiet;
  test_support::AllocationCounter counter;
  // 16000 more samples complete four packets, which brings the total to seven. The count thus
  // covers whole packets being encoded and sent, not just samples being gathered.
  for (int i = 0; i < 2000; ++i) sender->SendAudio(pointers, 8);
  EXPECT_EQ(counter.Count(), 0u) << "allocations in 2000 blocks of 1 ms";
  EXPECT_EQ(link.taken, 7u);
}

// Every packet that leaves, each fragment of a train too, is counted once
// among those sent ("packets_count", its bytes in "total_data_processed"),
// and one the link loses only among the dropped.
TEST_F(CompressedSenderTest, EachPacketIsCountedOnceAsSentOrAsDropped) {
  // Adding the family under the sender's own name gives access to the counters the sender feeds,
  // so the test can read them without a hook in the sender.
  auto& counters = registry_.Add<metrics::CustomFamily<metrics::Counter<long long>>>(
      "sender_counters", "", metrics::Labels{});
  auto& sentPackets = counters.Add({metrics::LabelPacketsProcessedCount});
  auto& sentBytes = counters.Add({metrics::LabelPeriod, metrics::LabelTotalDataAmountProcessed});
  auto& dropped = counters.Add({metrics::LabelDropPackets});
  const auto expectCounts = [&](long long packets, long long bytes, long long drops) {
    EXPECT_EQ(sentPackets.Value(), packets) << "packets counted as sent";
    EXPECT_EQ(sentBytes.Value(), bytes) << "bytes counted as sent";
    EXPECT_EQ(dropped.Value(), drops) << "packets counted as dropped";
    // The cases share one registry, so the counters are cleared after each check and the next case
    // starts from zero.
    for (auto* counter : {&sentPackets, &sentBytes, &dropped}) counter->Clear();
  };
  std::vector<std::uint8_t> data(2904, 7);
  {
    SCOPED_TRACE("single packets and a train of three fragments, over UDP");
    auto sender = UdpSender(SenderInfo(Opus(48000, 2), 5, std::nullopt));
    for (int i = 0; i < 3; ++i) sender->_onEncryptedDataReady(data.data(), 100, 960);
    sender->_onEncryptedDataReady(data.data(), 2904, 960);
    ASSERT_EQ(Drain().size(), 6u);
    // The bytes include the headers: each 100-byte packet counts 112, and the train counts 2904 +
    // 3 * 20 = 2964, which makes 3300 in total.
    expectCounts(6, 3 * 112 + 1472 + 1472 + 20, 0);
  }
  {
    SCOPED_TRACE("over a link that loses every third packet");
    Network::PacketPipeManager pipes;
    LinkTaker link(pipes);
    link.loseEvery = 3;
    Network::RtpAudioSenderInfo info = SenderInfo(Opus(48000, 2), 5, std::nullopt);
    info.transport.Init(&pipes, L"link");
    auto sender = MakeSender();
    ASSERT_TRUE(sender->Init(info).IsOk());
    for (int i = 0; i < 9; ++i) sender->_onEncryptedDataReady(data.data(), 100, 960);
    ASSERT_EQ(link.offered, 9u);
    // Packets 3, 6 and 9 are lost. Their bytes stay out of the total too, which leaves 6 * 112 =
    // 672.
    expectCounts(6, 6 * 112, 3);
  }
}

TEST_F(CompressedSenderTest, PayloadTypeFollowsThePlanOrTheDynamicType) {
  // Opus and compressed PCM under version 5 have fixed types, so the 99 offered to Opus has no
  // effect. G.726 takes the dynamic type under version 5, cut to the seven bits of the RTP field:
  // 0x1E5 becomes 0x65. Without a dynamic type, or under version 4, it goes out as 0.
  const struct {
    const char* name;
    AudioFormat format;
    unsigned version;
    std::optional<std::uint16_t> dynamic;
    unsigned expected;
  } cases[] = {
      {"Opus, version 5", Opus(48000, 2), 5, 99, 81},
      {"compressed PCM, version 5", CompressedPcm(4), 5, std::nullopt, 82},
      {"G.726, version 5, dynamic", G726(), 5, 0x1E5, 0x65},
      {"G.726, version 5, none", G726(), 5, std::nullopt, 0},
      {"G.726, version 4", G726(), 4, 99, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network::RtpAudioSenderInfo info = SenderInfo(c.format, c.version, std::nullopt);
    info.transportOption = c.dynamic;
    auto sender = UdpSender(info);
    std::uint8_t byte = 1;
    // One byte will do, because the handler takes data that is already encoded and the test looks
    // only at the header.
    sender->_onEncryptedDataReady(&byte, 1, 80);
    const std::vector<Captured> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].PayloadType(), c.expected);
  }
}

TEST_F(CompressedSenderTest, EncodedStreamsStampEachPacketWithItsFirstFrame) {
  // Opus 20 ms at 48 kHz from 1 ms blocks: a packet every 20 blocks; the
  // compressed-PCM codec one packet per 1 ms block.
  const struct {
    // Opus gets 100 blocks of 48 frames, 4800 in total, which make five packets of 960.
    const char* name;
    AudioFormat format;
    unsigned block, blocks, packets, step;
  } cases[] = {
      {"Opus", Opus(48000, 2), 48, 100, 5, 960},
      {"compressed PCM", CompressedPcm(17), 16, 10, 10, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sender = UdpSender(SenderInfo(c.format, 5, 1));
    const unsigned channels = c.format.GetNumberOfChannels();
    for (unsigned b = 0; b < c.blocks; ++b) {
      // The start frame passed as the last argument moves on with the blocks, so the encoder gets
      // one continuous signal.
      auto audio = Channels(channels, c.block, b * c.block);
      sender->SendAudio(ChannelPointers(audio), c.block);
    }
    const std::vector<Captured> got = Drain();
    ASSERT_EQ(got.size(), c.packets);
    for (unsigned i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Seq(), i);
      EXPECT_EQ(got[i].Ts(), i * c.step);
      // Over UDP the SSRC is the destination port, whereas over the pipe it is 0.
      EXPECT_EQ(got[i].Ssrc(), port_.Port());
    }

    sender->Deinit();
    // 960 frames would complete one Opus packet or 60 of compressed PCM, so silence means that the
    // sender refused the audio and not that it was still gathering a frame.
    auto audio = Channels(channels, 960);
    sender->SendAudio(ChannelPointers(audio), 960);
    EXPECT_TRUE(Drain().empty()) << "sent after Deinit";
  }
}

TEST_F(CompressedSenderTest, RefusesFormatsItCannotEncode) {
  // The messages also fix the order of the checks. The format without a rate lacks parameters too,
  // yet the rate is what gets reported; the undefined type is reported as an invalid format, not
  // as a codec this sender does not handle.
  const struct {
    const char* name;
    AudioFormat format;
    std::wstring message;
  } cases[] = {
      {"PCM", AudioFormat(AudioCodecType::PCM16Fixed, 16000, 1, nullptr),
       L"Can't init RtpAudioSenderCompressed with the following codec: " +
           AudioFormat(AudioCodecType::PCM16Fixed, 16000, 1, nullptr).GetCodecDecriptionString()},
      {"no parameters", AudioFormat(AudioCodecType::OPUS, 48000, 2, nullptr),
       L"Can't get codec parameters from compressed audio format."},
      {"no rate", AudioFormat(AudioCodecType::OPUS, 0, 2, nullptr),
       L"Can't initialize encoder with non-compressed format"},
      {"undefined type", AudioFormat(AudioCodecType::Undefined, 16000, 1, nullptr),
       L"Can't initialize RtpAudioSender: audio format is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network::RtpAudioSenderInfo info = SenderInfo(c.format, 5, std::nullopt);
    info.transport.Init(L"127.0.0.1", L"", port_.Port());
    auto sender = MakeSender();
    ErrInfo err = sender->Init(info);
    EXPECT_FALSE(err.IsOk());
    EXPECT_EQ(err.GetErrorStr(), c.message);
    err.Silent();
    auto audio = Channels(c.format.GetNumberOfChannels(), 960);
    // SendAudio after a failed Init must return without sending. 960 frames are a full 20 ms at 48
    // kHz, so a missing packet is not just an unfinished one.
    sender->SendAudio(ChannelPointers(audio), 960);
  }
  // One check after the loop covers all four cases, since they share the same destination port.
  EXPECT_TRUE(Drain().empty());
}

TEST_F(CompressedSenderTest, SteadyEncodingAllocatesNothing) {
  for (const AudioFormat& format : {Opus(48000, 2), CompressedPcm(17)}) {
    SCOPED_TRACE(int(format.GetCodecType()));
    auto sender = UdpSender(SenderInfo(format, 5, 1));
    const unsigned channels = format.GetNumberOfChannels();
    const unsigned block = format.GetSampleFrequency() / 1000;
    auto audio = Channels(channels, block);
    // Built once ahead of the count: ChannelPointers returns a vector, whose allocation would
    // otherwise be charged to the sender.
    const std::vector<float*> pointers = ChannelPointers(audio);
    // 60 blocks of 1 ms complete three Opus packets or 60 of compressed PCM. The 200 counted
    // blocks then complete ten or 200 more.
    for (int i = 0; i < 60; ++i) sender->SendAudio(pointers, block);
    const LockReportsOff quiet;
    test_support::AllocationCounter counter;
    for (int i = 0; i < 200; ++i) sender->SendAudio(pointers, block);
    EXPECT_EQ(counter.Count(), 0u);
    // Drain itself allocates, so it runs only after the count has been read. It empties the port
    // before the next format.
    Drain();
  }
}

// 17 tones, each channel at its own level, through the sender at the
// Opus defaults (bit rate "Auto", 10 ms) over UDP; the fragments joined
// again and the packets decoded by ffmpeg from an Ogg Opus file. Before,
// every frame filled the largest encoded length and the last channel was
// silent.
TEST_F(CompressedSenderTest, FfmpegHearsEveryChannelOfSeventeenAtTheirLevels) {
  if (test_support::RunCommand("ffmpeg -version >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "ffmpeg is missing";
  constexpr unsigned kChannels = 17;
  constexpr unsigned kRate = 48000;
  constexpr unsigned kBlock = kRate / 1000;
  constexpr unsigned kBlocks = 1000;
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  const AudioFormat format(AudioCodecType::OPUS, kRate, kChannels, pars);
  auto sender = UdpSender(SenderInfo(format, 5, 1));
  // Each channel is 0.5 dB below the one before it: channel 16 has an amplitude of 0.5 * 10^-0.4,
  // about 0.2.
  auto level = [](unsigned c) { return 0.5 * std::pow(10.0, -double(c) / 40); };  // 0 to -8 dB
  std::vector<Captured> got;
  std::vector<std::vector<float>> audio(kChannels, std::vector<float>(kBlock));
  for (unsigned b = 0; b < kBlocks; ++b) {
    // The tones run from 300 to 1900 Hz in steps of 100. The phase is computed from the frame
    // number in the whole stream, so there are no jumps between blocks.
    for (unsigned c = 0; c < kChannels; ++c)
      for (unsigned k = 0; k < kBlock; ++k)
        audio[c][k] = float(level(c) * std::sin(2 * std::numbers::pi * (300.0 + 100.0 * c) *
                                                double(b * kBlock + k) / kRate));
    sender->SendAudio(ChannelPointers(audio), kBlock);
    // Taken as they come: the socket's buffer need not hold a second.
    for (Captured p; port_.Receive(p, 0);) got.push_back(p);
  }
  // The polls in the loop do not wait, so the last datagrams may still be on their way when it
  // ends.
  for (Captured p; port_.Receive(p, 200);) got.push_back(p);

  test_support::OggOpusStream stream;
  // As many streams as channels, with an identity mapping: each channel is decoded from a mono
  // stream of its own.
  stream.channels = kChannels;
  stream.streams = kChannels;
  for (unsigned c = 0; c < kChannels; ++c) stream.mapping.push_back(std::uint8_t(c));
  std::size_t fragmented = 0;
  for (std::size_t i = 0; i < got.size();) {
    const Captured& p = got[i];
    std::vector<std::uint8_t> packet;
    if (!p.Ext()) {
      packet.assign(p.bytes.begin() + 12, p.bytes.end());
      ++i;
    } else {
      // The length of the train, high byte first. It is checked against what has arrived before
      // the loop indexes that far ahead.
      const unsigned count = unsigned(p.bytes[18]) << 8 | p.bytes[19];
      ASSERT_LE(i + count, got.size()) << "fragments missing at packet " << i;
      for (unsigned f = 0; f < count; ++f) {
        ASSERT_EQ(got[i + f].Ts(), p.Ts());
        packet.insert(packet.end(), got[i + f].bytes.begin() + 20, got[i + f].bytes.end());
      }
      i += count;
      ++fragmented;
    }
    stream.packets.push_back(std::move(packet));
    // 480 frames, the 10 ms of the default Opus frame, so the container's timing agrees with the
    // packets.
    stream.packetFrames.push_back(kRate / 100);
  }
  // One second in 10 ms frames makes at most 100 packets. The margin allows for audio still held
  // back at the end.
  ASSERT_GE(stream.packets.size(), 95u);
  test_support::TempDir dir;
  dir.Write("ours.opus", test_support::WriteOggOpus(stream));
  // The trailing redirection puts the decoder's error text into run.out, which the assertion below
  // prints.
  const auto run = test_support::RunCommand("ffmpeg -v error -nostdin -y -i " + dir / "ours.opus" +
                                            " -f f32le -ar 48000 " + dir / "ours.raw" + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string raw = test_support::ReadAll(dir / "ours.raw");
  std::vector<float> decoded(raw.size() / sizeof(float));
  // The raw output is interleaved little-endian 32-bit floats, copied as they stand, so this
  // relies on a little-endian machine.
  std::memcpy(decoded.data(), raw.data(), decoded.size() * sizeof(float));
  const std::size_t frames = decoded.size() / kChannels;
  ASSERT_GE(frames, std::size_t(kRate) * 9 / 10);
  std::string levels;
  for (unsigned c = 0; c < kChannels; ++c) {
    double sum = 0;
    // Only the second half is measured, which keeps the codec's start out of the level.
    for (std::size_t f = frames / 2; f < frames; ++f)
      sum += double(decoded[f * kChannels + c]) * decoded[f * kChannels + c];
    const double rms = std::sqrt(sum / double(frames - frames / 2));
    // A sine of amplitude A has an RMS of A / sqrt(2), so the result is the deviation from the
    // level sent, in dB. The floor of 1e-9 avoids the logarithm of zero: a silent channel reads as
    // -180 dBFS and fails the check.
    const double db = 20 * std::log10(std::max(rms, 1e-9) / (level(c) / std::sqrt(2.0)));
    levels += " " + std::to_string(c) + ":" +
              std::to_string(20 * std::log10(std::max(rms, 1e-9))).substr(0, 6);
    EXPECT_NEAR(db, 0.0, 1.0) << "channel " << c;
  }
  std::printf("%zu packets, %zu fragmented; channels heard by ffmpeg (dBFS):%s\n",
              stream.packets.size(), fragmented, levels.c_str());
}

}  // namespace
