/*
 * Finds, starts and controls the PCM3168 codecs through the shared table of slot records.
 * pcm3168i2c_identify writes the subtype that pcm3168i2c_init and the mute-all calls look for, so
 * it has to run before them or they pass the card by. The per-channel setters do not look at the
 * table: they turn a board channel into a slot address plus a register or bit, and either write
 * the register whole or change one bit by read-modify-write.
 */
#include "board/chips/pcm3168i2c.h"

#include "board/chips/eeprom_i2c.h"
#include "board/platform/i2c_bus.h"

namespace {

constexpr unsigned kPcmSlotAddress[board::kSlotCount] = {0x47, 0x46, 0x45, 0x44};

constexpr unsigned kPcmProbeRegister = 0x40;
constexpr unsigned kPcmOutputInvert = 0x43;
constexpr unsigned kPcmOutputMute = 0x44;
constexpr unsigned kPcmFirstOutputVolume = 0x48;
constexpr unsigned kPcmInputInvert = 0x54;
constexpr unsigned kPcmFirstInputVolume = 0x59;

// The register pairs of one card's start-up, before its volumes.
struct PcmRegisterValue {
  std::uint8_t reg;
  std::uint8_t value;
};
constexpr PcmRegisterValue kPcmStartUp[] = {{0x42, 0xC0}, {0x46, 0x80}, {0x47, 0xF9},
                                            {0x52, 0x40}, {0x57, 0x80}, {0x58, 0xDD}};

bool IsPcm3168Card(brd_info const& record) {
  return record.present && record.type == board::kTypeAnalog &&
         record.subtype == board::kSubtypePcm3168;
}

// A register read takes two transfers: a write of the register number, then a read of one byte.
// The value counts only when both succeed.
bool ReadPcmRegister(int fd, unsigned address, unsigned reg, std::uint8_t& value) {
  std::uint8_t const regByte = static_cast<std::uint8_t>(reg);
  return board::I2cWrite(fd, address, &regByte, 1) > 0 &&
         board::I2cRead(fd, address, &value, 1) > 0;
}

void ChangePcmBit(int channel, unsigned reg, int flag) {
  unsigned const address = kPcmSlotAddress[board::SlotOf(channel)];
  unsigned const bit = static_cast<unsigned>(board::SlotChannel(channel));
  if (flag) {
    // This call opens its own ExtensionBus, so it is made before the one below is opened; only the
    // clearing path uses that one.
    pcm3168i2c_set_bit(address, reg, bit);
    return;
  }
  board::ExtensionBus bus;
  std::uint8_t old = 0;
  if (!ReadPcmRegister(bus.fd(), address, reg, old)) return;
  board::I2cWriteRegister(bus.fd(), address, reg, old & ~(1u << bit));
}

// Each bit of the mute register belongs to one output, so whole-byte writes need no read first.
// This overwrites mutes set earlier for single channels.
void WritePcmMuteEverywhere(unsigned value) {
  board::ExtensionBus bus;
  brd_info const* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot)
    if (IsPcm3168Card(boards[slot]))
      board::I2cWriteRegister(bus.fd(), kPcmSlotAddress[slot], kPcmOutputMute, value);
}

void WritePcmRegister(int channel, unsigned reg, unsigned value) {
  board::ExtensionBus bus;
  board::I2cWriteRegister(bus.fd(), kPcmSlotAddress[board::SlotOf(channel)], reg, value);
}

}  // namespace

void pcm3168i2c_identify() {
  board::ExtensionBus bus;
  brd_info* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot) {
    brd_info& record = boards[slot];
    if (!record.present || record.type != board::kTypeAnalog ||
        record.subtype != board::kSubtypeUnidentified)
      continue;
    std::uint8_t id = 0;
    // An answer is enough to claim the slot; the value read is not compared with anything.
    if (ReadPcmRegister(bus.fd(), kPcmSlotAddress[slot], kPcmProbeRegister, id))
      record.subtype = board::kSubtypePcm3168;
  }
}

int pcm3168i2c_init() {
  board::ExtensionBus bus;
  brd_info const* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot) {
    if (!IsPcm3168Card(boards[slot])) continue;
    unsigned const address = kPcmSlotAddress[slot];
    for (PcmRegisterValue const& pair : kPcmStartUp)
      board::I2cWriteRegister(bus.fd(), address, pair.reg, pair.value);
    // The volume registers of a card's channels are consecutive: for k from 0 to 3, inputs use
    // 0x59 to 0x5C and outputs 0x48 to 0x4B.
    for (unsigned k = 0; k < board::kChannelsPerSlot; ++k) {
      board::I2cWriteRegister(bus.fd(), address, kPcmFirstInputVolume + k, 0xD7);
      board::I2cWriteRegister(bus.fd(), address, kPcmFirstOutputVolume + k, 0xFF);
    }
    // Muting comes last, so a started card stays silent until pcm3168i2c_unmute_all or
    // pcm3168i2c_set_out_mute clears the bits.
    board::I2cWriteRegister(bus.fd(), address, kPcmOutputMute, 0xFF);
  }
  return 0;
}

int pcm3168i2c_deinit() { return 0; }

void pcm3168i2c_mute_all() { WritePcmMuteEverywhere(0xFF); }
void pcm3168i2c_unmute_all() { WritePcmMuteEverywhere(0x00); }

void pcm3168i2c_set_in_volume(int channel, float dB) {
  // Board channel 5 is channel 1 of slot 1, so its code goes to register 0x5A at address 0x46.
  WritePcmRegister(channel, kPcmFirstInputVolume + board::SlotChannel(channel),
                   board::VolumeCode(dB, 2.0f, -41));
}

void pcm3168i2c_set_out_volume(int channel, float dB) {
  WritePcmRegister(channel, kPcmFirstOutputVolume + board::SlotChannel(channel),
                   board::VolumeCode(dB, 2.0f, -1));
}

void pcm3168i2c_set_inverse_in(int channel, int flag) {
  ChangePcmBit(channel, kPcmInputInvert, flag);
}
void pcm3168i2c_set_inverse_out(int channel, int flag) {
  ChangePcmBit(channel, kPcmOutputInvert, flag);
}
void pcm3168i2c_set_out_mute(int channel, int flag) { ChangePcmBit(channel, kPcmOutputMute, flag); }

int pcm3168i2c_set_bit(unsigned address, unsigned reg, unsigned bit) {
  board::ExtensionBus bus;
  std::uint8_t old = 0;
  if (!ReadPcmRegister(bus.fd(), address, reg, old)) return -1;
  // Masking with 7 keeps the shift inside the byte: bit 9 sets bit 1.
  board::I2cWriteRegister(bus.fd(), address, reg, old | (1u << (bit & 7)));
  return 0;
}

ChannelLimits const* pcm3168i2c_get_ch_limits() { return &board::kPcm3168CardLimits; }
