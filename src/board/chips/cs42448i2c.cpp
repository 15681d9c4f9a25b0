/*
 * Drives the codecs on the slot cards and the one on the main board through single-register reads
 * and writes. Slot-card calls turn a board channel into a slot address plus a register or bit
 * offset and open the extension bus for the length of the call. On-board calls use the descriptor
 * that cs42448i2c_init keeps in onBoardFd, so they need init to have run and deinit not yet. The
 * board table decides which slots are set up or muted together, so identification must come before
 * init.
 */
#include "board/chips/cs42448i2c.h"

#include "board/chips/eeprom_i2c.h"
#include "board/platform/platform.h"

namespace {

constexpr unsigned kCsSlotAddress[board::kSlotCount] = {0x4B, 0x4A, 0x49, 0x48};
constexpr unsigned kCsOnBoardAddress = 0x48;

constexpr unsigned kCsChipId = 0x01;
constexpr unsigned kCsInterfaceFormats = 0x04;
constexpr unsigned kCsAdcControl = 0x05;
constexpr unsigned kCsTransition = 0x06;
constexpr unsigned kCsDacMute = 0x07;
constexpr unsigned kCsFirstOutputVolume = 0x08;
constexpr unsigned kCsSpeakerVolume = 0x0A;
constexpr unsigned kCsDacInvert = 0x10;
constexpr unsigned kCsFirstInputVolume = 0x11;
constexpr unsigned kCsMicVolume = 0x15;
constexpr unsigned kCsAdcInvert = 0x17;
constexpr unsigned kCsMuteOutputControl = 0x1B;
constexpr std::uint8_t kCsFreeze = 0x80;

int onBoardFd = -1;

bool IsCs42448Card(brd_info const& record) {
  return record.present && record.type == board::kTypeAnalog &&
         record.subtype == board::kSubtypeCs42448;
}

// Reads one register: write the register byte, wait, read a byte. A write
// that moved no byte counts the old value as 0; false when the write or the
// read fails.
bool ReadCsRegister(int fd, unsigned address, unsigned reg, std::uint8_t& value) {
  std::uint8_t const regByte = static_cast<std::uint8_t>(reg);
  int const wrote = board::I2cWrite(fd, address, &regByte, 1);
  if (wrote < 0) return false;
  value = 0;
  if (wrote == 0) return true;
  board::CurrentPlatform().Sleep(board::kMicrosecond);
  return board::I2cRead(fd, address, &value, 1) >= 0;
}

// Changes one channel's bit and keeps the others by reading the register first, with one bus
// object spanning both steps. Channel 6, for example, is slot 1 at 0x4A with mask 0x04. When the
// read fails nothing is written, because the other channels' bits would be unknown.
void ChangeCsBit(int channel, unsigned reg, int flag) {
  board::ExtensionBus bus;
  unsigned const address = kCsSlotAddress[board::SlotOf(channel)];
  std::uint8_t old = 0;
  if (!ReadCsRegister(bus.fd(), address, reg, old)) return;
  std::uint8_t const bit = static_cast<std::uint8_t>(1u << board::SlotChannel(channel));
  board::I2cWriteRegister(bus.fd(), address, reg, flag ? old | bit : old & ~bit);
}

void WriteSlotCardRegister(int channel, unsigned reg, unsigned value) {
  board::ExtensionBus bus;
  board::I2cWriteRegister(bus.fd(), kCsSlotAddress[board::SlotOf(channel)], reg, value);
}

void WriteOnBoardRegister(unsigned reg, unsigned value) {
  board::I2cWriteRegister(onBoardFd, kCsOnBoardAddress, reg, value);
}

// Overwrites the whole mute register of each identified card and of the on-board codec, so mutes
// set earlier for single channels are replaced too.
void WriteCsMuteEverywhere(unsigned value) {
  board::ExtensionBus bus;
  brd_info const* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot)
    if (IsCs42448Card(boards[slot]))
      board::I2cWriteRegister(bus.fd(), kCsSlotAddress[slot], kCsDacMute, value);
  WriteOnBoardRegister(kCsDacMute, value);
}

}  // namespace

void cs42448i2c_identify(int fd) {
  brd_info* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot) {
    brd_info& record = boards[slot];
    if (!record.present || record.type != board::kTypeAnalog) continue;
    // A successful register read is the whole test; the value in id is not compared. A card that
    // fails it keeps the subtype that the EEPROM scan gave it.
    std::uint8_t id = 0;
    if (ReadCsRegister(fd, kCsSlotAddress[slot], kCsChipId, id))
      record.subtype = board::kSubtypeCs42448;
  }
}

int cs42448i2c_init() {
  {
    // The inner block ends the use of the extension bus before the on-board codec is set up on its
    // own bus.
    board::ExtensionBus bus;
    brd_info const* const boards = eeprom_i2c_get_brd_info();
    for (int slot = 0; slot < board::kSlotCount; ++slot) {
      if (!IsCs42448Card(boards[slot])) continue;
      unsigned const address = kCsSlotAddress[slot];
      board::I2cWriteRegister(bus.fd(), address, kCsInterfaceFormats, 0x09);
      board::I2cWriteRegister(bus.fd(), address, kCsTransition, 0x63);
      // The outputs are muted before their volumes go to code 0, which is 0 dB, and init leaves
      // them muted until an unmute call.
      board::I2cWriteRegister(bus.fd(), address, kCsDacMute, 0xFF);
      for (unsigned k = 0; k < board::kChannelsPerSlot; ++k) {
        board::I2cWriteRegister(bus.fd(), address, kCsFirstInputVolume + k, 0x00);
        board::I2cWriteRegister(bus.fd(), address, kCsFirstOutputVolume + k, 0x00);
      }
    }
  }
  // Closes a descriptor left by an earlier init, so that calling init again does not leak it.
  cs42448i2c_deinit();
  onBoardFd = board::I2cOpenBus(board::kI2cBus0);
  WriteOnBoardRegister(kCsInterfaceFormats, 0x09);
  WriteOnBoardRegister(kCsTransition, 0x63);
  WriteOnBoardRegister(kCsDacMute, 0xFF);
  WriteOnBoardRegister(kCsMicVolume, 0x00);
  WriteOnBoardRegister(kCsFirstOutputVolume, 0x00);
  WriteOnBoardRegister(kCsFirstOutputVolume + 1, 0x00);
  // On the scale of two codes per dB of attenuation, 0xD8 is 216, or -108 dB, so the speaker
  // starts half a dB below its lowest settable level.
  WriteOnBoardRegister(kCsSpeakerVolume, 0xD8);
  WriteOnBoardRegister(kCsAdcControl, 0x04);
  return 0;
}

int cs42448i2c_deinit() {
  board::I2cCloseBus(onBoardFd);
  onBoardFd = -1;
  return 0;
}

void cs42448i2c_mute_all() { WriteCsMuteEverywhere(0xFF); }
void cs42448i2c_unmute_all() { WriteCsMuteEverywhere(0x00); }

// Input codes are signed half-dB steps: 24 dB becomes 0x30 and -64 dB becomes 0x80.
void cs42448i2c_set_in_volume(int channel, float dB) {
  WriteSlotCardRegister(channel, kCsFirstInputVolume + board::SlotChannel(channel),
                        board::VolumeCode(dB, 2.0f));
}

// Output codes count attenuation in half dB, so -127.5 dB becomes 255. The level must not be above
// 0: +1 dB would wrap to 0xFE, close to the quietest setting.
void cs42448i2c_set_out_volume(int channel, float dB) {
  WriteSlotCardRegister(channel, kCsFirstOutputVolume + board::SlotChannel(channel),
                        board::VolumeCode(dB, -2.0f));
}

void cs42448i2c_set_inverse_in(int channel, int flag) { ChangeCsBit(channel, kCsAdcInvert, flag); }
void cs42448i2c_set_inverse_out(int channel, int flag) { ChangeCsBit(channel, kCsDacInvert, flag); }
void cs42448i2c_set_out_mute(int channel, int flag) { ChangeCsBit(channel, kCsDacMute, flag); }

// The freeze bit holds both headset volumes until both are written, so the
// two sides change in the same instant.
void cs42448i2c_set_hs_out_volume(float dB) {
  std::uint8_t formats = 0;
  // Only the freeze bit is added to the current formats byte. If this read fails, both volumes are
  // still written, just without the hold.
  if (ReadCsRegister(onBoardFd, kCsOnBoardAddress, kCsInterfaceFormats, formats))
    WriteOnBoardRegister(kCsInterfaceFormats, formats | kCsFreeze);
  std::uint8_t const code = board::VolumeCode(dB, -2.0f);
  WriteOnBoardRegister(kCsFirstOutputVolume, code);
  WriteOnBoardRegister(kCsFirstOutputVolume + 1, code);
  // The register is read again so that releasing the freeze bit leaves its other bits as they
  // stand.
  if (!ReadCsRegister(onBoardFd, kCsOnBoardAddress, kCsInterfaceFormats, formats)) return;
  WriteOnBoardRegister(kCsInterfaceFormats, formats & ~kCsFreeze);
}

void cs42448i2c_set_spk_out_volume(float dB) {
  WriteOnBoardRegister(kCsSpeakerVolume, board::VolumeCode(dB, -2.0f));
}

void cs42448i2c_set_mic_level(float dB) {
  WriteOnBoardRegister(kCsMicVolume, board::VolumeCode(dB, 2.0f));
}

// The two values differ only in bit 1; cs42448i2c_init writes 0x04, the same choice as flag 0.
void cs42448i2c_select_mic(int flag) { WriteOnBoardRegister(kCsAdcControl, flag ? 0x06 : 0x04); }

void cs42448i2c_mute(unsigned value) { WriteOnBoardRegister(kCsMuteOutputControl, value); }

ChannelLimits const* cs42448i2c_get_ch_limits(int local) {
  return local ? &board::kOnBoardCs42448Limits : &board::kCs42448CardLimits;
}
