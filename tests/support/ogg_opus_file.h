#pragma once
// Ogg Opus files for the tests that hand our Opus packets to other tools
// and take theirs: a writer of one packet a page after the two header
// packets, and a reader that gives back the packets and the pre-skip.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct OggOpusStream {
  unsigned channels = 0;
  unsigned preSkip = 0;  // frames at 48 kHz the player drops at the start
  // A multistream layout (channel mapping family 255) when `mapping` is
  // not empty: the streams, the coupled ones, and per channel its coded
  // channel.
  unsigned streams = 0;
  unsigned coupledStreams = 0;
  std::vector<std::uint8_t> mapping;
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<unsigned> packetFrames;  // at 48 kHz, one per packet (writer only)
};

// The bytes of an Ogg Opus file (channel mapping family 0, one or two
// channels, without a mapping; 255 with one).
std::string WriteOggOpus(const OggOpusStream& stream);
// The packets of the first logical stream; false when the bytes are not
// an Ogg Opus file.
bool ReadOggOpus(const std::string& bytes, OggOpusStream& stream);

}  // namespace test_support
