#pragma once
// The programmable logic's free-running 48 kHz sample counter, a register
// at physical 0x41210000 mapped read-only from /dev/mem. It wraps from
// 0xFFFFFFFF to 0 about every 24.9 hours; its reader handles the wrap.
//
// Thread contract: mapped and released on the main thread; read from any
// thread without a lock.

#include <cstdint>

// 0, or -1 when the register cannot be mapped.
int sample_counter_init();
// Releases the mapping and its descriptor; 0 or the failing result.
int sample_counter_deinit();
// The counter, or 0 while it is not mapped.
std::uint32_t sample_counter_read();
