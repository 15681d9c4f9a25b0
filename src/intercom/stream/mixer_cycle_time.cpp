/*
 * Converts mixer cycle lengths to milliseconds and back through one two-way table; a length
 * without a row, such as 3 ms, gives None.
 */
#include "intercom/stream/mixer_cycle_time.h"

const cmn::StrictBimap<MixerCycleTime, unsigned int> CycleTimeConverter(
    {
        {MixerCycleTime::Ms1, 1},
        {MixerCycleTime::Ms2, 2},
        {MixerCycleTime::Ms5, 5},
        {MixerCycleTime::Ms10, 10},
    },
    MixerCycleTime::None, 0);

unsigned int MixerCycleTimeToMsec(MixerCycleTime time) { return CycleTimeConverter.ToB(time); }

MixerCycleTime MsecToMixerCycleTime(unsigned int msec) { return CycleTimeConverter.ToA(msec); }
