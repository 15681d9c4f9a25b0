/*
 * Supplies the default cards and packs settings into the input word and the EEPROM bytes.
 */
#include "board/sim/sim_settings.h"

#include <algorithm>

namespace board::sim {

Settings::Settings() {
  slots[0].card = Card::AnalogCs42448;
  slots[0].name = "QN24A-AN4";
  slots[1].card = Card::AnalogPcm3168;
  slots[1].name = "QN24A-AN4P";
  slots[2].card = Card::Digital;
  slots[2].name = "QN24A-AES4";
  slots[3].card = Card::Microphone;
  slots[3].name = "QN24A-MIC";
}

std::uint32_t InputWord(Settings const& settings) {
  // The masks keep an oversized value out of its neighbours' bits. The defaults give 0x2040:
  // revision 1 at bit 6 and the clock board at bit 13.
  std::uint32_t word = 0;
  word |= settings.powerButton ? 1u : 0u;
  word |= settings.headset ? 1u << 1 : 0u;
  word |= (settings.gpi & 0x0Fu) << 2;
  word |= (settings.pcbRevision & 0x0Fu) << 6;
  word |= (settings.clockBoardRevision & 0x07u) << 10;
  word |= settings.clockBoard ? 1u << 13 : 0u;
  word |= (settings.boardType & 1u) << 14;
  return word;
}

std::vector<std::uint8_t> MakeEepromImage(int type, std::string const& name) {
  std::vector<std::uint8_t> image(64, 0xFF);
  image[0] = static_cast<std::uint8_t>(type);
  if (!name.empty()) {
    // Zeros pad a short name; one of 32 characters or more fills the block with no zero after it.
    std::fill(image.begin() + 0x20, image.end(), 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 32), image.begin() + 0x20);
  }
  return image;
}

}  // namespace board::sim
