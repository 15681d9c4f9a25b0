/*
 * Carries log records from threads that must not wait to a writer thread. WriteNote looks at the
 * thread-local pointer that a ThreadNotesScope sets: with notes it posts into the ring, without
 * them it writes to the log at once. The writer sleeps for a period at a time and empties the ring
 * through WriteWaiting; the destructor stops and joins it, then empties the ring a last time.
 */
#include "base/thread/realtime_notes.h"

#include <algorithm>

namespace os {

namespace {

thread_local RealtimeNotes* tNotes = nullptr;

// What the writer does with one note, `line` its scratch text.
void Write(IDebugLog* log, RealtimeNote const& note, std::wstring& line) {
  line.clear();
  // The function runs even when there is no log, since its work may be something other than text.
  if (note.format != nullptr)
    note.format(note, line);
  else
    line = note.text;
  if (!line.empty() && log != nullptr) log->LogRecord(std::wstring_view(line), note.level);
}

}  // namespace

void RealtimeNote::SetText(std::wstring_view first, std::wstring_view second) {
  // One place is kept for the terminator, and the second part gets what the first leaves: parts of
  // 100 and 80 characters are copied as 100 and 59, with the terminator at index 159.
  std::size_t const room = kTextChars - 1;
  std::size_t const a = std::min(first.size(), room);
  std::size_t const b = std::min(second.size(), room - a);
  std::copy_n(first.data(), a, text);
  std::copy_n(second.data(), b, text + a);
  text[a + b] = L'\0';
}

RealtimeNotes::RealtimeNotes(std::shared_ptr<IDebugLog> log)
    : log_(log ? std::move(log) : ProcessDebugLog()) {
  line_.reserve(256);
  writer_ = std::thread([this] { Run(); });
}

RealtimeNotes::~RealtimeNotes() {
  {
    // Under the mutex the flag cannot change between the writer's test of it and its sleep, so the
    // signal is not missed.
    MutexLock lock(stopMutex_);
    stop_ = true;
  }
  stopSignal_.notify_all();
  writer_.join();
  WriteWaiting();
}

bool RealtimeNotes::Post(RealtimeNote const& note) {
  if (ring_.TryPush(note)) return true;
  dropped_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

bool RealtimeNotes::Post(int level, std::wstring_view prefix, std::wstring_view text) {
  RealtimeNote note;
  note.level = level;
  note.SetText(prefix, text);
  return Post(note);
}

std::size_t RealtimeNotes::WriteWaiting() {
  // The writer thread and outside callers may come here together; the lock keeps line_ and
  // droppedReported_ to one of them.
  MutexLock lock(writeMutex_);
  std::size_t written = 0;
  RealtimeNote note;
  while (ring_.TryPop(note)) {
    ++written;
    Write(log_.get(), note, line_);
  }
  std::uint64_t const dropped = Dropped();
  // Reports only the drops since the last report: 5 in total with 3 reported gives 2. Without a
  // log the difference stays pending.
  if (dropped != droppedReported_ && log_) {
    log_->LogRecord(L"RealtimeNotes: " + std::to_wstring(dropped - droppedReported_) +
                        L" notes dropped: the ring was full",
                    0);
    droppedReported_ = dropped;
  }
  return written;
}

void RealtimeNotes::Run() {
  MutexLock lock(stopMutex_);
  while (!stop_) {
    lock.WaitFor(stopSignal_, kWritePeriod, [this]() REQUIRES(stopMutex_) { return stop_; });
    // The stop mutex is released while writing, so a slow log does not keep the destructor from
    // setting the flag.
    lock.Unlock();
    WriteWaiting();
    lock.Lock();
  }
}

RealtimeNotes* ThreadRealtimeNotes() { return tNotes; }

ThreadNotesScope::ThreadNotesScope(RealtimeNotes& notes) : previous_(tNotes) { tNotes = &notes; }

ThreadNotesScope::~ThreadNotesScope() { tNotes = previous_; }

void WriteNote(IDebugLog* log, int level, std::wstring_view prefix, std::wstring_view text) {
  if (RealtimeNotes* const notes = tNotes) {
    (void)notes->Post(level, prefix, text);
    return;
  }
  if (log == nullptr) return;
  std::wstring line;
  line.reserve(prefix.size() + text.size());
  line.append(prefix).append(text);
  log->LogRecord(std::move(line), level);
}

void WriteNote(IDebugLog* log, RealtimeNote const& note) {
  if (RealtimeNotes* const notes = tNotes) {
    (void)notes->Post(note);
    return;
  }
  std::wstring line;
  Write(log, note, line);
}

}  // namespace os
