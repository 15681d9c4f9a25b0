// The renderers between the receive queue and the decoder: fragments of a
// coded frame become the frame again (or, with a fragment missing, a bare
// header the decoder takes for a lost frame), and gaps in a compressed-PCM
// stream's timestamps become silence packets.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_io.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/opus_parameters.h"
#include "media/format/pcm_packet_header.h"
#include "rtp/receive/rtp_fragmented_packet_renderer.h"
#include "rtp/receive/rtp_missed_packets_renderer.h"
#include "support/test_environment.h"

namespace {

using media::AudioCodecType;

// Builds a bare 12-byte RTP header: version 2 in the top bits of byte 0, the extension flag 0x10
// only when `ext` is set, then the sequence number and timestamp with the high byte first.
// Timestamp 960 (0x3C0) becomes 00 00 03 C0. Bytes 9 to 11 are not written here, so checks on the
// source must look at byte 8 alone.
std::unique_ptr<Network::Packet> Header(std::uint32_t timestamp, bool ext, std::uint16_t seq = 1) {
  auto p = std::make_unique<Network::Packet>(12);
  p->SetDataSize(12);
  std::uint8_t* b = p->GetDataPtr();
  b[0] = std::uint8_t(0x80 | (ext ? 0x10 : 0));
  b[1] = 81;
  b[2] = std::uint8_t(seq >> 8);
  b[3] = std::uint8_t(seq);
  for (int i = 0; i < 4; ++i) b[4 + i] = std::uint8_t(timestamp >> (24 - 8 * i));
  // Kinds relies on this nonzero byte to tell a received packet from a silence packet, whose
  // source is zero.
  b[8] = 0xAB;  // source
  return p;
}

// Puts an 8-byte header extension between the RTP header and the data, so the data starts at byte
// 20: the 0xBEDE mark, a length of one 32-bit word, then index and count as 16-bit values, high
// byte first. Indices run from 0 to count - 1. The caller must leave `seq` alone or accept that
// every fragment carries number 1; the tests do the latter, so their results rest on timestamp,
// index and count.
std::unique_ptr<Network::Packet> Fragment(std::uint32_t timestamp, unsigned index, unsigned count,
                                          const std::string& data, std::uint16_t seq = 1) {
  auto p = Header(timestamp, true, seq);
  const std::uint8_t ext[8] = {0xBE,
                               0xDE,
                               0,
                               1,
                               std::uint8_t(index >> 8),
                               std::uint8_t(index),
                               std::uint8_t(count >> 8),
                               std::uint8_t(count)};
  p->Append(ext, sizeof ext);
  p->Append(data.data(), std::uint32_t(data.size()));
  return p;
}

// Takes the payload to start at byte 12, which holds only once the extension is gone. The packet
// must have at least 12 bytes, or the unsigned subtraction wraps; exactly 12 gives "".
std::string PayloadOf(const Network::Packet& p) {
  return std::string(reinterpret_cast<const char*>(p.GetDataPtr()) + 12, p.GetDataSize() - 12);
}

std::uint32_t TimestampOf(const Network::Packet& p) {
  const std::uint8_t* b = p.GetDataPtr();
  // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24
  // would not fit a signed int.
  return std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
}

Network::RtpTransportContext OpusContext() {
  Network::RtpTransportContext context;
  context.audioFormat.Setup(AudioCodecType::OPUS, 48000, 1,
                            std::make_shared<media::OpusAudioCodecParameters>());
  return context;
}

// What reached the handler.
struct Delivered {
  std::vector<std::unique_ptr<Network::Packet>> packets;
  // What the handler answers for each packet, as the number of frames it took. The fragment tests
  // leave it at 0; the gap test sets it to 160 to match its stream.
  media::SampleCounter framesEach = 0;
  // The returned handler captures `this`, so the Delivered must stay alive and unmoved for as long
  // as a renderer may call it.
  Network::IRtpAudioPacketRenderer::Handler Handler() {
    return [this](std::unique_ptr<Network::Packet> p) {
      packets.push_back(std::move(p));
      return framesEach;
    };
  }
};

TEST(RtpFragmentedPacketRenderer, FragmentsBecomeTheFrameOrABareHeader) {
  struct Row {
    const char* what;
    // A function rather than a stored vector, because packets are held by unique_ptr and cannot be
    // copied out of an initializer list. Each call builds new packets, which the loop then moves
    // into the renderer.
    std::vector<std::unique_ptr<Network::Packet>> (*arrivals)();
    std::vector<std::string> payloads;  // "" for a bare header
  };
  using Packets = std::vector<std::unique_ptr<Network::Packet>>;
  const Row rows[] = {
      {"three in order",
       [] {
         Packets v;
         v.push_back(Fragment(960, 0, 3, "abc"));
         v.push_back(Fragment(960, 1, 3, "def"));
         v.push_back(Fragment(960, 2, 3, "g"));
         return v;
       },
       {"abcdefg"}},
      {"the middle one lost",
       [] {
         Packets v;
         v.push_back(Fragment(960, 0, 3, "abc"));
         // The last index ends the frame even with index 1 missing, so these two fragments yield
         // one packet, a bare header.
         v.push_back(Fragment(960, 2, 3, "g"));
         return v;
       },
       {""}},
      {"an exact multiple ends with an empty fragment",
       [] {
         Packets v;
         v.push_back(Fragment(960, 0, 2, "abc"));
         // The empty fragment still has to arrive: with a count of 2, "abc" alone would leave the
         // frame unfinished.
         v.push_back(Fragment(960, 1, 2, ""));
         return v;
       },
       {"abc"}},
      {"the last one lost, then the next frame",
       [] {
         Packets v;
         v.push_back(Fragment(960, 0, 3, "abc"));
         v.push_back(Fragment(960, 1, 3, "def"));
         // A new timestamp discards the unfinished frame without delivering anything for it. A
         // bare header comes out only when a frame's last index arrives, so this row expects one
         // packet and not two.
         v.push_back(Fragment(1920, 0, 2, "xy"));
         v.push_back(Fragment(1920, 1, 2, "z"));
         return v;
       },
       {"xyz"}},
      // Before, a fragment of an older frame joined the frame under
      // assembly and made it whole with foreign data.
      {"a fragment of an older frame starts its own",
       [] {
         Packets v;
         v.push_back(Fragment(1920, 0, 2, "xy"));
         // This drops the frame at 1920 and, being the last index of its own frame with index 0
         // missing, leaves at once as a bare header. The 1920 frame must then be sent again from
         // index 0.
         v.push_back(Fragment(960, 1, 2, "OLD"));
         v.push_back(Fragment(1920, 0, 2, "xy"));
         v.push_back(Fragment(1920, 1, 2, "z"));
         return v;
       },
       {"", "xyz"}},
      // Before, the sum of a frame that left as a bare header stayed and
      // spoiled the next frame of the same timestamp.
      {"a frame after a broken one of the same timestamp",
       [] {
         Packets v;
         v.push_back(Fragment(960, 1, 2, "b"));
         v.push_back(Fragment(960, 0, 2, "a"));
         v.push_back(Fragment(960, 1, 2, "b"));
         return v;
       },
       {"", "ab"}},
      {"unfragmented packets pass through around an assembly",
       [] {
         Packets v;
         v.push_back(Fragment(960, 0, 2, "ab"));
         // Timestamp 500 differs from the 960 under assembly, yet without the extension bit it
         // must not disturb that frame. It comes out first, as "abcd" waits for its last fragment.
         auto whole = Header(500, false);
         whole->Append("whole", 5);
         v.push_back(std::move(whole));
         v.push_back(Fragment(960, 1, 2, "cd"));
         return v;
       },
       {"whole", "abcd"}},
      // Before, these were read past their end, counted or indexed out of
      // their frame.
      {"malformed fragments are dropped",
       [] {
         Packets v;
         auto shortOne = Header(960, true);
         // The length is passed explicitly because the bytes include zeros. A whole extension
         // would end at byte 20; this one breaks off inside the index.
         shortOne->Append("\xBE\xDE\x00\x01\x00", 5);  // 17 bytes
         v.push_back(std::move(shortOne));
         v.push_back(Fragment(960, 0, 0, "zero count"));
         v.push_back(Fragment(960, 2, 2, "index at count"));
         v.push_back(Header(960, false, 2));
         v.back()->SetDataSize(11);  // not even a header
         // Index 0 of 1 is both first and last, so it is delivered at once and shows that the bad
         // packets before it left no state behind.
         v.push_back(Fragment(960, 0, 1, "ok"));
         return v;
       },
       {"ok"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTestEnvironment env;
    Network::RtpFragmentedPacketRenderer renderer(OpusContext());
    Delivered out;
    ASSERT_TRUE(renderer.Init(out.Handler()));
    // Dropping a malformed or incomplete fragment is not an error: Process answers success in
    // every row.
    for (auto& p : row.arrivals()) EXPECT_TRUE(renderer.Process(std::move(p)));
    ASSERT_EQ(out.packets.size(), row.payloads.size());
    for (std::size_t i = 0; i < out.packets.size(); ++i) {
      const Network::Packet& p = *out.packets[i];
      EXPECT_EQ(PayloadOf(p), row.payloads[i]);
      EXPECT_EQ(p.GetDataPtr()[0], 0x80);  // the extension bit cleared
      // The source survives in bare headers too, so the header of a lost frame must be taken from
      // a received fragment.
      EXPECT_EQ(p.GetDataPtr()[8], 0xAB);
    }
  }
}

TEST(RtpFragmentedPacketRenderer, AFrameNeverGrowsPastTheLargestBlock) {
  ScopedTestEnvironment env;
  const Network::RtpTransportContext context = OpusContext();
  const std::uint32_t largest = context.GetMaxRtpBlockLengthBytes();
  Network::RtpFragmentedPacketRenderer renderer(context);
  Delivered out;
  ASSERT_TRUE(renderer.Init(out.Handler()));
  const std::string piece(1000, 'x');
  // Enough pieces to pass the limit by more than 1000 bytes whatever its value: a limit of 5500
  // would give 7 pieces, 7000 bytes. All indices do arrive, so only the size can turn this frame
  // into a lost one.
  const unsigned count = largest / 1000 + 2;
  for (unsigned i = 0; i < count; ++i) (void)renderer.Process(Fragment(960, i, count, piece));
  ASSERT_EQ(out.packets.size(), 1u);
  EXPECT_EQ(out.packets[0]->GetDataSize(), 12u);  // a lost frame
  // The next frame is whole again.
  (void)renderer.Process(Fragment(1920, 0, 1, piece));
  ASSERT_EQ(out.packets.size(), 2u);
  EXPECT_EQ(PayloadOf(*out.packets[1]), piece);
}

TEST(RtpFragmentedPacketRenderer, ALostPositionOrAResetDropsTheFrameUnderAssembly) {
  ScopedTestEnvironment env;
  Network::RtpFragmentedPacketRenderer renderer(OpusContext());
  Delivered out;
  ASSERT_TRUE(renderer.Init(out.Handler()));
  (void)renderer.Process(Fragment(960, 0, 2, "a"));
  // A null packet stands for a lost position. It is accepted, but the "a" collected so far is
  // discarded, so the "b" that follows ends a frame lacking its start.
  EXPECT_TRUE(renderer.Process(nullptr));
  (void)renderer.Process(Fragment(960, 1, 2, "b"));
  (void)renderer.Process(Fragment(1920, 0, 2, "c"));
  renderer.Reset();
  (void)renderer.Process(Fragment(1920, 1, 2, "d"));
  // One bare header for each frame, sent when "b" and "d" arrive. Neither the null packet nor
  // Reset delivers anything itself.
  ASSERT_EQ(out.packets.size(), 2u);
  EXPECT_EQ(out.packets[0]->GetDataSize(), 12u);
  EXPECT_EQ(out.packets[1]->GetDataSize(), 12u);
}

TEST(RtpPacketRenderers, InitRefusesAFormatThatIsNotCompressedAndAnEmptyHandler) {
  ScopedTestEnvironment env;
  Network::RtpTransportContext pcm;
  pcm.audioFormat.Setup(AudioCodecType::PCM16Fixed, 48000, 2, nullptr);
  Network::RtpStretchReceiverInfo pcmInfo;
  // Assigns through the base reference so that only the transport part is replaced and the
  // receiver's own fields keep their defaults.
  static_cast<Network::RtpTransportContext&>(pcmInfo) = pcm;
  Network::RtpFragmentedPacketRenderer fragments(pcm);
  Network::RtpMissedPacketsRenderer missed(pcmInfo);
  Delivered out;
  for (Network::IRtpAudioPacketRenderer* r :
       std::vector<Network::IRtpAudioPacketRenderer*>{&fragments, &missed}) {
    ErrInfo format = r->Init(out.Handler());
    format.Silent();
    // Both renderers must answer with this same text, prefix included, so a change to the wording
    // in one has to be made for both.
    EXPECT_EQ(format.GetErrorStr(),
              L"RtpFragmentedPacketRenderer: Can't initialize - invalid audio format (" +
                  pcm.audioFormat.GetCodecDecriptionString() + L")");
    // A refused Init leaves the renderer uninitialized, even though a valid handler was passed.
    ErrInfo process = r->Process(Header(0, false));
    process.Silent();
    EXPECT_EQ(process.GetErrorStr(),
              L"RtpPacketRenderer: Can't process packet - not initialized yet");
  }
  Network::RtpFragmentedPacketRenderer opus(OpusContext());
  // The format is valid here, so the empty handler is the only reason left to refuse.
  ErrInfo handler = opus.Init({});
  handler.Silent();
  EXPECT_EQ(handler.GetErrorStr(),
            L"RtpFragmentedPacketRenderer: Can't initialize - callback is not set");
}

// 16000 Hz with 10 ms frames gives 160 frames a packet, the unit in which the gap test expects
// silence.
Network::RtpStretchReceiverInfo CompressedPcmInfo(unsigned queueSlots) {
  Network::RtpStretchReceiverInfo info;
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->PcmCodecType = AudioCodecType::PCM24Fixed;
  pars->FrameLengthMs = 10;
  info.audioFormat.Setup(AudioCodecType::CompressedPCM, 16000, 2, pars);
  info.inQueue.slotCount = queueSlots;
  return info;
}

std::unique_ptr<Network::Packet> PcmPacket(std::uint32_t timestamp) {
  auto p = Header(timestamp, false);
  // Replaces the payload type Header wrote. The payload is no real PCM header; the gap test
  // depends only on the timestamps.
  p->GetDataPtr()[1] = 82;
  p->Append("data", 4);
  return p;
}

// Frames of each silence packet delivered, 0 for a received packet.
std::vector<int> Kinds(const Delivered& out) {
  std::vector<int> kinds;
  for (const auto& p : out.packets) {
    if (p->GetDataPtr()[8] == 0xAB) {
      kinds.push_back(0);
      continue;
    }
    const auto* silence =
        reinterpret_cast<const media::PcmPacketHeaderSilent*>(p->GetDataPtr() + 12);
    kinds.push_back(silence->GetFrames());
  }
  return kinds;
}

TEST(RtpMissedPacketsRenderer, GapsBecomeSilenceOfAtMostOnePacketEach) {
  ScopedTestEnvironment env;
  const auto info = CompressedPcmInfo(10);  // 160 frames a packet, gaps up to 3200
  Network::RtpMissedPacketsRenderer renderer(info);
  Delivered out;
  out.framesEach = 160;
  ASSERT_TRUE(renderer.Init(out.Handler()));
  EXPECT_TRUE(renderer.Process(PcmPacket(1000)));
  // The packet at 1000 covers 160 frames, so 1160 was due next: 1640 - 1160 = 480, three packets
  // of silence ahead of the received one.
  EXPECT_TRUE(renderer.Process(PcmPacket(1640)));  // 480 missing
  EXPECT_EQ(Kinds(out), (std::vector<int>{0, 160, 160, 160, 0}));
  // The silence: version 2, the stream's payload type, zero numbers, the
  // silence header of the stream's samples and channels.
  const Network::Packet& silence = *out.packets[1];
  EXPECT_EQ(silence.GetDataPtr()[0], 0x80);
  EXPECT_EQ(silence.GetDataPtr()[1], std::uint8_t(Network::IRtpIo::AudioFormatToPayloadType(
                                         info.audioFormat, info.payloadProtocolVersion)));
  EXPECT_EQ(TimestampOf(silence), 0u);
  const media::PcmPacketHeaderSilent expected(AudioCodecType::PCM24Fixed, 2, 160);
  EXPECT_EQ(std::memcmp(silence.GetDataPtr() + 12, &expected, 4), 0);

  out.packets.clear();
  // The stream stood at 1640 + 160 = 1800. The 250 missing frames split into 160 and a shorter 90,
  // and the silence adds up to the exact gap.
  EXPECT_TRUE(renderer.Process(PcmPacket(1800 + 250)));
  EXPECT_EQ(Kinds(out), (std::vector<int>{160, 90, 0}));

  // 3300 frames missing, 3200 at most: nothing filled, the packet passes
  // and the stream follows it.
  out.packets.clear();
  // 2050 + 160 = 2210 was due. The error reports the gap, but the packet is delivered all the
  // same.
  ErrInfo tooMany = renderer.Process(PcmPacket(2210 + 3300));
  tooMany.Silent();
  EXPECT_EQ(tooMany.GetErrorStr(), L"Too many missed samples: 3300");
  // Follows 5510 without a gap; had the refused gap left the old position in place, this would
  // fail again.
  EXPECT_TRUE(renderer.Process(PcmPacket(5510 + 160)));
  EXPECT_EQ(Kinds(out), (std::vector<int>{0, 0}));

  // An older packet: a gap of nearly 2^32, still delivered.
  out.packets.clear();
  // 5830 was due, and 5670 - 5830 = -160 wraps in 32 bits to 4294967136, far over the limit.
  ErrInfo older = renderer.Process(PcmPacket(5670));
  older.Silent();
  EXPECT_EQ(older.GetErrorStr(), L"Too many missed samples: 4294967136");
  EXPECT_EQ(Kinds(out), (std::vector<int>{0}));

  // After a reset the next packet passes unfilled, wherever it starts.
  out.packets.clear();
  renderer.Reset();
  EXPECT_TRUE(renderer.Process(PcmPacket(90000)));
  // A null packet is accepted and delivers nothing; gaps are found from the timestamp of the next
  // real packet.
  EXPECT_TRUE(renderer.Process(nullptr));
  EXPECT_EQ(Kinds(out), (std::vector<int>{0}));
}

}  // namespace
