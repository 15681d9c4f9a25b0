// The core's wall-clock ticks, its error list and its statistics.

#include <chrono>

#include "base/core/environment.h"
#include "base/stats/hardware_computation.h"
#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"
#include "core/timers/simple_timer.h"
#include "metrics/statistic_collector.h"

namespace Core {

// Runs once per timer shot: reads the wall clock, re-arms the timer for the next full second, then
// posts an event for each of second, minute and hour that differs from the last one seen.
void BaseBrain::OnNewSecondTimer() {
  auto const sinceEpoch = cmn::ReadWallClock(wallClock_).time_since_epoch();
  std::int64_t const signedMs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 1000000;
  // A clock set before the epoch gives a negative count, which as an unsigned value would become a
  // huge time. It is taken as 0.
  std::uint64_t const ms = signedMs < 0 ? 0 : static_cast<std::uint64_t>(signedMs);
  // Re-armed first, so that a slow tick does not push the next one back.
  unsigned int const delay = 1000 - static_cast<unsigned int>(ms % 1000);
  // Aims at the next full second: at 250 ms into a second the delay is 750. At 995 ms the
  // remaining 5 is raised to 10, so the timer fires about 5 ms into the next second. A shot that
  // comes early, at 999 ms, finds the second unchanged and tries again 10 ms later.
  secondTimer_->StartTimer(delay < 10 ? 10 : delay);

  // Fields of the day counted from the epoch, with no time zone applied. For ms = 90061000 the
  // second is 1, the minute is 1501 % 60 = 1 and the hour is 25 % 24 = 1.
  auto const second = static_cast<std::uint32_t>(ms / 1000 % 60);
  auto const minute = static_cast<std::uint32_t>(ms / 60000 % 60);
  auto const hour = static_cast<std::uint32_t>(ms / 3600000 % 24);
  bool const fire = !info_.suppressTicks;
  os::MutexLock lock(tickMutex_);
  // The first call only records where the clock stands. Without this the zero or stale last values
  // would produce events for changes that never took place.
  if (!ticksInitialised_) {
    lastSecond_ = second;
    lastMinute_ = minute;
    lastHour_ = hour;
    ticksInitialised_ = true;
    return;
  }
  // Posted under the lock, so that two racing calls cannot swap the order.
  if (second != lastSecond_) {
    // The last values move on even when ticks are suppressed. The test is for difference and not
    // for order, so a jump from second 10 to 13 gives one event, and a clock set back gives one as
    // well.
    lastSecond_ = second;
    if (fire)
      FireAsyncEvent(std::make_shared<Sync::NewSecondEvent>(static_cast<std::int32_t>(minute),
                                                            static_cast<std::int32_t>(second)));
  }
  if (minute != lastMinute_) {
    lastMinute_ = minute;
    if (fire)
      FireAsyncEvent(std::make_shared<Sync::NewMinuteEvent>(static_cast<std::int32_t>(minute)));
  }
  // When a full hour strikes, the events are posted in the order second, minute, hour.
  if (hour != lastHour_) {
    lastHour_ = hour;
    if (fire) FireAsyncEvent(std::make_shared<Sync::NewHourEvent>(static_cast<std::int32_t>(hour)));
  }
}

// The first text for a code wins: emplace does not overwrite, so a second call with the same code
// returns false and posts nothing. ReplaceError is the way to change a text.
bool BaseBrain::SetError(unsigned int code, std::wstring const& text) {
  {
    os::MutexLock lock(errorsMutex_);
    if (!errors_.emplace(code, text).second) return false;
  }
  // Posted after the block has released errorsMutex_, so the lock is not held while the event is
  // queued.
  FireAsyncEvent(std::make_shared<Sync::ErrorDetectedEvent>(code, text));
  return true;
}

// Posts the fixed event only if the code was in the list; an unknown code returns false.
bool BaseBrain::RemoveError(unsigned int code) {
  {
    os::MutexLock lock(errorsMutex_);
    if (errors_.erase(code) == 0) return false;
  }
  FireAsyncEvent(std::make_shared<Sync::ErrorFixedEvent>(code));
  return true;
}

// The same text again does nothing. A new text for a known code posts a fixed event and then a
// detected one; an unknown code gives the detected event alone. RemoveError and SetError take
// errorsMutex_ themselves, so the lock of this check must end first.
void BaseBrain::ReplaceError(unsigned int code, std::wstring const& text) {
  {
    os::MutexLock lock(errorsMutex_);
    auto const found = errors_.find(code);
    if (found != errors_.end() && found->second == text) return;
  }
  (void)RemoveError(code);
  (void)SetError(code, text);
}

// Posts the event without entering the error in the list, so GetErrorList does not show it and
// there is nothing to remove later.
void BaseBrain::NotifyAboutError(unsigned int code, std::wstring const& text) {
  FireAsyncEvent(std::make_shared<Sync::ErrorNotifyEvent>(code, text));
}

std::map<unsigned int, std::wstring> BaseBrain::GetErrorList() const {
  os::MutexLock lock(errorsMutex_);
  // The copy is made under the lock, so the caller can walk it while other threads change the
  // list.
  return errors_;
}

namespace {

struct Node {
  wchar_t const* path;
  wchar_t const* title;
};

// The leaves of a duration node of the mixer, with their titles.
void AddMixerLeaves(StatisticCollector& tree, std::wstring const& node, wchar_t const* what) {
  // The word passed in completes the title: "ожидания" gives "Максимальная длительность ожидания
  // (мкс)". It has to be in the genitive to fit all three titles.
  std::wstring const max = std::wstring(L"Максимальная длительность ") + what + L" (мкс)";
  std::wstring const avg = std::wstring(L"Средняя длительность ") + what + L" (мкс)";
  std::wstring const min = std::wstring(L"Минимальная длительность ") + what + L" (мкс)";
  tree.AddNode(node + L"/steps", std::wstring(L"Количество циклов обработки"));
  tree.AddNode(node + L"/max", max);
  tree.AddNode(node + L"/avg", avg);
  tree.AddNode(node + L"/min", min);
}

}  // namespace

// Creates the nodes that the minute handlers below fill by path. A path changed here must be
// changed in their SetValue calls too. The table names each parent before its children.
void BaseBrain::InitStatistic() {
  static constexpr Node kCore[] = {
      {L"Core", L"Общая статистика"},
      {L"Core/CPU", L"Загрузка процессора"},
      {L"Core/CPU/min", L"Минимальная (%)"},
      {L"Core/CPU/avg", L"Средняя (%)"},
      {L"Core/CPU/max", L"Максимальная (%)"},
      {L"Core/Memory", L"Память"},
      {L"Core/Memory/shared", L"Разделяемая (kB)"},
      {L"Core/Memory/private", L"Приватная (kB)"},
      {L"Core/Memory/total", L"Общая (kB)"},
      {L"Core/EventProcessingTime", L"Очередь событий"},
      {L"Core/EventProcessingTime/steps", L"Количество событий"},
      {L"Core/EventProcessingTime/max", L"Максимальная длительность обработки события (мс)"},
      {L"Core/EventProcessingTime/avg", L"Средняя длительность обработки события (мс)"},
      {L"Core/EventProcessingTime/min", L"Минимальная длительность обработки события (мс)"},
      {L"Core/EventProcessingTime/ratio", L"Загрузка (%)"},
      {L"RtpMixer", L"Статистика микшера"},
      {L"RtpMixer/TotalTime", L"Общее время работы"},
  };
  StatisticCollector& tree = *statistics_;
  for (Node const& node : kCore) tree.AddNode(node.path, std::wstring(node.title));
  AddMixerLeaves(tree, L"RtpMixer/TotalTime", L"обработки");
  tree.AddNode(L"RtpMixer/TotalTime/sum", std::wstring(L"Общее время работы (мкс)"));
  tree.AddNode(L"RtpMixer/TotalTime/whole", std::wstring(L"Общее время измерения (мкс)"));
  tree.AddNode(L"RtpMixer/TotalTime/ratio", std::wstring(L"Загрузка (%)"));
  static constexpr Node kMixerParts[] = {
      {L"RtpMixer/RtpXchgTime", L"Прием-передача с обработкой аудио"},
      {L"RtpMixer/MixingTime", L"Время микширования"},
      {L"RtpMixer/WaitTime", L"Время ожидания"},
  };
  for (Node const& part : kMixerParts) {
    tree.AddNode(part.path, std::wstring(part.title));
    // Only the waiting node gets titles about waiting; the other two parts speak of processing.
    bool const waiting = std::wstring_view(part.path) == L"RtpMixer/WaitTime";
    AddMixerLeaves(tree, part.path, waiting ? L"ожидания" : L"обработки");
    tree.AddNode(std::wstring(part.path) + L"/ratio", std::wstring(L"Загрузка (%)"));
  }
}

void BaseBrain::OnMinuteEventTiming() {
  DurStatData const data = EventTimeStatistic().GetStatData(true);
  StatisticCollector& tree = *statistics_;
  tree.SetValue(L"Core/EventProcessingTime/steps", data.steps);
  tree.SetValue(L"Core/EventProcessingTime/max", static_cast<long long>(data.max));
  tree.SetValue(L"Core/EventProcessingTime/avg", static_cast<long long>(data.avg));
  tree.SetValue(L"Core/EventProcessingTime/min", static_cast<long long>(data.min));
  // The ratio is a fraction shown as a whole percentage, and the cast cuts off the rest: 0.257
  // becomes 25.
  tree.SetValue(L"Core/EventProcessingTime/ratio", static_cast<unsigned int>(data.ratio * 100));
  data.ToLog();
}

// Order matters: the CPU figures are logged and published before RestartCounting begins a new
// count, and CalculateMem and ReadHandles run before their results are used. The handle figures go
// to the log only and have no node in the tree.
void BaseBrain::OnMinuteHardware() {
  IHardwareComputation& probe = *hardware_;
  StatisticCollector& tree = *statistics_;
  if (DebugLog()) DebugLog()->LogRecord(probe.GetCpuLogRecord());
  tree.SetValue(L"Core/CPU/min", static_cast<unsigned int>(probe.MinCpu()));
  tree.SetValue(L"Core/CPU/avg", static_cast<unsigned int>(probe.AverageCpu()));
  tree.SetValue(L"Core/CPU/max", static_cast<unsigned int>(probe.MaxCpu()));
  probe.RestartCounting();
  probe.CalculateMem();
  probe.ReadHandles();
  if (DebugLog()) {
    DebugLog()->LogRecord(probe.GetMemoryLogRecord());
    DebugLog()->LogRecord(probe.GetHandlesLogRecord());
  }
  tree.SetValue(L"Core/Memory/shared", probe.CurrentSharedMemory());
  tree.SetValue(L"Core/Memory/private", probe.CurrentPrivateMemory());
  tree.SetValue(L"Core/Memory/total", probe.CurrentTotalMemory());
}

}  // namespace Core
