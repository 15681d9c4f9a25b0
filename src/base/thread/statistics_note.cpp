/*
 * Packs a statistic's snapshot into the plain fields of a realtime note and rebuilds it when its
 * text is wanted. StatisticsNote fills the slots and names FormatStatistics as the note's
 * function, so both must agree on which slot holds which figure.
 */
#include "base/thread/statistics_note.h"

#include <chrono>
#include <memory>
#include <string>

namespace os {

namespace {

// The writer's half: the snapshot again, from the note's figures.
void FormatStatistics(RealtimeNote const& note, std::wstring& out) {
  DurStatData data;
  data.name = std::make_shared<std::wstring const>(note.text);
  data.steps = static_cast<std::int32_t>(note.numbers[0]);
  data.max = note.numbers[1];
  data.avg = note.numbers[2];
  data.min = note.numbers[3];
  data.maxTime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(note.numbers[4])));
  data.ratio = note.reals[0];
  out = data.ToString();
}

}  // namespace

RealtimeNote StatisticsNote(DurStatData const& data) {
  RealtimeNote note;
  note.format = &FormatStatistics;
  // Without a name the text stays empty, and the rebuilt snapshot has an empty name instead of a
  // null one.
  if (data.name) note.SetText(*data.name);
  note.numbers[0] = data.steps;
  note.numbers[1] = data.max;
  note.numbers[2] = data.avg;
  note.numbers[3] = data.min;
  note.numbers[4] =
      std::chrono::duration_cast<std::chrono::nanoseconds>(data.maxTime.time_since_epoch()).count();
  note.reals[0] = data.ratio;
  return note;
}

}  // namespace os
