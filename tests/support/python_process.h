#pragma once
// A python3 script as a child process of a test (the panel simulator, the
// server peer): commands go to its standard input, and the lines it prints
// are collected, so a test can wait for "ready" and the rest.
//
//   test_support::PythonProcess peer({NODE_SOURCE_DIR "/tools/server_peer/server_peer.py",
//                                     "--listen", "127.0.0.1:" + std::to_string(FreePort())});
//   ASSERT_TRUE(peer.WaitLine("ready"));
//   peer.Command("close 0");

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/patience.h"

extern char** environ;

namespace test_support {

class PythonProcess {
 public:
  // The script and its arguments. Started by posix_spawn, which runs no
  // code of this process in the child: a child made by fork() that
  // allocated before its exec could hang for good on an allocator lock
  // another thread of the test held at the fork (the sanitizers' allocator
  // is not prepared for a fork), and the script then never said "ready".
  // The descriptors `passed` (close-on-exec in this process, and numbered
  // above the numbers they get) are the script's 3, 4, ... in that order.
  explicit PythonProcess(std::vector<std::string> arguments, std::vector<int> const& passed = {}) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    std::vector<std::string> words = {"python3"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string const& word : words) command_ += (command_.empty() ? "" : " ") + word;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    for (std::size_t i = 0; i < passed.size(); ++i)
      posix_spawn_file_actions_adddup2(&actions, passed[i], 3 + static_cast<int>(i));
    DefaultSignalsSpawnAttributes const attributes;
    if (posix_spawnp(&pid_, "python3", &actions, attributes.Get(), argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    reader_ = std::thread([this] { ReadLines(); });
  }
  ~PythonProcess() { Quit(); }
  PythonProcess(PythonProcess const&) = delete;
  PythonProcess& operator=(PythonProcess const&) = delete;

  // -1 when it could not be started, or once its end has been collected.
  pid_t Pid() const { return pid_; }

  void Command(std::string const& line) {
    std::string const text = line + "\n";
    if (in_ >= 0) static_cast<void>(write(in_, text.data(), text.size()));
  }

  // The first line from `from` on that satisfies the test.
  std::optional<std::string> WaitLine(std::function<bool(std::string const&)> const& test,
                                      std::size_t from = 0,
                                      std::chrono::milliseconds limit = kPatience) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    WaitFor(lock, limit, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i)
        if (test(lines_[i])) {
          found = lines_[i];
          return true;
        }
      return ended_;
    });
    return found;
  }
  std::optional<std::string> WaitLine(std::string const& prefix, std::size_t from = 0) {
    return WaitLine([&](std::string const& line) { return line.starts_with(prefix); }, from);
  }
  // Whether `text` appears in what the process wrote, its unfinished last
  // line included (a peer that echoes what it received may end that line
  // only when the sender has gone).
  bool WaitText(std::string const& text,
                std::chrono::milliseconds limit = kPatience) {
    std::unique_lock lock(mutex_);
    bool found = false;
    WaitFor(lock, limit, [&] {
      found = unfinished_.find(text) != std::string::npos;
      for (std::string const& line : lines_) found = found || line.find(text) != std::string::npos;
      return found || ended_;
    });
    return found;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines from the `from`th on.
  std::vector<std::string> LinesFrom(std::size_t from) {
    std::lock_guard lock(mutex_);
    if (from >= lines_.size()) return {};
    return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
  }
  std::vector<std::string> LinesStartingWith(std::string const& prefix) {
    std::vector<std::string> found;
    for (std::string const& line : Lines())
      if (line.starts_with(prefix)) found.push_back(line);
    return found;
  }
  std::size_t LineCount() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  // Whether its output has ended (it closed it, or it ended): no line
  // comes any more.
  bool OutputEnded() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // For a failure message: the command, every line it printed so far (and
  // the unfinished last one), and whether it still runs or how it ended.
  std::string Describe() {
    std::ostringstream out;
    out << command_ << ": ";
    {
      std::lock_guard lock(mutex_);
      out << lines_.size() << " line(s)";
      for (std::string const& line : lines_) out << "\n  | " << line;
      if (!unfinished_.empty()) out << "\n  | " << unfinished_ << "  (no newline yet)";
    }
    if (pid_ > 0) state_ = PollChildState(pid_);
    out << "\n  the process: " << state_;
    return out.str();
  }

  // Closes its standard input (which ends the script) and waits for it by
  // its own time (a Patience): the time a loaded machine keeps it from
  // running does not count, so it ends in order and cleans up after itself
  // (a panel simulator removes its line's path); only one that does not end
  // is killed.
  void Quit() {
    if (in_ >= 0) {
      close(in_);
      in_ = -1;
    }
    if (pid_ > 0) {
      Patience patience(pid_);
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (patience.Over()) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      pid_ = -1;
      state_ = "quit by the test";
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

 private:
  void ReadLines() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t const n = read(out_, buffer, sizeof(buffer));
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      std::lock_guard lock(mutex_);
      while ((end = pending.find('\n')) != std::string::npos) {
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
      unfinished_ = pending;
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // Until `done` holds, with the time the script waited for a processor
  // not counted (a Patience).
  template <class Done>
  void WaitFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit, Done&& done) {
    Patience patience(pid_, limit);
    for (auto left = patience.Left(); left.count() > 0; left = patience.Left())
      if (changed_.wait_for(lock, std::min<std::chrono::milliseconds>(left, std::chrono::seconds(1)),
                            done))
        return;
  }

  std::string command_;
  std::string state_ = "could not be started";
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string unfinished_;  // what follows the last newline so far
  bool ended_ = false;
};

}  // namespace test_support
