#pragma once
// A network link with a round trip of its own, for tests of what a real
// path does to a connection (its window opening over the first round
// trips, its send buffer growing with it): two network namespaces, each
// with a point-to-point interface (a tun device), and a thread between the
// two that hands every IP packet across after a fixed delay, optionally at
// a limited rate behind a queue of limited time, dropping what does not fit
// as a router would. The kernel's own traffic shaper with a delay is not on
// every machine; this is.
//
// The near side is the namespace of the thread that makes the line (it
// must be a namespace of the test's own, e.g. a test program run under
// `unshare -rn`), with the address kNearAddress; the far side is a new
// namespace with kFarAddress, in which RunFar runs code: sockets made there
// and threads started there are on the far side.
//
//   test_support::DelayLine line({std::chrono::milliseconds(50)});
//   ASSERT_TRUE(line.Error().empty()) << line.Error();
//   line.RunFar([&] { server = std::make_unique<Server>(test_support::DelayLine::kFarAddress); });
//
// Thread contract: owner thread; RunFar runs its function on the far
// side's thread and waits for it. The line's thread and the far side's
// thread end with the line.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class DelayLine {
 public:
  static constexpr char kNearAddress[] = "10.77.0.1";
  static constexpr char kFarAddress[] = "10.77.0.2";

  struct Shape {
    // One way, each direction.
    std::chrono::microseconds delay{0};
    // The line's rate in each direction; 0: as fast as the thread hands
    // packets on.
    std::uint64_t bitsPerSecond = 0;
    // With a rate: the longest a packet waits for the line before it is
    // dropped.
    std::chrono::microseconds queueLimit{std::chrono::milliseconds(50)};
  };

  // What the line did in one direction.
  struct Counts {
    std::uint64_t packets = 0;
    std::uint64_t dropped = 0;
    // The latest a packet left after its time (the line's thread kept from
    // running), in microseconds.
    std::int64_t worstLateUs = 0;
  };

  explicit DelayLine(Shape shape) : shape_(shape) {
    near_ = OpenTun("dlynear", kNearAddress);
    if (!error_.empty()) return;
    far_ = std::thread([this] { FarSide(); });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return farReady_; });
    }
    if (!error_.empty()) return;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    forwarder_ = std::thread([this] { Forward(); });
  }
  ~DelayLine() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (forwarder_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
      forwarder_.join();
    }
    if (far_.joinable()) far_.join();
    for (const int fd : {near_, farFd_, wake_})
      if (fd >= 0) ::close(fd);
  }
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;

  // Empty when the line works; else why it could not be made.
  const std::string& Error() const { return error_; }

  // Runs `work` on the far side's thread, in its namespace, and waits.
  void RunFar(const std::function<void()>& work) {
    std::unique_lock<std::mutex> lock(mutex_);
    farWork_ = &work;
    changed_.notify_all();
    changed_.wait(lock, [&] { return farWork_ == nullptr; });
  }

  // Near to far (0) or far to near (1).
  Counts Direction(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[std::size_t(index)];
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct Held {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
  };
  struct Way {
    int from = -1;
    int to = -1;
    std::deque<Held> queue;
    Clock::time_point lineFree{};
  };

  // A tun interface of the calling thread's namespace, up, at `address`/24;
  // its descriptor, or -1 with the error noted.
  int OpenTun(const char* name, const char* address) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(std::string("open /dev/net/tun: ") + std::strerror(errno));
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
      ::close(fd);
      return Fail(std::string("TUNSETIFF: ") + std::strerror(errno));
    }
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto set = [&](unsigned long call, const char* value) {
      ifreq settings{};
      std::strncpy(settings.ifr_name, name, IFNAMSIZ - 1);
      auto* in = reinterpret_cast<sockaddr_in*>(&settings.ifr_addr);
      in->sin_family = AF_INET;
      ::inet_pton(AF_INET, value, &in->sin_addr);
      return ::ioctl(control, call, &settings) == 0;
    };
    ifreq flags{};
    std::strncpy(flags.ifr_name, name, IFNAMSIZ - 1);
    flags.ifr_flags = IFF_UP | IFF_RUNNING;
    const bool ready = control >= 0 && set(SIOCSIFADDR, address) &&
                       set(SIOCSIFNETMASK, "255.255.255.0") &&
                       ::ioctl(control, SIOCSIFFLAGS, &flags) == 0;
    const std::string why = std::strerror(errno);
    if (control >= 0) ::close(control);
    if (!ready) {
      ::close(fd);
      return Fail(std::string("setting up ") + name + ": " + why);
    }
    return fd;
  }
  int Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return -1;
  }

  // The far side's thread: a namespace of its own, its interface, then the
  // work RunFar brings until the line ends.
  void FarSide() {
    if (::unshare(CLONE_NEWNET) != 0)
      Fail(std::string("a new network namespace: ") + std::strerror(errno));
    else
      farFd_ = OpenTun("dlyfar", kFarAddress);
    std::unique_lock<std::mutex> lock(mutex_);
    farReady_ = true;
    changed_.notify_all();
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || farWork_ != nullptr; });
      if (farWork_ == nullptr) return;
      const std::function<void()>& work = *farWork_;
      lock.unlock();
      work();
      lock.lock();
      farWork_ = nullptr;
      changed_.notify_all();
    }
  }

  void Forward() {
    std::array<Way, 2> ways;
    ways[0].from = near_;
    ways[0].to = farFd_;
    ways[1].from = farFd_;
    ways[1].to = near_;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
      int waitMs = 100;
      const Clock::time_point now = Clock::now();
      for (std::size_t i = 0; i < ways.size(); ++i) {
        Deliver(ways[i], counts_[i], now);
        if (!ways[i].queue.empty()) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(ways[i].queue.front().due - now);
          waitMs = std::min(waitMs, int(std::max<std::int64_t>(left.count(), 0)));
        }
      }
      std::array<pollfd, 3> ready{{{near_, POLLIN, 0}, {farFd_, POLLIN, 0}, {wake_, POLLIN, 0}}};
      if (::poll(ready.data(), ready.size(), waitMs) < 0 && errno != EINTR) return;
      if (ready[2].revents != 0) return;
      for (std::size_t i = 0; i < ways.size(); ++i) {
        if (ready[i].revents == 0) continue;
        for (;;) {
          const ssize_t n = ::read(ways[i].from, buffer.data(), buffer.size());
          if (n <= 0) break;
          Take(ways[i], counts_[i], buffer.data(), std::size_t(n));
        }
      }
    }
  }

  // A packet that came in: queued for its time, or dropped when the line is
  // that far behind.
  void Take(Way& way, Counts& counts, const std::uint8_t* bytes, std::size_t size) {
    const Clock::time_point now = Clock::now();
    Clock::time_point leaves = now;
    if (shape_.bitsPerSecond != 0) {
      const auto onLine = std::chrono::nanoseconds(std::uint64_t(size) * 8u * 1000000000u /
                                                   shape_.bitsPerSecond);
      const Clock::time_point starts = std::max(now, way.lineFree);
      if (starts - now > shape_.queueLimit) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts.dropped;
        return;
      }
      leaves = starts + onLine;
      way.lineFree = leaves;
    }
    way.queue.push_back({leaves + shape_.delay, {bytes, bytes + size}});
  }

  void Deliver(Way& way, Counts& counts, Clock::time_point now) {
    while (!way.queue.empty() && way.queue.front().due <= now) {
      const Held& held = way.queue.front();
      (void)!::write(way.to, held.bytes.data(), held.bytes.size());
      const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - held.due);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts.packets;
        counts.worstLateUs = std::max<std::int64_t>(counts.worstLateUs, late.count());
      }
      way.queue.pop_front();
    }
  }

  const Shape shape_;
  std::string error_;
  int near_ = -1;
  int farFd_ = -1;
  int wake_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool farReady_ = false;
  bool stop_ = false;
  const std::function<void()>* farWork_ = nullptr;
  std::array<Counts, 2> counts_{};
  std::thread far_;
  std::thread forwarder_;
};

}  // namespace test_support
