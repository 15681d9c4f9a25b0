// Fuzz target for the forwarder's TCP framing: whatever a tool sends, a
// frame handed to the panel link is 2 to 1031 bytes, exactly the bytes of
// its unit, and every refused header names a length no panel frame has.
// The frames found, framed again, read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "panel/manager/forwarder_framing.h"

namespace {

using DotMatrix::ForwarderFrameReader;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::vector<std::uint8_t>> Frames(std::uint8_t const* data, std::size_t size,
                                              bool checkAgainstInput) {
  ForwarderFrameReader reader;
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::size_t i = 0; i < size; ++i) {
    switch (reader.ParseByte(data[i])) {
      case ForwarderFrameReader::Result::Frame: {
        unsigned const length = reader.GetLength();
        Check(length >= 2 && length <= DotMatrix::Message::kMaxLength);
        auto const& bytes = reader.GetFrame().bytes;
        if (checkAgainstInput) {
          Check(i + 1 >= length + ForwarderFrameReader::kHeaderSize);
          std::size_t const first = i + 1 - length;
          Check(data[first - 3] == ForwarderFrameReader::kStart);
          Check((data[first - 2] << 8 | data[first - 1]) == static_cast<int>(length));
          for (unsigned k = 0; k < length; ++k) Check(bytes[k] == data[first + k]);
        }
        frames.emplace_back(bytes.begin(), bytes.begin() + length);
        break;
      }
      case ForwarderFrameReader::Result::BadLength:
        Check(reader.GetBadLength() < 2 || reader.GetBadLength() > DotMatrix::Message::kMaxLength);
        Check(!reader.InUnit());
        break;
      case ForwarderFrameReader::Result::None:
        break;
    }
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  auto const frames = Frames(data, size, true);
  std::vector<std::uint8_t> again;
  for (auto const& frame : frames) {
    DotMatrix::Message message;
    for (std::size_t k = 0; k < frame.size(); ++k) message.bytes[k] = frame[k];
    DotMatrix::AppendForwarderUnit(message, static_cast<unsigned>(frame.size()), again);
  }
  Check(Frames(again.data(), again.size(), false) == frames);
  return 0;
}
