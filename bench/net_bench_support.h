#pragma once
// What the network benchmarks share: a counter of received units (bytes or
// datagrams) that wakes the benchmark thread once it reaches a target, a
// loopback listener on a port of its own, a free UDP port, and a blocking
// write of a whole buffer.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace bench {

// A listening socket on 127.0.0.1 and a port the system chose (in `port`).
inline int LoopbackListener(int& port) {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int const one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(fd, 4);
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A UDP port on 127.0.0.1 that was free a moment ago (the system's choice).
inline int FreeUdpPort() {
  int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Writes all the bytes to a blocking socket; stops at the first failure.
inline void WriteAll(int fd, std::vector<char> const& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t const n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

class ArrivalCounter {
 public:
  void Add(std::size_t n) {
    std::size_t const now = count_.fetch_add(n) + n;
    if (now >= target_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_all();
    }
  }
  void WaitFor(std::size_t target) {
    target_.store(target);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return count_.load() >= target; });
  }
  std::size_t Count() const { return count_.load(); }

 private:
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> target_{~std::size_t{0}};
  std::mutex mutex_;
  std::condition_variable done_;
};

}  // namespace bench
