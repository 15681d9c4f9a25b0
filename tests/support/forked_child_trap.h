#pragma once
// Ends a child made by fork() at its first allocation, while armed: the
// child of a threaded process that allocates before its exec can hang for
// good on an allocator lock that another thread held at the fork (the
// sanitizers' allocator takes no lock around a fork). A test arms it around
// code that starts a program, and a child that allocated exits with
// kExitCode instead of running the program; posix_spawn runs no code of
// this process in the child, so its children are never caught.
//
//   test_support::ForkedChildTrap trap;
//   ASSERT_TRUE(trap.Available());
//   StartTheHelperProgram();   // its process must run, not exit with 86
//
// Works through the sanitizers' allocation hooks: without a sanitizer
// Available() is false. Thread contract: owner thread; one trap at a time.

namespace test_support {

class ForkedChildTrap {
 public:
  static constexpr int kExitCode = 86;

  ForkedChildTrap();
  ~ForkedChildTrap();
  ForkedChildTrap(ForkedChildTrap const&) = delete;
  ForkedChildTrap& operator=(ForkedChildTrap const&) = delete;

  static bool Available();
};

}  // namespace test_support
