#pragma once
// The built program in a working folder of its own, run as a child process
// the test talks to: its standard output and error are collected, signals
// sent, its exit awaited with a time limit, and its log read back.
//
//   apptest::DeviceFolder folder;              // node_main and its log settings
//   apptest::ProgramRun run(folder, {"--verbose"});
//   ASSERT_TRUE(run.WaitForOutput("started."));
//   run.Signal(SIGTERM);
//   ChildResult const result = run.Wait();

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_ports.h"
#include "support/child_process.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/test_children.h"

extern char** environ;

namespace apptest {

inline constexpr char kProgramName[] = "node_main";
// A sanitizer report must not pass for the program's own exit status 1.
inline constexpr int kSanitizerExitCode = 86;

// The program's folder as the device has it: the program is its working
// folder's executable, so each run gets a copy (a hard link where it can),
// with the panel's font sheets in "resources/" beside it. A test program
// that is killed leaves the folder to its children's keeper, which removes
// it (test_children.h): a hard link too would keep a rebuilt program's old
// 137 MB. A device that ran
// here on scripts/run.sh's ports (its stored server list, which a first
// start makes on them) fails the test: run_ports.h.
class DeviceFolder {
 public:
  // `logSettings`: the debug log's settings file, or none when empty.
  explicit DeviceFolder(std::string const& logSettings = R"({"LogFolderPath": "."})") {
    if (!path().empty()) leftToTheKeeper_.emplace(path());
    std::filesystem::path const program = path() + "/" + kProgramName;
    std::error_code error;
    std::filesystem::create_hard_link(NODE_MAIN_PATH, program, error);
    if (error) std::filesystem::copy_file(NODE_MAIN_PATH, program, error);
    // The build puts them beside the program (node_panel_resources).
    std::filesystem::copy(std::filesystem::path(NODE_MAIN_PATH).parent_path() / "resources",
                          path() + "/resources", std::filesystem::copy_options::recursive, error);
    if (!logSettings.empty())
      dir_.Write(std::string(kProgramName) + ".log_settings.json", logSettings);
  }
  ~DeviceFolder() {
    std::string const used = RunPortsStored(path());
    if (!used.empty())
      ADD_FAILURE() << "the device in " << path() << " ran on scripts/run.sh's ports (" << used
                    << "): store a server list of the test's own (ConnectionInfoJson)";
  }

  std::string const& path() const { return dir_.path(); }
  std::string operator/(std::string const& name) const { return dir_ / name; }
  std::string Write(std::string const& name, std::string const& content) const {
    std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path());
    return dir_.Write(name, content);
  }
  // A named pipe in place of a file the program opens.
  std::string Pipe(std::string const& name) const {
    std::string const file = dir_ / name;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    return ::mkfifo(file.c_str(), 0644) == 0 ? file : std::string();
  }

  // The texts of the log records, in order, over every log file.
  std::vector<std::string> LogTexts() const { return Texts(LogRecords()); }
  // Each record as written: time, thread, text.
  std::vector<std::string> LogRecords() const {
    std::vector<std::string> files;
    std::error_code error;
    for (auto const& entry :
         std::filesystem::directory_iterator(dir_ / (std::string(kProgramName) + ".logs"), error))
      if (entry.is_regular_file() && entry.path().extension() == ".log")
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::string all;
    for (std::string const& file : files) all += test_support::ReadAll(file);
    return Lines(all);
  }

  // "2025/01/02 03:04:05.678 @ 0000abcd @ text" -> "text".
  static std::vector<std::string> Texts(std::vector<std::string> const& records) {
    std::vector<std::string> texts;
    for (std::string const& record : records) {
      std::size_t const first = record.find(" @ ");
      std::size_t const second = first == std::string::npos ? first : record.find(" @ ", first + 3);
      if (second != std::string::npos) texts.push_back(record.substr(second + 3));
    }
    return texts;
  }

  static std::vector<std::string> Lines(std::string const& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      at = end + 1;
    }
    return lines;
  }

 private:
  // Given back to the test program once dir_ has removed the folder.
  std::optional<test_support::RemovedWithTheTestProgram> leftToTheKeeper_;
  test_support::TempDir dir_;
};

class ProgramRun {
 public:
  using Environment = std::map<std::string, std::string>;

  // `launcher`: words that set up the program's surroundings and then
  // exec the rest of their command line (which starts with the program),
  // so that the program keeps the launcher's process.
  ProgramRun(DeviceFolder const& folder, std::vector<std::string> const& arguments,
             Environment const& environment = {},
             std::vector<std::string> const& launcher = {}) {
    std::vector<std::string> words = {folder / kProgramName};
    // Where the tests run under an emulator (qemu-user in the armhf cross
    // build), the program does too.
    if (char const* emulator = Emulator())
      words.insert(words.begin(),
                   {"/bin/sh", "-c", std::string("exec ") + emulator + " \"$0\" \"$@\""});
    words.insert(words.begin(), launcher.begin(), launcher.end());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> const variables = Variables(environment);
    // Everything the child needs is made before the fork: between fork and
    // exec it calls only what is safe in a child of a threaded process.
    std::vector<char*> argv;
    for (std::string const& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string const& variable : variables)
      envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    test_support::TestChildrenGroup();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Ends with the test program, however that ends.
      test_support::JoinTestChildren();
      int const nothing = ::open("/dev/null", O_RDONLY);
      ::dup2(nothing, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // As a shell starts it: no signal blocked.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~ProgramRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  ProgramRun(ProgramRun const&) = delete;
  ProgramRun& operator=(ProgramRun const&) = delete;

  pid_t Pid() const { return pid_; }
  std::string const& Out() const { return outText_; }
  std::string const& Err() const { return errText_; }

  // True once the standard output holds `text`; false when the program ends
  // or `limit` of its own run time (a Patience) runs out first.
  bool WaitForOutput(std::string const& text,
                     std::chrono::milliseconds limit = test_support::kPatience) {
    test_support::Patience patience(pid_, limit);
    while (outText_.find(text) == std::string::npos) {
      if (patience.Over()) return false;
      if (!Pump(50) && !Running()) return outText_.find(text) != std::string::npos;
    }
    return true;
  }

  void Signal(int sig) const { ::kill(pid_, sig); }

  // Reaps the program if it has ended; true while it runs.
  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    Record(status);
    return false;
  }

  // SIGTERM, then Wait; `took`, when given, receives the time from the
  // signal to the end.
  ChildResult Terminate(std::chrono::milliseconds limit = test_support::kPatience,
                        std::chrono::milliseconds* took = nullptr) {
    auto const signalled = std::chrono::steady_clock::now();
    Signal(SIGTERM);
    ChildResult const result = Wait(limit);
    if (took != nullptr)
      *took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - signalled);
    return result;
  }

  // Waits for the end (killing the program once `limit` of its own run
  // time, a Patience, has passed) and reads what is left of its output.
  ChildResult Wait(std::chrono::milliseconds limit = test_support::kPatience) {
    test_support::Patience patience(pid_, limit);
    while (Running() && !patience.Over()) Pump(20);
    if (Running()) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exited_ = true;
      result_ = ChildResult{};
    }
    while (Pump(0)) {
    }
    return result_;
  }

  // Reads the output until no process holds the program's pipes any more,
  // at most `limit`; false when they are still open then. A daemon's
  // intermediate process writes after the program itself has ended.
  bool ReadUntilClosed(std::chrono::milliseconds limit = test_support::kPatience) {
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < deadline) Pump(20);
    return out_ < 0 && err_ < 0;
  }

  // The program's threads now. qemu-user keeps one thread of its own (its
  // RCU thread) among the program's, which is not counted.
  int Threads() const {
    std::error_code error;
    int count = 0;
    for ([[maybe_unused]] auto const& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error))
      ++count;
    return Emulator() != nullptr && count > 0 ? count - 1 : count;
  }

  // The names of the program's threads now, for a failure's message.
  std::string ThreadNames() const {
    std::error_code error;
    std::string names;
    for (auto const& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
      std::ifstream comm(entry.path() / "comm");
      std::string name;
      std::getline(comm, name);
      names += (names.empty() ? "" : ", ") + name;
    }
    return names;
  }

 private:
  // The emulator command the program runs under; null when it runs itself.
  static char const* Emulator() {
    char const* emulator = std::getenv("NODE_TEST_EMULATOR");
    return emulator != nullptr && *emulator != '\0' ? emulator : nullptr;
  }

  // The environment of the test without the settings a test chooses itself;
  // an "ASAN_OPTIONS" among them adds to the sanitizer's own.
  static std::vector<std::string> Variables(Environment const& extra) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string const variable = *entry;
      if (variable.rfind("NODE_SIM_", 0) == 0 || variable.rfind("ASAN_OPTIONS=", 0) == 0 ||
          variable.rfind("LSAN_OPTIONS=", 0) == 0)
        continue;
      variables.push_back(variable);
    }
    // The test build's quarantine (scripts/test.sh): the program frees
    // blocks all the time, and the default quarter of a gigabyte of fresh
    // pages made up a fifth of its processor time in the audio test.
    std::string sanitizer = "ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64:exitcode=" +
                            std::to_string(kSanitizerExitCode);
    for (auto const& [name, value] : extra) {
      if (name == "ASAN_OPTIONS")
        sanitizer += ":" + value;
      else
        variables.push_back(name + "=" + value);
    }
    variables.push_back(sanitizer);
    return variables;
  }

  void Record(int status) {
    exited_ = true;
    result_.finished = true;
    result_.exited = WIFEXITED(status);
    result_.exitCode = result_.exited ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  // Reads what the two pipes hold, waiting at most `timeoutMs` for the
  // first bytes; false when nothing came.
  bool Pump(int timeoutMs) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return false;
    bool got = false;
    got = Drain(fds[0], out_, outText_) || got;
    got = Drain(fds[1], err_, errText_) || got;
    return got;
  }

  static bool Drain(pollfd const& polled, int& fd, std::string& text) {
    if (fd < 0 || (polled.revents & (POLLIN | POLLHUP)) == 0) return false;
    char buffer[4096];
    ssize_t const n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) {
      ::close(fd);
      fd = -1;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  ChildResult result_;
  std::string outText_;
  std::string errText_;
};

// A program's start in a private mount namespace of its own, for a
// ProgramRun's wrapper: the shell runs `setup` there with `folder` as its
// $0 (the storage folder the test mounts something over), then the program
// replaces the shell.
inline std::vector<std::string> InOwnMountNamespace(std::string const& setup,
                                                    std::string const& folder) {
  return {"/usr/bin/unshare", "--mount", "--propagation", "private",
          "/bin/sh",          "-c",      setup + " && exec \"$@\"", folder};
}

// The resident memory of process `pid` in KiB (VmRSS); -1 when it cannot
// be read.
inline long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace apptest
