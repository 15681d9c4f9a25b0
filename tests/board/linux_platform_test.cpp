// The device's platform, on what this machine has: each seam call reaches
// the system call it stands for (files, a pipe, a shared mapping whose
// words are loaded and stored through the seam, the shell, sleeps). The
// board's own devices are not here.

#include "board/platform/linux_platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace board_test {
namespace {

TEST(LinuxPlatformTest, FilesAndDescriptors) {
  test_support::TempDir folder;
  std::string const path = folder.Write("value", "0x00020000\n");
  board::LinuxPlatform platform;
  int const fd = platform.Open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);  // the shell command inherits no device
  char text[32] = {};
  EXPECT_EQ(platform.Read(fd, text, sizeof(text) - 1), 11);
  EXPECT_STREQ(text, "0x00020000\n");
  EXPECT_EQ(platform.Ioctl(fd, 0x0703, 0x48), -1);  // a file is no I2C bus
  EXPECT_EQ(platform.Write(fd, "x", 1), -1);
  EXPECT_EQ(platform.Close(fd), 0);
  EXPECT_EQ(platform.Open((folder / "missing").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(LinuxPlatformTest, RegistersOfASharedMapping) {
  test_support::TempDir folder;
  std::string const path = folder.Write("registers", std::string(8192, '\0'));
  board::LinuxPlatform platform;
  long const page = platform.PageSize();
  ASSERT_GT(page, 0);
  int const fd = platform.Open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* const mapped = platform.Map(static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                                    MAP_SHARED, fd, static_cast<off_t>(page));
  ASSERT_NE(mapped, MAP_FAILED);
  auto* const words = static_cast<std::uint32_t volatile*>(mapped);
  platform.Store(words + 2, 0x00010002);
  EXPECT_EQ(platform.Load(words + 2), 0x00010002u);
  std::uint32_t fromFile = 0;
  EXPECT_EQ(pread(fd, &fromFile, 4, page + 8), 4);
  EXPECT_EQ(fromFile, 0x00010002u);
  EXPECT_EQ(platform.Fsync(fd), 0);
  EXPECT_EQ(platform.Unmap(mapped, static_cast<std::size_t>(page)), 0);
  EXPECT_EQ(platform.Map(16, PROT_READ, MAP_SHARED, fd, 1), MAP_FAILED);  // not page-aligned
  platform.Close(fd);
}

TEST(LinuxPlatformTest, PollWaitsForInput) {
  board::LinuxPlatform platform;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(platform.PollInput(pipeFds[0], 0), 0);
  std::uint32_t const count = 3;
  ASSERT_EQ(platform.Write(pipeFds[1], &count, 4), 4);
  EXPECT_EQ(platform.PollInput(pipeFds[0], 1000), 1);
  std::uint32_t got = 0;
  EXPECT_EQ(platform.Read(pipeFds[0], &got, 4), 4);
  EXPECT_EQ(got, 3u);
  platform.Close(pipeFds[1]);
  EXPECT_EQ(platform.PollInput(pipeFds[0], 1000), -1);  // hung up: not an interrupt
  platform.Close(pipeFds[0]);
}

TEST(LinuxPlatformTest, ShellAndSleep) {
  board::LinuxPlatform platform;
  int const status = platform.System("exit 3");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  auto const start = std::chrono::steady_clock::now();
  platform.Sleep(2000000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
}

}  // namespace
}  // namespace board_test
