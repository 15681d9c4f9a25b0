/*
 * Selects at build time, through NODE_BOARD_SIM_DEFAULT, whether the default platform is the
 * simulated board or the Linux one.
 */
#include <memory>

#include "board/platform/linux_platform.h"
#include "board/platform/platform.h"
#include "board/sim/sim_board.h"

namespace board {

std::unique_ptr<Platform> MakeDefaultPlatform() {
#if NODE_BOARD_SIM_DEFAULT
  return std::make_unique<sim::SimBoard>();
#else
  return std::make_unique<LinuxPlatform>();
#endif
}

bool SimulatedBoardByDefault() { return NODE_BOARD_SIM_DEFAULT != 0; }

}  // namespace board
