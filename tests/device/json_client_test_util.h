#pragma once
// Helpers of the JSON client tests: a debug log that stamps each record
// with the monotonic time it was taken (so intervals are read from the
// client's own records), an event sender that keeps what the client posts,
// a child process spoken to over its standard input and read line by line
// from its standard output (the python fake servers, openssl s_server), and
// a wait for a listening socket.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/environment.h"
#include "base/core/simple_environment.h"
#include "base/thread/my_thread.h"
#include "core/events/event_interfaces.h"
#include "device/jsonclient/server_tcp_events.h"
#include "support/child_process.h"
#include "support/free_port.h"
#include "support/patience.h"
#include "support/test_environment.h"

extern char** environ;

namespace jsonclient_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Polls until the condition holds; false when the limit passed first.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = test_support::kPatience) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A capturing log whose records also carry the monotonic time they came.
class TimedLog : public CapturingDebugLog {
 public:
  struct Timed {
    std::wstring text;
    Clock::time_point at;
    std::uint32_t threadId;  // the kernel's id of the thread that logged it
  };

  void Clear() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      timed_.clear();
    }
    CapturingDebugLog::Clear();
  }
  std::vector<Timed> TimedRecords() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_;
  }
  // The records containing `part`, in order.
  std::vector<Timed> Containing(const std::wstring& part) const {
    std::vector<Timed> found;
    for (Timed& record : TimedRecords())
      if (record.text.find(part) != std::wstring::npos) found.push_back(std::move(record));
    return found;
  }
  bool WaitCount(const std::wstring& part, std::size_t count,
                 std::chrono::milliseconds limit = test_support::kPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const Timed& record : timed_) n += record.text.find(part) != std::wstring::npos;
      return n >= count;
    });
  }

 protected:
  void Take(std::wstring text, int level, Kind kind) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      timed_.push_back({text, Clock::now(), os::MyThread::GetCurId()});
    }
    changed_.notify_all();
    CapturingDebugLog::Take(std::move(text), level, kind);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Timed> timed_;
};

// Installs a TimedLog as the process's debug log for its lifetime.
class TimedLogEnvironment {
 public:
  TimedLogEnvironment() : log_(std::make_shared<TimedLog>()) {
    previous_ = Environment::Exchange(std::make_unique<SimpleEnvironment>(log_, L"/tmp"));
  }
  ~TimedLogEnvironment() { Environment::Exchange(std::move(previous_)); }
  TimedLogEnvironment(const TimedLogEnvironment&) = delete;
  TimedLogEnvironment& operator=(const TimedLogEnvironment&) = delete;

  TimedLog& Log() { return *log_; }

 private:
  std::shared_ptr<TimedLog> log_;
  std::unique_ptr<IEnvironment> previous_;
};

// Keeps every event posted, with the time it came.
class RecordingEvents : public Sync::IEventSender {
 public:
  struct Posted {
    std::shared_ptr<Sync::Event> event;
    Clock::time_point at;
  };

  void FireSyncEvent(const std::shared_ptr<Sync::Event>& event) override { FireAsyncEvent(event); }
  void FireAsyncEvent(const std::shared_ptr<Sync::Event>& event) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back({event, Clock::now()});
    }
    changed_.notify_all();
  }

  std::vector<Posted> All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }
  // The events of one class, in posting order.
  template <class E>
  std::vector<std::shared_ptr<const E>> Of() const {
    std::vector<std::shared_ptr<const E>> found;
    for (const Posted& posted : All())
      if (auto typed = std::dynamic_pointer_cast<const E>(posted.event)) found.push_back(typed);
    return found;
  }
  template <class E>
  bool WaitFor(std::function<bool(const E&)> match, std::size_t count = 1,
               std::chrono::milliseconds limit = test_support::kPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const Posted& posted : posted_)
        if (auto* typed = dynamic_cast<const E*>(posted.event.get())) n += match(*typed);
      return n >= count;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Posted> posted_;
};

// Event-2 helpers.
inline std::wstring IdOf(const std::shared_ptr<Network::IJsonTcpConnect>& connection) {
  return connection ? connection->GetId() : L"";
}

// A child process: written to through its standard input, its standard
// output read line by line (or thrown away). Ended with SIGTERM.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv, bool readOutput = true) {
    int in[2];
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (readOutput && ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (readOutput) {
      ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // The child starts with no signal blocked, whatever this thread blocks,
    // among the test's children that end with the test program.
    DefaultSignalsSpawnAttributes const attributes;
    for (const std::string& arg : argv) command_ += (command_.empty() ? "" : " ") + arg;
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], &actions, attributes.Get(), args.data(), environ) != 0)
      pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    input_ = in[1];
    if (readOutput) {
      ::close(out[1]);
      reader_ = std::thread([this, fd = out[0]] { Read(fd); });
    }
  }
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  // Writes the bytes to the child's standard input.
  bool Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      state_ = "stopped by the test";
    }
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (reader_.joinable()) reader_.join();
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The first line, from the `from`-th on, that starts with `prefix` and
  // satisfies `match`; empty when none came within the limit.
  // A child whose output has ended prints nothing more: the wait ends then.
  std::string WaitLine(const std::string& prefix,
                       std::function<bool(const std::string&)> match = {}, std::size_t from = 0,
                       std::chrono::milliseconds limit = test_support::kPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    const auto done = [&] {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].rfind(prefix, 0) != 0) continue;
        if (match && !match(lines_[i])) continue;
        found = lines_[i];
        return true;
      }
      return ended_;
    };
    // The time the child waited for a processor does not count.
    test_support::Patience patience(pid_, limit);
    for (auto left = patience.Left(); left.count() > 0; left = patience.Left())
      if (changed_.wait_for(lock, std::min<std::chrono::milliseconds>(left, 1s), done)) break;
    return found;
  }
  std::size_t LineCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }
  // For a failure message: the command, every line it printed so far, and
  // whether it still runs or how it ended.
  std::string Describe() {
    std::string text = command_ + ": ";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      text += std::to_string(lines_.size()) + " line(s)";
      for (const std::string& line : lines_) text += "\n  | " + line;
    }
    if (pid_ > 0) state_ = PollChildState(pid_);
    return text + "\n  the process: " + state_;
  }

 private:
  void Read(int fd) {
    std::string pending;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(pending.substr(0, end));
        }
        pending.erase(0, end + 1);
        changed_.notify_all();
      }
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  std::string command_;
  std::string state_ = "could not be started";
  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;  // the child's output was closed
};

// The words of a line.
inline std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Waits until a socket listens on address:port (IPv4 dotted), read from
// /proc/net/tcp without connecting (a server of one connection at a time
// must not spend it on the probe).
inline bool WaitListening(const std::string& address, int port,
                          std::chrono::milliseconds limit = test_support::kPatience) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  char wanted[32];
  std::snprintf(wanted, sizeof(wanted), "%02X%02X%02X%02X:%04X", d, c, b, a, port);
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local == wanted) return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Nanoseconds one thread of this process has spent on a processor; -1 when
// the kernel does not say.
inline long long ThreadCpuNanoseconds(std::uint32_t threadId) {
  std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/schedstat");
  long long onCpu = -1;
  stat >> onCpu;
  return stat ? onCpu : -1;
}

// How long one thread of this process has waited, runnable, for a
// processor; -1 when the kernel does not say.
inline long long ThreadRunQueueNanoseconds(std::uint32_t threadId) {
  std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/schedstat");
  long long onCpu = -1;
  long long waiting = -1;
  stat >> onCpu >> waiting;
  return stat ? waiting : -1;
}

// How often one thread of this process has gone to sleep of its own accord
// (waits, polls, sleeps); -1 when the kernel does not say. Unlike its CPU
// time, this does not grow with the machine's load or the sanitizers.
inline long long ThreadVoluntarySwitches(std::uint32_t threadId) {
  std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
  std::string line;
  const std::string key = "voluntary_ctxt_switches:";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
  return -1;
}

// A port free on 127.0.0.1 and 127.0.0.2 alike.
using test_support::FreePort;

}  // namespace jsonclient_test
