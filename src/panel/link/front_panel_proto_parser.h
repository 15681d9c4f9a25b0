#pragma once
// Cuts panel frames out of the bytes received from the serial line, one
// byte at a time. A frame starts with a kind byte (0xAA request, 0x55
// acknowledgement) and a type byte that one of two tables knows; the
// request table gives the payload length, two types carry their own length.
// Bytes that start no known frame are skipped, so the parser finds the next
// frame after noise or a lost byte.
//
//   DotMatrix::FrontPanelProtoParser parser;
//   parser.SetTables(DotMatrix::LineRequestTable(), DotMatrix::LineAckTable());
//   DotMatrix::Message frame;
//   unsigned length = 0;
//   for (std::uint8_t byte : received)
//     if (parser.TryParseByte(byte, frame, length)) Deliver(frame, length);
//
// A frame longer than a Message (a variable-length request may declare up
// to 2046 payload bytes) is refused as soon as its length is known: the
// parser throws ErrInfo and starts again with the next byte, so nothing is
// ever copied past the end of a Message.
//
// Thread contract: owner thread (the serial link's port thread).

#include <cstdint>
#include <map>

#include "panel/link/message.h"

namespace DotMatrix {

// Type -> payload length of the requests the device takes from the panel.
std::map<std::uint8_t, unsigned> LineRequestTable();
// Type -> payload length of the device's own requests, whose
// acknowledgements the device takes (only the types matter).
std::map<std::uint8_t, unsigned> LineAckTable();

class FrontPanelProtoParser {
 public:
  enum class State : std::uint8_t { WaitStart = 1, KindSeen = 2, Payload = 3, AckComplete = 4 };
  static constexpr unsigned kBufferSize = 2048;

  FrontPanelProtoParser() = default;
  FrontPanelProtoParser(FrontPanelProtoParser const&) = delete;
  FrontPanelProtoParser& operator=(FrontPanelProtoParser const&) = delete;

  void SetTables(std::map<std::uint8_t, unsigned> requests, std::map<std::uint8_t, unsigned> acks);

  // True when this byte completes a frame: its bytes are at the start of
  // `out`, their number in `outLength`. Throws ErrInfo when the frame being
  // collected cannot fit; the partial frame is dropped.
  bool TryParseByte(std::uint8_t byte, Message& out, unsigned& outLength);

  State GetState() const { return state_; }

 private:
  // One byte; true when a frame is complete in the buffer.
  bool OnParseByte(std::uint8_t byte);
  bool CheckRequestType(std::uint8_t type);
  bool CheckAckType(std::uint8_t type);
  void AddToBuffer(std::uint8_t byte);
  // Sets the payload length; throws when the frame would not fit a Message.
  void Expect(unsigned payloadLength);
  void SetState(State state);

  State state_ = State::WaitStart;
  std::uint8_t buffer_[kBufferSize] = {};
  unsigned length_ = 0;
  unsigned expected_ = 0;
  unsigned count_ = 0;
  std::uint8_t kind_ = 0;
  std::uint8_t type_ = 0;
  std::map<std::uint8_t, unsigned> requestTable_;
  std::map<std::uint8_t, unsigned> ackTable_;
};

}  // namespace DotMatrix
