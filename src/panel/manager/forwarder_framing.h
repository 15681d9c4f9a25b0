#pragma once
// The framing of panel frames on the forwarder's TCP connection, both ways:
// 0xBB, the frame length as a 16-bit big-endian number, the frame. The
// reader takes the stream a byte at a time and refuses, at the header, a
// length that no panel frame has (below 2 or above 1031 bytes): it then
// looks for the next 0xBB, so a unit never grows past one Message.
//
//   DotMatrix::ForwarderFrameReader reader;
//   for (std::uint8_t byte : received)
//     if (reader.ParseByte(byte) == DotMatrix::ForwarderFrameReader::Result::Frame)
//       link.AddMessage(reader.GetFrame(), reader.GetLength(), false);
//
// Thread contract: owner thread.

#include <cstdint>
#include <vector>

#include "panel/link/message.h"

namespace DotMatrix {

// The unit of one frame: 0xBB, length high byte, low byte, the first
// `length` bytes of the message.
void AppendForwarderUnit(Message const& message, unsigned length, std::vector<std::uint8_t>& out);

class ForwarderFrameReader {
 public:
  static constexpr std::uint8_t kStart = 0xBB;
  static constexpr unsigned kHeaderSize = 3;

  enum class Result {
    None,       // the byte was taken; no frame yet
    Frame,      // the byte completed a frame (GetFrame, GetLength)
    BadLength,  // the header's length was refused (GetBadLength); looking for 0xBB again
  };

  Result ParseByte(std::uint8_t byte);
  // Drops a unit being gathered.
  void Reset();

  Message const& GetFrame() const { return frame_; }
  unsigned GetLength() const { return length_; }
  unsigned GetBadLength() const { return badLength_; }
  bool InUnit() const { return state_ != 0; }

 private:
  std::uint8_t state_ = 0;  // 0 start, 1 length high, 2 length low, 3 frame
  std::uint8_t high_ = 0;
  std::uint16_t position_ = 0;
  unsigned length_ = 0;
  unsigned badLength_ = 0;
  Message frame_;
};

}  // namespace DotMatrix
