#pragma once
// Persistence of key stores: the storage filer keeps every permanent value
// of its registered stores on disk as one JSON file per value, in a storage
// folder and again in its "copy" subfolder, written by a thread of its own
// in two-phase batches, so that after a power cut at any instant the folder
// reads back as the last complete batch or the one before it.
//
//   auto filer = Storage::CreateKeyStorageFiler();
//   unsigned const index = filer->AddKeyStorage(store, L"/data/storage", L"/data/storage/backup",
//                                               L"/data/storage-edit", proxy);
//   if (!filer->ClearAndReadKeyStorage(index)) ...   // a value could not be read
//   ...                                                // writes reach the disk by themselves
//   filer->WaitSync();                                 // true once they are all on disk
//   filer->RemoveKeyStorage(index);
//
// Indices: a store keeps its index while registered; an index that names
// no store gives false (or does nothing).
//
// Thread contract: any thread. Notifications from a store are queued on the
// store's writing thread; files are written on the filer's own thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/err_info.h"
#include "base/time/wall_clock.h"

namespace fs {
class IFS;
}

namespace Storage {

class IKeyStorage;

inline constexpr unsigned kNoKeyStorageIndex = ~0u;

// The largest value file read or written: a bigger one would cost seconds
// and a large share of the device's memory to parse at every start. A
// value whose text is larger is not written; a file that is larger reads
// as unreadable.
inline constexpr std::uint32_t kMaxValueFileBytes = 1u << 20;

// A value whose last change is not on disk: a write that failed (it is
// tried again), or a value refused for its content (too large, no text,
// its file name held by another key) until it changes.
struct UnwrittenValue {
  std::wstring typeId;
  std::wstring key;
  std::wstring why;
};

// A value file that a read could take neither from the folder nor from its
// copy: the file, and what was wrong with both.
struct UnreadValueFile {
  std::wstring path;
  std::wstring why;
};

struct KeyStorageBackupInfo {
  bool enabled = true;
  // 0 counts as 1.
  unsigned periodHours = 1;
  unsigned daysToKeep = 30;
};

// One backup archive, owned by the filer for one backup.
class IArchive {
 public:
  virtual ~IArchive();
  virtual ErrInfo Open(std::wstring const& path) = 0;
  virtual ErrInfo Add(void const* data, std::size_t size, std::wstring const& name) = 0;
  virtual ErrInfo Close() = 0;
};

// Makes backup archives; none is part of this system.
class IArchiver {
 public:
  virtual ~IArchiver();
  virtual std::unique_ptr<IArchive> CreateArchive() = 0;
};

class IKeyStorageFiler {
 public:
  virtual ~IKeyStorageFiler();

  // The store's index; kNoKeyStorageIndex, changing nothing, when the store
  // is null or a folder text is null or empty. The first store starts the
  // writer thread.
  virtual unsigned AddKeyStorage(std::shared_ptr<IKeyStorage> store, wchar_t const* folder,
                                 wchar_t const* backupFolder, wchar_t const* editFolder,
                                 std::shared_ptr<IKeyStorage> proxy) = 0;
  // Ends the subscription; removing the last store writes what is queued
  // and stops the writer.
  virtual void RemoveKeyStorage(unsigned index) = 0;
  virtual void SetArchiver(std::shared_ptr<IArchiver> archiver) = 0;
  virtual void InitBackup(KeyStorageBackupInfo const& info) = 0;
  // Values of the type are never written to disk.
  virtual void SetItemsMemoryOnlyByType(unsigned index, std::wstring const& typeId) = 0;
  // The batch forms act on every registered store and answer true when
  // every one succeeded.
  virtual bool ClearAllKeyStorages() = 0;
  // Deletes every value (and its file).
  virtual bool ClearKeyStorage(unsigned index) = 0;
  virtual bool ClearAndReadAllKeyStorages() = 0;
  // Empties the store and reads its folder into it; false when a value file
  // could be read from neither the folder nor its copy.
  virtual bool ClearAndReadKeyStorage(unsigned index) = 0;
  virtual bool WriteAllKeyStorages() = 0;
  // Queues every permanent value for writing.
  virtual bool WriteKeyStorage(unsigned index) = 0;
  // Waits until what was queued before the call has been written; true when
  // it is on disk, false while a value is not (GetUnwrittenValues) or the
  // writer does not run while something is queued. Never waits for the
  // store's own thread, so that thread may call it.
  virtual bool WaitSync() = 0;
  // The store's values whose last change is not on disk.
  virtual std::vector<UnwrittenValue> GetUnwrittenValues(unsigned index) = 0;
  // The value files that the store's last read could take from neither its
  // folder nor its copy (why ClearAndReadKeyStorage answered false).
  virtual std::vector<UnreadValueFile> GetUnreadValueFiles(unsigned index) = 0;
};

// Where the filer's files and clock come from; the defaults are the
// process's file system and the system clock.
struct KeyStorageFilerSetup {
  // Must outlive the filer.
  fs::IFS* files = nullptr;
  // UTC wall clock of backups and statistics minutes.
  cmn::WallClock clock;
  // How long the writer waits before it tries a failed batch again.
  std::chrono::milliseconds retryDelay{1000};
};

std::shared_ptr<IKeyStorageFiler> CreateKeyStorageFiler();
std::shared_ptr<IKeyStorageFiler> CreateKeyStorageFiler(KeyStorageFilerSetup const& setup);

}  // namespace Storage
