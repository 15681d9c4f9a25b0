#pragma once
// Helpers of the media-file tests: files written for a test, those of them
// the process holds open, and commands of the reference tools
// (sox, soxi, ffprobe) with their output.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/file_system.h"
#include "base/text/text.h"
#include "graph_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace file_test {

// The files under `folder` that this process holds open, each as its
// descriptor's target ("... (deleted)" once removed). Only the test's own
// folder is looked at: the program's log writer opens, rotates and scans
// its log files on a thread of its own at any time, so a count of every
// descriptor changed under a test that leaked none.
inline std::vector<std::string> OpenFilesUnder(const std::string& folder) {
  std::vector<std::string> open;
  std::error_code error;
  const std::string prefix = std::filesystem::weakly_canonical(folder, error).string() + "/";
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[4096];
      const ssize_t n = ::readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target,
                                   sizeof(target) - 1);
      if (n <= 0) continue;
      const std::string path(target, static_cast<std::size_t>(n));
      if (path.starts_with(prefix)) open.push_back(path);
    }
    ::closedir(dir);
  }
  return open;
}

inline std::wstring Wide(const std::string& path) { return text::UTF8_UTF16(path); }

inline std::unique_ptr<fs::IFile> OpenForReading(const std::string& path) {
  static fs::FsPointer fsys;
  return fsys->OpenFile(path.c_str(), fs::kOpenRead, 0);
}

// Runs a command and gives its output; the test fails when it fails.
inline std::string Output(const std::string& command) {
  const test_support::CommandResult result = test_support::RunCommand(command + " 2>/dev/null");
  EXPECT_EQ(result.status, 0) << command;
  return result.out;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

// The `bytes` low bytes of `v`, least significant first, as a RIFF file
// writes its words.
inline void AppendLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A little-endian RIFF WAVE header of the plain 16-byte format chunk and a
// data chunk that claims `dataBytes`, followed by `actualBytes` bytes of
// `fill`; the RIFF size matches the file written.
inline std::string PlainWave(unsigned tag, unsigned channels, unsigned rate, unsigned bits,
                             std::uint32_t dataBytes, std::size_t actualBytes, char fill = 1) {
  std::string out;
  const auto u32 = [&out](std::uint32_t v) { AppendLe(out, v, 4); };
  const auto u16 = [&out](unsigned v) { AppendLe(out, v, 2); };
  const unsigned block = channels * ((bits + 7) / 8);
  out += "RIFF";
  u32(static_cast<std::uint32_t>(36 + actualBytes));
  out += "WAVEfmt ";
  u32(16);
  u16(tag);
  u16(channels);
  u32(rate);
  u32(rate * block);
  u16(block);
  u16(bits);
  out += "data";
  u32(dataBytes);
  out.append(actualBytes, fill);
  return out;
}

// A WAVE file of MPEG audio (format tag 0x50, the 40-byte format chunk)
// whose header names layer `layer` (1, 2 or 3) and holds `payload`.
inline std::string MpegWave(unsigned layer, unsigned channels, unsigned rate,
                            const std::string& payload) {
  std::string out;
  const auto u32 = [&out](std::uint32_t v) { AppendLe(out, v, 4); };
  const auto u16 = [&out](unsigned v) { AppendLe(out, v, 2); };
  out += "RIFF";
  u32(static_cast<std::uint32_t>(4 + 48 + 8 + payload.size()));
  out += "WAVEfmt ";
  u32(40);
  u16(0x50);
  u16(channels);
  u32(rate);
  u32(16000);  // bytes a second
  u16(1);      // block alignment
  u16(0);      // bits a sample
  u16(22);     // the bytes that follow
  u16(layer == 3 ? 4 : layer);
  u32(128000);                 // bit rate
  u16(channels == 1 ? 8 : 1);  // mode: single channel or stereo
  u16(0);                      // mode extension
  u16(1);                      // emphasis: none
  u16(0x10);                   // flags: MPEG-1
  u32(0);                      // time stamp
  u32(0);
  out += "data";
  u32(static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

}  // namespace file_test
