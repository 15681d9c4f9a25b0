#include "base/fs/uart.h"
#include "support/patience.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair: the port opens the slave side by its path, the
// test plays the far end on the master side.
class PtyPair : public testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0) << errno;
    path_ = name;
    int const flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  }
  void TearDown() override {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  termios SlaveSettings() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(slave_, &settings), 0);
    return settings;
  }
  // Reads what the port sent, waiting up to the patience bound for `size`
  // bytes.
  std::string ReadMaster(std::size_t size) {
    std::string got;
    auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
      char buffer[256];
      ssize_t const n = read(master_, buffer, sizeof(buffer));
      if (n > 0)
        got.append(buffer, static_cast<std::size_t>(n));
      else
        usleep(1000);
    }
    return got;
  }
  void WriteMaster(std::string const& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(PtyPair, OpensRaw8N1AtTheTableSpeedsOnly) {
  struct Case {
    unsigned baud;
    speed_t speed;
  };
  for (Case const c : {Case{230400, B230400}, Case{115200, B115200}, Case{0, B0}}) {
    io::UART port(path_, c.baud);
    ASSERT_TRUE(port.Open()) << c.baud << ": " << port.GetLastError();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetLastError(), 0);
    termios const settings = SlaveSettings();
    EXPECT_EQ(cfgetospeed(&settings), c.speed) << c.baud;
    EXPECT_EQ(cfgetispeed(&settings), c.speed) << c.baud;
    EXPECT_EQ(settings.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
    port.Close();
    EXPECT_FALSE(port.IsOpen());
  }
  for (unsigned refused : {500000u, 12345u}) {
    io::UART port(path_, refused);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.GetLastError(), EINVAL) << refused;
    EXPECT_FALSE(port.IsOpen());
  }
  io::UART missing("/dev/no-such-serial-device", 115200);
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(missing.GetLastError(), ENOENT);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Wait(io::UART::kReadable, 0), io::UART::kError);
}

TEST_F(PtyPair, WaitReadAndWrite) {
  io::UART port(path_, 230400);
  ASSERT_TRUE(port.Open());
  char buffer[16];
  EXPECT_EQ(port.Wait(io::UART::kReadable, 0), io::UART::kTimeout);
  EXPECT_EQ(port.Read(buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(port.GetLastError(), 0) << "a would-block read is no error";
  EXPECT_EQ(port.ReadStraight(buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(port.GetLastError(), EAGAIN);

  WriteMaster("abc");
  EXPECT_EQ(port.Wait(io::UART::kReadable, 5000), static_cast<unsigned>(io::UART::kReadable));
  EXPECT_EQ(port.Wait(io::UART::kReadable, 5000), static_cast<unsigned>(io::UART::kReadable))
      << "the next Wait re-arms the one-shot registration";
  EXPECT_EQ(port.Wait(io::UART::kReadable | io::UART::kWritable, 5000),
            static_cast<unsigned>(io::UART::kReadable | io::UART::kWritable));
  EXPECT_EQ(port.ReadStraight(buffer, 2), 2u);
  EXPECT_EQ(port.Read(buffer + 2, sizeof(buffer)), 1u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(port.GetLastError(), 0);

  EXPECT_EQ(port.Write("hello", 5), 5u);
  EXPECT_TRUE(port.Drain());
  EXPECT_EQ(ReadMaster(5), "hello");
  EXPECT_TRUE(port.FlushReceived());
  EXPECT_TRUE(port.FlushNotSent());
  EXPECT_TRUE(port.FlushBoth());
  // The pty takes the break ioctls; an emulator that does not pass them on
  // answers ENOSYS.
  for (bool sent : {port.StartSendBreak(), port.StopSendBreak()}) {
    if (!sent) {
      EXPECT_EQ(port.GetLastError(), ENOSYS);
    }
  }

  port.Close();
  EXPECT_EQ(port.Write("x", 1), 0u);
  EXPECT_EQ(port.GetLastError(), EINVAL);
  for (bool result : {port.Drain(), port.FlushBoth(), port.SendBreak(0), port.StartSendBreak()}) {
    EXPECT_FALSE(result);
    EXPECT_EQ(port.GetLastError(), EINVAL);
  }
}

TEST_F(PtyPair, AddEventWakesABlockedWait) {
  io::UART port(path_, 115200);
  ASSERT_TRUE(port.Open());
  auto waiting = std::async(std::launch::async, [&] {
    return port.Wait(io::UART::kReadable, static_cast<int>(test_support::kPatience.count()));
  });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  // The waiter may not have reached epoll_wait yet on a loaded machine, and
  // its own AddEvent would then replace ours: add again until it wakes.
  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  do {
    EXPECT_EQ(port.AddEvent(io::UART::kWritable), 0u);
  } while (waiting.wait_for(20ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(waiting.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), static_cast<unsigned>(io::UART::kWritable));
}

TEST_F(PtyPair, WaitArmedKeepsAWideningMadeBeforeTheWait) {
  // Another thread asked for kWritable after this waiter chose kReadable:
  // Wait re-arms and undoes it (the wait sleeps on), WaitArmed keeps it.
  io::UART port(path_, 115200);
  ASSERT_TRUE(port.Open());
  EXPECT_EQ(port.AddEvent(io::UART::kReadable), 0u);
  EXPECT_EQ(port.AddEvent(io::UART::kReadable | io::UART::kWritable), 0u);
  EXPECT_EQ(port.WaitArmed(5000), static_cast<unsigned>(io::UART::kWritable));
  EXPECT_EQ(port.WaitArmed(0), static_cast<unsigned>(io::UART::kTimeout))
      << "one-shot: the event disarmed the registration";
  EXPECT_EQ(port.AddEvent(io::UART::kReadable | io::UART::kWritable), 0u);
  EXPECT_EQ(port.Wait(io::UART::kReadable, 0), static_cast<unsigned>(io::UART::kTimeout));
  port.Close();
  EXPECT_EQ(port.WaitArmed(0), static_cast<unsigned>(io::UART::kError));
  EXPECT_EQ(port.GetLastError(), EINVAL);
}

TEST_F(PtyPair, AHangUpIsAnError) {
  io::UART port(path_, 115200);
  ASSERT_TRUE(port.Open());
  close(slave_);  // only the port keeps the slave side open
  slave_ = -1;
  CloseMaster();
  unsigned const result = port.Wait(io::UART::kReadable, 5000);
  EXPECT_NE(result, static_cast<unsigned>(io::UART::kTimeout));
  EXPECT_TRUE(result & io::UART::kError) << result;
}

// The lowest free descriptor, which the next open() returns.
int NextDescriptor() {
  int const fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

TEST(UartHangUp, AHangUpAloneIsAnError) {
  // A hung-up slave side also reports an error condition; the master side
  // of a pty whose far end closed reports the hang-up alone. A waiting loop
  // that saw nothing in it would spin on the dead line.
  int const device = NextDescriptor();
  io::UART port("/dev/ptmx", 115200);
  ASSERT_TRUE(port.Open()) << port.GetLastError();
  char name[128];
  ASSERT_EQ(ptsname_r(device, name, sizeof(name)), 0) << "the port's descriptor is the pty master";
  ASSERT_EQ(unlockpt(device), 0);
  int const farEnd = open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(farEnd, 0) << errno;
  EXPECT_EQ(port.Wait(io::UART::kReadable, 0), static_cast<unsigned>(io::UART::kTimeout));
  close(farEnd);
  EXPECT_EQ(port.Wait(io::UART::kReadable, 5000), static_cast<unsigned>(io::UART::kError));
}

// The descriptors open now (not the listing's own).
std::set<int> OpenDescriptors() {
  std::set<int> listed;
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    listed.insert(std::stoi(entry.path().filename().string()));
  std::set<int> open;
  for (int fd : listed)
    if (fcntl(fd, F_GETFD) >= 0) open.insert(fd);
  return open;
}

// A program the device starts (a shell for a command) must not get the
// panel's line, nor the port's wait, as it starts.
TEST_F(PtyPair, ThePortsDescriptorsAreNotHandedToStartedPrograms) {
  std::set<int> const before = OpenDescriptors();
  io::UART port(path_, 230400);
  ASSERT_TRUE(port.Open()) << port.GetLastError();
  int made = 0;
  for (int fd : OpenDescriptors()) {
    if (before.contains(fd)) continue;
    ++made;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd << " is inherited";
  }
  EXPECT_EQ(made, 2) << "the line and the port's wait";
}

TEST_F(PtyPair, SendBreakRestoresTheSettings) {
  io::UART port(path_, 230400);
  ASSERT_TRUE(port.Open());
  termios const before = SlaveSettings();
  ASSERT_TRUE(port.SendBreak(0)) << port.GetLastError();
  EXPECT_EQ(ReadMaster(4), std::string(4, '\0'));
  termios const after = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B230400));
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);

  // With the line full the zero bytes cannot go out: the break fails and
  // still puts the speed back.
  // The kernel moves written bytes on to the master side in the background,
  // so a line that just refused a write may take more a moment later: fill
  // until it stays full.
  char const fill[256] = {};
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 100000 && port.Write(fill, sizeof(fill)) > 0; ++i) {
    }
    std::this_thread::sleep_for(20ms);
    if (port.Write(fill, 1) == 0) break;
  }
  EXPECT_FALSE(port.SendBreak(0));
  EXPECT_EQ(port.GetLastError(), EAGAIN);
  termios const restored = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&restored), static_cast<speed_t>(B230400));
  EXPECT_EQ(restored.c_cflag, before.c_cflag);
}

}  // namespace
