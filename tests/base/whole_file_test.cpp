/*
 * Tests reading and writing files in one call through the fs functions, and the MemoryBuffer that
 * can receive the bytes. Calls return an ErrInfo that carries the failing method, the system error
 * code and a text naming the file. A failure that is not silenced also ends up in the debug log,
 * which ScopedTestEnvironment lets the tests inspect. Several cases use Linux device, /proc and
 * /sys files to provoke errors that ordinary files rarely give. The MemoryBuffer tests pin down
 * when its block grows, is kept or is released.
 */
#include "base/fs/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "base/fs/memory_buffer.h"
#include "base/text/text.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wide_text.h"

namespace {

using test_support::ReadAll;
using test_support::TempDir;

using test_support::W;

TEST(WholeFile, TextRoundTrips) {
  ScopedTestEnvironment env;
  TempDir dir;
  const std::string narrow_name = dir / "значение.json";
  const std::wstring wide_name = W(narrow_name);

  // Wide text is stored as UTF-8, and the name may be wide or narrow; both forms must reach the
  // same file, even with non-ASCII letters in the name.
  ASSERT_TRUE(fs::WriteStringToFile(wide_name.c_str(), L"{\"ключ\": \"😀\"}").IsOk());
  EXPECT_EQ(ReadAll(narrow_name), "{\"ключ\": \"😀\"}");
  std::wstring wide;
  ASSERT_TRUE(fs::ReadStringFromFile(narrow_name.c_str(), wide).IsOk());
  EXPECT_EQ(wide, L"{\"ключ\": \"😀\"}");

  // Narrow text goes out unchanged; a narrow string keeps bytes after a NUL,
  // a wide text stops at its first NUL.
  ASSERT_TRUE(fs::WriteStringToFile(narrow_name.c_str(), std::string("a\0b\xff", 4)).IsOk());
  std::string bytes;
  ASSERT_TRUE(fs::ReadWholeFile(wide_name.c_str(), bytes).IsOk());
  EXPECT_EQ(bytes, std::string("a\0b\xff", 4));
  ASSERT_TRUE(fs::WriteStringToFile(narrow_name.c_str(), std::wstring(L"x\0y", 3)).IsOk());
  EXPECT_EQ(ReadAll(narrow_name), "x");
  ASSERT_TRUE(fs::WriteStringToFile(wide_name.c_str(), "").IsOk());
  EXPECT_EQ(ReadAll(narrow_name), "");
  // The string still holds four bytes from the earlier read, so an empty file has to clear it.
  ASSERT_TRUE(fs::ReadStringFromFile(wide_name.c_str(), bytes).IsOk());
  EXPECT_EQ(bytes, "");

  dir.Write("bom.txt", "\xEF\xBB\xBFhi");
  ASSERT_TRUE(fs::ReadStringFromFile((dir / "bom.txt").c_str(), wide).IsOk());
  // A leading byte order mark is kept as an ordinary character; callers that do not want it must
  // strip it.
  EXPECT_EQ(wide, L"\uFEFFhi");
  EXPECT_TRUE(env.Log().Texts().empty());
}

TEST(WholeFile, AppendOrReplace) {
  ScopedTestEnvironment env;
  // The mode of a new file depends on the process mask, so it is fixed for the creation and put
  // back directly afterwards. Mode 0666 without the bits of 022 gives the 0644 checked below.
  const mode_t old_mask = ::umask(022);
  TempDir dir;
  const std::wstring name = W(dir / "log.bin");
  // The last two arguments choose replacing over appending and ask for a flush to the device.
  // Appending creates the file when there is none.
  ASSERT_TRUE(fs::WriteToFile(name.c_str(), "ab", 2, false, false).IsOk());
  ::umask(old_mask);
  struct stat st {};
  ::stat((dir / "log.bin").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_TRUE(fs::WriteToFile(name.c_str(), "cd", 2, false, true).IsOk());
  EXPECT_EQ(ReadAll(dir / "log.bin"), "abcd");
  ASSERT_TRUE(fs::WriteToFile(name.c_str(), "e", 1, true, false).IsOk());
  EXPECT_EQ(ReadAll(dir / "log.bin"), "e");
  ASSERT_TRUE(fs::WriteWholeFile(name.c_str(), "fgh", 3).IsOk());
  EXPECT_EQ(ReadAll(dir / "log.bin"), "fgh");
}

TEST(WholeFile, FailuresNameTheFileAndKeepTheSystemError) {
  TempDir dir;
  const std::wstring missing = W(dir / "missing.json");
  const std::wstring folder = W(dir.path());
  const std::wstring no_dir = W(dir / "none/x.json");
  // A sparse file one byte longer than a 32-bit read can take.
  const std::string huge_path = dir.Write("huge.bin", "");
  // Cut to 32 bits, a size of 2^32 + 1 would become 1, and the read would seem to succeed with a
  // single byte.
  ASSERT_EQ(::truncate(huge_path.c_str(), (std::int64_t{1} << 32) + 1), 0);
  const std::wstring huge = W(huge_path);
  struct Case {
    const char* what;
    // Kept as a function so that the call runs inside the loop, after that row's own log has been
    // set up.
    std::function<ErrInfo()> run;
    const char* method;
    std::uint32_t code;
    std::wstring text;
  };
  std::string out;
  MemoryBuffer buffer;
  // The rows fail at successive steps, and the text names the step: opening, reading, writing or
  // flushing. /dev/full opens normally but refuses the write, while /dev/null takes the write but
  // cannot be synced. The lambdas refer to the names, the string and the buffer above, which
  // therefore have to outlive the loop.
  const Case cases[] = {
      {"read missing", [&] { return fs::ReadWholeFile(missing.c_str(), out); }, "ReadWholeFile",
       ENOENT, L"open error: file \"" + missing + L"\""},
      {"read missing to buffer", [&] { return fs::ReadWholeFile(missing.c_str(), buffer); },
       "ReadWholeFile", ENOENT, L"open error: file \"" + missing + L"\""},
      {"read a folder", [&] { return fs::ReadWholeFile(folder.c_str(), out); }, "ReadWholeFile",
       EISDIR, L"read error: file \"" + folder + L"\""},
      {"read a folder to buffer", [&] { return fs::ReadWholeFile(folder.c_str(), buffer); },
       "ReadWholeFile", EISDIR, L"read error: file \"" + folder + L"\""},
      // A folder whose size reads as 0 is no empty file either.
      {"read a folder of size 0", [&] { return fs::ReadWholeFile("/proc/self", out); },
       "ReadWholeFile", EISDIR, L"read error: file \"/proc/self\""},
      {"read a folder of size 0 to buffer",
       [&] { return fs::ReadWholeFile(L"/proc/self", buffer); }, "ReadWholeFile", EISDIR,
       L"read error: file \"/proc/self\""},
      {"read past 4 GiB", [&] { return fs::ReadWholeFile(huge.c_str(), out); }, "ReadWholeFile",
       EFBIG, L"read error: file \"" + huge + L"\""},
      {"read past 4 GiB to buffer", [&] { return fs::ReadWholeFile(huge.c_str(), buffer); },
       "ReadWholeFile", EFBIG, L"read error: file \"" + huge + L"\""},
      {"write into a missing folder", [&] { return fs::WriteStringToFile(no_dir.c_str(), "x"); },
       "WriteToFile", ENOENT, L"open error: file \"" + no_dir + L"\""},
      {"write to a full device", [&] { return fs::WriteToFile(L"/dev/full", "x", 1, true, false); },
       "WriteToFile", ENOSPC, L"write error: file \"/dev/full\""},
      {"flush what cannot be synced",
       [&] { return fs::WriteToFile(L"/dev/null", "x", 1, true, true); }, "WriteToFile", EINVAL,
       L"flush error: file \"/dev/null\""},
  };
  for (const auto& c : cases) {
    ScopedTestEnvironment env;
    {
      // The inner block ends the life of this ErrInfo before the log entries are counted.
      const ErrInfo err = c.run();
      EXPECT_FALSE(err.IsOk()) << c.what;
      EXPECT_EQ(err.GetErrorType(), ErrInfo::kApiError) << c.what;
      EXPECT_EQ(err.GetErrorCode(), c.code) << c.what;
      EXPECT_EQ(err.GetErrorStr(), c.text) << c.what;
      EXPECT_STREQ(err.GetMethod(), c.method) << c.what;
    }
    // An unsilenced failure reaches the debug log exactly once.
    EXPECT_EQ(env.Log().Texts().size(), 1u) << c.what;
  }
}

TEST(WholeFile, FilesUnderProcReadAsEmpty) {
  ScopedTestEnvironment env;
  // Starts with old content so that success has to clear it. The kernel reports size 0 for this
  // file although reading it gives text, and the result follows the reported size.
  std::string out = "stale";
  ASSERT_TRUE(fs::ReadWholeFile("/proc/self/status", out).IsOk());
  EXPECT_EQ(out, "");
}

TEST(WholeFile, FileEndingBeforeItsSizeIsAReadError) {
  // Files under /sys report a size of a page but hold a few bytes: the same
  // picture as a file that shrinks between taking its size and reading it.
  const char* path = "/sys/devices/system/cpu/online";
  struct stat st {};
  // ReadAll measures what the file really delivers. Where the system lacks the file or reports an
  // honest size, the situation cannot be produced and the test is skipped.
  if (::stat(path, &st) != 0 || st.st_size <= static_cast<off_t>(ReadAll(path).size())) {
    GTEST_SKIP() << "no file that reports more bytes than it holds";
  }
  ScopedTestEnvironment env;
  std::string out;
  ErrInfo err = fs::ReadWholeFile(path, out);
  EXPECT_FALSE(err.IsOk());
  EXPECT_EQ(err.GetErrorCode(), static_cast<std::uint32_t>(ENODATA));
  EXPECT_EQ(err.GetErrorStr(), L"read error: file \"/sys/devices/system/cpu/online\"");
  // Called once the checks are done, so that this expected failure is not logged.
  err.Silent();
  MemoryBuffer buffer;
  ErrInfo raw = fs::ReadWholeFile(L"/sys/devices/system/cpu/online", buffer);
  EXPECT_EQ(raw.GetErrorCode(), static_cast<std::uint32_t>(ENODATA));
  EXPECT_EQ(buffer.GetDataSize(), ReadAll(path).size());  // what arrived, never the reported size
  raw.Silent();
}

TEST(WholeFile, RawBytesIntoAMemoryBuffer) {
  ScopedTestEnvironment env;
  TempDir dir;
  std::string data(200000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const std::wstring name = W(dir.Write("raw.bin", data));
  MemoryBuffer buffer;
  ASSERT_TRUE(fs::ReadWholeFile(name.c_str(), buffer).IsOk());
  ASSERT_EQ(buffer.GetDataSize(), data.size());
  EXPECT_EQ(std::memcmp(buffer.GetData(), data.data(), data.size()), 0);
  // Reuses the filled buffer, so an empty file must reset the data size from 200000 to 0.
  ASSERT_TRUE(fs::ReadWholeFile(W(dir.Write("empty", "")).c_str(), buffer).IsOk());
  EXPECT_EQ(buffer.GetDataSize(), 0u);
}

TEST(MemoryBuffer, GrowsExactlyAndNeverShrinks) {
  MemoryBuffer b;
  EXPECT_EQ(b.EnsureFreeSpace(0), nullptr);  // no block yet
  // Returns the place just after the current data and leaves the data size alone; the caller
  // writes there and then reports the new size through SetDataSize.
  std::uint8_t* p = b.EnsureFreeSpace(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.GetMemorySize(), 10u);
  std::memcpy(p, "0123456789", 10);
  EXPECT_EQ(b.SetDataSize(10), 10u);
  EXPECT_EQ(b.EnsureFreeSpace(0), b.GetData() + 10);
  // Ten bytes are in use, so five more need a block of exactly 15. The block may move, so pointers
  // obtained earlier must not be used after this.
  std::uint8_t* more = b.EnsureFreeSpace(5);
  EXPECT_EQ(b.GetMemorySize(), 15u);
  EXPECT_EQ(more, b.GetData() + 10);
  EXPECT_EQ(std::memcmp(b.GetData(), "0123456789", 10), 0);
  const std::uint8_t* block = b.GetData();
  // Reducing the data size only moves the end mark; the block and its 15 bytes of capacity stay.
  EXPECT_EQ(b.SetDataSize(3), 3u);
  EXPECT_EQ(b.GetData(), block);
  EXPECT_EQ(b.GetMemorySize(), 15u);

  MemoryBuffer copy;
  ASSERT_TRUE(copy.CopyFrom(b));
  EXPECT_EQ(copy.GetDataSize(), 3u);
  // The copy is sized by the 3 bytes of data, not by the 15 bytes of the source block.
  EXPECT_EQ(copy.GetMemorySize(), 3u);
  EXPECT_EQ(std::memcmp(copy.GetData(), "012", 3), 0);
  MemoryBuffer none;
  // Copying from an empty buffer clears the data but keeps the block that is already there.
  ASSERT_TRUE(copy.CopyFrom(none));
  EXPECT_EQ(copy.GetDataSize(), 0u);
  EXPECT_EQ(copy.GetMemorySize(), 3u);

  EXPECT_EQ(b.Allocate(8), block);  // large enough: kept, emptied
  EXPECT_EQ(b.GetDataSize(), 0u);
  // 64 is more than the 15 bytes at hand, so a new block of exactly that size takes over.
  EXPECT_NE(b.Allocate(64), nullptr);
  EXPECT_EQ(b.GetMemorySize(), 64u);
  b.Free();
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetMemorySize(), 0u);
}

TEST(MemoryBuffer, AttachedMemoryIsFreedOnlyWhenOwned) {
  // Lives on the stack, so passing it to free would be an error.
  std::uint8_t foreign[8] = {1, 2, 3};
  {
    MemoryBuffer b;
    b.Attach(foreign, sizeof(foreign), 3, false);
    EXPECT_EQ(b.GetData(), foreign);
    // The 3 bytes in use plus 100 do not fit into 8, so the data moves to a block of the buffer's
    // own, and the third byte is checked to have come along.
    EXPECT_NE(b.EnsureFreeSpace(100), foreign);  // grows into an owned copy
    EXPECT_TRUE(b.IsOwned());
    EXPECT_EQ(b.GetData()[2], 3);
  }
  MemoryBuffer owner;
  owner.Attach(std::malloc(16), 16, 0, true);  // the sanitizer checks it is freed once
  // Attaching other memory must release the owned 16 bytes first; the borrowed array is then left
  // alone when the buffer goes away.
  owner.Attach(foreign, sizeof(foreign), 0, false);
}

}  // namespace
