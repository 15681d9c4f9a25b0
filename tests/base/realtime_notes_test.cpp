// Realtime notes: a thread with notes leaves its records in the ring, and
// the notes' writer formats and writes them; any other thread writes at
// once. A full ring drops notes and the writer says how many.

#include "base/thread/realtime_notes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/allocation_counter.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

// Waits (bounded) until the log holds `count` records.
bool WaitForRecords(CapturingDebugLog& log, std::size_t count) {
  auto const end = std::chrono::steady_clock::now() + test_support::kPatience;
  while (log.Texts().size() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(RealtimeNotes, ANoteIsWrittenByTheWriterAndAnOrdinaryRecordAtOnce) {
  ScopedTestEnvironment env;
  std::atomic<std::thread::id> writer{};
  env.Log().SetRecordHook([&](std::wstring const&) { writer = std::this_thread::get_id(); });
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  os::RealtimeNotes notes;

  // Without notes: at once, on this thread.
  os::WriteNote(log.get(), 0, L"Rx.Bypass", L": Total underflow");
  ASSERT_EQ(env.Log().Texts(), std::vector<std::wstring>{L"Rx.Bypass: Total underflow"});
  EXPECT_EQ(writer.load(), std::this_thread::get_id());

  // With notes: nothing allocated here, written by the writer thread. The
  // text is cut to what a slot holds.
  std::wstring const longName(300, L'n');
  std::uint64_t allocated = 0;
  {
    os::ThreadNotesScope scope(notes);
    EXPECT_EQ(os::ThreadRealtimeNotes(), &notes);
    test_support::AllocationCounter allocations;
    os::WriteNote(log.get(), 0, L"Rx.Soxr", L": Total underflow");
    os::WriteNote(log.get(), 2, longName, L": cut");
    allocated = allocations.Count();
  }
  EXPECT_EQ(os::ThreadRealtimeNotes(), nullptr);
  EXPECT_EQ(allocated, 0u);
  ASSERT_TRUE(WaitForRecords(env.Log(), 3)) << env.Log().Dump();
  EXPECT_NE(writer.load(), std::this_thread::get_id());
  auto const records = env.Log().Records();
  EXPECT_EQ(records[1], (CapturingDebugLog::Record{L"Rx.Soxr: Total underflow", 0}));
  EXPECT_EQ(records[2].text, longName.substr(0, os::RealtimeNote::kTextChars - 1));
  EXPECT_EQ(records[2].level, 2);
}

// A note's function makes its text on the writer from the figures the
// realtime thread left; one that only hands work on writes nothing.
TEST(RealtimeNotes, ANoteWithFiguresIsMadeOnTheWriter) {
  ScopedTestEnvironment env;
  os::RealtimeNotes notes;
  std::atomic<int> handed{0};
  os::RealtimeNote figures;
  figures.format = [](os::RealtimeNote const& note, std::wstring& out) {
    out = std::wstring(note.text) + note.words[0] + std::to_wstring(note.numbers[0]);
  };
  figures.level = 1;
  figures.SetText(L"Sender", L": ");
  figures.words[0] = L"dropped=";
  figures.numbers[0] = 42;
  os::RealtimeNote work;
  work.format = [](os::RealtimeNote const& note, std::wstring&) {
    static_cast<std::atomic<int>*>(note.context)->fetch_add(1);
  };
  work.context = &handed;
  ASSERT_TRUE(notes.Post(figures));
  ASSERT_TRUE(notes.Post(work));
  EXPECT_EQ(notes.WriteWaiting(), 2u);
  EXPECT_EQ(env.Log().Records(),
            (std::vector<CapturingDebugLog::Record>{{L"Sender: dropped=42", 1}}));
  EXPECT_EQ(handed.load(), 1);
}

// The writer held inside a record, the ring fills: what does not fit is
// dropped, and the writer says so once it goes on.
TEST(RealtimeNotes, AFullRingDropsNotesAndTheWriterCountsThem) {
  ScopedTestEnvironment env;
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;
  env.Log().SetRecordHook([&](std::wstring const& text) {
    if (text != L"first") return;
    std::unique_lock<std::mutex> lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait_for(lock, test_support::kPatience, [&] { return release; });
  });
  os::RealtimeNotes notes;
  ASSERT_TRUE(notes.Post(0, L"first", L""));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, test_support::kPatience, [&] { return inside; }))
        << "the writer never took the first note";
  }
  constexpr std::size_t kExtra = 5;
  std::size_t posted = 0;
  for (std::size_t i = 0; i < os::RealtimeNotes::kSlots + kExtra; ++i)
    posted += notes.Post(0, L"note ", std::to_wstring(i)) ? 1 : 0;
  EXPECT_EQ(posted, os::RealtimeNotes::kSlots);
  EXPECT_EQ(notes.Dropped(), kExtra);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(WaitForRecords(env.Log(), 1 + os::RealtimeNotes::kSlots + 1)) << env.Log().Dump();
  auto const texts = env.Log().Texts();
  EXPECT_EQ(texts[1], L"note 0");
  EXPECT_EQ(texts[os::RealtimeNotes::kSlots], L"note 63");
  EXPECT_EQ(texts.back(), L"RealtimeNotes: 5 notes dropped: the ring was full");
}

}  // namespace
