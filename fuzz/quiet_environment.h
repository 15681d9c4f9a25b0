#pragma once
// The process environment of a fuzz target: no debug log and /tmp as the
// working folder. Without it, the first record any code makes builds the
// program's full environment, whose debug log writes its files under
// /var/log and a settings file beside the binary, on every run.
//
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
//     fuzz_support::InstallQuietEnvironment();
//
// Thread contract: the fuzzing thread, before the target starts threads.

#include <memory>

#include "base/core/environment.h"
#include "base/core/simple_environment.h"

namespace fuzz_support {

inline void InstallQuietEnvironment() {
  static const bool installed = [] {
    static_cast<void>(Environment::Exchange(std::make_unique<SimpleEnvironment>(nullptr, L"/tmp")));
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace fuzz_support
