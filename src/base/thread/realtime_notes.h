#pragma once
// Notes of a thread that must not format a record, allocate or wait (the
// DMA thread): what it has to say is copied into a fixed slot of a ring,
// without a lock or an allocation, and the notes' own writer thread formats
// it and writes it to the debug log a moment later. A full ring drops the
// note and counts it; the writer reports the count.
//
//   os::RealtimeNotes notes;                       // starts the writer
//   os::ThreadNotesScope scope(notes);             // on the realtime thread
//   os::WriteNote(log, 0, prefix, L": Total underflow");   // lower layers
//
// Lower layers do not know which thread calls them: they write a note
// through WriteNote (or ask ThreadRealtimeNotes) and it reaches the log at
// once on an ordinary thread, through the ring on a thread that has notes.
//
// The writer looks for notes every kWritePeriod; the realtime thread never
// wakes it, since a wake-up is a system call.
//
// Thread contract: Post from any thread (several at a time); WriteWaiting
// from any thread; construction and destruction on the owner's thread,
// after every thread that posts has let go of the notes (the destructor
// writes what is left and joins the writer).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/core/environment.h"
#include "base/thread/annotated_mutex.h"
#include "base/thread/bounded_mpmc_queue.h"

namespace os {

// One note as the realtime thread leaves it: a copied text and, for a note
// with figures, the function that makes its text on the writer thread from
// static texts and numbers. A note may also hand the writer work that the
// realtime thread must not do (posting an event): its function does it and
// leaves the text empty, and nothing is written.
struct RealtimeNote {
  static constexpr std::size_t kTextChars = 160;
  // Makes the note's text in `out` (writer thread); null: the text alone.
  using Format = void (*)(RealtimeNote const& note, std::wstring& out);

  Format format = nullptr;
  int level = IDebugLog::kNoLevel;
  wchar_t text[kTextChars] = {};  // NUL-terminated, cut to fit
  // What the function works on: an object that outlives the notes.
  void* context = nullptr;
  // Texts that live as long as the program (literals).
  wchar_t const* words[2] = {};
  char const* narrow[2] = {};
  std::int64_t numbers[5] = {};
  double reals[5] = {};

  // Copies the parts one after the other into `text`, cutting what does
  // not fit.
  void SetText(std::wstring_view first, std::wstring_view second = {});
};

class RealtimeNotes {
 public:
  static constexpr std::size_t kSlots = 64;
  static constexpr std::chrono::milliseconds kWritePeriod{20};

  // Writes to `log`, or to the process debug log when null.
  explicit RealtimeNotes(std::shared_ptr<IDebugLog> log = nullptr);
  ~RealtimeNotes();
  RealtimeNotes(RealtimeNotes const&) = delete;
  RealtimeNotes& operator=(RealtimeNotes const&) = delete;

  // Never waits and never allocates; false (and counted) when the ring is
  // full.
  bool Post(RealtimeNote const& note);
  // `prefix` and `text` as one record at `level`.
  bool Post(int level, std::wstring_view prefix, std::wstring_view text);

  // Formats and writes the notes waiting now (the writer does every
  // kWritePeriod); how many.
  std::size_t WriteWaiting() EXCLUDES(writeMutex_);
  // Notes dropped on a full ring so far.
  std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void Run();

  std::shared_ptr<IDebugLog> const log_;
  BoundedMpmcQueue<RealtimeNote, kSlots> ring_;
  std::atomic<std::uint64_t> dropped_{0};
  Mutex writeMutex_;
  std::uint64_t droppedReported_ GUARDED_BY(writeMutex_) = 0;
  std::wstring line_ GUARDED_BY(writeMutex_);
  Mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stop_ GUARDED_BY(stopMutex_) = false;
  std::thread writer_;
};

// The calling thread's notes; null on a thread whose records are written
// at once.
RealtimeNotes* ThreadRealtimeNotes();

// Makes `notes` the calling thread's for the scope, and the previous ones
// (usually none) again after it.
class ThreadNotesScope {
 public:
  explicit ThreadNotesScope(RealtimeNotes& notes);
  ~ThreadNotesScope();
  ThreadNotesScope(ThreadNotesScope const&) = delete;
  ThreadNotesScope& operator=(ThreadNotesScope const&) = delete;

 private:
  RealtimeNotes* previous_;
};

// `prefix` and `text` as one record at `level`: a note on a thread with
// notes, written to `log` at once (when there is one) on any other.
void WriteNote(IDebugLog* log, int level, std::wstring_view prefix, std::wstring_view text);
// A note with figures (or work for the writer): posted on a thread with
// notes; on any other its function runs at once and its text goes to `log`
// (when there is one), as the writer would take it.
void WriteNote(IDebugLog* log, RealtimeNote const& note);

}  // namespace os
