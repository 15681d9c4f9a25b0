// The network-free audio paths: a round trip through each kind, the
// refusals of Init, and calls outside what a packet holds.

#include "rtp/io/rtp_loopback_io.h"
#include "rtp/io/rtp_io_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"

namespace loopback_io_test {

using media::AudioBuffer;
using media::AudioCodecType;
using media::AudioFormat;
using Network::RtpIoInfo;

// 48 kHz, 1 ms packets: 48 frames.
RtpIoInfo Stream(unsigned channels, AudioCodecType type = AudioCodecType::PCM16Fixed) {
  RtpIoInfo info;
  info.audioFormat = AudioFormat(type, 48000, channels, nullptr);
  info.rtpFrameLengthMs = 1;
  return info;
}

// Channel c, frame f: a value no other (channel, frame) has, exact in 16 bits.
float Sample(unsigned c, unsigned f) { return float(int(c * 1000 + f) - 2000) / 32768.0f; }

// `channels` arrays of `frames` samples, each filled with Sample(c + shift, f).
std::vector<std::vector<float>> Block(unsigned channels, unsigned frames, unsigned shift = 0) {
  std::vector<std::vector<float>> block(channels, std::vector<float>(frames));
  for (unsigned c = 0; c < channels; ++c)
    for (unsigned f = 0; f < frames; ++f) block[c][f] = Sample(c + shift, f);
  return block;
}

std::vector<float*> Pointers(std::vector<std::vector<float>>& block) {
  std::vector<float*> pointers;
  for (auto& channel : block) pointers.push_back(channel.data());
  return pointers;
}

// The block as a 16-bit interleaved buffer.
media::AudioBufferPtr Interleaved16(std::vector<std::vector<float>>& block) {
  const auto channels = unsigned(block.size());
  const auto frames = media::SampleCounter(block[0].size());
  auto buffer = AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM16Fixed, 48000, channels, nullptr), frames);
  std::vector<const float*> pointers;
  for (auto& channel : block) pointers.push_back(channel.data());
  EXPECT_EQ(buffer->CopyAudioFromMemoryToBuffer(pointers.data(), frames, channels), frames);
  return buffer;
}

// Channel c of what a receive returns, read back as floats.
std::vector<std::vector<float>> Received(Network::IRtpIo& io, unsigned channels, unsigned frames) {
  auto out = std::vector<std::vector<float>>(channels, std::vector<float>(frames, 9.0f));
  io.RecvAudio(Pointers(out), frames);
  return out;
}

TEST(LoopbackIoTest, EveryKindReturnsThePacketAsItRoutesIt) {
  struct Case {
    const char* name;
    std::shared_ptr<Network::IRtpIo> io;
    std::vector<std::optional<std::uint32_t>> map;
    // Received channel c holds sent channel from[c]; -1: what it held.
    std::vector<int> from;
  } cases[] = {
      {"loopback", Network::RtpIoFactory::CreateLoopbackIo(L""), {}, {0, 1, 2, 3}},
      {"swap", Network::RtpIoFactory::CreateSwapIo(L""), {}, {1, 0, 3, 2}},
      {"mapped",
       Network::RtpIoFactory::CreateMappedIo(L""),
       {2u, std::nullopt, 0u, 7u},
       {2, -1, 0, -1}},
  };
  for (auto& test : cases) {
    SCOPED_TRACE(test.name);
    RtpIoInfo info = Stream(4);
    info.carriedList = test.map;
    ASSERT_TRUE(test.io->Init(info).IsOk());
    // A first packet, then the packet under test.
    auto earlier = Block(4, 48, 10);
    test.io->SendAudio(Pointers(earlier), 48);
    const auto kept = Received(*test.io, 4, 48);
    for (bool asBuffer : {false, true}) {
      SCOPED_TRACE(asBuffer ? "sent as a 16-bit buffer" : "sent as float arrays");
      auto sent = Block(4, 48);
      if (asBuffer)
        test.io->SendAudio(*Interleaved16(sent));
      else
        test.io->SendAudio(Pointers(sent), 48);
      const auto got = Received(*test.io, 4, 48);
      for (unsigned c = 0; c < 4; ++c) {
        for (unsigned f = 0; f < 48; ++f) {
          const float want = test.from[c] < 0 ? kept[c][f] : Sample(test.from[c], f);
          ASSERT_EQ(got[c][f], want) << "channel " << c << " frame " << f;
        }
      }
    }
  }
}

TEST(LoopbackIoTest, ABufferComesBackSampleExactInItsOwnFormat) {
  auto io = Network::CreateLoopbackIo(L"Test");
  ASSERT_TRUE(io->Init(Stream(2)).IsOk());
  auto block = Block(2, 48);
  auto sent = Interleaved16(block);
  EXPECT_TRUE(io->SendAudio(*sent));
  auto back = AudioBuffer::Allocate(*sent->GetAudioFormatPtr(), media::SampleCounter(48));
  EXPECT_TRUE(io->RecvAudio(*back));
  ASSERT_EQ(back->GetDataSize(), sent->GetDataSize());
  EXPECT_EQ(0, std::memcmp(back->GetMemoryPtr(), sent->GetMemoryPtr(), sent->GetDataSize()));
}

TEST(LoopbackIoTest, InitRefusesWhatCannotBeLoopedAndKeepsTheDescription) {
  struct Case {
    const char* name;
    std::shared_ptr<Network::IRtpIo> io;
    RtpIoInfo info;
    const wchar_t* error;
    bool keepsInfo;
  } cases[] = {
      {"compressed", Network::CreateLoopbackIo(L""), Stream(2, AudioCodecType::OPUS),
       L"Can't initialize RtpLoopbackIo with non PCM audio format", false},
      {"no packet length", Network::CreateLoopbackIo(L""), Stream(2),
       L"Can't initialize RtpLoopbackIo with invalid packet length", true},
      {"odd channels", Network::CreateSwapIo(L""), Stream(3),
       L"The number of streams must be even for this RtpIo implementation!", false},
      {"map too long", Network::CreateMappedIo(L""), Stream(2),
       L"Mapped channels vector can't differ from channels amount", false},
  };
  cases[1].info.rtpFrameLengthMs.reset();
  cases[3].info.carriedList = {0u, 1u, 1u};
  for (auto& test : cases) {
    SCOPED_TRACE(test.name);
    test.info.streamId = L"new";
    ErrInfo err = test.io->Init(test.info);
    err.Silent();
    EXPECT_EQ(err.GetErrorStr(), test.error);
    EXPECT_EQ(test.io->GetInfo().streamId, test.keepsInfo ? L"new" : L"");
  }
}

TEST(LoopbackIoTest, CallsOutsideOnePacketChangeNothing) {
  // Before Init there is nowhere to copy from or to.
  auto fresh = Network::CreateLoopbackIo(L"");
  auto before = Received(*fresh, 2, 48);
  EXPECT_EQ(before[0][0], 9.0f);
  auto buffer = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32FloatP, 48000, 2, nullptr),
                                      media::SampleCounter(48));
  EXPECT_FALSE(fresh->RecvAudio(*buffer));

  // A receive asks for fewer frames than the packet holds: only those are
  // written.
  auto io = Network::CreateLoopbackIo(L"");
  ASSERT_TRUE(io->Init(Stream(2)).IsOk());
  auto sent = Block(2, 48);
  io->SendAudio(Pointers(sent), 48);
  std::vector<std::vector<float>> shortArrays(2, std::vector<float>(10, 9.0f));
  io->RecvAudio(Pointers(shortArrays), 10);
  EXPECT_EQ(shortArrays[1][9], Sample(1, 9));

  // A routing kind takes whole packets only, and the right channel count.
  auto swap = Network::CreateSwapIo(L"");
  ASSERT_TRUE(swap->Init(Stream(2)).IsOk());
  swap->SendAudio(Pointers(sent), 48);
  auto partial = Block(2, 47, 20);
  swap->SendAudio(Pointers(partial), 47);
  auto three = Block(3, 48, 20);
  swap->SendAudio(Pointers(three), 48);
  EXPECT_FALSE(swap->SendAudio(*Interleaved16(three)));
  EXPECT_EQ(Received(*swap, 2, 48)[0][5], Sample(1, 5));
}

}  // namespace loopback_io_test
