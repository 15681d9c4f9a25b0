/*
 * Exercises CDebugLog through the records that come out of it: their layout, level filter,
 * per-minute limit, stream switches, sniffers and console echo. Most tests configure a log that
 * writes nothing to disk, attach a Capture, log some records and compare what arrived. Unless the
 * log is synchronous, records are queued, so a test destroys the log first and reads the capture
 * afterwards; destruction processes whatever is still queued. That order makes the results
 * repeatable without waiting. Time-dependent tests pass in a FakeClock, which moves only when told
 * to.
 */
#include "base/process/debug_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process/log_sniffers.h"
#include "support/log_test_support.h"

using namespace logtest;

namespace {

// Keeps what the sniffers were given.
class Capture : public IDebugLogSniffer, public IDebugLogCallbackSniffer {
 public:
  // Receives the finished line, with prefix and line ending, while the other overload receives the
  // item before formatting. Both lock, because a log that is not synchronous delivers from its own
  // thread while the test may be reading.
  void OnLogRecord(std::wstring const& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    formatted_.push_back(record);
  }
  void OnLogRecord(IDebugLog::LogItem const& item) override {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(item);
  }
  // Returns a copy made under the lock, so the caller can compare it freely even if more records
  // arrive.
  std::vector<std::wstring> Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> texts;
    for (auto const& item : items_) texts.push_back(item.text);
    return texts;
  }
  std::vector<IDebugLog::LogItem> Items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  std::vector<std::wstring> Formatted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return formatted_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<IDebugLog::LogItem> items_;
  std::vector<std::wstring> formatted_;
};

// A log that only feeds its sniffers.
IDebugLog::CreateParameters SniffersOnly() {
  IDebugLog::CreateParameters p;
  p.logName = L"sniffed";
  p.writeToDisk = false;
  return p;
}

// Runs the body against a fresh sniffers-only log and returns what reached
// the callback sniffer once the log has been destroyed (all records drained).
std::vector<std::wstring> Sniffed(IDebugLog::CreateParameters const& p, FakeClock* clock,
                                  std::function<void(CDebugLog&)> const& body) {
  // Declared outside the inner block so that it outlives the log: the log's destructor still
  // delivers queued records to this object. Reading the texts inside the block could miss some of
  // them.
  Capture capture;
  {
    // Without a fake clock the log gets a default-constructed DebugLogClock, which suits tests
    // that do not look at times or the limit.
    CDebugLog log(p, L"/tmp", clock ? clock->Function() : DebugLogClock());
    log.AddCallbackSniffer(&capture);
    body(log);
  }
  return capture.Texts();
}

}  // namespace

TEST(DebugLogFormat, RecordLayoutBySwitches) {
  IDebugLog::LogItem item;
  // The time has a fraction beyond the whole second, and the expected stamp is made from the same
  // value, so the cases check how the parts are joined and not a fixed local time.
  item.time = LocalNoon(2024, 3, 9) + 5 * kSecond + 123 * 1000000 + 999;
  item.threadId = 0x4d2;
  item.text = L"Text \u00e9";
  std::wstring const stamp = text::UTF8_UTF16(LocalStamp(item.time));
  struct Case {
    bool time, thread;
    std::wstring expected;
  } const cases[] = {
      {true, true, stamp + L" @ 000004d2 @ Text \u00e9\r\n"},
      {true, false, stamp + L" @ Text \u00e9\r\n"},
      {false, true, L"000004d2 @ Text \u00e9\r\n"},
      {false, false, L"Text \u00e9\r\n"},
  };
  // Each switch removes its field together with the " @ " that follows it, so no separator is left
  // dangling. The thread id is padded to eight hex digits: 0x4d2 becomes 000004d2.
  for (Case const& c : cases) {
    EXPECT_EQ(DbgLogFormatRecord(item, c.time, c.thread), c.expected) << c.time << c.thread;
  }
  // An id that already fills eight digits is written without padding, in lower case.
  item.threadId = 0xDEADBEEF;
  EXPECT_EQ(DbgLogFormatRecord(item, false, true), L"deadbeef @ Text \u00e9\r\n");
}

TEST(DebugLogFormat, ContinuationLinesStartUnderTheText) {
  Capture capture;
  FakeClock clock(LocalNoon(2024, 3, 9));
  {
    CDebugLog log(SniffersOnly(), L"/tmp", clock.Function());
    log.SetSniffer(&capture);
    log.LogRecord(L"first" + log.lineSeparator + L"second");
  }
  auto const formatted = capture.Formatted();
  ASSERT_EQ(formatted.size(), 1u);
  std::wstring const& line = formatted[0];
  std::size_t const firstText = line.find(L"first");
  std::size_t const secondText = line.find(L"second");
  // The prefix is 23 characters of time stamp, 3 for " @ ", 8 for the thread id and 3 for the
  // second " @ ", which makes 37.
  ASSERT_EQ(firstText, 37u);
  // The first line ending is two characters long, so subtracting its position and 2 counts from
  // the start of the second line. A result of 37 puts "second" exactly below "first".
  EXPECT_EQ(secondText - line.find(L"\r\n") - 2, 37u) << "37 spaces before the second line";
  EXPECT_EQ(line.substr(line.size() - 2), L"\r\n");
}

TEST(DebugLogLevels, LevelRecordsAgainstTheLoggingLevel) {
  auto const texts = Sniffed(SniffersOnly(), nullptr, [](CDebugLog& log) {
    // A record passes when its level is not above the log's level, so at the default of 2 the
    // record with level 3 is the one dropped. Records without a level pass at any setting tried
    // here, even -5.
    EXPECT_EQ(log.GetLogLevel(), 2);
    log.LogRecord(L"level 3", 3);
    log.LogRecord(L"level 2", 2);
    log.LogRecord(std::string_view("narrow level 0"), 0);
    log.LogRecord(std::wstring(L"no level"));
    log.SetLogLevel(-5);
    // Negative levels follow the same comparison: -4 is above -5 and is dropped, while -5 equals
    // the limit and passes.
    log.LogRecord(std::wstring(L"level -4"), -4);
    log.LogRecord(std::wstring_view(L"level -5"), -5);
    log.LogRecord(std::string_view("no level at -5"));
    // The null sub-id comes out as an empty SUB_ID field; the field itself stays in the text.
    log.LogRecord(L"id", nullptr, L"msg");
  });
  EXPECT_EQ(texts,
            (std::vector<std::wstring>{L"level 2", L"narrow level 0", L"no level", L"level -5",
                                       L"no level at -5", L"ID=id SUB_ID= MSG=msg"}));
}

TEST(DebugLogLimit, PerMinuteLimitAndItsRecovery) {
  // Rounds noon down to a whole minute and starts 10 seconds into it, so a step of one minute
  // either way lands in the neighbouring minute at the same offset.
  FakeClock clock(LocalNoon(2024, 3, 9) / kMinute * kMinute + 10 * kSecond);
  IDebugLog::CreateParameters p = SniffersOnly();
  p.entriesPerMinute = 2;
  auto const texts = Sniffed(p, &clock, [&](CDebugLog& log) {
    // With a limit of 2, "a" and "b" pass, "c" becomes the empty record that marks the limit, and
    // "d" disappears without a trace. Each full window therefore adds one empty text at most.
    for (auto text : {L"a", L"b", L"c", L"d"}) log.LogRecord(std::wstring(text));
    log.LogBacktrace(L"backtrace ignores the limit");
    clock.Advance(kMinute);
    log.LogRecord(std::wstring(L"next minute"));
    // The clock steps back: the earlier minute is a new window, not a full one.
    clock.Advance(-kMinute);
    log.LogRecord(std::wstring(L"after the step back"));
    log.LogRecord(std::wstring(L"second of the window"));
    log.LogRecord(std::wstring(L"dropped"));
    // A limit of 0 means no limit, and it takes effect at once, although the current window is
    // already full.
    log.SetEntriesPerMinLimit(0);
    log.LogRecord(std::wstring(L"unlimited"));
  });
  // Nine texts: two records, a marker and the backtrace from the first minute, one record from the
  // next, two records and a marker after the step back, and the unlimited one.
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0], L"a");
  EXPECT_EQ(texts[1], L"b");
  EXPECT_EQ(texts[2], L"") << "a line holding only the prefix marks the limit";
  // Only the 27 characters of the message are compared, since the frames that follow it depend on
  // the build.
  EXPECT_EQ(texts[3].substr(0, 27), L"backtrace ignores the limit");
  EXPECT_EQ(texts[4], L"next minute");
  EXPECT_EQ(texts[5], L"after the step back");
  EXPECT_EQ(texts[6], L"second of the window");
  EXPECT_EQ(texts[7], L"");
  EXPECT_EQ(texts[8], L"unlimited");
}

TEST(DebugLogStreams, QueriesAreReportedOnceAndStatesChange) {
  auto const texts = Sniffed(SniffersOnly(), nullptr, [](CDebugLog& log) {
    // Asking about an unknown id is answered with false and also registers the id, which is why
    // "Absent" is enumerated below. The first query writes the report; the two after it stay
    // silent.
    EXPECT_FALSE(log.IsLogEnabled(L"Absent"));
    EXPECT_FALSE(log.IsLogEnabled(L"Absent"));
    EXPECT_EQ(log.GetLogStreamState(L"Absent"), 0);
    // The return value is the state before the call, so an id seen for the first time gives false
    // even when it is being switched on.
    EXPECT_FALSE(log.SetLogEnabled(L"Net", true)) << "absent before";
    EXPECT_TRUE(log.SetLogEnabled(L"Net", false)) << "returns the previous state";
    // States are 0 for never set, 1 for off and 2 for on. Setting a stream writes no report; the
    // one for "Net" comes from this query, so its text names GetLogStreamState().
    EXPECT_EQ(log.GetLogStreamState(L"Net"), 1);
    log.SetLogEnabled(L"On", true);
    EXPECT_TRUE(log.IsLogEnabled(L"On"));
    EXPECT_EQ(log.GetLogStreamState(L"On"), 2);
    std::vector<std::wstring> ids;
    log.EnumerateLogStreamIds([&](std::wstring const& id) { ids.push_back(id); });
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"Absent", L"Net", L"On"}));
  });
  EXPECT_EQ(
      texts,
      (std::vector<std::wstring>{
          L"IsLogEnabled() check for log-id = \"Absent\"; logging is OFF",
          L"GetLogStreamState() check for log-id = \"Net\"; found in log_settings; logging is OFF",
          L"IsLogEnabled() check for log-id = \"On\"; logging is ON"}));
  // Needs a fresh log and an id nobody has asked about, because only the first query for an id is
  // reported and its wording depends on which method asked.
  auto const absent =
      Sniffed(SniffersOnly(), nullptr, [](CDebugLog& log) { log.GetLogStreamState(L"X"); });
  EXPECT_EQ(absent,
            (std::vector<std::wstring>{L"GetLogStreamState() check for log-id = \"X\"; not found "
                                       L"in log_settings; logging is not set"}));
}

// Switches change while other threads ask. What must hold whatever the
// interleaving: every asked id is reported exactly once and enumerated once,
// each answer is a state the stream had, and the setter sees its own chain
// of previous states. (The lock discipline itself is checked at compile
// time by the thread-safety analysis.)
TEST(DebugLogStreams, SwitchingWhileOtherThreadsAsk) {
  constexpr int kAsked = 50;
  // Larger than kAsked on purpose of coverage: streams 50 to 69 are switched but never asked
  // about, and the expected set below holds neither a report nor an enumerated id for them.
  constexpr int kSwitched = 70;
  std::atomic<int> wrongAnswers{0};
  std::atomic<int> wrongPrevious{0};
  std::vector<std::wstring> ids;
  auto const texts = Sniffed(SniffersOnly(), nullptr, [&](CDebugLog& log) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 3; ++t) {
      askers.emplace_back([&, t] {
        // Runs at least kAsked rounds even if stop is already set, so every asker covers all 50
        // ids of both kinds. The offset t makes the threads ask for different streams in the same
        // round.
        for (int i = 0; i < kAsked || !stop.load(); ++i) {
          // A switched stream is absent (0) until first set, then off or on.
          int const state = log.GetLogStreamState(L"stream" + std::to_wstring((i + t) % kAsked));
          if (state < 0 || state > 2) ++wrongAnswers;
          // No thread ever sets an "other" stream, so 0 is the only right answer here.
          if (log.GetLogStreamState(L"other" + std::to_wstring(i % kAsked)) != 0) ++wrongAnswers;
        }
      });
    }
    for (int i = 0; i < 2000; ++i) {
      int const stream = i % kSwitched;
      // The first 70 calls meet streams never set before, so the previous state is false. After
      // that, stream i % 70 was last set in round i - 70, to on if that number is even: round 70
      // finds stream0 on from round 0. This holds because only this thread sets streams.
      bool const expected = i >= kSwitched && (i - kSwitched) % 2 == 0;
      if (log.SetLogEnabled(L"stream" + std::to_wstring(stream), i % 2 == 0) != expected)
        ++wrongPrevious;
    }
    stop = true;
    for (auto& asker : askers) asker.join();
    // stream1 was last set in round 1961, an odd round, so it is off. The askers have been joined
    // by now, so the enumeration that follows is complete.
    EXPECT_EQ(log.GetLogStreamState(L"stream1"), 1);
    log.EnumerateLogStreamIds([&](std::wstring const& id) { ids.push_back(id); });
  });
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(wrongPrevious.load(), 0);
  std::set<std::wstring> expected;
  for (int i = 0; i < kAsked; ++i) {
    expected.insert(L"stream" + std::to_wstring(i));
    expected.insert(L"other" + std::to_wstring(i));
  }
  EXPECT_EQ(std::set<std::wstring>(ids.begin(), ids.end()), expected);
  EXPECT_EQ(ids.size(), expected.size()) << "each id enumerated once";
  std::map<std::wstring, int> reported;
  for (std::wstring const& text : texts) {
    // The id stands between the first two double quotes of the report. A text without both quotes
    // is skipped and would show up as a missing id in the count below.
    std::size_t const open = text.find(L'"');
    std::size_t const close = text.find(L'"', open + 1);
    if (open != std::wstring::npos && close != std::wstring::npos)
      ++reported[text.substr(open + 1, close - open - 1)];
  }
  EXPECT_EQ(reported.size(), expected.size());
  for (auto const& [id, count] : reported) EXPECT_EQ(count, 1) << "reported once: " << id.size();
}

TEST(DebugLogSniffers, CallbackSnifferIdsAndRemoval) {
  CDebugLog log(SniffersOnly(), L"/tmp");
  Capture first, second;
  EXPECT_EQ(log.AddCallbackSniffer(&first), 0u);
  EXPECT_EQ(log.AddCallbackSniffer(&second), 1u);
  // Removing an id leaves the others as they are: the second sniffer keeps id 1. Removing id 7,
  // which was never given out, does nothing.
  log.RemoveCallbackSniffer(0);
  log.RemoveCallbackSniffer(7);
  EXPECT_EQ(log.GetCallbackSniffer(0), nullptr);
  EXPECT_EQ(log.GetCallbackSniffer(1), &second);
  // The single sniffer has its own slot, separate from the callback sniffers, and a null pointer
  // clears it.
  EXPECT_EQ(log.GetSniffer(), nullptr);
  log.SetSniffer(&first);
  EXPECT_EQ(log.GetSniffer(), &first);
  log.SetSniffer(nullptr);
  EXPECT_EQ(log.GetSniffer(), nullptr);
}

TEST(DebugLogSniffers, RecordsKeepTheirOrderTimeAndThreadAcrossThreads) {
  FakeClock clock(LocalNoon(2024, 3, 9));
  IDebugLog::CreateParameters p = SniffersOnly();
  // Lifts the limit; all 8000 records carry the same minute because the clock stands still.
  p.entriesPerMinute = 0;
  Capture capture;
  std::vector<std::uint32_t> writerIds(4);
  {
    CDebugLog log(p, L"/tmp", clock.Function());
    log.AddCallbackSniffer(&capture);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        // Each writer fills only its own slot, and the slots are read after the join, so the
        // vector needs no lock.
        writerIds[t] = DebugLogThreadId();
        for (int i = 0; i < 2000; ++i)
          log.LogRecord(std::to_wstring(t) + L":" + std::to_wstring(i));
      });
    }
    for (auto& writer : writers) writer.join();
  }
  auto const items = capture.Items();
  ASSERT_EQ(items.size(), 8000u) << "every record queued before destruction is processed";
  int next[4] = {0, 0, 0, 0};
  for (auto const& item : items) {
    // The text starts with the writer's number, a single digit from 0 to 3. Writers may interleave
    // freely, but the numbers of each one must arrive in rising order without gaps, which next[t]
    // follows.
    int const t = item.text[0] - L'0';
    EXPECT_EQ(item.text, std::to_wstring(t) + L":" + std::to_wstring(next[t]++));
    EXPECT_EQ(item.threadId, writerIds[t]);
    EXPECT_EQ(item.time, clock.Now());
    EXPECT_EQ(item.level, IDebugLog::kNoLevel);
  }
}

TEST(DebugLogSniffers, SynchronousLogProcessesOnTheCaller) {
  IDebugLog::CreateParameters p = SniffersOnly();
  p.synchronous = true;
  CDebugLog log(p, L"/tmp");
  Capture capture;
  log.AddCallbackSniffer(&capture);
  log.LogRecord(std::wstring(L"now"));
  // The log is still alive here, so the record can be present only because LogRecord delivered it
  // before returning.
  EXPECT_EQ(capture.Texts(), std::vector<std::wstring>{L"now"}) << "no writer thread in between";
  log.LogBacktrace("trace");
  auto const texts = capture.Texts();
  ASSERT_EQ(texts.size(), 2u) << "a synchronous log writes backtraces too";
  // The message takes the first line and the frames follow, one to a line; another line feed after
  // position 6 shows that the trace goes on.
  EXPECT_EQ(texts[1].substr(0, 6), L"trace\n");
  EXPECT_NE(texts[1].find(L"\n", 6), std::wstring::npos) << "more than one frame";
  EXPECT_EQ(capture.Items()[0].threadId, DebugLogThreadId());
}

// Standard output goes to a file while it lives.
class StdoutToFile {
 public:
  // Flushes first so that text buffered earlier still goes to the old target. The old descriptor
  // is kept in a duplicate for the destructor, and the file's own descriptor can be closed because
  // standard output now refers to the same open file.
  explicit StdoutToFile(std::string const& path) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int const file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ok_ = saved_ >= 0 && file >= 0 && dup2(file, STDOUT_FILENO) >= 0;
    if (file >= 0) close(file);
  }
  // The flush must come before the descriptor is switched back, or buffered text meant for the
  // file would land on the real output. If saving had failed, there is nothing to restore.
  ~StdoutToFile() {
    std::fflush(stdout);
    if (saved_ < 0) return;
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StdoutToFile(StdoutToFile const&) = delete;
  StdoutToFile& operator=(StdoutToFile const&) = delete;
  bool Ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

TEST(DebugLogConsole, VerboseEchoEndsWithCrLfAndLineFeed) {
  logtest::TempDir dir;
  std::string const outPath = dir / "stdout.txt";
  {
    // The blocks fix the order of teardown: the log goes first and drains its records into the
    // console sniffer, then the redirection flushes and ends, and only then is the file read.
    StdoutToFile redirect(outPath);
    ASSERT_TRUE(redirect.Ok());
    {
      LogToConsoleSniffer console;
      IDebugLog::CreateParameters p = SniffersOnly();
      p.timeLogging = false;
      p.threadIdLogging = false;
      CDebugLog log(p, L"/tmp");
      log.SetSniffer(&console);
      log.LogRecord(std::wstring(L"verbose \u00fc"));
      log.LogRecord(std::wstring(L"second"));
    }
    LogToConsoleSniffer console;
    // The switch is static and shared by all console sniffers, so it is set back to true before
    // the test ends; otherwise later tests would run with the echo off.
    LogToConsoleSniffer::LogToConsole = false;
    console.OnLogRecord(L"silenced\r\n");
    LogToConsoleSniffer::LogToConsole = true;
  }
  EXPECT_EQ(ReadFile(outPath), "verbose \xc3\xbc\r\n\nsecond\r\n\n");
}

// The program's own lines and the log's echo share the standard output from
// two threads: every line arrives whole. The program once wrote its line and
// its line feed apart, and under an emulator an echoed record came between.
TEST(DebugLogConsole, LinesFromTwoThreadsArriveWhole) {
  logtest::TempDir dir;
  std::string const outPath = dir / "stdout.txt";
  constexpr int kLines = 3000;
  {
    StdoutToFile redirect(outPath);
    ASSERT_TRUE(redirect.Ok());
    LogToConsoleSniffer console;
    // The record is passed without a line ending, so the line feed added by the echo is what
    // completes the line.
    std::thread echo([&console] {
      for (int i = 0; i < kLines; ++i) console.OnLogRecord(L"an echoed record");
    });
    for (int i = 0; i < kLines; ++i) WriteConsoleLine("the device started.");
    echo.join();
  }
  std::istringstream in(ReadFile(outPath));
  std::map<std::string, int> seen;
  std::vector<std::string> broken;
  for (std::string line; std::getline(in, line);) {
    ++seen[line];
    // Keeps at most three broken lines so that a failure message stays readable; the exact counts
    // below still catch every lost or cut line.
    if (line != "the device started." && line != "an echoed record" && broken.size() < 3)
      broken.push_back(line);
  }
  EXPECT_EQ(seen["the device started."], kLines);
  EXPECT_EQ(seen["an echoed record"], kLines);
  EXPECT_TRUE(broken.empty()) << "lines cut by another: " << ::testing::PrintToString(broken);
}
