#pragma once
// A simulated board installed for one test, with sleeps that return at once
// (and are logged) and a debug log that keeps every record; at the end the
// rings are stopped, the board shut down and the build's default platform
// put back. Transfers are compared with tables of I2cOp.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "board/api/qn24_api.h"
#include "board/sim/sim_board.h"
#include "support/test_environment.h"

namespace board_test {

// One transfer as a table row: bus, address, write or read, bytes.
struct I2cOp {
  int bus;
  unsigned address;
  bool read;
  std::vector<std::uint8_t> bytes;
  bool operator==(I2cOp const&) const = default;
};

inline I2cOp W(int bus, unsigned address, std::vector<std::uint8_t> bytes) {
  return {bus, address, false, std::move(bytes)};
}
inline I2cOp R(int bus, unsigned address, std::vector<std::uint8_t> bytes) {
  return {bus, address, true, std::move(bytes)};
}

inline void PrintTo(I2cOp const& op, std::ostream* out) {
  *out << (op.read ? "R(" : "W(") << op.bus << ", 0x" << std::hex << op.address << ", {";
  for (std::uint8_t byte : op.bytes) *out << " 0x" << static_cast<unsigned>(byte);
  *out << " })" << std::dec;
}

// The transfers the chips acknowledged, in order.
inline std::vector<I2cOp> AcknowledgedOps(board::sim::SimBoard const& sim) {
  std::vector<I2cOp> ops;
  for (board::sim::I2cTransfer const& transfer : sim.I2cLog())
    if (transfer.ok)
      ops.push_back({transfer.bus, transfer.address,
                     transfer.kind == board::sim::I2cTransfer::Kind::Read, transfer.Bytes()});
  return ops;
}

// Kept from bring-up to shutdown of the default board: the two GPIO
// registers and the sample counter (each a descriptor of /dev/mem with its
// mapping), the on-board bus of the codec and of the clock generator.
constexpr int kKeptDescriptors = 5;
constexpr int kKeptMappings = 3;

// Settings of a test board: the default cards, sleeps that return at once.
inline board::sim::Settings QuietSettings() {
  board::sim::Settings settings;
  settings.realSleeps = false;
  return settings;
}

class BoardTest : public testing::Test {
 protected:
  board::sim::SimBoard& Install(board::sim::Settings settings = QuietSettings()) {
    sim_ = &board::sim::Install(std::move(settings));
    return *sim_;
  }
  // Installs the board and brings it up, then forgets the bring-up's
  // transfers and line changes.
  board::sim::SimBoard& InstallAndInit(board::sim::Settings settings = QuietSettings()) {
    Install(std::move(settings));
    qn24_init();
    sim_->ClearI2cLog();
    sim_->ClearLineLog();
    return *sim_;
  }
  void TearDown() override {
    qn24_dma_stop();
    qn24_deinit();
    board::InstallPlatform(nullptr);
  }

  ScopedTestEnvironment env_;
  board::sim::SimBoard* sim_ = nullptr;
};

}  // namespace board_test
