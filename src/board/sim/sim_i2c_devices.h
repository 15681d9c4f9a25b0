#pragma once
// The chips on the simulated board's I2C buses, each answering writes and
// reads as the real chip does for what the board layer sends it: register
// chips with an auto-incrementing register pointer (and a page register
// where the chip has one), the slot EEPROMs, the PCF8574A expanders, the
// microphone board's microcontroller and the trim DAC.
//
// Thread contract: none of their own; the simulated board calls them under
// its lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace board::sim {

class SimI2cDevice {
 public:
  virtual ~SimI2cDevice() = default;
  // False: the chip does not acknowledge.
  virtual bool Write(std::uint8_t const* data, std::size_t length) = 0;
  virtual bool Read(std::uint8_t* data, std::size_t length) = 0;
};

// 8-bit registers behind a register pointer set by the first byte of a
// write; later bytes and reads move the pointer on. With a page register,
// that register selects one of four pages for the others.
class SimRegisterChip final : public SimI2cDevice {
 public:
  static constexpr int kNoPageRegister = -1;
  explicit SimRegisterChip(int pageRegister = kNoPageRegister) : pageRegister_(pageRegister) {}

  bool Write(std::uint8_t const* data, std::size_t length) override;
  bool Read(std::uint8_t* data, std::size_t length) override;

  std::uint8_t Get(unsigned reg, unsigned page = 0) const { return pages_[page & 3][reg & 0xFF]; }
  void Set(unsigned reg, std::uint8_t value, unsigned page = 0) {
    pages_[page & 3][reg & 0xFF] = value;
  }

 private:
  std::array<std::array<std::uint8_t, 256>, 4> pages_{};
  int pageRegister_;
  unsigned page_ = 0;
  unsigned pointer_ = 0;
};

// A 4 KiB EEPROM: two address bytes (high first), then data written within
// the addressed 32-byte page; reads run on from the address.
class SimEeprom final : public SimI2cDevice {
 public:
  static constexpr std::size_t kBytes = 4096;
  static constexpr std::size_t kPageBytes = 32;
  explicit SimEeprom(std::vector<std::uint8_t> const& image);

  bool Write(std::uint8_t const* data, std::size_t length) override;
  bool Read(std::uint8_t* data, std::size_t length) override;

  std::vector<std::uint8_t> const& Image() const { return image_; }

 private:
  std::vector<std::uint8_t> image_;
  std::size_t address_ = 0;
};

// The PCF8574A: every byte written sets the eight port lines (high after
// power-on); a read gives them back.
class SimExpander final : public SimI2cDevice {
 public:
  bool Write(std::uint8_t const* data, std::size_t length) override;
  bool Read(std::uint8_t* data, std::size_t length) override;

  std::uint8_t Port() const { return port_; }

 private:
  std::uint8_t port_ = 0xFF;
};

// The microphone board's microcontroller and its four preamplifier
// channels (1 to 4).
class SimMicController final : public SimI2cDevice {
 public:
  struct Channel {
    int gain = -1;  // the code last set, -1 before any
    int outputs = -1;
    int mode = -1;
    int identifyRequests = 0;
  };
  explicit SimMicController(std::array<std::uint8_t, 4> answers) : answers_(answers) {}

  bool Write(std::uint8_t const* data, std::size_t length) override;
  bool Read(std::uint8_t* data, std::size_t length) override;

  Channel const& GetChannel(int channel) const { return channels_[(channel - 1) & 3]; }

 private:
  std::array<std::uint8_t, 4> answers_;
  std::array<Channel, 4> channels_{};
  std::uint8_t pendingAnswer_ = 0;
};

// The MCP4726 trim DAC: fast writes of 12-bit codes, handed to `onCode`.
class SimTrimDac final : public SimI2cDevice {
 public:
  explicit SimTrimDac(std::function<void(unsigned)> onCode) : onCode_(std::move(onCode)) {}

  bool Write(std::uint8_t const* data, std::size_t length) override;
  bool Read(std::uint8_t* data, std::size_t length) override;

  unsigned Code() const { return code_; }

 private:
  std::function<void(unsigned)> onCode_;
  unsigned code_ = 2048;
};

}  // namespace board::sim
