#pragma once
// The board's DMA sample frame and the conversions between one DMA block and
// the audio engine's planar float channels.
//
// A block is 48 frames of 32 signed 32-bit words. Board channel c sits in
// word c / 2 when c is even and in word 16 + c / 2 when it is odd (eight
// board channels on the small gateway, sixteen on the large one). The large
// gateway's local channel is received in word 8 (the selected microphone)
// and sent to word 8 and 24 (headset, both sides) or word 9 (speaker); word
// 25 is sent as 0. The low bits of word 0 carry the markers: bits 0 to 5 the
// index of the first received slot, bit 6 the echo of the output marker that
// every sent word 0 carries. Words the table does not name are never written.
//
//   VelClient::dma::FrameLayout layout = VelClient::dma::FrameLayout::ForChannels(17);
//   VelClient::dma::ReadBlock(layout, rx, 48, inputs, -1);
//   VelClient::dma::WriteBlock(layout, tx, 48, outputs, {headset, -1, 0x40});
//
// Thread contract: pure functions; realtime-safe: no lock, no allocation, no
// system call.

#include <cstdint>

namespace VelClient::dma {

inline constexpr unsigned kFrameWords = 32;
inline constexpr unsigned kBlockFrames = 48;
inline constexpr unsigned kBlockWords = kFrameWords * kBlockFrames;
// Float full scale maps to 2^31 - 256, so a float of exactly 1.0 stays in
// range and the marker bits of a full-scale word 0 cannot carry into bit 7.
inline constexpr float kOutputScale = 2147483392.0f;
inline constexpr float kInputScale = 1.0f / 2147483392.0f;
inline constexpr std::uint32_t kInputIndexMask = 0x3F;
inline constexpr std::uint32_t kOutputMarker = 0x40;

inline constexpr unsigned kLocalInputWord = 8;
inline constexpr unsigned kHeadsetWord = 8;
inline constexpr unsigned kSpeakerWord = 9;
inline constexpr unsigned kHeadsetSecondWord = 24;
inline constexpr unsigned kZeroWord = 25;

// Which channels a block carries: the board channels, and whether the last
// channel is the local one.
struct FrameLayout {
  unsigned boardChannels = 16;
  bool hasLocal = true;

  // 17 channels: sixteen board channels and the local one; 8: the small
  // gateway's board channels.
  static FrameLayout ForChannels(unsigned channels);
  unsigned Channels() const { return boardChannels + (hasLocal ? 1u : 0u); }
};

constexpr unsigned BoardChannelWord(unsigned channel) {
  return (channel & 1u) ? 16u + channel / 2u : channel / 2u;
}

// The float sample, saturated at the word's range, rounded toward zero; a
// NaN sends 0.
std::int32_t ToDmaWord(float sample);
// a + b, held at the 32-bit range.
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b);

// What the sent block depends on besides the channels.
struct OutputSettings {
  bool headset = false;     // the local channel goes to the headset, else the speaker
  int dialWithServer = -1;  // board channel whose output joins the local output, or -1
  std::uint32_t marker = kOutputMarker;
};

// Fills channels[c][0 .. frames) from the block. With dialWithServer a board
// channel, that channel also takes the local microphone's samples.
void ReadBlock(FrameLayout const& layout, std::int32_t const* block, unsigned frames,
               float* const* channels, int dialWithServer);
// Writes the channels' frames into the block's words.
void WriteBlock(FrameLayout const& layout, std::int32_t* block, unsigned frames,
                float const* const* channels, OutputSettings const& settings);

}  // namespace VelClient::dma
