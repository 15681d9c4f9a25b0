/*
 * These tests run the file-system layer against real files in temporary folders and compare
 * results, file contents and errno values with what POSIX calls report. One shared object opens
 * files and finders; the objects it returns do the reading, writing and listing and keep a last
 * error of their own. A failed open gives a null pointer, and the reason is then read from the
 * file system's last error on the same thread. Narrow and wide paths are both tried and must reach
 * the same files.
 */
#include "base/fs/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <set>
#include <sstream>
#include <thread>

#include "base/fs/mount_table.h"
#include "base/text/text.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadAll;
using test_support::TempDir;

// Shared by all tests, so a last error may be left over from an earlier call. A test therefore
// reads it directly after the call it is about.
fs::FsPointer fsys;

// The value that a failed size or position query leaves in its output argument.
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The structure starts zeroed, so a path that cannot be read gives 0. The mask drops the file type
// and keeps the permission and special bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Sets the file-creation mask for one test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The table shows how the bits combine: adding 0x4 to a write open cuts the file, 0x8 refuses a
// missing file and 0x10 refuses an existing one. Where the file is kept, "HE" lands on the first
// two bytes and turns "hello" into "HEllo".
TEST(FileSystem, OpenFlagMatrix) {
  Umask mask(022);
  struct Case {
    std::uint32_t flags;
    bool exists;          // the file holds "hello" before the open
    std::uint32_t error;  // 0 when the open succeeds
    std::string after;    // content after writing "HE" (when writable) and closing
  };
  const Case cases[] = {
      {0x1, false, ENOENT, ""},  {0x1, true, 0, "hello"},       {0x2, false, 0, "HE"},
      {0x2, true, 0, "HEllo"},                          // created if missing, never cut
      {0x3, true, 0, "HEllo"},   {0x6, true, 0, "HE"},  // cut to length 0
      {0x6, false, 0, "HE"},     {0x12, true, EEXIST, "hello"}, {0x12, false, 0, "HE"},
      {0xA, false, ENOENT, ""},  {0xA, true, 0, "HEllo"},       {0xE, true, 0, "HE"},
      {0x1A, false, ENOENT, ""},  // "new" is ignored when "existing only" is set
      {0x9, false, ENOENT, ""},   // read access ignores every other flag
      {0x5, true, 0, "hello"},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps a file made by one case from deciding the next.
    TempDir dir;
    const std::string path = dir / "f.bin";
    if (c.exists) dir.Write("f.bin", "hello");
    std::unique_ptr<fs::IFile> file = fsys->OpenFile(path.c_str(), c.flags, 0);
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " exists " << c.exists);
    if (c.error != 0) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(fsys->GetLastError(), c.error);
    } else {
      ASSERT_NE(file, nullptr);
      // A successful open must clear the last error. The first case leaves ENOENT behind, so the
      // second would fail here if it did not.
      EXPECT_EQ(fsys->GetLastError(), 0u);
      if (c.flags & 2) {
        std::uint32_t n = 0;
        EXPECT_TRUE(file->Write("HE", 2, n));
        EXPECT_EQ(n, 2u);
      }
      EXPECT_TRUE(file->Close());
      if (!c.exists) {
        // With attributes 0 a new file asks for 0666, and the mask 022 takes away the write bits
        // of group and others: 0644.
        EXPECT_EQ(ModeOf(path), 0644u);
      }
    }
    // When a missing file was refused there is nothing to read. A refused existing file must still
    // hold its old content.
    if (c.exists || c.error == 0) {
      EXPECT_EQ(ReadAll(path), c.after);
    }
  }
}

// 0x4 asks for neither reading nor writing. The call gives null without creating "x" and without
// setting an error, so a caller sees the ENOENT of the earlier open and cannot take it as this
// call's reason.
TEST(FileSystem, AccessBitsZeroOpensNothingAndKeepsTheLastError) {
  TempDir dir;
  EXPECT_EQ(fsys->OpenFile((dir / "missing").c_str(), 0x1, 0), nullptr);
  ASSERT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
  EXPECT_EQ(fsys->OpenFile((dir / "x").c_str(), 0x4, 0), nullptr);
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(FileSystem, CreationPermissionsUnderUmask022) {
  Umask mask(022);
  struct Case {
    std::uint32_t attributes;
    mode_t mode;
  };
  // In this table 0x1 takes away write permission, 0x2 adds execute, 0x4 leaves the owner alone
  // with access, and 0x10 changes nothing. They combine: 0x5 gives 0400 and 0x3 gives 0555.
  const Case cases[] = {
      {0x0, 0644},  {0x1, 0444},  {0x5, 0400}, {0x4, 0600}, {0x10, 0644},
      {0x11, 0444}, {0x14, 0600}, {0x2, 0755}, {0x3, 0555}, {0x6, 0700},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Each case needs its own name because the create-new flag refuses a file that exists.
    const std::string path = dir / ("p" + std::to_string(c.attributes));
    auto file = fsys->OpenFile(path.c_str(), fs::kOpenWrite | fs::kOpenCreateNew, c.attributes);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ModeOf(path), c.mode) << "attributes 0x" << std::hex << c.attributes;
  }
  // This guard is destroyed before the outer one, so the mask goes back to 022 first and then to
  // the process's own value. With no mask the file gets the full 0666, which shows that the 0644
  // above comes from the mask alone.
  Umask open_mask(0);
  const std::string shared = dir / "shared";
  ASSERT_NE(fsys->OpenFile(shared.c_str(), fs::kOpenWrite, 0x10), nullptr);
  EXPECT_EQ(ModeOf(shared), 0666u);
}

TEST(FileSystem, ReadWriteAndPositions) {
  TempDir dir;
  const std::string path = dir / "rw.bin";
  auto file = fsys->OpenFile(path.c_str(), 0x3 | fs::kOpenTruncate, 0);
  ASSERT_NE(file, nullptr);
  // A value other than 0 proves that the empty write stores its count.
  std::uint32_t n = 99;
  EXPECT_TRUE(file->Write("", 0, n));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(file->Write("0123456789", 10, n));

  char buf[16] = {};
  // Reading at the end is a success with a count of 0, so callers must look at the count to find
  // the end.
  EXPECT_TRUE(file->Read(buf, sizeof(buf), n));  // at the end
  EXPECT_EQ(n, 0u);

  std::uint64_t pos = 0;
  // Four bytes back from the end of a 10-byte file is position 6.
  EXPECT_TRUE(file->SetPointer(-4, fs::kFileEnd, pos));
  EXPECT_EQ(pos, 6u);
  // The last argument asks for the position to be put back, so it is 6 again after reading "234"
  // at offset 2. Without it, as in the write below, the position stays behind the transferred
  // bytes: 0 + 2 = 2.
  EXPECT_TRUE(file->ReadAt(2, buf, 3, n, true));
  EXPECT_EQ(std::string(buf, n), "234");
  EXPECT_TRUE(file->GetPointer(pos));
  EXPECT_EQ(pos, 6u);  // restored
  EXPECT_TRUE(file->WriteAt(0, "ab", 2, n, false));
  EXPECT_TRUE(file->GetPointer(pos));
  EXPECT_EQ(pos, 2u);  // left after the write

  // 3 is not a valid origin. The failure also overwrites the output position, so a caller cannot
  // keep using the old value in it.
  EXPECT_FALSE(file->SetPointer(0, 3, pos));
  EXPECT_EQ(file->GetLastError(), static_cast<std::uint32_t>(EINVAL));
  EXPECT_EQ(pos, kAllOnes);
  EXPECT_FALSE(file->SetPointer(-1, fs::kFileBegin, pos));
  EXPECT_EQ(file->GetLastError(), static_cast<std::uint32_t>(EINVAL));

  EXPECT_TRUE(file->SetPointer(4, fs::kFileBegin));
  // SetEnd cuts the file at the current position. The content was "ab23456789", and position 4
  // leaves "ab23".
  EXPECT_TRUE(file->SetEnd());
  std::uint64_t size = 0;
  EXPECT_TRUE(file->GetSize(size));
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(file->Flush());
  // Locking calls report failure on an open file, so callers cannot rely on them to keep others
  // out.
  EXPECT_FALSE(file->Lock(true));
  EXPECT_FALSE(file->TryLock(false));
  EXPECT_FALSE(file->Unlock());
  EXPECT_TRUE(file->Close());
  EXPECT_TRUE(file->Close());  // twice is harmless
  EXPECT_EQ(ReadAll(path), "ab23");
}

// Writing far beyond the end leaves a hole that reads as zeros, so the test needs little disk
// space. The size is the offset plus the one byte written.
TEST(FileSystem, OffsetsBeyondFourGigabytesAreNotTruncated) {
  TempDir dir;
  const std::string path = dir / "sparse.bin";
  auto file = fsys->OpenFile(path.c_str(), 0x3 | fs::kOpenTruncate, 0);
  ASSERT_NE(file, nullptr);
  const std::uint64_t far = (std::uint64_t{5} << 30) + 7;  // low 32 bits alone would say 1 GiB + 7
  std::uint32_t n = 0;
  ASSERT_TRUE(file->WriteAt(far, "Z", 1, n, false)) << file->GetLastError();
  std::uint64_t size = 0, pos = 0;
  EXPECT_TRUE(file->GetSize(size));
  EXPECT_EQ(size, far + 1);
  EXPECT_TRUE(file->GetPointer(pos));
  EXPECT_EQ(pos, far + 1);
  char c = 0;
  EXPECT_TRUE(file->ReadAt(far, &c, 1, n, false));
  EXPECT_EQ(c, 'Z');
  EXPECT_TRUE(file->ReadAt(std::uint64_t{1} << 30, &c, 1, n, false));
  EXPECT_EQ(c, 0);  // the hole, not the byte written
  // A position that does not fit a signed 64-bit offset is refused, not wrapped.
  EXPECT_FALSE(file->ReadAt(~std::uint64_t{0} - 1, &c, 1, n, false));
  EXPECT_EQ(file->GetLastError(), static_cast<std::uint32_t>(EINVAL));

  // Folder entries carry the whole size too.
  fs::FindFileInfo info;
  auto finder = fsys->OpenFileFinder(dir.path().c_str(), info);
  ASSERT_NE(finder, nullptr);
  // Stays 0 if the entry never turns up, so a missing entry fails the check as well as a cut size.
  std::uint64_t listed = 0;
  do {
    if (std::string(info.name) == "sparse.bin") listed = info.size;
  } while (finder->FindNext(info));
  EXPECT_EQ(listed, far + 1);
}

// A FIFO has no content to flush and no size, so each query must fail with EINVAL and leave its
// failure value: all ones for the size, zero seconds for the time.
TEST(FileSystem, FailuresOfSpecialFiles) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto file =
      fsys->OpenFile(fifo.c_str(), 0x3 | fs::kOpenExisting, 0);  // read-write does not block
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->Flush());
  EXPECT_EQ(file->GetLastError(), static_cast<std::uint32_t>(EINVAL));
  std::uint64_t size = 0;
  EXPECT_FALSE(file->GetSize(size));
  EXPECT_EQ(size, kAllOnes);
  EXPECT_EQ(file->GetLastError(), static_cast<std::uint32_t>(EINVAL));
  const TimeVal t = file->GetLastWriteTime();
  EXPECT_EQ(t.sec, 0);
  EXPECT_EQ(file->GetLastError(), static_cast<std::uint32_t>(EINVAL));

  // The same failure value covers a device and a missing path; only the last error tells them
  // apart, EINVAL for the first and ENOENT for the second.
  EXPECT_EQ(fsys->GetFileAttribs("/dev/null"), 0xFFFFFFFFu);
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(EINVAL));
  EXPECT_EQ(fsys->GetFileAttribs((dir / "missing").c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
  const std::string open = dir.Write("open", "x");
  ASSERT_TRUE(fsys->SetFileAttribs(open.c_str(), 0777));
  // Attributes are reported without the write bit for others, so 0777 reads back as 0775. Code
  // that compares what it set with what it gets must allow for this.
  EXPECT_EQ(fsys->GetFileAttribs(open.c_str()), 0775u);
  EXPECT_EQ(fsys->GetFileAttribs(text::UTF8_UTF16(dir.path()).c_str()),
            (ModeOf(dir.path()) & 0775) | fs::kAttrFolder);
}

TEST(FileSystem, FileTimes) {
  TempDir dir;
  const std::string path = dir.Write("t", "x");
  // The first entry sets the access time and the second the modification time.
  struct timespec times[2] = {{1000000000, 5}, {1500000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto file = fsys->OpenFile(path.c_str(), fs::kOpenRead, 0);
  ASSERT_NE(file, nullptr);
  TimeVal created, accessed, written;
  ASSERT_TRUE(file->GetFileTimes(created, accessed, written));
  EXPECT_EQ(accessed.sec, 1000000000);
  EXPECT_EQ(written.sec, 1500000000);
  EXPECT_EQ(written.nsec, 123456789);
  // The creation time is taken from the status change, which utimensat itself has just moved to
  // the present.
  EXPECT_GT(created.sec, 1500000000);  // status change: now
  // The 64-bit form counts units of 100 ns: 1500000000 s is 15000000000000000 units, and 123456789
  // ns adds 1234567, with the last 89 ns cut off.
  EXPECT_EQ(file->GetLastWriteTime64().value, 15000000001234567LL);
  FileTimeVal c64, a64, w64;
  ASSERT_TRUE(file->GetFileTimes64(c64, a64, w64));
  EXPECT_EQ(a64.value, 10000000000000000LL);
  // Times are read through the open file, so after Close the query fails and the last write time
  // is zero.
  EXPECT_TRUE(file->Close());
  EXPECT_FALSE(file->GetFileTimes(created, accessed, written));
  EXPECT_EQ(file->GetLastWriteTime().sec, 0);
}

TEST(FileSystem, FoldersMovesDeletesAndWidePaths) {
  TempDir dir;
  const std::wstring base = text::UTF8_UTF16(dir.path());
  // CreateDir makes one level only; with "a" missing, "a/b" fails.
  EXPECT_FALSE(fsys->CreateDir((base + L"/a/b").c_str()));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
  ASSERT_TRUE(fsys->CreateDir((base + L"/папка").c_str()));
  // The narrow path finds the folder just made through the wide one, so wide names must reach the
  // disk as UTF-8.
  EXPECT_FALSE(fsys->CreateDir((dir.path() + "/папка").c_str()));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(EEXIST));

  auto file = fsys->OpenFile((base + L"/папка/файл.txt").c_str(), fs::kOpenWrite, 0);
  ASSERT_NE(file, nullptr);
  file.reset();
  EXPECT_TRUE(fs::exists(dir.path() + "/папка/файл.txt"));
  // A folder is removed only when empty. Moving its one file out is what lets the second RemoveDir
  // below succeed.
  EXPECT_FALSE(fsys->RemoveDir((base + L"/папка").c_str()));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOTEMPTY));
  EXPECT_TRUE(fsys->MovFile((base + L"/папка/файл.txt").c_str(), (base + L"/moved").c_str()));
  EXPECT_TRUE(fsys->RemoveDir((dir.path() + "/папка").c_str()));
  EXPECT_FALSE(fsys->MovFile((dir.path() + "/none").c_str(), (dir.path() + "/x").c_str()));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
  EXPECT_TRUE(fsys->DelFile((base + L"/moved").c_str()));
  EXPECT_FALSE(fsys->DelFile((dir.path() + "/moved").c_str()));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
  // The cast picks the narrow overload, since a bare nullptr would fit the wide one equally well.
  EXPECT_FALSE(fsys->DelFile(static_cast<const char*>(nullptr)));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(EINVAL));
}

TEST(FileSystem, CopyReplacesOrRefusesAndReports) {
  TempDir dir;
  const std::wstring from = text::UTF8_UTF16(dir.Write("from", "new"));
  const std::wstring to = text::UTF8_UTF16(dir.Write("to", "old"));
  std::wostringstream report;
  // With true as the third argument an existing target is refused and keeps its content; with
  // false it is replaced. The report's code 17 is EEXIST on Linux.
  EXPECT_FALSE(fsys->CpyFileWithLog(from.c_str(), to.c_str(), true, &report));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(EEXIST));
  EXPECT_EQ(report.str(), L"Old file name: " + from + L"\nNew file name: " + to +
                              L"\nError code: 17\nOld file exists: true\nNew file exists: true");
  EXPECT_EQ(ReadAll(dir / "to"), "old");
  EXPECT_TRUE(fsys->CpyFile(from.c_str(), to.c_str(), false));
  EXPECT_EQ(ReadAll(dir / "to"), "new");

  const std::wstring missing = text::UTF8_UTF16(dir / "missing");
  EXPECT_FALSE(fsys->CpyFile(missing.c_str(), (to + L"2").c_str(), false));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
}

// The main thread fails first with ENOENT, then the other fails with EEXIST because the folder
// exists. Each must still see its own error, so a result cannot be looked up from a different
// thread.
TEST(FileSystem, LastErrorBelongsToTheCallingThread) {
  TempDir dir;
  EXPECT_EQ(fsys->OpenFile((dir / "missing").c_str(), fs::kOpenRead, 0), nullptr);
  std::uint32_t other = 0;
  std::thread([&] {
    EXPECT_FALSE(fsys->CreateDir(dir.path().c_str()));
    other = fsys->GetLastError();
  }).join();
  EXPECT_EQ(other, static_cast<std::uint32_t>(EEXIST));
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
}

TEST(FileSystem, NetworkSharePathsOpenThroughTheirMountPoint) {
  TempDir dir;
  dir.Write("song.txt", "la");
  fs::ProcMountsPtr::ReloadFrom(
      dir.Write("mounts", "//nas/Share " + dir.path() + " cifs rw 0 0\n"));
  // The server and share names differ in case from the mount line and the path holds a "." step,
  // yet it must still lead to the temporary folder.
  auto file = fsys->OpenFile(L"//NAS/share/./song.txt", fs::kOpenRead, 0);
  EXPECT_TRUE(fsys->CpyFile(L"//nas/share/song.txt", L"//nas/share/copy.txt", true));
  // The system's table is put back before the ASSERT below, because a failed ASSERT leaves the
  // test at once and later tests would then run with the made-up mounts.
  fs::ProcMountsPtr::ReloadFrom(fs::ProcMounts::kDefaultMountsFile);
  ASSERT_NE(file, nullptr);
  char buf[4];
  std::uint32_t n = 0;
  EXPECT_TRUE(file->Read(buf, 4, n));
  EXPECT_EQ(std::string(buf, n), "la");
  EXPECT_EQ(ReadAll(dir / "copy.txt"), "la");
}

// Opening a finder already fills info with the first entry, so the name is taken before FindNext
// is called. The set makes the result independent of the order in which the folder lists its
// entries.
std::set<std::string> Drain(fs::IFileFinder& finder, fs::FindFileInfo& info) {
  std::set<std::string> names;
  do {
    names.insert(info.name);
  } while (finder.FindNext(info));
  return names;
}

TEST(FileSystem, FinderListsEverythingAndEndsCleanly) {
  TempDir dir;
  fs::FindFileInfo info;
  auto empty = fsys->OpenFileFinder((dir.path() + "/").c_str(), info);  // trailing separator
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Drain(*empty, info), (std::set<std::string>{".", ".."}));
  // FindNext returns false both at the end and on failure. A last error of 0 means the end; the
  // EINVAL after Close below means failure.
  EXPECT_EQ(empty->GetLastError(), 0u);
  empty->Close();
  EXPECT_FALSE(empty->FindNext(info));
  EXPECT_EQ(empty->GetLastError(), static_cast<std::uint32_t>(EINVAL));

  EXPECT_EQ(fsys->OpenFileFinder((dir / "missing").c_str(), info), nullptr);
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOENT));
  const std::string file = dir.Write("plain", "12345");
  EXPECT_EQ(fsys->OpenFileFinder(file.c_str(), info), nullptr);
  EXPECT_EQ(fsys->GetLastError(), static_cast<std::uint32_t>(ENOTDIR));

  ASSERT_TRUE(fsys->CreateDir((dir / "sub").c_str()));
  ::chmod(file.c_str(), 0777);
  fs::FindFileInfoW wide;
  auto finder = fsys->OpenFileFinder(text::UTF8_UTF16(dir.path()).c_str(), wide);
  ASSERT_NE(finder, nullptr);
  int seen = 0;
  do {
    const std::wstring name = wide.name;
    if (name == L"plain") {
      EXPECT_EQ(wide.size, 5u);
      EXPECT_EQ(wide.attributes, 0775u);
      ++seen;
    } else if (name == L"sub") {
      // Only the folder bit is compared, because the permission bits depend on the mask the
      // process runs with.
      EXPECT_EQ(wide.attributes & fs::kAttrFolder, fs::kAttrFolder);
      ++seen;
    }
  } while (finder->FindNext(wide));
  // Without this count the loop would pass even if neither entry had been listed.
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(finder->GetLastError(), 0u);
  fs::Destroy(finder);
  EXPECT_EQ(finder, nullptr);
}

TEST(FileSystem, FinderStepsOverEntriesThatVanishOrDangle) {
  TempDir dir;
  constexpr int kFiles = 60;
  for (int i = 0; i < kFiles; ++i) dir.Write("f" + std::to_string(i), "x");
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);

  fs::FindFileInfo info;
  auto finder = fsys->OpenFileFinder(dir.path().c_str(), info);
  ASSERT_NE(finder, nullptr);
  // The folder has been read; delete every even file not yet returned, so
  // their status cannot be read when the finder reaches them.
  const std::string first = info.name;
  std::set<std::string> expected = {first};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    // The first entry has already been returned and stays in the expected set even if it is an
    // even file. If it were f4, for example, the other 29 even files would be deleted.
    if (i % 2 == 0 && name != first) {
      ASSERT_EQ(::unlink((dir / name).c_str()), 0);
    } else {
      expected.insert(name);
    }
  }
  // The dangling link is left out of the expected names: its target's status cannot be read, so it
  // is passed over like the deleted files. Passing over an entry must not leave an error behind.
  expected.insert({".", ".."});
  EXPECT_EQ(Drain(*finder, info), expected);
  EXPECT_EQ(finder->GetLastError(), 0u);
}

}  // namespace
