#pragma once
// Counts the calls with which the calling thread opens, reads, writes,
// syncs, controls or closes a file or a device (the C library's descriptor
// calls: open, read, write, ioctl, fsync, close and their kin), so that a
// test can show that a realtime routine waits on no file and no device: the
// allocation counter's twin (allocation_counter.h).
//
//   test_support::FileCallCounter files;
//   RoutineUnderTest();
//   EXPECT_EQ(files.Count(), 0u) << "last: " << files.Last();
//
// The counting functions live in the node_file_call_counter object library:
// a test program that uses this header links it, and the C library's
// functions of those names are then reached through the counting ones.
// Socket sends and receives, waits for a lock, sleeps and the C library's
// stream functions (fopen, fwrite) are not counted.
//
// Thread contract: owner thread (each thread counts its own calls).

#include <cstdint>

namespace test_support {

// Calls made by the calling thread since it started.
std::uint64_t ThreadFileCalls();
// The name of the calling thread's last counted call ("" before any).
char const* LastThreadFileCall();

class FileCallCounter {
 public:
  FileCallCounter() : start_(ThreadFileCalls()) {}
  // Calls made by the calling thread since the counter was made.
  std::uint64_t Count() const { return ThreadFileCalls() - start_; }
  // The last of them ("" when there was none).
  char const* Last() const { return Count() == 0 ? "" : LastThreadFileCall(); }

 private:
  std::uint64_t start_;
};

}  // namespace test_support
