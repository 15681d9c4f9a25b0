#pragma once
// An event core for benchmarks: its storage lives in a temporary folder of
// its own, removed with it, and it fires no ticks (so only the benchmark's
// events run).

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/brain/base_brain.h"

namespace bench {

class BenchBrain : public Core::BaseBrain {
 public:
  BenchBrain() : Core::BaseBrain(Info()) {}
  ~BenchBrain() override {
    std::error_code ignored;
    std::filesystem::remove_all(GetInfo().storageRootFolder, ignored);
  }

 private:
  static Core::BaseBrainInfo Info() {
    std::string folder = (std::filesystem::temp_directory_path() / "bench_brain_XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) folder.clear();
    Core::BaseBrainInfo info;
    info.storageRootFolder = std::filesystem::path(folder).wstring();
    info.suppressTicks = true;
    return info;
  }
};

}  // namespace bench
