// Fuzz target for what the board layer reads from the hardware: the slot
// EEPROMs, the microphone boards' answers, the hardware monitor's files and
// the DMA devices' sysfs maps, as a simulated board gives them. Whatever
// they hold, bring-up ends as usual, the board table stays in range, the
// names and the version stay short and terminated, the rings start or are
// refused, and shutdown leaves no descriptor or mapping open.
//
// Input: 4 card bytes (one per slot), 4 answer bytes, then for each slot 64
// bytes of its EEPROM, then the files, each ending at a newline: firmware
// version, temperature raw, offset and scale, vccint raw and scale, the
// receive memory's size and address, the transmit registers' size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/environment.h"
#include "base/core/simple_environment.h"
#include "board/api/qn24_api.h"
#include "board/sim/sim_board.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Reader {
  std::uint8_t const* data;
  std::size_t size;
  std::size_t offset = 0;

  std::vector<std::uint8_t> Take(std::size_t count) {
    std::size_t const got = std::min(count, size - offset);
    std::vector<std::uint8_t> bytes(data + offset, data + offset + got);
    offset += got;
    return bytes;
  }
  std::string Line() {
    std::string line;
    while (offset < size && data[offset] != '\n') line.push_back(static_cast<char>(data[offset++]));
    if (offset < size) ++offset;
    return line;
  }
};

constexpr char kIio[] = "/sys/bus/iio/devices/iio:device0/";

// The board's diagnostics go nowhere: a process without a log of its own
// would make the full one, with its files.
void InstallSilentEnvironment() {
  static bool const installed = [] {
    Environment::Exchange(std::make_unique<SimpleEnvironment>(nullptr, L"/tmp"));
    return true;
  }();
  (void)installed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  InstallSilentEnvironment();
  Reader input{data, size};
  std::vector<std::uint8_t> const cards = input.Take(4);
  std::vector<std::uint8_t> const answers = input.Take(4);
  board::sim::Settings settings;
  settings.realSleeps = false;
  for (std::size_t slot = 0; slot < 4; ++slot) {
    settings.slots[slot].card =
        static_cast<board::sim::Card>(slot < cards.size() ? cards[slot] % 8 : 0);
    settings.slots[slot].eeprom = input.Take(64);
    if (settings.slots[slot].eeprom.empty()) settings.slots[slot].eeprom.push_back(0);
    for (std::size_t i = 0; i < answers.size(); ++i) settings.slots[slot].micAnswers[i] = answers[i];
  }
  board::sim::SimBoard& sim = board::sim::Install(settings);
  char const* const files[] = {
      "/proc/device-tree/qn_24/firmware_version", "in_temp0_raw", "in_temp0_offset",
      "in_temp0_scale", "in_voltage0_vccint_raw", "in_voltage0_vccint_scale",
      "/sys/class/uio/uio0/maps/map1/size", "/sys/class/uio/uio0/maps/map1/addr",
      "/sys/class/uio/uio1/maps/map0/size"};
  for (char const* file : files) {
    if (input.offset >= size) break;
    std::string const path = file[0] == '/' ? file : std::string(kIio) + file;
    sim.SetFile(path, input.Line());
  }

  Check(qn24_init() == 0);
  brd_info const* const boards = qn24_get_brd_info();
  for (int slot = 0; slot < 4; ++slot) {
    Check(boards[slot].present == 0 || boards[slot].present == 1);
    Check((boards[slot].type >= 0 && boards[slot].type <= 5) || boards[slot].type == 255);
    Check(std::strlen(boards[slot].name) <= 31);
  }
  Check(std::strlen(qn24_get_fw_version()) <= 9);
  for (int channel = 0; channel <= 16; ++channel) {
    ChannelLimits const& limits = *qn24_get_ch_limits(channel);
    int const result = qn24_set_input_volume(channel, limits.inMax);
    Check(result == 0 || result == -1 || result == -3);
  }
  qn24_set_dma_chain_size(4);
  int const started = qn24_dma_start();
  Check(started == 0 || started == -10);
  Check(qn24_dma_stop() == 0);
  Check(qn24_deinit() == 0);
  Check(sim.OpenDescriptors() == 0);
  Check(sim.Mappings() == 0);
  board::InstallPlatform(nullptr);
  return 0;
}
