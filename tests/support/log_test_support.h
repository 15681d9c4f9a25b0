#pragma once
// Helpers of the debug-log tests: a clock the test moves, a scratch folder,
// file contents split into lines, and local time stamps made independently
// of the log's own formatting.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/environment.h"
#include "base/text/text.h"
#include "support/patience.h"

namespace logtest {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kDay = 86400 * kSecond;

// A wall clock that only moves when told.
class FakeClock {
 public:
  explicit FakeClock(std::int64_t ns) : now_(ns) {}
  std::int64_t Now() const { return now_.load(); }
  void Set(std::int64_t ns) { now_.store(ns); }
  void Advance(std::int64_t ns) { now_.fetch_add(ns); }
  std::function<std::int64_t()> Function() {
    return [this] { return now_.load(); };
  }

 private:
  std::atomic<std::int64_t> now_;
};

// Noon (local time) of a calendar day, as nanoseconds since 1970.
inline std::int64_t LocalNoon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * kSecond;
}

// "2024/03/09 07:05:02.123" with the given separators, from localtime_r.
inline std::string LocalStamp(std::int64_t ns, char dateSep = '/', char timeSep = ':',
                              char between = ' ') {
  std::time_t const seconds = static_cast<std::time_t>(ns / kSecond);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char out[64];
  std::snprintf(out, sizeof(out), "%04d%c%02d%c%02d%c%02d%c%02d%c%02d.%03d", tm.tm_year + 1900,
                dateSep, tm.tm_mon + 1, dateSep, tm.tm_mday, between, tm.tm_hour, timeSep,
                tm.tm_min, timeSep, tm.tm_sec, static_cast<int>(ns / 1000000 % 1000));
  return out;
}

inline std::string FileStamp(std::int64_t ns) { return LocalStamp(ns, '-', '_', ' '); }

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/debuglog_test_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { RemoveTree(path_); }
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;

  std::string const& Path() const { return path_; }
  std::wstring WPath() const { return text::UTF8_UTF16(path_); }
  std::string operator/(std::string const& name) const { return path_ + "/" + name; }

  static void RemoveTree(std::string const& path) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent64* entry = readdir64(dir)) {
        std::string const name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string const child = path + "/" + name;
        struct stat64 st {};
        if (lstat64(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          RemoveTree(child);
        else
          unlink(child.c_str());
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  }

 private:
  std::string path_;
};

// The 64-bit forms: a 32-bit program on a file system with 64-bit inode
// numbers gets EOVERFLOW from the plain ones.
inline bool Exists(std::string const& path) {
  struct stat64 st {};
  return stat64(path.c_str(), &st) == 0;
}

inline std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(std::string const& path, std::string const& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Lines ended by CR LF, without their ends; a last piece without CR LF is
// kept as a line of its own.
inline std::vector<std::string> CrLfLines(std::string const& content) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t const end = content.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(content.substr(at));
      break;
    }
    lines.push_back(content.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// File names of a folder, sorted.
inline std::vector<std::string> FileNames(std::string const& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent64* entry = readdir64(dir)) {
      std::string const name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Polls until the condition holds or the time (the suite's patience bound
// unless given) is up.
inline bool WaitUntil(std::function<bool()> const& condition,
                      std::chrono::milliseconds limit = test_support::kPatience) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The text of a record line without its 37-character prefix.
inline std::string AfterPrefix(std::string const& line) {
  return line.size() >= 37 ? line.substr(37) : "";
}

}  // namespace logtest
