// Fuzz target for the panel frame parser: whatever the line delivers, a
// frame handed out is a whole frame of a known kind and type, no longer
// than a Message, exactly as long as its type says, made of the bytes that
// came, and the parser never writes outside its buffer. The first byte
// picks the tables: the device's, or the panel's side with the
// screen-update and variable-length rules of its own requests.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "base/core/err_info.h"
#include "panel/link/front_panel_proto_parser.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::map<std::uint8_t, unsigned> PanelSideRequests() {
  return {{1, 1029}, {3, 4}, {6, 2}, {11, 18}, {13, 2}, {14, 1}, {17, 514}, {19, 4}, {21, 34}};
}

// The length a request of this type must have, from its own bytes.
unsigned RequestLength(std::map<std::uint8_t, unsigned> const& table,
                       DotMatrix::Message const& frame) {
  std::uint8_t const* payload = frame.Payload();
  switch (frame.TypeByte()) {
    case 1:
      return 2 + 5 + payload[4] / 8u * payload[3];
    case 16:
    case 17:
      return 2 + 2 + payload[0] * 256u + payload[1];
    default:
      return 2 + table.at(frame.TypeByte());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  bool const panelSide = data[0] & 1;
  auto const requests = panelSide ? PanelSideRequests() : DotMatrix::LineRequestTable();
  auto const acks = panelSide ? DotMatrix::LineRequestTable() : DotMatrix::LineAckTable();
  DotMatrix::FrontPanelProtoParser parser;
  parser.SetTables(requests, acks);
  // Where the frame being collected began: the byte of its kind.
  std::size_t start = 1;
  for (std::size_t i = 1; i < size; ++i) {
    DotMatrix::Message frame;
    unsigned length = 0;
    bool done = false;
    if (parser.GetState() == DotMatrix::FrontPanelProtoParser::State::WaitStart) start = i;
    try {
      done = parser.TryParseByte(data[i], frame, length);
    } catch (ErrInfo const& error) {
      error.Silent();
      Check(parser.GetState() == DotMatrix::FrontPanelProtoParser::State::WaitStart);
      continue;
    }
    if (!done) continue;
    Check(length >= 2 && length <= DotMatrix::Message::kMaxLength);
    Check(i + 1 - start == length);
    for (unsigned k = 0; k < length; ++k) Check(frame.bytes[k] == data[start + k]);
    Check(parser.GetState() == DotMatrix::FrontPanelProtoParser::State::WaitStart);
    if (frame.IsAck()) {
      Check(length == 2 && acks.count(frame.TypeByte()) == 1);
    } else {
      Check(frame.IsRequest() && requests.count(frame.TypeByte()) == 1);
      Check(length == RequestLength(requests, frame));
    }
  }
  return 0;
}
