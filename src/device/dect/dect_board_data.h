#pragma once
// The records of the DECT base boards' traffic as the front panel's serial
// line carries them: what the boards report (key presses, registrations,
// resets, firmware versions) and the byte frames the device sends them. The
// panel link reads and writes them as frame payloads; the server-message
// controller fills and reads the same records, so they live below both.
// The panel's frame type takes them in as its own nested names
// (DotMatrix::Message::DectByteData is DotMatrix::DectBoardData::DectByteData).
//
//   DotMatrix::DectBoardData::DectByteData frame{};
//   frame.id = DotMatrix::DectBoardData::DectDataByteId{1};
//   frame.value = address;                   // unit | base << 4
//
// Thread contract: any thread (values).

#include <cstdint>

namespace DotMatrix {

struct DectBoardData {
  // The command byte of the DECT frames the device sends; its values are
  // the DECT boards' own.
  enum class SetDectByteId : std::uint8_t {};
  enum class DectDataByteId : std::uint8_t {};

  // Type 14 from the panel: the version of the panel (id 0) or of the DECT
  // board in slot id & 0x0F (id 0x10 | slot).
  struct VersionAnswerData {
    std::uint8_t id;
    std::uint8_t version[8];
  };
  // Type 5 from the panel: DECT data of the old protocol, not interpreted.
  struct DectClientData {
    std::uint8_t data[7];
  };
  // Type 18 from the panel: an event of a DECT controller: its code, the
  // base in the high and the unit in the low nibble of the address, and the
  // code's data (a unit's IPEI in bytes 0 to 4, the code's parameter in
  // byte 5).
  struct Dect26MClientData {
    std::uint8_t code;
    std::uint8_t address;
    std::uint8_t data[7];
  };
  // Type 21 to the panel, and the data of the DECT byte events: the
  // command, the address (unit | base << 4) and the command's data.
  struct DectByteData {
    DectDataByteId id;
    std::uint8_t value;
    std::uint8_t data[32];
  };
};

// The records are the payload bytes themselves: no padding, no other order.
static_assert(sizeof(DectBoardData::VersionAnswerData) == 9);
static_assert(sizeof(DectBoardData::DectClientData) == 7);
static_assert(sizeof(DectBoardData::Dect26MClientData) == 9);
static_assert(sizeof(DectBoardData::DectByteData) == 34);

}  // namespace DotMatrix
