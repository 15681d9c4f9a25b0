/*
 * Runs CDebugLog against real temporary folders and compares the files it leaves on disk with what
 * its settings ask for: line layout, rotation, cleanup of old files and the JSON settings file.
 * Many tests keep the log in an inner scope, because destroying it flushes the queue and writes
 * the END banner; the file is read back after that. Where names or ages matter, a FakeClock
 * supplies the time, so a test can compute the expected file name itself. Logs that are not
 * synchronous open their file on a writer thread, so these tests poll with WaitUntil until the
 * current path is no longer empty.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/build_info.h"
#include "base/process/debug_log.h"
#include "support/child_process.h"
#include "support/log_test_support.h"
#include "support/self_child.h"

using namespace logtest;

namespace {

// The order is that of the file: the first four open the header sections and the last closes the
// file. Tests index into this array, and they count kBanners[3] lines to learn how often a file
// was opened.
std::string const kBanners[] = {
    "------------------------<<< BUILD VER >>>------------------------",
    "-----------------------<<< COMMIT HASH >>>-----------------------",
    "----------------------<<< LOG PARAMETERS >>>---------------------",
    "------------------------<<< BEGIN LOG >>>------------------------",
    "-------------------------<<< END LOG >>>-------------------------",
};
// A reference into the array, so it must stay below kBanners, and a new banner placed before the
// last one would shift the index.
std::string const& kEndBanner = kBanners[4];

// Sets just the folder and the name. The other fields keep the defaults of CreateParameters, and
// tests lean on these: 30 days, 1048576 bytes per file and 10000 records per minute appear in the
// expected header.
IDebugLog::CreateParameters DiskLog(logtest::TempDir const& dir, std::wstring name = L"app") {
  IDebugLog::CreateParameters p;
  p.logFolderPath = dir.WPath();
  p.logName = std::move(name);
  return p;
}

std::string Utf8(std::wstring const& text) { return text::UTF16_UTF8(text); }

// Decimal digits pass in either case mode, so an id such as 00001234 counts as both upper and
// lower case. An empty text passes too; callers hand in a field cut to eight characters.
bool IsHexDigits(std::string const& text, bool upper) {
  for (char c : text) {
    bool const digit = c >= '0' && c <= '9';
    bool const letter = upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
    if (!digit && !letter) return false;
  }
  return true;
}

// Pads with zeros to the eight columns of the id field: 0x1a2b gives "00001a2b". Lower case is the
// form records use; header and direct lines print the id in upper case.
std::string HexId(std::uint32_t id) {
  char out[16];
  std::snprintf(out, sizeof(out), "%08x", id);
  return out;
}

// Makes a file of the given size.
void MakeFile(std::string const& path, std::size_t size) {
  WriteFile(path, std::string(size, 'x'));
}

// Strips the time and thread prefix from a line before matching, and rfind with position 0 matches
// at the very start alone. A mark in the middle of a line is therefore not counted.
std::size_t CountRecordLines(std::string const& content, std::string const& mark) {
  std::size_t count = 0;
  for (std::string const& line : CrLfLines(content))
    if (AfterPrefix(line).rfind(mark, 0) == 0) ++count;
  return count;
}

}  // namespace

TEST(DebugLogFile, HeaderRecordsFooterAndEndBanner) {
  logtest::TempDir dir;
  FakeClock clock(LocalNoon(2024, 3, 9) + 123 * 1000000);
  int opened = 0;
  IDebugLog::CreateParameters p = DiskLog(dir);
  p.headerText = [] { return std::wstring(L"extra header"); };
  p.footerText = [] { return std::wstring(L"footer"); };
  p.logOpenCallback = [&] { ++opened; };
  std::wstring path;
  {
    // The inner scope ends the log before the file is read: the footer and the END banner are
    // expected in the file, and they come with its destruction.
    CDebugLog log(p, L"/opt/app", clock.Function());
    log.LogRecord(std::wstring(L"plain"));
    // U+1F600 lies outside the 16-bit range and must reach the file as the four UTF-8 bytes f0 9f
    // 98 80, next to two-byte Cyrillic letters.
    log.LogRecord(std::wstring(L"\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600"));
    // One record holding a line separator becomes two lines in the file. The second has blanks in
    // place of the prefix, so the text stays aligned.
    log.LogRecord(std::wstring(L"two") + log.lineSeparator + L"lines");
    path = log.GetLogSettingsPath();
    EXPECT_EQ(path, L"/opt/app/app.log_settings.json");
    ASSERT_TRUE(WaitUntil([&] { return !log.GetCurrentLogFilePath().empty(); }));
    path = log.GetCurrentLogFilePath();
  }
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Utf8(path), dir / ("app-" + FileStamp(clock.Now()) + ".log"));
  std::string const content = ReadFile(Utf8(path));
  ASSERT_GE(content.size(), 2u);
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
  std::vector<std::string> const lines = CrLfLines(content);
  // Indexes matter to the loop below: 0 to 14 are header lines, 15 to 17 start the three records,
  // 18 continues the third, 19 is the footer and 20 the END banner. Adding a header line moves the
  // numbers used there.
  std::vector<std::string> const expected = {
      kBanners[0],
      Utf8(build::wversion_string),
      kBanners[1],
      Utf8(build::wcommit_hash_string),
      kBanners[2],
      "App Folder Path : /opt/app",
      "Log Folder Path : " + dir.Path(),
      "Debug Log Name  : app",
      "Logger severity level      : 2",
      "Max days to keep files     : 30",
      "Max total bytes in files   : 31457280",
      "Max bytes per log file     : 1048576",
      "Max log records per minute : 10000",
      kBanners[3],
      "extra header",
      "plain",
      "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80",
      "two",
      "                                     lines",
      "footer",
      kEndBanner,
  };
  ASSERT_EQ(lines.size(), expected.size()) << content;
  // The fake clock does not move during this test, so one stamp fits all prefixed lines.
  std::string const stamp = LocalStamp(clock.Now());
  std::string const caller = HexId(DebugLogThreadId());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 18) {  // the continuation line
      EXPECT_EQ(lines[i], expected[i]);
      continue;
    }
    // The prefix is 37 characters wide: 23 of time stamp, 3 of separator, 8 of thread id and 3 of
    // separator. The check must be an ASSERT, since substr throws when its start lies past the end
    // of a shorter line.
    ASSERT_GE(lines[i].size(), 37u) << i;
    EXPECT_EQ(lines[i].substr(0, 26), stamp + " @ ") << i;
    std::string const id = lines[i].substr(26, 8);
    // Header, footer and banner lines must show the id in upper case and records in lower case.
    // The id's value is compared for records alone, as these carry the thread that called
    // LogRecord.
    bool const record = i >= 15 && i <= 17;
    EXPECT_TRUE(IsHexDigits(id, !record)) << i << ": " << lines[i];
    if (record) {
      EXPECT_EQ(id, caller) << "records carry the caller's thread, in lower case";
    }
    EXPECT_EQ(lines[i].substr(34, 3), " @ ") << i;
    EXPECT_EQ(AfterPrefix(lines[i]), expected[i]) << i;
  }
  EXPECT_EQ(Utf8(build::wcommit_hash_string).size(), 40u);
}

TEST(DebugLogFile, EveryQueuedRecordIsWrittenBeforeTheEndBanner) {
  logtest::TempDir dir;
  IDebugLog::CreateParameters p = DiskLog(dir);
  // Zero lifts the limit per minute; the default of 10000 would be too small for the 20000 records
  // queued here.
  p.entriesPerMinute = 0;
  std::wstring path;
  {
    CDebugLog log(p, L"/tmp");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([&] {
        // The test reads one file, so all records must fit in one segment. A line takes 37 + 7 +
        // digits + 2 bytes, and the four writers together produce 995560 bytes, which with the
        // header stays just under the default 1048576. More or longer records would cause a
        // rotation and break the count.
        for (int i = 0; i < 5000; ++i) log.LogRecord(std::wstring(L"record ") + std::to_wstring(i));
      });
    // Joining before the scope ends makes sure that no thread still calls the log while it is
    // being destroyed.
    for (auto& writer : writers) writer.join();
    ASSERT_TRUE(WaitUntil([&] { return !log.GetCurrentLogFilePath().empty(); }));
    path = log.GetCurrentLogFilePath();
  }
  std::string const content = ReadFile(Utf8(path));
  EXPECT_EQ(CountRecordLines(content, "record "), 20000u);
  std::vector<std::string> const lines = CrLfLines(content);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(AfterPrefix(lines.back()), kEndBanner);
}

TEST(DebugLogFile, SwitchesOffGiveBareLinesAndDirectLinesLikeHeaders) {
  logtest::TempDir dir;
  IDebugLog::CreateParameters p = DiskLog(dir);
  p.timeLogging = false;
  p.threadIdLogging = false;
  // In synchronous mode the file is already open when LogRecord returns, so the path can be read
  // below without waiting.
  p.synchronous = true;
  std::wstring path;
  {
    CDebugLog log(p, L"/tmp");
    log.LogRecord(std::wstring(L"record"));
    log.LogRecordDirect("direct \xc3\xa9");
    // A null text must add no line. The checks below prove it by position: the direct line sits
    // right before the END banner.
    log.LogRecordDirect(static_cast<char const*>(nullptr));
    path = log.GetCurrentLogFilePath();
  }
  std::vector<std::string> const lines = CrLfLines(ReadFile(Utf8(path)));
  // Guards the index size() - 3, which would wrap around on a shorter list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], kBanners[0]);
  EXPECT_EQ(lines[lines.size() - 3], "record");
  EXPECT_EQ(lines[lines.size() - 2], "direct \xc3\xa9");
  EXPECT_EQ(lines.back(), kEndBanner);
}

TEST(DebugLogFile, DirectLineCarriesTheUpperCasePrefix) {
  logtest::TempDir dir;
  IDebugLog::CreateParameters p = DiskLog(dir);
  std::wstring path;
  {
    CDebugLog log(p, L"/tmp");
    ASSERT_TRUE(WaitUntil([&] { return !log.GetCurrentLogFilePath().empty(); }));
    // A visible path is not enough here: a direct line goes nowhere until the target holds an open
    // descriptor, so the test waits for that as well.
    ASSERT_TRUE(WaitUntil([&] { return log.DirectTarget()->fd.load() >= 0; }));
    // The explicit length cuts the text, so "last words" with 4 must appear as "last".
    log.LogRecordDirect("last words", 4);
    path = log.GetCurrentLogFilePath();
  }
  std::vector<std::string> const lines = CrLfLines(ReadFile(Utf8(path)));
  auto const it = std::find_if(lines.begin(), lines.end(),
                               [](std::string const& line) { return AfterPrefix(line) == "last"; });
  ASSERT_NE(it, lines.end());
  // HexId prints lower case, so the upper-case form is built here. This thread made the direct
  // call, hence its own id is the expected one.
  char upper[16];
  std::snprintf(upper, sizeof(upper), "%08X", DebugLogThreadId());
  EXPECT_EQ(it->substr(26, 8), upper);
}

TEST(DebugLogFile, SegmentEndsWithTheRecordThatPassesItsSize) {
  logtest::TempDir dir;
  FakeClock clock(LocalNoon(2024, 3, 9));
  IDebugLog::CreateParameters p = DiskLog(dir);
  p.synchronous = true;  // the rotation happens inside the call
  // Small enough for several rotations: the 60 record lines alone take 6530 bytes (10 of 108 and
  // 50 of 109), more than two files can hold when each closes on the first record past 3000.
  p.segmentSize = 3000;
  std::vector<std::int64_t> times;  // clock of each record
  {
    CDebugLog log(p, L"/tmp", clock.Function());
    for (int i = 0; i < 60; ++i) {
      // A new time for each record gives each rotation a new file name. With equal times the names
      // would collide and the same file would go on, which is the case of the next test.
      clock.Set(LocalNoon(2024, 3, 9) + (i + 1) * kSecond + i * 1000000);
      times.push_back(clock.Now());
      log.LogRecord(L"record " + std::to_wstring(i) + L" " + std::wstring(60, L'.'));
    }
  }
  std::vector<std::string> const files = FileNames(dir.Path());
  ASSERT_GE(files.size(), 3u);
  // The first file was opened during construction, before the loop moved the clock, so its name
  // holds the starting time.
  EXPECT_EQ(files[0], "app-" + FileStamp(LocalNoon(2024, 3, 9)) + ".log");
  int next = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::string const content = ReadFile(dir / files[f]);
    // Since no footer is set, the line before END is the last record. Its end offset is thus the
    // size of the file at the moment the log decided whether to rotate.
    std::size_t const end = content.rfind(kEndBanner);
    ASSERT_NE(end, std::string::npos) << files[f];
    std::size_t const lastRecordEnd = content.rfind("\r\n", end) + 2;  // where the END line starts
    // The search starts at -3 to step over the record's own line end. If the record ends at 3050,
    // its CR LF sits at 3048 and 3049, and searching back from 3047 finds the end of the line
    // before.
    std::size_t const lastRecordStart = content.rfind("\r\n", lastRecordEnd - 3) + 2;
    std::string const lastRecord = content.substr(lastRecordStart, lastRecordEnd - lastRecordStart);
    // A running total over the files, so next - 1 is the number of the last record in this file
    // and indexes its time in times.
    next += static_cast<int>(CountRecordLines(content, "record "));
    // The last file was closed by the destructor and not by its size, so the size rule does not
    // apply to it.
    if (f + 1 == files.size()) break;
    // Together the two checks pin the boundary: the file was at most 3000 bytes before its last
    // record and above 3000 after it. A file of exactly 3000 bytes still takes another record.
    EXPECT_GT(lastRecordEnd, 3000u) << files[f];
    EXPECT_LE(lastRecordStart, 3000u) << files[f] << ": the record before it did not pass the size";
    // The next file is named after the time of the record that closed this one.
    EXPECT_EQ(files[f + 1], "app-" + FileStamp(times[next - 1]) + ".log") << lastRecord;
  }
  EXPECT_EQ(next, 60) << "no record lost across rotations";
}

TEST(DebugLogFile, RotationsWithinOneMillisecondNeverTruncate) {
  logtest::TempDir dir;
  // The clock stands still, so each rotation arrives at the name already in use. Opening must then
  // append; truncating would lose the records written before.
  FakeClock clock(LocalNoon(2024, 3, 9));
  IDebugLog::CreateParameters p = DiskLog(dir);
  // The 40 records take 126 bytes each, 5040 in all, so the size is passed even without counting
  // the headers.
  p.segmentSize = 1500;
  p.synchronous = true;
  {
    CDebugLog log(p, L"/tmp", clock.Function());
    for (int i = 0; i < 40; ++i) log.LogRecord(L"record " + std::wstring(80, L'-'));
  }
  std::vector<std::string> const files = FileNames(dir.Path());
  ASSERT_EQ(files.size(), 1u) << "one name: the same file continues";
  std::string const content = ReadFile(dir / files[0]);
  EXPECT_EQ(CountRecordLines(content, "record "), 40u);
  EXPECT_GT(CountRecordLines(content, kBanners[3]), 1u) << "each opening adds a header block";
}

TEST(DebugLogFile, AsynchronousRotationKeepsEveryRecord) {
  logtest::TempDir dir;
  IDebugLog::CreateParameters p = DiskLog(dir);
  p.segmentSize = 4096;
  p.entriesPerMinute = 0;
  {
    CDebugLog log(p, L"/tmp");
    for (int i = 0; i < 3000; ++i) log.LogRecord(L"record " + std::to_wstring(i));
  }
  std::size_t records = 0;
  std::vector<std::string> const files = FileNames(dir.Path());
  // The records fill 148890 bytes, about 36 segments of 4096. The bound is far lower because this
  // test runs on real time, and rotations that share a millisecond continue one file.
  EXPECT_GT(files.size(), 5u);
  for (std::string const& name : files) {
    std::string const content = ReadFile(dir / name);
    records += CountRecordLines(content, "record ");
    EXPECT_EQ(AfterPrefix(CrLfLines(content).back()), kEndBanner) << name;
  }
  EXPECT_EQ(records, 3000u);
}

TEST(DebugLogFile, SingleFileIsAppendedAcrossRunsAndOnRequest) {
  logtest::TempDir dir;
  IDebugLog::CreateParameters p = DiskLog(dir);
  // Zero turns off segments: the log uses one file without a time stamp in its name and appends to
  // it.
  p.segmentSize = 0;
  for (int run = 0; run < 2; ++run) {
    CDebugLog log(p, L"/tmp");
    log.LogRecord(L"run " + std::to_wstring(run));
    // The request below returns the path in use before it, which would still be empty if the
    // writer had not opened the file yet.
    ASSERT_TRUE(WaitUntil([&] { return !log.GetCurrentLogFilePath().empty(); }));
    EXPECT_EQ(Utf8(log.ProceedToWriteNextLogFile()), dir / "app.log");
    if (run == 1) log.LogRecord(std::wstring(L"after the request"));
  }
  EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"app.log"});
  std::string const content = ReadFile(dir / "app.log");
  EXPECT_EQ(CountRecordLines(content, "run "), 2u);
  EXPECT_EQ(CountRecordLines(content, "after the request"), 1u);
  EXPECT_EQ(CountRecordLines(content, kBanners[3]), 4u) << "two starts and two requests";
  EXPECT_EQ(CountRecordLines(content, kEndBanner), 4u);
}

// The path a caller sees is never empty during a rotation, and names a file
// that is open with its header: the old path until the new file is open.
TEST(DebugLogFile, RequestedRotationOpensAFileNamedAfterItsTime) {
  logtest::TempDir dir;
  FakeClock clock(LocalNoon(2024, 3, 9));
  CDebugLog log(DiskLog(dir), L"/tmp", clock.Function());
  ASSERT_TRUE(WaitUntil([&] { return !log.GetCurrentLogFilePath().empty(); }));
  std::atomic<bool> done{false};
  std::atomic<int> emptySeen{0};
  std::atomic<int> headerMissing{0};
  // Polls the path and reads the file behind it while the main thread rotates, to catch a moment
  // when the path is empty or names a file whose header is not yet written.
  std::thread watcher([&] {
    while (!done.load()) {
      std::wstring const path = log.GetCurrentLogFilePath();
      if (path.empty())
        ++emptySeen;
      else if (ReadFile(Utf8(path)).find(kBanners[3]) == std::string::npos)
        ++headerMissing;
    }
  });
  for (int i = 0; i < 10; ++i) {
    std::wstring const previous = log.GetCurrentLogFilePath();
    // The growing seconds keep the names distinct. Ten steps of about one day stay below the
    // default age limit of 30 days, so cleanup leaves the earlier files for the checks below.
    clock.Advance(kDay + (i + 1) * kSecond + 7 * 1000000);
    EXPECT_EQ(log.ProceedToWriteNextLogFile(), previous);
    // Waits for the new file's own path, which nothing in between shows.
    std::string const expected = dir / ("app-" + FileStamp(clock.Now()) + ".log");
    bool const opened = WaitUntil([&] { return Utf8(log.GetCurrentLogFilePath()) == expected; });
    EXPECT_TRUE(opened) << "rotation " << i;
    // Leaves the loop instead of using ASSERT, which would return from the test with the watcher
    // still joinable; destroying a joinable std::thread calls std::terminate.
    if (!opened) break;
    EXPECT_EQ(AfterPrefix(CrLfLines(ReadFile(Utf8(previous))).back()), kEndBanner);
  }
  done = true;
  watcher.join();
  EXPECT_EQ(emptySeen.load(), 0);
  EXPECT_EQ(headerMissing.load(), 0);
}

// A crash line written while no file is open (after a failed reopen, and
// between the last close and the log's destruction) goes nowhere: it never
// lands after a closed file's END banner.
TEST(DebugLogFile, DirectLinesGoNowhereWhileNoFileIsOpen) {
  logtest::TempDir dir;
  FakeClock clock(LocalNoon(2024, 3, 9));
  IDebugLog::CreateParameters p = DiskLog(dir);
  std::string const folder = dir / "logs";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  p.logFolderPath = text::UTF8_UTF16(folder);
  {
    CDebugLog log(p, L"/tmp", clock.Function());
    ASSERT_TRUE(WaitUntil([&] { return !log.GetCurrentLogFilePath().empty(); }));
    std::string const first = Utf8(log.GetCurrentLogFilePath());
    // The folder goes away: the next file cannot be opened.
    std::string const moved = dir / "moved";
    // Renaming does not disturb an open descriptor, so the log still writes its END banner to the
    // old file, now under "moved". Opening a new file by the old folder path fails.
    ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
    clock.Advance(kSecond);
    log.ProceedToWriteNextLogFile();
    std::string const failed = folder + "/app-" + FileStamp(clock.Now()) + ".log";
    // The path changes even when the open fails, which makes it the signal that the attempt has
    // been made.
    ASSERT_TRUE(WaitUntil([&] { return Utf8(log.GetCurrentLogFilePath()) == failed; }));
    log.LogRecordDirect("after the failed reopen");
    // Cutting the folder's length off the first path leaves "/" and the file name, which is then
    // looked up in the renamed folder.
    std::string const closed = moved + first.substr(folder.size());
    std::vector<std::string> const lines = CrLfLines(ReadFile(closed));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(AfterPrefix(lines.back()), kEndBanner);
    EXPECT_EQ(CountRecordLines(ReadFile(closed), "after the failed reopen"), 0u);
  }

  // A crash handler holds the target while the log is destroyed.
  for (int round = 0; round < 10; ++round) {
    // The clock does not move between rounds, so a shared folder would give each log the same file
    // name and mix the rounds in one file.
    std::string const logs = dir / ("round" + std::to_string(round));
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    p.logFolderPath = text::UTF8_UTF16(logs);
    auto log = std::make_unique<CDebugLog>(p, L"/tmp", clock.Function());
    ASSERT_TRUE(WaitUntil([&] { return !log->GetCurrentLogFilePath().empty(); }));
    std::string const path = Utf8(log->GetCurrentLogFilePath());
    // The shared pointer keeps the target alive after the log is gone, so the thread can go on
    // writing to it during and after reset().
    std::shared_ptr<DirectLineTarget> const target = log->DirectTarget();
    std::atomic<bool> stop{false};
    std::thread crasher([&] {
      while (!stop.load()) WriteDirectLine(*target, "late", 4);
    });
    log.reset();
    stop = true;
    crasher.join();
    // With the file closed the call must report false. "late" lines may stand before the END
    // banner, but none may follow it.
    EXPECT_FALSE(WriteDirectLine(*target, "after the log", 13));
    std::vector<std::string> const lines = CrLfLines(ReadFile(path));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(AfterPrefix(lines.back()), kEndBanner) << "round " << round;
  }
}

TEST(DebugLogFile, FailedOpenIsRetriedOnTheWritersWake) {
  logtest::TempDir dir;
  FakeClock clock(LocalNoon(2024, 3, 9));
  IDebugLog::CreateParameters p = DiskLog(dir);
  std::string const folder = dir / "later";
  p.logFolderPath = text::UTF8_UTF16(folder);
  CDebugLog log(p, L"/tmp", clock.Function());
  log.LogRecord(std::wstring(L"lost: no file"));
  ASSERT_TRUE(WaitUntil([&] { return !log.GetCurrentLogFilePath().empty(); }));
  // Real time passes here so that the writer thread can wake, while the fake clock stays put. The
  // folder's absence afterwards shows that a folder given by parameters is not created by the log.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(Exists(folder));
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The folder now exists, yet the retry interval is measured on the log's own clock, which has
  // not moved.
  EXPECT_TRUE(FileNames(folder).empty()) << "not before the retry interval";
  // Moving the clock by the whole interval makes the retry due at the writer's next wake.
  clock.Advance(CDebugLog::kReopenRetrySeconds * kSecond);
  ASSERT_TRUE(WaitUntil([&] { return !FileNames(folder).empty(); }));
  log.LogRecord(std::wstring(L"written"));
  ASSERT_TRUE(WaitUntil([&] {
    return CountRecordLines(ReadFile(folder + "/" + FileNames(folder)[0]), "written") == 1;
  }));
}

namespace {

// Describes one cleanup run over the same set of files. Zero in totalBytesLimit or maxDays
// switches that rule off, and deleted lists the names expected to be gone.
struct CleanupCase {
  char const* name;
  std::uint64_t totalBytesLimit;
  std::uint32_t maxDays;
  bool useFilesFilter;
  std::vector<std::string> deleted;
};

// Runs one cleanup pass, the one that follows the opening of the first file.
void RunFirstCleanupPass(logtest::TempDir const& dir, IDebugLog::CreateParameters const& p,
                         FakeClock& clock, std::function<void(CDebugLog&)> const& after = {}) {
  CDebugLog log(p, dir.WPath().c_str(), clock.Function());
  // A timeout returns from this helper alone: the calling test still goes on to its own checks,
  // and the after function is not run.
  ASSERT_TRUE(WaitUntil([&] { return log.CompletedCleanupPasses() >= 1; }));
  // Runs while the log is still open. The log is closed when the helper returns, before the caller
  // lists the folder.
  if (after) after(log);
}

// Works on its own copy and keeps the order of what remains, so a sorted input can be compared
// directly with a folder listing.
std::vector<std::string> Without(std::vector<std::string> all,
                                 std::vector<std::string> const& gone) {
  for (std::string const& name : gone)
    all.erase(std::remove(all.begin(), all.end(), name), all.end());
  return all;
}

}  // namespace

TEST(DebugLogCleanup, SizeAndAgeRulesKeepTheNewestAndForeignFiles) {
  std::vector<std::string> const old = {
      "a.p-2024-01-01 10_00_00.000.log", "a.p-2024-01-02 10_00_00.000.log",
      "a.p-2024-01-03 10_00_00.000.log", "a.p-2024-01-04 10_00_00.000.log",
      "a.p-2024-01-05 10_00_00.000.log"};
  // The dot of the log name is escaped: "aXp" is another log's file.
  std::vector<std::string> const foreign = {"aXp-2024-01-01 10_00_00.000.log", "notes.txt"};
  // With 25000 bytes, the small open file and the two newest of 10000 fit, while a third would
  // pass the limit, so old[0] to old[2] go. For age, January 1 is 31 days before February 1 and is
  // deleted; January 2 is exactly 30 and stays. Without the filter, notes.txt comes last by name
  // and fits in 15000, while aXp would bring the sum to 20000.
  CleanupCase const cases[] = {
      {"size", 25000, 0, true, {old[0], old[1], old[2]}},
      {"newest alone above the limit", 1, 0, true, old},
      {"no rule", 0, 0, true, {}},
      {"age", 0, 30, true, {old[0]}},
      {"every file of the folder",
       15000,
       0,
       false,
       {old[0], old[1], old[2], old[3], old[4], foreign[0]}},
  };
  for (CleanupCase const& c : cases) {
    logtest::TempDir dir;
    for (std::string const& name : old) MakeFile(dir / name, 10000);
    for (std::string const& name : foreign) MakeFile(dir / name, 10000);
    FakeClock clock(LocalNoon(2024, 2, 1));
    IDebugLog::CreateParameters p = DiskLog(dir, L"a.p");
    p.totalBytesLimit = c.totalBytesLimit;
    p.maxDaysKeepAlive = c.maxDays;
    p.useFilesFilter = c.useFilesFilter;
    RunFirstCleanupPass(dir, p, clock);
    std::vector<std::string> expected = old;
    expected.insert(expected.end(), foreign.begin(), foreign.end());
    expected.push_back("a.p-" + FileStamp(clock.Now()) + ".log");
    // The names were appended group by group, so they are sorted to match the order of the
    // listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(dir.Path()), Without(expected, c.deleted)) << c.name;
  }
}

TEST(DebugLogCleanup, AgeRuleByDayWithPre1970NamesSkipped) {
  logtest::TempDir dir;
  std::vector<std::string> const files = {"app-1969-12-31 10_00_00.000.log",
                                          "app-2024-02-29 23_59_59.999.log",   // 31 days old
                                          "app-2024-03-01 00_00_00.000.log"};  // 30 days old
  for (std::string const& name : files) MakeFile(dir / name, 100);
  // The last two names are one millisecond apart and both lie about 30.5 days before this noon.
  // That one goes and the other stays shows that calendar days are counted, not elapsed hours.
  FakeClock clock(LocalNoon(2024, 3, 31));
  IDebugLog::CreateParameters p = DiskLog(dir);
  // Switches the size rule off; the age rule keeps its default of 30 days.
  p.totalBytesLimit = 0;
  RunFirstCleanupPass(dir, p, clock);
  EXPECT_EQ(
      FileNames(dir.Path()),
      (std::vector<std::string>{files[0], files[2], "app-" + FileStamp(clock.Now()) + ".log"}));
}

TEST(DebugLogCleanup, TheFileBeingWrittenIsNeverDeleted) {
  logtest::TempDir dir;
  std::vector<std::string> const newer = {"app-2024-01-01 10_00_00.000.log",
                                          "app-2024-01-02 10_00_00.000.log",
                                          "app-2024-01-03 10_00_00.000.log"};
  for (std::string const& name : newer) MakeFile(dir / name, 10000);
  // The clock stepped back: the open file's name sorts before every other.
  FakeClock clock(LocalNoon(2020, 1, 1));
  IDebugLog::CreateParameters p = DiskLog(dir);
  // The newest file's 10000 bytes fit and the next would make 20000, so two files go. The open
  // file sorts behind them and would go as well if it were not exempt.
  p.totalBytesLimit = 15000;
  std::string const current = "app-" + FileStamp(clock.Now()) + ".log";
  RunFirstCleanupPass(dir, p, clock,
                      [](CDebugLog& log) { log.LogRecord(std::wstring(L"still here")); });
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{current, newer[2]}));
  // On this platform a deleted file still accepts writes through its open descriptor, so the
  // record is looked for through the file's name in the folder.
  EXPECT_EQ(CountRecordLines(ReadFile(dir / current), "still here"), 1u);
}

namespace {

// Removes the log folder a settings-driven log with the default folder made.
struct DefaultFolderCleanup {
  std::string name;
  // Being a destructor, it also runs when an ASSERT leaves the test early. The object must be
  // declared before the log, so that the log is closed first.
  ~DefaultFolderCleanup() { logtest::TempDir::RemoveTree("/var/log/" + name + ".logs"); }
};

// The default log folder lies under /var/log, outside the temporary directory, so the process id
// keeps test programs running at the same time apart.
std::string UniqueName(char const* stem) {
  return std::string(stem) + "_" + std::to_string(getpid());
}

}  // namespace

TEST(DebugLogSettings, MissingFileIsWrittenWithTheDefaults) {
  logtest::TempDir dir;
  DefaultFolderCleanup cleanup{UniqueName("debuglog_defaults")};
  std::wstring const name = text::UTF8_UTF16(cleanup.name);
  {
    CDebugLog log(name.c_str(), dir.WPath().c_str());
    EXPECT_EQ(Utf8(log.GetLogSettingsPath()), dir / (cleanup.name + ".log_settings.json"));
    EXPECT_EQ(Utf8(log.LogFolder()), "/var/log/" + cleanup.name + ".logs");
    EXPECT_EQ(log.SegmentSize(), 1048576u);
    EXPECT_EQ(log.TotalBytesLimit(), 31457280u);
    EXPECT_EQ(log.GetMaxDaysAlive(), 30u);
    EXPECT_EQ(log.GetLogLevel(), 2);
    EXPECT_EQ(log.GetEntriesPerMinLimit(), 10000u);
    EXPECT_TRUE(log.TimeLogging() && log.ThreadIdLogging() && log.UseFilesFilter() &&
                log.WriteToDisk());
    EXPECT_FALSE(log.StackDumpInDebugEnabled());
    EXPECT_EQ(log.GetLogStreamState(L"TestLogStreamId"), 1);
  }
  // Compares the exact text: no white space, slashes escaped as \/ and keys in byte order, where
  // "LogStates" precedes "LoggingLevel" because capitals sort first. LogFolderPath holds the
  // parent folder; the name with ".logs" is added when the log resolves it. StackDumpInDebug is
  // not written.
  EXPECT_EQ(
      ReadFile(dir / (cleanup.name + ".log_settings.json")),
      "{\"EntriesPerMinute\":10000,\"LogFolderPath\":\"\\/var\\/log\\/"
      "\",\"LogSegmentSize\":1048576,"
      "\"LogStates\":[{\"TestLogStreamId\":false}],\"LoggingLevel\":2,\"MaxDaysKeepAlive\":30,"
      "\"ThreadIdLogging\":true,\"TimeLogging\":true,\"TotalBytesLimit\":31457280,"
      "\"UseFilesFilter\":true,\"WriteToDisk\":true}");
}

TEST(DebugLogSettings, ValuesFolderRulesAndStreamSwitches) {
  // Declared before the cases because both a JSON text and a check use its path.
  logtest::TempDir elsewhere;
  struct Case {
    std::string json;
    std::function<void(CDebugLog&, logtest::TempDir const&)> check;
  } const cases[] = {
      {R"({"LogFolderPath":".","WriteToDisk":false})",
       [](CDebugLog& log, logtest::TempDir const& dir) {
         // A relative folder, "." included, is resolved against the folder of the settings file,
         // and "app.logs" is added below it.
         EXPECT_EQ(Utf8(log.LogFolder()), dir / "app.logs");
       }},
      {R"({"LogFolderPath":"logs","WriteToDisk":false})",
       [](CDebugLog& log, logtest::TempDir const& dir) {
         EXPECT_EQ(Utf8(log.LogFolder()), dir / "logs/app.logs");
       }},
      {R"({"LogFolderPath":")" + elsewhere.Path() + R"(/","WriteToDisk":false})",
       [&](CDebugLog& log, logtest::TempDir const&) {
         EXPECT_EQ(Utf8(log.LogFolder()), elsewhere / "app.logs");
         EXPECT_TRUE(Exists(elsewhere / "app.logs")) << "the last component is created";
       }},
      {R"({"LogFolderPath":".","WriteToDisk":false,"LogSegmentSize":0,"LoggingLevel":"x","TimeLogging":0,
           "EntriesPerMinute":7,"MaxDaysKeepAlive":3,"StackDumpInDebug":true,"TotalBytesLimit":-1})",
       [](CDebugLog& log, logtest::TempDir const&) {
         EXPECT_EQ(log.SegmentSize(), 0u);
         EXPECT_EQ(log.GetLogLevel(), 2) << "a value of the wrong kind keeps the default";
         // A number is accepted for a switch, and 0 turns it off; the text given for LoggingLevel
         // is rejected instead.
         EXPECT_FALSE(log.TimeLogging());
         EXPECT_EQ(log.GetEntriesPerMinLimit(), 7u);
         EXPECT_EQ(log.GetMaxDaysAlive(), 3u);
         EXPECT_TRUE(log.StackDumpInDebugEnabled());
         // The value -1 wraps to the largest 64-bit number, so it is neither rejected nor replaced
         // by the default.
         EXPECT_EQ(log.TotalBytesLimit(), 0xFFFFFFFFFFFFFFFFu);
       }},
      {R"({"LogFolderPath":".","WriteToDisk":false,"LogStates":[{"A":true,"B":true},{"S":"yes"},{"N":1},5,
           {"N2":0},{"D":true},{"D":false},{"":true}]})",
       [](CDebugLog& log, logtest::TempDir const&) {
         // The states are 0 for a name that is not listed, 1 for listed and off, 2 for listed and
         // on. An item that is not an object with a single member is replaced by the default
         // entry, so "A" stays unknown. "S" is listed, but its text value counts as off.
         EXPECT_EQ(log.GetLogStreamState(L"TestLogStreamId"), 1)
             << "from the two-member item and the 5";
         EXPECT_EQ(log.GetLogStreamState(L"A"), 0);
         EXPECT_EQ(log.GetLogStreamState(L"S"), 1);
         EXPECT_EQ(log.GetLogStreamState(L"N"), 2);
         EXPECT_EQ(log.GetLogStreamState(L"N2"), 1);
         EXPECT_EQ(log.GetLogStreamState(L"D"), 1) << "a later entry overrides";
         EXPECT_EQ(log.GetLogStreamState(L""), 0);
       }},
  };
  for (Case const& c : cases) {
    logtest::TempDir dir;
    WriteFile(dir / "app.log_settings.json", c.json);
    CDebugLog log(L"app", dir.WPath().c_str());
    c.check(log, dir);
    // The file must stay byte for byte the same, so keys it lacks are filled in memory and not
    // written back.
    EXPECT_EQ(ReadFile(dir / "app.log_settings.json"), c.json) << "an existing file is only read";
  }
}

TEST(DebugLogSettings, UnparsableOrUnopenableFilesGiveDefaultsAndStay) {
  // Covers two failures: JSON that breaks off after a comma, and a directory standing where the
  // file should be.
  for (bool directory : {false, true}) {
    logtest::TempDir dir;
    DefaultFolderCleanup cleanup{UniqueName(directory ? "debuglog_dir" : "debuglog_garbage")};
    std::string const settings = dir / (cleanup.name + ".log_settings.json");
    if (directory)
      ASSERT_EQ(mkdir(settings.c_str(), 0755), 0);
    else
      WriteFile(settings, "{\"LoggingLevel\":7,");
    {
      CDebugLog log(text::UTF8_UTF16(cleanup.name).c_str(), dir.WPath().c_str());
      // The broken text contains level 7, so a result of 2 shows that values read before the error
      // are dropped.
      EXPECT_EQ(log.GetLogLevel(), 2);
      EXPECT_EQ(Utf8(log.LogFolder()), "/var/log/" + cleanup.name + ".logs");
    }
    struct stat64 st {};
    ASSERT_EQ(stat64(settings.c_str(), &st), 0);
    if (directory) {
      EXPECT_TRUE(S_ISDIR(st.st_mode))
          << "a file that fails to open for another reason is left alone";
    } else {
      EXPECT_EQ(ReadFile(settings), "{\"LoggingLevel\":7,") << "never overwritten";
    }
  }
}

// The child of the next test, a fresh test program (support/self_child.h):
// as an ordinary user (root reads any file), a log whose settings file may
// be written but not read keeps its defaults; 0, or the step that failed.
int OpenTheLogUnprivileged() {
  std::string const settings = test_support::SelfChildSetting("SETTINGS");
  // The group goes first: once setuid has given up root, the process may no longer change its
  // group.
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
  // Confirms the precondition in the child itself. If the file could be read, or failed with
  // another error, the result below would prove nothing about missing read permission.
  if (open(settings.c_str(), O_RDONLY) >= 0 || errno != EACCES) return 11;
  CDebugLog log(text::UTF8_UTF16(test_support::SelfChildSetting("NAME")).c_str(),
                text::UTF8_UTF16(test_support::SelfChildSetting("FOLDER")).c_str());
  // The file holds level 7, so 2 can come only from the defaults.
  return log.GetLogLevel() == 2 ? 0 : 12;
}

TEST(DebugLogSettings, AFileThatCannotBeReadIsNeverOverwritten) {
  // Stands before any setup because the child is this same program started again: there the call
  // runs the given function, while in the parent the test goes on.
  test_support::RunAsSelfChild("unprivileged", OpenTheLogUnprivileged);
  logtest::TempDir dir;
  DefaultFolderCleanup cleanup{UniqueName("debuglog_unreadable")};
  std::string const settings = dir / (cleanup.name + ".log_settings.json");
  std::string const content = "{\"LoggingLevel\":7}";
  WriteFile(settings, content);
  // Writable but not readable, in a folder an ordinary user may enter: the
  // open for reading fails with EACCES, an open for writing would succeed.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(settings.c_str(), 0222), 0);
  // The keys must match those that OpenTheLogUnprivileged asks for, and the first argument must
  // match the name registered above.
  test_support::SelfChild child(
      "unprivileged", {{"SETTINGS", settings}, {"NAME", cleanup.name}, {"FOLDER", dir.Path()}});
  ASSERT_GT(child.Pid(), 0);
  ChildResult const r = child.Wait();
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
  // Gives read permission back, since the test itself may run as an ordinary user and has to read
  // the file for the comparison.
  ASSERT_EQ(chmod(settings.c_str(), 0644), 0);
  EXPECT_EQ(ReadFile(settings), content) << "defaults go only where no file exists";
}
