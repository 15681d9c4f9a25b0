#include "panel/manager/forwarder_framing.h"

namespace DotMatrix {

void AppendForwarderUnit(Message const& message, unsigned length, std::vector<std::uint8_t>& out) {
  out.push_back(ForwarderFrameReader::kStart);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), message.bytes.begin(), message.bytes.begin() + length);
}

ForwarderFrameReader::Result ForwarderFrameReader::ParseByte(std::uint8_t byte) {
  switch (state_) {
    case 0:
      if (byte == kStart) state_ = 1;
      return Result::None;
    case 1:
      high_ = byte;
      state_ = 2;
      return Result::None;
    case 2: {
      unsigned const length = high_ * 256u + byte;
      // Shorter than kind and type, or longer than any panel frame: the
      // panel link could not take it, and a length of 0 would never end.
      if (length < 2 || length > Message::kMaxLength) {
        Reset();
        badLength_ = length;
        return Result::BadLength;
      }
      length_ = length;
      position_ = 0;
      state_ = 3;
      return Result::None;
    }
    default:
      frame_.bytes[position_++] = byte;
      if (position_ < length_) return Result::None;
      state_ = 0;
      position_ = 0;
      return Result::Frame;
  }
}

void ForwarderFrameReader::Reset() {
  state_ = 0;
  high_ = 0;
  position_ = 0;
  length_ = 0;
}

}  // namespace DotMatrix
