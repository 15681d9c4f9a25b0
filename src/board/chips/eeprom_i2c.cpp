/*
 * Builds the table of extension slots from their EEPROMs and gives other modules direct access to
 * it. Bring-up reads each slot's type and name, lets the codec modules fill in subtypes, then
 * spreads double-width boards over two slots. The table and its name buffers are static, so
 * pointers from eeprom_i2c_get_brd_info stay valid and changes made through them are seen by every
 * user. The write and check calls talk to an EEPROM without touching the table.
 */
#include "board/chips/eeprom_i2c.h"

#include <cstring>

#include "board/chips/cs42448i2c.h"
#include "board/chips/pcm3168i2c.h"

namespace {

constexpr unsigned eeprom_adr[board::kSlotCount] = {0x53, 0x52, 0x51, 0x50};
constexpr unsigned kEepromPageBytes = 32;
constexpr unsigned kEepromPages = 128;
constexpr unsigned kNameAddress = 0x0020;
constexpr std::uint8_t kBlank = 0xFF;

// Each record's name points to its own 32-byte row for good; text is changed in place and the
// pointer is never replaced.
char boardNames[board::kSlotCount][board::kNameCapacity];
brd_info boards[board::kSlotCount] = {
    {0, board::kTypeUnknown, board::kSubtypeUnidentified, boardNames[0]},
    {0, board::kTypeUnknown, board::kSubtypeUnidentified, boardNames[1]},
    {0, board::kTypeUnknown, board::kSubtypeUnidentified, boardNames[2]},
    {0, board::kTypeUnknown, board::kSubtypeUnidentified, boardNames[3]},
};

// Reads 32 bytes from `address` of a slot's EEPROM: false when the address
// write or the read fails.
bool ReadEepromBlock(int fd, int slot, unsigned address, std::uint8_t (&block)[kEepromPageBytes]) {
  // The address goes out high byte first, so 0x0020 is sent as 0x00, 0x20. A read of fewer than 32
  // bytes counts as a failure.
  std::uint8_t const addressBytes[2] = {static_cast<std::uint8_t>(address >> 8),
                                        static_cast<std::uint8_t>(address)};
  if (board::I2cWrite(fd, eeprom_adr[slot], addressBytes, sizeof(addressBytes)) <= 0) return false;
  return board::I2cRead(fd, eeprom_adr[slot], block, sizeof(block)) ==
         static_cast<int>(sizeof(block));
}

void SetName(brd_info& record, char const* text, std::size_t length) {
  if (length > board::kNameCapacity - 1) length = board::kNameCapacity - 1;
  std::memcpy(record.name, text, length);
  record.name[length] = '\0';
}

void ReadSlot(int fd, int slot) {
  brd_info& record = boards[slot];
  std::uint8_t block[kEepromPageBytes];
  // A failed first read means an empty slot; the record's name and subtype are left as they were.
  if (!ReadEepromBlock(fd, slot, 0x0000, block)) {
    record.present = 0;
    record.type = board::kTypeUnknown;
    return;
  }
  record.present = 1;
  record.subtype = board::kSubtypeUnidentified;
  // Must be taken before the name read reuses the block. A blank byte 0xFF is above 5 and becomes
  // unknown, though the slot still counts as present.
  record.type = block[0] <= board::kTypeMicrophone ? block[0] : board::kTypeUnknown;
  if (!ReadEepromBlock(fd, slot, kNameAddress, block) || block[0] == kBlank) {
    SetName(record, "N/A", 3);
    return;
  }
  char const* const text = reinterpret_cast<char const*>(block);
  // A name that fills all 32 bytes has no zero byte; strnlen then stops at 32 and SetName cuts it
  // to 31.
  SetName(record, text, strnlen(text, sizeof(block)));
}

bool IsDoubleWidth(brd_info const& record) {
  return record.type == board::kTypeDoubleWidth || record.type == board::kTypeDoubleWidthEx;
}

// A double-width board fills its own slot and the next one; the second
// slot's own EEPROM answer is overruled.
void CopyDoubleWidth(int first) {
  brd_info const& from = boards[first];
  if (!IsDoubleWidth(from)) return;
  brd_info& to = boards[first + 1];
  to.present = 1;
  to.type = from.type;
  to.subtype = board::kSubtypeUnidentified;
  std::memcpy(to.name, from.name, board::kNameCapacity);
}

}  // namespace

int eeprom_i2c_init() {
  {
    board::ExtensionBus bus(board::kBusOpenAttempts);
    for (brd_info& record : boards) record.name[0] = '\0';
    eeprom_i2c_update_brd_info(bus.fd());
    cs42448i2c_identify(bus.fd());
  }
  pcm3168i2c_identify();
  // Copying comes last, so that it also replaces any subtype the codec identification gave the
  // second slot.
  CopyDoubleWidth(0);
  CopyDoubleWidth(2);
  return 0;
}

void eeprom_i2c_update_brd_info(int fd) {
  for (int slot = 0; slot < board::kSlotCount; ++slot) ReadSlot(fd, slot);
}

brd_info* eeprom_i2c_get_brd_info() { return boards; }

int eeprom_i2c_write(int slot, int page, std::uint8_t const* data) {
  if (slot < 0 || slot >= board::kSlotCount) return -1;
  if (page < 0 || page >= static_cast<int>(kEepromPages)) return -1;
  std::uint8_t bytes[2 + kEepromPageBytes];
  // The byte address is page times 32, split in two: page 9 is 288, or 0x0120, sent as 0x01, 0x20.
  // The data must hold a full 32 bytes.
  bytes[0] = static_cast<std::uint8_t>((page / 8) & 0x0F);
  bytes[1] = static_cast<std::uint8_t>((page * 32) & 0xFF);
  std::memcpy(bytes + 2, data, kEepromPageBytes);
  board::ExtensionBus bus;
  return board::I2cWrite(bus.fd(), eeprom_adr[slot], bytes, sizeof(bytes));
}

int eeprom_i2c_check(int slot) {
  if (slot < 0 || slot >= board::kSlotCount) return -1;
  board::ExtensionBus bus;
  std::uint8_t const addressBytes[2] = {0, 0};
  if (board::I2cWrite(bus.fd(), eeprom_adr[slot], addressBytes, sizeof(addressBytes)) <= 0)
    return -1;
  std::uint8_t block[kEepromPageBytes];
  return board::I2cRead(bus.fd(), eeprom_adr[slot], block, sizeof(block));
}

int eeprom_i2c_deinit() {
  // Only the names are emptied; presence, type and subtype keep their values.
  for (brd_info& record : boards) record.name[0] = '\0';
  return 0;
}
