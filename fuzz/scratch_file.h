#pragma once
// The file a fuzz target writes its input to for code that reads files:
// one per process (parallel jobs each have their own, named with the
// process id), in memory where the system has a tmpfs, and removed when
// the process ends. libFuzzer ends a run through exit(), which destroys
// static objects; a crash leaves the file beside the crash's own input.
//
//   const std::string& Scratch() {
//     static const fuzz_support::ScratchFile file("fuzz_wave_file", ".wav");
//     return file.path();
//   }
//
// Thread contract: the fuzzing thread.

#include <unistd.h>

#include <string>

namespace fuzz_support {

class ScratchFile {
 public:
  ScratchFile(const char* stem, const char* extension)
      : path_(std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/" + stem +
              "." + std::to_string(::getpid()) + extension) {}
  ~ScratchFile() { ::unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace fuzz_support
