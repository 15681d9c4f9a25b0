#pragma once
// Ogg Opus files for the tests that hand our Opus packets to other tools
// and take theirs: a writer of one packet a page after the two header
// packets, and a reader that gives back the packets and the pre-skip.

#include <cstdint>
#include <string>
#include <vector>

namespace codecs_test {

struct OggOpusStream {
  unsigned channels = 0;
  unsigned preSkip = 0;  // frames at 48 kHz the player drops at the start
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<unsigned> packetFrames;  // at 48 kHz, one per packet (writer only)
};

// The bytes of an Ogg Opus file (channel mapping family 0: one or two
// channels).
std::string WriteOggOpus(const OggOpusStream& stream);
// The packets of the first logical stream; false when the bytes are not
// an Ogg Opus file.
bool ReadOggOpus(const std::string& bytes, OggOpusStream& stream);

}  // namespace codecs_test
