#pragma once
// A statistic's snapshot as a realtime note: its figures travel in the note
// and the notes' writer makes the record (the snapshot's line), so that a
// thread that must not format one (the DMA thread, a realtime clock) still
// reports its statistics. Written through os::WriteNote, the record is made
// at once on a thread without notes.
//
// Thread contract: any thread.

#include "base/stats/dur_statistic.h"
#include "base/thread/realtime_notes.h"

namespace os {

// The note of `data`'s record, without a level; its name is copied into the
// note's text (cut to fit).
RealtimeNote StatisticsNote(DurStatData const& data);

}  // namespace os
