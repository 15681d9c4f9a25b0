/*
 * Wraps a real file system so a test can make changing operations fail and can replay a power cut.
 * Opens for writing, writes, flushes, deletes and renames pass through Before, which numbers them,
 * runs the hook, applies the fault rules and writes the journal; the real call follows only when
 * it returns 0. Beside this runs a model of the disk: live_ maps each tracked name to its inode
 * now, durable_ as of the last folder flush, and inodes_ holds the content as of the last file
 * flush. A test calls TrackDurability, does its work, calls PowerOff and then ApplyPowerCut, which
 * rewrites the real files from the model. mutex_ guards the shared state, while the last error is
 * kept per thread.
 */
#include "support/fault_file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "base/text/text.h"

namespace test_support {

namespace {

// The error of the calling thread's last call, when this file system made
// it fail; otherwise the process file system's own.
thread_local bool t_injected = false;
// Means something only while t_injected is set. Open files keep their own pair, so an error on a
// file does not show here.
thread_local std::uint32_t t_error = 0;

// A null path becomes an empty string.
std::string Narrow(wchar_t const* path) { return path ? text::UTF16_UTF8(path) : std::string(); }

// Separators unified: no repeated and no trailing ones.
std::string Normal(std::string path) {
  // "/a//b/" becomes "/a/b", while "/" stays as it is. Dots and links are not resolved, so two
  // spellings through ".." remain different paths.
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::string ReadAllOf(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsFolder(std::string const& path) {
  struct stat64 st {};
  return stat64(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder exists too; a stat that fails for whatever reason counts as absent.
bool Exists(std::string const& path) {
  struct stat64 st {};
  return stat64(path.c_str(), &st) == 0;
}

// A file of the fault file system: the real file, with its changing
// operations checked first.
class FaultFile final : public fs::IFile {
 public:
  // Holds the owner by reference, so the file system must outlive the files it opened.
  FaultFile(FaultFileSystem& owner, std::unique_ptr<fs::IFile> inner, std::string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}

  std::uint32_t GetLastError() const override {
    return injected_ ? error_ : inner_->GetLastError();
  }
  // Not a checked operation: no rule hits it, and closing makes nothing durable in the model.
  bool Close() override {
    injected_ = false;
    return inner_->Close();
  }
  bool Read(void* buffer, std::uint32_t size, std::uint32_t& count) override {
    injected_ = false;
    return inner_->Read(buffer, size, count);
  }
  bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t& count,
              bool restorePosition) override {
    injected_ = false;
    return inner_->ReadAt(offset, buffer, size, count, restorePosition);
  }
  bool Write(void const* data, std::uint32_t size, std::uint32_t& count) override {
    count = 0;
    std::uint32_t partial = 0;
    if (int const error = owner_.Before(FsOp::kWrite, path_, &partial); error != 0) {
      // A torn write: with partialBytes 10, a write of 100 bytes puts at most 10 into the file and
      // still reports failure. The IsOff test covers a power-off that lands just after Before,
      // when nothing more may reach the file.
      if (partial > 0 && !owner_.IsOff()) {
        static_cast<void>(inner_->Write(data, std::min(partial, size), count));
      }
      return Fail(error);
    }
    injected_ = false;
    return inner_->Write(data, size, count);
  }
  bool WriteAt(std::uint64_t offset, void const* data, std::uint32_t size, std::uint32_t& count,
               bool restorePosition) override {
    count = 0;
    // No partial count is asked for, so a rule's partialBytes has no effect here: the write fails
    // whole.
    if (int const error = owner_.Before(FsOp::kWrite, path_); error != 0) return Fail(error);
    injected_ = false;
    return inner_->WriteAt(offset, data, size, count, restorePosition);
  }
  bool Flush() override {
    if (int const error = owner_.Before(FsOp::kFlush, path_); error != 0) return Fail(error);
    injected_ = false;
    // The model is updated only after the real flush succeeded; a failed one must not make data
    // durable.
    if (!inner_->Flush()) return false;
    owner_.AfterFlush(path_, IsFolder(path_));
    return true;
  }
  bool SetPointer(std::int64_t offset, std::uint32_t origin) override {
    injected_ = false;
    return inner_->SetPointer(offset, origin);
  }
  bool SetPointer(std::int64_t offset, std::uint32_t origin, std::uint64_t& position) override {
    injected_ = false;
    return inner_->SetPointer(offset, origin, position);
  }
  bool GetPointer(std::uint64_t& position) override {
    injected_ = false;
    return inner_->GetPointer(position);
  }
  bool GetSize(std::uint64_t& size) override {
    injected_ = false;
    return inner_->GetSize(size);
  }
  bool SetEnd() override {
    // Changing the length counts as a write, so write rules hit it and advance their count on it.
    if (int const error = owner_.Before(FsOp::kWrite, path_); error != 0) return Fail(error);
    injected_ = false;
    return inner_->SetEnd();
  }
  bool Lock(bool exclusive) override { return inner_->Lock(exclusive); }
  bool TryLock(bool exclusive) override { return inner_->TryLock(exclusive); }
  bool Unlock() override { return inner_->Unlock(); }
  TimeVal GetLastWriteTime() override { return inner_->GetLastWriteTime(); }
  FileTimeVal GetLastWriteTime64() override { return inner_->GetLastWriteTime64(); }
  bool GetFileTimes(TimeVal& creation, TimeVal& lastAccess, TimeVal& lastWrite) override {
    return inner_->GetFileTimes(creation, lastAccess, lastWrite);
  }
  bool GetFileTimes64(FileTimeVal& creation, FileTimeVal& lastAccess,
                      FileTimeVal& lastWrite) override {
    return inner_->GetFileTimes64(creation, lastAccess, lastWrite);
  }

 private:
  bool Fail(int error) {
    injected_ = true;
    error_ = static_cast<std::uint32_t>(error);
    return false;
  }

  FaultFileSystem& owner_;
  std::unique_ptr<fs::IFile> inner_;
  std::string path_;
  bool injected_ = false;
  std::uint32_t error_ = 0;
};

}  // namespace

// The table is indexed by the enum's value and must stay in FsOp's order. The names are also the
// first word of each journal entry.
char const* FsOpName(FsOp op) {
  static char const* const names[] = {"open", "write", "flush", "delete", "rename"};
  return names[static_cast<int>(op)];
}

// "/a/b" gives "/a"; both "/a" and "a" give an empty string.
std::string ParentFolder(std::string const& path) {
  std::string const normal = Normal(path);
  std::size_t const slash = normal.find_last_of('/');
  return slash == std::string::npos ? std::string() : normal.substr(0, slash);
}

FaultFileSystem::FaultFileSystem() = default;
FaultFileSystem::~FaultFileSystem() = default;

void FaultFileSystem::Inject(Fault fault) {
  std::lock_guard lock(mutex_);
  rules_.push_back(Rule{std::move(fault)});
}

// Drops the rules together with their counts. It does not switch the power back on: after PowerOff
// operations go on failing.
void FaultFileSystem::ClearFaults() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

// Before calls a copy of the hook, so an operation already under way may still run the previous
// one.
void FaultFileSystem::SetHook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::uint64_t FaultFileSystem::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

// The numbers passed to the hook start again at 1; the rules' own counts go on.
void FaultFileSystem::ResetCount() {
  std::lock_guard lock(mutex_);
  count_ = 0;
}

std::vector<std::string> FaultFileSystem::Journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void FaultFileSystem::ClearJournal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

// Matches by substring and adds up every path that fits: "b" covers both "/a/b" and "/b/c". Failed
// opens are not in the sum.
std::uint64_t FaultFileSystem::OpensForWriting(std::string const& pathPart) const {
  std::lock_guard lock(mutex_);
  std::uint64_t total = 0;
  for (auto const& [path, count] : opens_) {
    if (path.find(pathPart) != std::string::npos) total += count;
  }
  return total;
}

int FaultFileSystem::Before(FsOp op, std::string const& rawPath, std::uint32_t* partial) {
  std::string const path = Normal(rawPath);
  Hook hook;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    // The number is taken before the hook and the journal entry written after it, so with several
    // threads the journal may be in another order than the numbers.
    number = ++count_;
    hook = hook_;
  }
  // Outside the lock: a hook may hold the caller for a while, or end the
  // process.
  if (hook) hook(op, path, number);
  std::lock_guard lock(mutex_);
  std::string entry = std::string(FsOpName(op)) + " " + path;
  // Read after the hook, so a hook that calls PowerOff makes this very operation fail. Being off
  // outranks the rules and leaves `partial` untouched.
  int error = off_ ? EIO : 0;
  for (Rule& rule : rules_) {
    // A rule matches on operation, on part of the path and on the exact path; an empty string for
    // either path condition matches everything.
    if (rule.fault.ops.count(op) == 0) continue;
    if (!rule.fault.pathPart.empty() && path.find(rule.fault.pathPart) == std::string::npos)
      continue;
    if (!rule.fault.path.empty() && path != Normal(rule.fault.path)) continue;
    ++rule.seen;
    // Counts from 1 among the rule's own matches: nth 3 fails the third only, or the third and all
    // later ones when sticky.
    bool const hit =
        rule.seen == rule.fault.nth || (rule.fault.sticky && rule.seen > rule.fault.nth);
    // The first rule that hits decides the error. Later rules still count the operation, so a hit
    // of theirs at the same moment is spent without effect.
    if (hit && error == 0) {
      error = rule.fault.error;
      if (partial != nullptr) *partial = rule.fault.partialBytes;
    }
  }
  if (error != 0) entry += " failed";
  journal_.push_back(std::move(entry));
  return error;
}

bool FaultFileSystem::IsOff() const {
  std::lock_guard lock(mutex_);
  return off_;
}

// Sets the error that GetLastError returns to this thread until its next call on the file system.
void FaultFileSystem::Fail(int error) {
  t_injected = true;
  t_error = static_cast<std::uint32_t>(error);
}

// The caller holds mutex_. Only files directly in a tracked folder count, not those in its
// subfolders.
bool FaultFileSystem::Tracked(std::string const& path) const {
  std::string const folder = ParentFolder(path);
  for (std::string const& tracked : tracked_) {
    if (tracked == folder) return true;
  }
  return false;
}

void FaultFileSystem::AfterOpen(std::string const& rawPath, bool existed) {
  std::string const path = Normal(rawPath);
  std::lock_guard lock(mutex_);
  ++opens_[path];
  if (!Tracked(path)) return;
  // Keeping the inode keeps its last flushed content, which is what a power cut brings back until
  // the next flush.
  if (existed && live_.count(path) != 0) return;  // truncated: the same inode
  // A new name starts with no flushed content and no durable_ entry: until its folder is flushed,
  // a power cut removes it.
  std::uint64_t const inode = nextInode_++;
  inodes_[inode] = Inode{};
  live_[path] = inode;
}

void FaultFileSystem::AfterFlush(std::string const& rawPath, bool folder) {
  std::string const path = Normal(rawPath);
  std::lock_guard lock(mutex_);
  if (!folder) {
    auto const found = live_.find(path);
    // Flushing a file saves its content, not its name; a new file needs a flush of its folder as
    // well.
    if (found != live_.end()) inodes_[found->second].synced = ReadAllOf(path);
    return;
  }
  // Both maps are needed: names only in live_ were added since the last folder flush, names only
  // in durable_ were deleted or moved away.
  std::set<std::string> paths;
  for (auto const& [p, inode] : live_) {
    if (ParentFolder(p) == path) paths.insert(p);
  }
  for (auto const& [p, inode] : durable_) {
    if (ParentFolder(p) == path) paths.insert(p);
  }
  for (std::string const& p : paths) {
    auto const found = live_.find(p);
    if (found != live_.end()) {
      durable_[p] = found->second;
    } else {
      durable_.erase(p);
    }
  }
}

// Starts the model afresh, taking what is in the folders now as fully on disk. nextInode_ is not
// reset, so inode numbers are not reused.
void FaultFileSystem::TrackDurability(std::vector<std::string> const& folders) {
  std::lock_guard lock(mutex_);
  tracked_.clear();
  live_.clear();
  durable_.clear();
  inodes_.clear();
  for (std::string const& raw : folders) {
    std::string const folder = Normal(raw);
    tracked_.push_back(folder);
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened stays tracked, so files created in it later enter the model.
    if (dir == nullptr) continue;
    while (dirent64* entry = readdir64(dir)) {
      std::string const path = folder + "/" + entry->d_name;
      struct stat64 st {};
      if (stat64(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::uint64_t const inode = nextInode_++;
      inodes_[inode] = Inode{ReadAllOf(path)};
      live_[path] = inode;
      durable_[path] = inode;
    }
    closedir(dir);
  }
}

// From here on the checked operations fail with EIO until ApplyPowerCut; reads and opens for
// reading still work.
void FaultFileSystem::PowerOff() {
  std::lock_guard lock(mutex_);
  off_ = true;
}

void FaultFileSystem::ApplyPowerCut(Loss loss) {
  std::vector<std::string> folders;
  {
    std::lock_guard lock(mutex_);
    std::set<std::string> paths;
    for (auto const& [p, inode] : live_) paths.insert(p);
    for (auto const& [p, inode] : durable_) paths.insert(p);
    for (std::string const& p : paths) {
      auto const durable = durable_.find(p);
      // The name never reached the disk, so the file goes even if its content was flushed.
      if (durable == durable_.end()) {
        ::unlink(p.c_str());
        continue;
      }
      std::string content = inodes_[durable->second].synced;
      auto const live = live_.find(p);
      bool const sameFile = live != live_.end() && live->second == durable->second;
      // Say "old" was flushed and "new" written over it without a flush: a torn loss leaves the
      // file empty, otherwise "old" returns. A durable name whose live file is another inode, as
      // after a replacing rename, is never torn.
      if (loss == Loss::kUnsyncedTorn && sameFile && ReadAllOf(p) != content) content.clear();
      // Writes directly, past Before, so the cut adds nothing to count or journal. This also
      // brings back files whose deletion or move was not followed by a folder flush.
      std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    }
    // A copy, because TrackDurability clears tracked_ before it walks its argument. It also takes
    // mutex_ itself, hence the call after this block.
    folders = tracked_;
    off_ = false;
  }
  TrackDurability(folders);
}

// Converts and forwards, so the check and the bookkeeping happen once, in the narrow overload.
bool FaultFileSystem::DelFile(wchar_t const* path) { return DelFile(Narrow(path).c_str()); }

bool FaultFileSystem::DelFile(char const* path) {
  t_injected = false;
  if (int const error = Before(FsOp::kDelete, path); error != 0) {
    Fail(error);
    return false;
  }
  if (!real_->DelFile(path)) return false;
  std::lock_guard lock(mutex_);
  // durable_ keeps the name: until the folder is flushed, a power cut restores the file.
  live_.erase(Normal(path));
  return true;
}

// Copies are not checked operations: rules, count and journal do not see them.
bool FaultFileSystem::CpyFile(wchar_t const* from, wchar_t const* to, bool failIfExists) {
  t_injected = false;
  return real_->CpyFile(from, to, failIfExists);
}

bool FaultFileSystem::CpyFileWithLog(wchar_t const* from, wchar_t const* to, bool failIfExists,
                                     std::wostream* report) {
  t_injected = false;
  return real_->CpyFileWithLog(from, to, failIfExists, report);
}

bool FaultFileSystem::MovFile(wchar_t const* from, wchar_t const* to, std::uint32_t flags) {
  return MovFile(Narrow(from).c_str(), Narrow(to).c_str(), flags);
}

bool FaultFileSystem::MovFile(char const* from, char const* to, std::uint32_t flags) {
  t_injected = false;
  // Rules and journal see the target path only; a rule on the source's name does not hit a rename.
  if (int const error = Before(FsOp::kRename, to); error != 0) {
    Fail(error);
    return false;
  }
  if (!real_->MovFile(from, to, flags)) return false;
  std::lock_guard lock(mutex_);
  std::string const source = Normal(from);
  std::string const target = Normal(to);
  auto const found = live_.find(source);
  if (Tracked(target)) {
    if (found != live_.end()) {
      // The target takes over the source's inode with its flushed content, while durable_ still
      // points to the old one. Writing a temporary file, flushing it and renaming it over the
      // target thus leaves the old content after a cut, and the new one once the folder is
      // flushed.
      live_[target] = found->second;
    } else {
      // The source was not in the model, so nothing is known to be flushed: after a folder flush
      // and a cut the file is there but empty.
      std::uint64_t const inode = nextInode_++;
      inodes_[inode] = Inode{};
      live_[target] = inode;
    }
  }
  if (found != live_.end()) live_.erase(source);
  return true;
}

// Folder and attribute calls go straight through; clearing the flag makes GetLastError report the
// real error again.
bool FaultFileSystem::CreateDir(wchar_t const* path) {
  t_injected = false;
  return real_->CreateDir(path);
}
bool FaultFileSystem::CreateDir(char const* path) {
  t_injected = false;
  return real_->CreateDir(path);
}
bool FaultFileSystem::RemoveDir(wchar_t const* path) {
  t_injected = false;
  return real_->RemoveDir(path);
}
bool FaultFileSystem::RemoveDir(char const* path) {
  t_injected = false;
  return real_->RemoveDir(path);
}
bool FaultFileSystem::SetFileAttribs(wchar_t const* path, std::uint32_t attributes) {
  t_injected = false;
  return real_->SetFileAttribs(path, attributes);
}
bool FaultFileSystem::SetFileAttribs(char const* path, std::uint32_t attributes) {
  t_injected = false;
  return real_->SetFileAttribs(path, attributes);
}
std::uint32_t FaultFileSystem::GetFileAttribs(wchar_t const* path) {
  t_injected = false;
  return real_->GetFileAttribs(path);
}
std::uint32_t FaultFileSystem::GetFileAttribs(char const* path) {
  t_injected = false;
  return real_->GetFileAttribs(path);
}

// Must be called on the thread whose call failed, before that thread's next call here.
std::uint32_t FaultFileSystem::GetLastError() {
  return t_injected ? t_error : real_->GetLastError();
}

std::unique_ptr<fs::IFile> FaultFileSystem::OpenFile(wchar_t const* path, std::uint32_t flags,
                                                     std::uint32_t attributes) {
  return OpenFile(Narrow(path).c_str(), flags, attributes);
}

std::unique_ptr<fs::IFile> FaultFileSystem::OpenFile(char const* path, std::uint32_t flags,
                                                     std::uint32_t attributes) {
  t_injected = false;
  bool const writing = (flags & fs::kOpenWrite) != 0;
  // Looked up before the real open, which may create the file and so hide that it is new.
  bool const existed = Exists(path);
  if (writing) {
    // Only opens for writing are checked and counted.
    if (int const error = Before(FsOp::kOpen, path); error != 0) {
      Fail(error);
      return nullptr;
    }
  }
  std::unique_ptr<fs::IFile> inner = real_->OpenFile(path, flags, attributes);
  if (!inner) return nullptr;
  if (writing) AfterOpen(path, existed);
  return std::make_unique<FaultFile>(*this, std::move(inner), path);
}

std::unique_ptr<fs::IFileFinder> FaultFileSystem::OpenFileFinder(wchar_t const* folder,
                                                                 fs::FindFileInfoW& info) {
  t_injected = false;
  return real_->OpenFileFinder(folder, info);
}

std::unique_ptr<fs::IFileFinder> FaultFileSystem::OpenFileFinder(char const* folder,
                                                                 fs::FindFileInfo& info) {
  t_injected = false;
  return real_->OpenFileFinder(folder, info);
}

}  // namespace test_support
