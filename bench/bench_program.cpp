// Built into every benchmark program (node_bench): the process environment
// a benchmark builds leaves SIGINT and SIGTERM as they are, so a benchmark
// ends on Ctrl-C or the SIGTERM of a time limit like any program. The
// device program takes them for its orderly stop; a benchmark has none.

#include "base/core/termination_signals.h"

namespace {

[[maybe_unused]] bool const g_leavesTerminationSignals = [] {
  os::SetEnvironmentTakesTerminationSignals(false);
  return true;
}();

}  // namespace
