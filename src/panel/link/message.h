#pragma once
// One frame of the serial line to the front-panel board, and the records
// its payloads carry. A frame is a kind byte (request or acknowledgement), a
// type byte and a payload whose length follows from the type; there is no
// checksum and no escaping. The payload records hold their bytes in wire
// order, so one record is both a frame's payload and an event's data:
//
//   DotMatrix::Message message;                       // zero-filled
//   message.SetHeader(DotMatrix::Message::kRequest, DotMatrix::Message::Type::Version);
//   auto button = received.PayloadAs<DotMatrix::Message::ButtonData>();
//
// Thread contract: any thread (values).

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "device/dect/dect_board_data.h"

namespace DotMatrix {

// The DECT records (DectByteData, Dect26MClientData, VersionAnswerData, ...)
// come from DectBoardData, which the layers below the panel share.
struct Message : DectBoardData {
  // Kind bytes.
  static constexpr std::uint8_t kRequest = 0xAA;
  static constexpr std::uint8_t kAck = 0x55;
  // The largest frame: a whole screen (5 header bytes and 1024 of data).
  static constexpr unsigned kMaxLength = 1031;
  static constexpr unsigned kMaxPayload = kMaxLength - 2;
  // The screen data of the largest frame: 128 x 64 pixels, one bit each.
  static constexpr unsigned kMaxScreenData = 1024;

  // The type byte. Types without a name here travel as their number.
  enum class Type : std::uint8_t {
    ScreenUpdate = 1,
    Button = 2,
    DectClient = 5,
    DectServer = 6,
    ConnectionState = 13,
    Version = 14,
    Variable = 16,
    VariableDevice = 17,
    Dect26MClient = 18,
    Dect26MServer = 19,
    Idle = 20,
    DectByte = 21,
    Gpi = 32,
    Gpo = 33,
    TappedChannel = 48,
    BoardTypes = 64,
  };

  // Which key of the panel.
  enum class ButtonContactId : std::uint8_t { Up = 0, Right = 1, Down = 2, Left = 3, Enter = 4 };
  // What happened to the key; the windows act on Pressed only.
  enum class ButtonActionId : std::uint8_t { Pressed = 1 };

  // Type 2 from the panel: a key.
  struct ButtonData {
    std::uint8_t unused;
    ButtonContactId contact;
    ButtonActionId action;
  };
  // Type 32 from the panel: one byte (0 or 1) per input.
  struct GPI {
    std::uint8_t inputs[4];
  };
  // Type 48 from the panel: a 64-bit channel mask, least significant byte first.
  struct TappedChannel {
    std::uint8_t mask[8];
  };
  // Type 64 from the panel: the board type in each of the four slots (0: none).
  struct BoardTypes {
    std::uint8_t types[4];
  };

  std::array<std::uint8_t, kMaxLength> bytes{};

  std::uint8_t Kind() const { return bytes[0]; }
  std::uint8_t TypeByte() const { return bytes[1]; }
  bool IsRequest() const { return bytes[0] == kRequest; }
  bool IsAck() const { return bytes[0] == kAck; }
  // "REQUEST" or "ACK", as the log names the kind.
  wchar_t const* KindText() const { return IsRequest() ? L"REQUEST" : L"ACK"; }
  std::uint8_t* Payload() { return bytes.data() + 2; }
  std::uint8_t const* Payload() const { return bytes.data() + 2; }
  void SetHeader(std::uint8_t kind, Type type) { SetHeader(kind, static_cast<std::uint8_t>(type)); }
  void SetHeader(std::uint8_t kind, std::uint8_t type) {
    bytes[0] = kind;
    bytes[1] = type;
  }

  // The record from the start of the payload (bytes past the frame's
  // length are the zeros the message was built with).
  template <class Record>
  Record PayloadAs() const {
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) <= kMaxPayload);
    Record record;
    std::memcpy(&record, Payload(), sizeof(Record));
    return record;
  }
  template <class Record>
  void SetPayload(Record const& record) {
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) <= kMaxPayload);
    std::memcpy(Payload(), &record, sizeof(Record));
  }
};

// The records are the payload bytes themselves: no padding, no other order.
static_assert(sizeof(Message) == Message::kMaxLength);
static_assert(sizeof(Message::ButtonData) == 3);
static_assert(sizeof(Message::GPI) == 4);
static_assert(sizeof(Message::TappedChannel) == 8);
static_assert(sizeof(Message::BoardTypes) == 4);

}  // namespace DotMatrix
