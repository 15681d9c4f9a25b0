/*
 * Maps the counter register and loads it through the platform layer; init releases an earlier
 * mapping before it makes a new one, so it can be called again.
 */
#include "board/chips/sample_counter.h"

#include "board/platform/physical_register.h"
#include "board/platform/platform.h"

namespace {

constexpr std::uint32_t kSampleCounterRegister = 0x41210000;

board::PhysicalRegister sampleCounter;

}  // namespace

int sample_counter_init() {
  sample_counter_deinit();
  return board::MapPhysicalRegister(kSampleCounterRegister, false, sampleCounter) ? 0 : -1;
}

int sample_counter_deinit() { return board::ReleasePhysicalRegister(sampleCounter); }

std::uint32_t sample_counter_read() {
  return sampleCounter.IsMapped() ? board::CurrentPlatform().Load(sampleCounter.reg) : 0;
}
