#pragma once
// Registration of the media library's users. The library keeps process-wide
// tables (name dictionaries of its enumerations and the objects of its
// modules); they exist from the first registered user to the last one, also
// when users are statics of other translation units built in any order.
// Every LibraryInitTerm object is one user; value classes that need the
// tables derive from it privately. Thread contract: any thread.

namespace media::impl {

class LibraryInitTerm {
 public:
  LibraryInitTerm() { LibraryInit(); }
  // A copy is one more user; nothing is copied.
  LibraryInitTerm(const LibraryInitTerm&) { LibraryInit(); }
  LibraryInitTerm& operator=(const LibraryInitTerm&) { return *this; }
  ~LibraryInitTerm() { LibraryTerm(); }

  // One user without an object. The first user runs the module initialisers
  // (an exception from them passes on and the user is not counted); callers
  // that come meanwhile wait until they have run.
  static void LibraryInit();
  // Counts one user out; the last one runs the module terminators in reverse
  // order. An exception from a terminator ends the process.
  static void LibraryTerm() noexcept;
  // Whether the tables exist now.
  static bool IsLibraryInitialised() noexcept;
};

}  // namespace media::impl
