#pragma once
// What the simulated board is made of: the cards in the four extension
// slots, the GPIO input lines, the hardware monitor's files, the sample
// clock's own error and the trim DAC's pull on it, and how sleeps pass.
// A program fills these in (from its environment or settings file) before
// it installs the simulated board and calls qn24_init.
//
// Thread contract: plain values; no thread of their own.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace board::sim {

// What sits in an extension slot; the EEPROM reads accordingly.
enum class Card {
  Empty,          // no board: nothing answers at the slot's addresses
  AnalogCs42448,  // analogue card (type 0) with a CS42448
  AnalogPcm3168,  // analogue card (type 0) with a PCM3168
  Digital,        // digital audio card (type 1): two SRC4382 behind the expander's bit 0
  DoubleWidth,    // type 2, no chip of its own
  DoubleWidthEx,  // type 3, no chip of its own
  Dect,           // type 4, no chip driven by the board layer
  Microphone,     // microphone board (EEPROM type 0, name "QN24A-MIC...") with its microcontroller
};

struct SlotSettings {
  Card card = Card::Empty;
  // The name in the EEPROM; empty: the name block is blank (0xFF).
  std::string name;
  // When not empty, the whole EEPROM image (at most 4096 bytes, the rest
  // blank), in place of the one made from the card and the name; an Empty
  // card still has no EEPROM.
  std::vector<std::uint8_t> eeprom;
  // The microcontroller's identification answers for channels 1 to 4; 0x84
  // from channel 4 marks a ready board.
  std::array<std::uint8_t, 4> micAnswers{0x84, 0x84, 0x84, 0x84};
};

struct Settings {
  Settings();

  std::array<SlotSettings, 4> slots;

  // GPIO inputs.
  unsigned boardType = 0;           // bit 14: 1 on the 8-channel variant
  unsigned pcbRevision = 1;         // bits 6 to 9
  bool clockBoard = true;           // bit 13
  unsigned clockBoardRevision = 0;  // bits 10 to 12
  bool headset = false;             // bit 1
  unsigned gpi = 0;                 // bits 2 to 5: general inputs 0 to 3
  bool powerButton = false;         // bit 0

  // The device-tree firmware version text.
  std::string firmwareVersion = "1.9";
  // When not empty, IIO and device-tree files are read from this folder
  // (the absolute path appended) instead of the built-in ones.
  std::string fileRoot;

  // The sample oscillator's own error, and how far one step of the trim
  // DAC moves it (mid-scale 2048 moves it not at all).
  double clockOffsetPpm = 0.0;
  double trimPpmPerCode = 20.0 / 2048.0;
  // The monotonic clock (ns) the sample counter follows; empty: the
  // system's. The DMA engine paces itself on the system's clock anyway.
  std::function<std::int64_t()> clock;

  // Buffer memory of each DMA device, and its bus addresses.
  std::uint32_t dmaMemoryBytes = 0x20000;
  std::uint32_t receiveMemoryAddress = 0x1F000000;
  std::uint32_t transmitMemoryAddress = 0x1F100000;

  // False: sleeps return at once (and are still logged), for tests.
  bool realSleeps = true;
};

// The GPIO input word the settings give.
std::uint32_t InputWord(Settings const& settings);
// An EEPROM image: the type code at 0, the name at 0x20 (blank when empty).
std::vector<std::uint8_t> MakeEepromImage(int type, std::string const& name);

}  // namespace board::sim
