/*
 * Answers I2C transfers from state held in each chip object. A write leaves something behind, such
 * as a register pointer, an EEPROM address or a chosen answer, and the next read works from it, so
 * a caller that wants a particular place must write its address first. Returning false stands for
 * a missing acknowledge, which only the microphone controller and the trim DAC use.
 */
#include "board/sim/sim_i2c_devices.h"

#include <algorithm>

namespace board::sim {

bool SimRegisterChip::Write(std::uint8_t const* data, std::size_t length) {
  if (length == 0) return true;
  pointer_ = data[0];
  for (std::size_t i = 1; i < length; ++i) {
    // The page changes before the store, so the value lands in the newly selected page, and so do
    // the bytes after it.
    if (static_cast<int>(pointer_) == pageRegister_) page_ = data[i] & 3u;
    pages_[page_][pointer_] = data[i];
    pointer_ = (pointer_ + 1) & 0xFFu;
  }
  return true;
}

bool SimRegisterChip::Read(std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    data[i] = pages_[page_][pointer_];
    pointer_ = (pointer_ + 1) & 0xFFu;
  }
  return true;
}

SimEeprom::SimEeprom(std::vector<std::uint8_t> const& image) : image_(kBytes, 0xFF) {
  std::copy_n(image.begin(), std::min(image.size(), kBytes), image_.begin());
}

bool SimEeprom::Write(std::uint8_t const* data, std::size_t length) {
  if (length < 2) return true;  // a lone high address byte sets nothing
  address_ = ((std::size_t{data[0]} << 8) | data[1]) % kBytes;
  std::size_t const page = address_ - address_ % kPageBytes;
  for (std::size_t i = 2; i < length; ++i) {
    image_[address_] = data[i];
    // Only the low five bits advance, so a write that passes the page end returns to its start:
    // after 0x3F comes 0x20, not 0x40.
    address_ = page + (address_ + 1) % kPageBytes;
  }
  return true;
}

bool SimEeprom::Read(std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    data[i] = image_[address_];
    address_ = (address_ + 1) % kBytes;
  }
  return true;
}

bool SimExpander::Write(std::uint8_t const* data, std::size_t length) {
  if (length > 0) port_ = data[length - 1];
  return true;
}

bool SimExpander::Read(std::uint8_t* data, std::size_t length) {
  std::fill_n(data, length, port_);
  return true;
}

bool SimMicController::Write(std::uint8_t const* data, std::size_t length) {
  if (length == 0) return false;
  unsigned const high = data[0] & 0xF0u;
  if (length == 1 && (data[0] & 0x80u)) {
    // The channel sits in bits 4 to 6: 0xC0 asks channel 4 and picks answers_[3]. Channels 0 and 5
    // to 7 answer 0.
    unsigned const channel = (data[0] >> 4) & 7u;
    pendingAnswer_ = channel >= 1 && channel <= 4 ? answers_[channel - 1] : 0;
    return true;
  }
  unsigned const channel = data[0] & 0x0Fu;
  if (length != 3 || channel < 1 || channel > 4) return false;
  Channel& state = channels_[channel - 1];
  if (high == 0x20) {
    ++state.identifyRequests;
    return true;
  }
  if (high != 0x30) return false;
  switch (data[1]) {
    case 0x12:
      state.gain = data[2];
      return true;
    case 0x14:
      state.outputs = data[2];
      return true;
    case 0x16:
      state.mode = data[2];
      return true;
    default:
      return false;
  }
}

bool SimMicController::Read(std::uint8_t* data, std::size_t length) {
  std::fill_n(data, length, pendingAnswer_);
  return true;
}

bool SimTrimDac::Write(std::uint8_t const* data, std::size_t length) {
  if (length != 2 || (data[0] & 0xC0u) != 0) return false;  // only fast writes
  // The first byte holds the code's top four bits, so 0x08 0x00 gives 2048. The callback runs
  // inside the write, for a repeated code too.
  code_ = ((data[0] & 0x0Fu) << 8) | data[1];
  if (onCode_) onCode_(code_);
  return true;
}

bool SimTrimDac::Read(std::uint8_t* data, std::size_t length) {
  std::uint8_t const bytes[2] = {static_cast<std::uint8_t>(code_ >> 8),
                                 static_cast<std::uint8_t>(code_)};
  for (std::size_t i = 0; i < length; ++i) data[i] = bytes[i % 2];
  return true;
}

}  // namespace board::sim
