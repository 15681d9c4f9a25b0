#pragma once
// The file a fuzz target writes its input to for code that reads files:
// one per process (parallel jobs each have their own, named with the
// process id), in memory where the system has a tmpfs. It goes when the
// process ends through exit() (libFuzzer's end of a run, which destroys
// static objects), and when the process is interrupted (Ctrl-C, SIGTERM):
// libFuzzer ends it then with _Exit, which destroys nothing, so the file's
// own handlers of those signals, set after libFuzzer's on first use,
// remove it and hand the signal on. An end that runs none of the target's
// code (a crash, a timeout, the memory limit) leaves it, beside the input
// libFuzzer saves for it; scripts/fuzz.sh removes and reports what a run
// left.
//
//   const std::string& Scratch() {
//     static const fuzz_support::ScratchFile file("fuzz_wave_file", ".wav");
//     return file.path();
//   }
//
// Thread contract: the fuzzing thread; one scratch file per process.

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace fuzz_support {

namespace scratch_detail {

inline constexpr int kSignals[] = {SIGINT, SIGTERM};
// What the handler may touch: no allocation, no object that exit() destroys.
inline char path[256];
inline struct sigaction before[2];

inline void RemoveAndHandOn(int number, siginfo_t* info, void* context) {
  ::unlink(path);
  const struct sigaction& next = before[number == kSignals[0] ? 0 : 1];
  if ((next.sa_flags & SA_SIGINFO) != 0) {
    if (next.sa_sigaction != nullptr) next.sa_sigaction(number, info, context);
  } else if (next.sa_handler == SIG_DFL) {
    // Delivered with its default action once this handler returns.
    ::signal(number, SIG_DFL);
    ::raise(number);
  } else if (next.sa_handler != SIG_IGN) {
    next.sa_handler(number);
  }
}

inline void RemoveOnInterruption(const std::string& file) {
  if (file.size() >= sizeof path) return;
  std::memcpy(path, file.c_str(), file.size() + 1);
  for (int i = 0; i < 2; ++i) {
    struct sigaction action {};
    action.sa_sigaction = RemoveAndHandOn;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], &action, &before[i]);
  }
}

}  // namespace scratch_detail

class ScratchFile {
 public:
  ScratchFile(const char* stem, const char* extension)
      : path_(std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/" + stem +
              "." + std::to_string(::getpid()) + extension) {
    scratch_detail::RemoveOnInterruption(path_);
  }
  ~ScratchFile() { ::unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace fuzz_support
