/*
 * Recognises panel frames in a byte stream with a small state machine that is fed one byte per
 * call. A kind byte opens a frame, the type byte is looked up in the table for that kind, and a
 * request then collects payload until the expected length is reached. The collected bytes, their
 * count and the expected length persist between calls, so a frame may arrive in pieces. SetTables
 * must come first: with empty tables every type is refused.
 */
#include "panel/link/front_panel_proto_parser.h"

#include <cstring>
#include <utility>

#include "base/core/err_info.h"
#include "base/text/string_format.h"

namespace DotMatrix {

namespace {

// Types whose final payload length is computed from the frame's own bytes.
constexpr std::uint8_t kScreenUpdate = 1;
constexpr std::uint8_t kVariable = 16;
constexpr std::uint8_t kVariableDevice = 17;

}  // namespace

std::map<std::uint8_t, unsigned> LineRequestTable() {
  // Type 16 carries its own length; 514 stands until its length bytes came.
  return {{2, 3}, {4, 1}, {5, 7}, {10, 1}, {12, 1}, {14, 9}, {16, 514}, {18, 9}, {20, 0}};
}

std::map<std::uint8_t, unsigned> LineAckTable() {
  return {{1, 1029}, {3, 4}, {6, 2}, {11, 18}, {13, 2}, {14, 1}, {17, 514}, {19, 4}, {21, 34}};
}

void FrontPanelProtoParser::SetTables(std::map<std::uint8_t, unsigned> requests,
                                      std::map<std::uint8_t, unsigned> acks) {
  requestTable_ = std::move(requests);
  ackTable_ = std::move(acks);
}

bool FrontPanelProtoParser::TryParseByte(std::uint8_t byte, Message& out, unsigned& outLength) {
  if (!OnParseByte(byte)) return false;
  // Copied before SetState, which sets length_ back to zero. Only length_ bytes are written; the
  // rest of `out` keeps its earlier content.
  std::memcpy(out.bytes.data(), buffer_, length_);
  outLength = length_;
  SetState(State::WaitStart);
  return true;
}

// For example, AA 02 and three more bytes: the type sets expected_ to 3, the third payload byte
// brings count_ to 3, and the frame is complete with length_ 5.
bool FrontPanelProtoParser::OnParseByte(std::uint8_t byte) {
  switch (state_) {
    case State::WaitStart:
      if (byte != Message::kRequest && byte != Message::kAck) return false;
      AddToBuffer(byte);
      kind_ = byte;
      state_ = State::KindSeen;
      return false;
    case State::KindSeen:
      if (kind_ == Message::kAck) return CheckAckType(byte);
      return CheckRequestType(byte);
    case State::Payload:
      AddToBuffer(byte);
      ++count_;
      // The table's length only has to last until the fifth payload byte. Width 128 and height 64
      // then give 64 / 8 * 128 + 5 = 1029 bytes. If the product is zero, the frame ends with this
      // byte.
      if (type_ == kScreenUpdate && count_ == 5) {
        // Height / 8 pages of width bytes after the five header bytes.
        Expect(buffer_[2 + 4] / 8u * buffer_[2 + 3] + 5u);
      } else if ((type_ == kVariable || type_ == kVariableDevice) && count_ == 2) {
        // The high byte comes first, and the two length bytes count as payload: 01 00 gives 256 +
        // 2 = 258. A declared length of zero completes the frame at once.
        Expect((buffer_[2] * 256u + buffer_[3]) + 2u);
      }
      return count_ == expected_;
    case State::AckComplete:
      break;
  }
  SetState(State::WaitStart);
  return false;
}

// An acknowledgement has no payload, so a known type completes it at two bytes; the length stored
// in the table is not used.
bool FrontPanelProtoParser::CheckAckType(std::uint8_t type) {
  if (ackTable_.find(type) == ackTable_.end()) {
    SetState(State::WaitStart);
    return false;
  }
  AddToBuffer(type);
  state_ = State::AckComplete;
  return true;
}

bool FrontPanelProtoParser::CheckRequestType(std::uint8_t type) {
  auto const row = requestTable_.find(type);
  if (row == requestTable_.end()) {
    SetState(State::WaitStart);
    return false;
  }
  AddToBuffer(type);
  type_ = type;
  count_ = 0;
  state_ = State::Payload;
  Expect(row->second);
  // A request without payload, such as type 20, is complete with its type byte.
  return expected_ == 0;
}

void FrontPanelProtoParser::Expect(unsigned payloadLength) {
  expected_ = payloadLength;
  if (payloadLength <= Message::kMaxPayload) return;
  // Reset before the throw, so the next byte is examined as a possible frame start. The 2 added in
  // the text stands for the kind and type bytes.
  SetState(State::WaitStart);
  throw ErrInfo("CheckRequestType", __FILE__, __LINE__)
      .StrError(wstring_format(L"Message too long: %u bytes.", payloadLength + 2));
}

void FrontPanelProtoParser::AddToBuffer(std::uint8_t byte) {
  if (length_ >= kBufferSize) {
    SetState(State::WaitStart);
    throw ErrInfo("AddToBuffer", __FILE__, __LINE__).StrError("Buffer too small.");
  }
  buffer_[length_++] = byte;
}

void FrontPanelProtoParser::SetState(State state) {
  state_ = state;
  // Only the return to WaitStart forgets the frame. The buffer need not be wiped, because length_
  // decides which bytes count.
  if (state != State::WaitStart) return;
  length_ = 0;
  expected_ = 0;
  count_ = 0;
  kind_ = 0;
  type_ = 0;
}

}  // namespace DotMatrix
