#pragma once
// A file system for tests of code that must survive failing disks and power
// cuts: it passes every call to the process file system and, on request,
// makes chosen operations fail (EIO, ENOSPC, a short write, a failed
// rename), calls a hook before each operation that changes the disk (to
// kill the process there, or to hold the caller), and keeps a model of what
// is durable, so that a test can leave the disk as a power cut at that
// instant would:
//
//   test_support::FaultFileSystem files;
//   files.TrackDurability({folder, folder + "/copy"});
//   files.Inject({.ops = {FsOp::kFlush}, .nth = 3, .error = EIO});
//   ... the code under test writes through `files` ...
//   files.PowerOff();                          // from now on nothing reaches the disk
//   files.ApplyPowerCut(Loss::kUnsyncedTorn);  // the disk as the cut leaves it
//
// The durability model: a file's content survives as of its last flush
// (fsync); a file's entry in its folder (made, deleted, renamed) survives
// only once the folder was flushed. Unflushed content either reverts to the
// last flushed content or, the harsher case, is cut to nothing.
//
// Thread contract: any thread.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/fs/file_system.h"

namespace test_support {

// Operations that change the disk. kOpen is an open for writing, which
// creates or truncates; kFlush is the flush of a file or of a folder.
enum class FsOp { kOpen, kWrite, kFlush, kDelete, kRename };

char const* FsOpName(FsOp op);

class FaultFileSystem final : public fs::IFS {
 public:
  struct Fault {
    std::set<FsOp> ops;
    // The first matching operation to fail, counting from 1 from the
    // injection on.
    std::uint64_t nth = 1;
    int error = EIO;
    // Every matching operation from the nth on fails.
    bool sticky = false;
    // Only paths that hold this text (empty: every path).
    std::string pathPart;
    // Only this path (empty: any).
    std::string path;
    // Writes: this many bytes reach the file before the failure.
    std::uint32_t partialBytes = 0;
  };

  enum class Loss {
    kUnsyncedReverts,  // unflushed content goes back to what was last flushed
    kUnsyncedTorn,     // unflushed content is cut to nothing
  };

  // Called before each operation that changes the disk, with its number
  // (from 1, over all kinds, since the last ResetCount).
  using Hook = std::function<void(FsOp op, std::string const& path, std::uint64_t number)>;

  FaultFileSystem();
  ~FaultFileSystem() override;

  void Inject(Fault fault);
  void ClearFaults();
  void SetHook(Hook hook);
  std::uint64_t Count() const;
  void ResetCount();
  // Operations that changed the disk, in order, as "kind path".
  std::vector<std::string> Journal() const;
  void ClearJournal();
  // Completed writes of whole files (opens for writing) of paths holding the text.
  std::uint64_t OpensForWriting(std::string const& pathPart) const;

  // Takes what the folders hold now as durable and follows them from now on.
  void TrackDurability(std::vector<std::string> const& folders);
  // Every later operation fails with EIO and changes nothing.
  void PowerOff();
  bool IsOff() const;
  // Rewrites the tracked folders as they would be after a power cut now, and
  // switches the power back on.
  void ApplyPowerCut(Loss loss);

  // fs::IFS
  bool DelFile(wchar_t const* path) override;
  bool DelFile(char const* path) override;
  bool CpyFile(wchar_t const* from, wchar_t const* to, bool failIfExists) override;
  bool CpyFileWithLog(wchar_t const* from, wchar_t const* to, bool failIfExists,
                      std::wostream* report) override;
  bool MovFile(wchar_t const* from, wchar_t const* to, std::uint32_t flags = 0) override;
  bool MovFile(char const* from, char const* to, std::uint32_t flags = 0) override;
  bool CreateDir(wchar_t const* path) override;
  bool CreateDir(char const* path) override;
  bool RemoveDir(wchar_t const* path) override;
  bool RemoveDir(char const* path) override;
  bool SetFileAttribs(wchar_t const* path, std::uint32_t attributes) override;
  bool SetFileAttribs(char const* path, std::uint32_t attributes) override;
  std::uint32_t GetFileAttribs(wchar_t const* path) override;
  std::uint32_t GetFileAttribs(char const* path) override;
  std::uint32_t GetLastError() override;
  std::unique_ptr<fs::IFile> OpenFile(wchar_t const* path, std::uint32_t flags,
                                      std::uint32_t attributes) override;
  std::unique_ptr<fs::IFile> OpenFile(char const* path, std::uint32_t flags,
                                      std::uint32_t attributes) override;
  std::unique_ptr<fs::IFileFinder> OpenFileFinder(wchar_t const* folder,
                                                  fs::FindFileInfoW& info) override;
  std::unique_ptr<fs::IFileFinder> OpenFileFinder(char const* folder,
                                                  fs::FindFileInfo& info) override;

  // For the file objects: the error to fail an operation with (0: go on),
  // after the hook ran; `partial` receives the bytes of a short write.
  int Before(FsOp op, std::string const& path, std::uint32_t* partial = nullptr);
  void AfterOpen(std::string const& path, bool existed);
  void AfterFlush(std::string const& path, bool folder);

 private:
  struct Rule {
    Fault fault;
    std::uint64_t seen = 0;
  };
  struct Inode {
    std::string synced;
  };

  void Fail(int error);
  bool Tracked(std::string const& path) const;

  fs::FsPointer real_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  Hook hook_;
  std::uint64_t count_ = 0;
  std::vector<std::string> journal_;
  std::map<std::string, std::uint64_t> opens_;
  bool off_ = false;
  // Durability model: live and durable folder entries point at inodes.
  std::vector<std::string> tracked_;
  std::map<std::uint64_t, Inode> inodes_;
  std::map<std::string, std::uint64_t> live_;
  std::map<std::string, std::uint64_t> durable_;
  std::uint64_t nextInode_ = 1;
};

// The folder part of a path, without its trailing separator.
std::string ParentFolder(std::string const& path);

}  // namespace test_support
