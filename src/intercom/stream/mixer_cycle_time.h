#pragma once
// The mixer's cycle length, each value its own number of milliseconds.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>

#include "base/text/enum_convert.h"

enum class MixerCycleTime : std::uint32_t { None = 0, Ms1 = 1, Ms2 = 2, Ms5 = 5, Ms10 = 10 };

// Both ways 0 for a miss.
extern const cmn::StrictBimap<MixerCycleTime, unsigned int> CycleTimeConverter;

unsigned int MixerCycleTimeToMsec(MixerCycleTime time);
MixerCycleTime MsecToMixerCycleTime(unsigned int msec);
