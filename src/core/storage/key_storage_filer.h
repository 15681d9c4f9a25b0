#pragma once
// The storage filer (see i_key_storage_filer.h for its use). On disk, per
// registered store:
//
//   <folder>/<type>-<key>.json          one value file per permanent value
//   <folder>/copy/<type>-<key>.json     its copy
//   <folder>/copy/_transaction.state    { "transaction": true } while value files change
//   <folder>/<name>.json.err            the text of a value file that made no value
//
// A file name is the escaped type id, "-", the escaped key and ".json";
// thirteen characters are escaped as "." and a letter, so two keys can
// share a name: the second is then refused, never written over the first.
//
// A batch of one folder: copies left over from an earlier batch are
// repaired and made durable; the state file is set to on; the value files
// are written (each flushed) and the folder flushed; the state file is set
// to off; the copies are written and the copy folder flushed. A failure
// before "off" is durable aborts the batch: its values stay queued and are
// tried again after a pause (a second unless set up otherwise), and the
// state file stays on, so a restart takes the copies (the previous batch).
// A failed copy is repaired before the next batch begins. Reading restores
// the folder from whichever set is whole, and makes that durable before it
// sets the state file to off.
//
// Thread contract: any thread (see i_key_storage_filer.h).

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/file_system.h"
#include "base/stats/dur_statistic.h"
#include "base/stats/error_state.h"
#include "base/stats/val_statistic.h"
#include "base/thread/annotated_mutex.h"
#include "base/time/date_time.h"
#include "core/storage/i_key_storage_filer.h"
#include "core/storage/key_storage_records.h"
#include "core/storage/storage_files.h"

class IDebugLog;

namespace Storage {

class ValueBase;

class KeyStorageFiler final : public IKeyStorageFiler {
 public:
  struct QueueItemKey {
    std::shared_ptr<std::wstring> folder;
    std::wstring typeId;
    std::wstring key;

    bool operator<(QueueItemKey const& other) const;
    bool operator==(QueueItemKey const& other) const;
  };
  using Queue = std::map<QueueItemKey, std::shared_ptr<ValueBase const>>;

  struct ValueToWrite {
    std::wstring valuePath;
    std::wstring copyPath;
    // Empty: the files are deleted.
    std::string content;
  };

  struct ValuesToWrite {
    std::wstring folder;
    std::vector<ValueToWrite> values;
  };

  struct StorageRef {
    std::shared_ptr<IKeyStorage> store;
    std::shared_ptr<IKeyStorage> proxy;
    std::shared_ptr<std::wstring> folder;
    unsigned subscriptionId = 0;
    DateTime::UnpackedValue lastChange;
    std::shared_ptr<std::wstring> backupFolder;
    DateTime::UnpackedValue lastBackup;
    bool backupDue = false;
    DateTime::UnpackedValue dueSince;
    std::shared_ptr<std::wstring> editFolder;
    bool editFolderExisted = false;
    // The store is being emptied to be read again: its deletions are not
    // the disk's.
    bool clearingForRead = false;
    // Replaced, never changed, so that a notification may read the set it
    // copied without the table lock.
    std::shared_ptr<std::set<std::wstring> const> memoryOnlyTypes;
  };

  explicit KeyStorageFiler(KeyStorageFilerSetup const& setup = {});
  // Removes the stores still registered, which writes what is queued and
  // stops the writer.
  ~KeyStorageFiler() override;
  KeyStorageFiler(KeyStorageFiler const&) = delete;
  KeyStorageFiler& operator=(KeyStorageFiler const&) = delete;

  unsigned AddKeyStorage(std::shared_ptr<IKeyStorage> store, wchar_t const* folder,
                         wchar_t const* backupFolder, wchar_t const* editFolder,
                         std::shared_ptr<IKeyStorage> proxy) override;
  void RemoveKeyStorage(unsigned index) override;
  void SetArchiver(std::shared_ptr<IArchiver> archiver) override;
  void InitBackup(KeyStorageBackupInfo const& info) override;
  void SetItemsMemoryOnlyByType(unsigned index, std::wstring const& typeId) override;
  bool ClearAllKeyStorages() override;
  bool ClearKeyStorage(unsigned index) override;
  bool ClearAndReadAllKeyStorages() override;
  bool ClearAndReadKeyStorage(unsigned index) override;
  bool WriteAllKeyStorages() override;
  bool WriteKeyStorage(unsigned index) override;
  bool WaitSync() override;

  static std::wstring _MakeFileName(std::wstring const& typeId, std::wstring const& key);
  static std::wstring _MakeErrFilePath(std::wstring const& path);

  // The state file's name and its two texts.
  static constexpr char kTransactionOn[] = "{ \"transaction\": true }";
  static constexpr char kTransactionOff[] = "{ \"transaction\": false }";
  static constexpr wchar_t kStateFileName[] = L"_transaction.state";
  static constexpr wchar_t kCopyFolderName[] = L"copy";

 private:
  // What a folder still needs from an earlier batch or from the reading,
  // as files to be brought back to a content (empty: deleted): copies, done
  // before the next batch sets the state to on, so that the copies are
  // whole again before any value file changes; value files, done within the
  // next first phase, while the state file is on; and flushes of the
  // folders' entries that failed.
  struct FolderRepairs {
    std::map<std::wstring, std::string> copies;
    std::map<std::wstring, std::string> values;
    bool syncCopyFolder = false;
    bool syncValueFolder = false;
    bool Empty() const {
      return copies.empty() && values.empty() && !syncCopyFolder && !syncValueFolder;
    }
  };
  // The actions a read of a folder could not complete.
  struct Recovery;
  // Who holds each file name of a folder.
  using NameOwners = std::map<std::wstring, std::pair<std::wstring, std::wstring>>;

  // Reading (key_storage_filer_read.cpp).
  bool _ReadTextFromFromFile(std::wstring const& path, std::string& text, Recovery& recovery);
  bool _ReadKeyValueFromStringToStorage(std::wstring const& path, std::string const& text,
                                        std::shared_ptr<IKeyStorage> const& store,
                                        NameOwners& names);
  bool _ReadKeyValueFromFileToStorage(std::wstring const& path, std::wstring const& otherPath,
                                      std::shared_ptr<IKeyStorage> const& store, Recovery& recovery,
                                      NameOwners& names);
  bool _ReadKeyValuesFromFolderToStorage(std::wstring const& folder,
                                         std::shared_ptr<IKeyStorage> const& store);
  bool _ClrRdWholeKeyStorage(unsigned index);
  // -1 no such slot, 1 nothing to do or stopped at a file, 0 all applied.
  std::int8_t _EditKeyStorage(unsigned index);
  void _EditAllKeyStorages();
  // Writes what the recovery changed durably and hands what it could not
  // do to the writer; true when the folder is whole again.
  bool FinishRecovery(std::wstring const& folder, Recovery& recovery);

  // Queueing and the writer (key_storage_filer.cpp).
  void _ValuesChangedNotification(unsigned index, std::vector<NotifyStruct> const& changes);
  void _WorkerFunc();
  void StartWriter();
  void StopWriter();
  bool HasWork() const REQUIRES(queueMutex_);
  void LogStatistics();
  void _WriteWholeKeyStorage(unsigned index, bool& found);
  bool _ClearWholeKeyStorage(unsigned index);
  void _DeleteAllValueFiles(std::wstring const& folder);
  // Index-by-index over the table; true when every used slot answered true.
  template <class Operation>
  bool ForEveryStore(Operation operation);

  // Batches (key_storage_filer_batch.cpp). A taken queue with the repairs
  // of its folders; false when a folder's batch was aborted, and then the
  // entries still to write are in `retry`.
  bool _WriteValues(Queue& taken, std::map<std::wstring, FolderRepairs>& repairs, Queue& retry);
  bool _WriteValues(ValuesToWrite const& group, FolderRepairs& repairs);
  // Writes or (empty content) deletes one file; `entryChanged` is set when
  // the folder's entries may have changed.
  bool _WriteValue(std::wstring const& path, std::string const& content, bool& entryChanged);
  bool WriteState(std::wstring const& path, char const* text, wchar_t const* failure,
                  bool& entryChanged);
  bool SyncFolderLogged(std::wstring const& folder);
  bool RepairCopies(std::wstring const& copyFolder, FolderRepairs& repairs);
  // Claims the file name for the value; false, logged, when another key
  // holds it.
  bool ClaimName(std::wstring const& folder, QueueItemKey const& item, std::wstring const& name,
                 bool remove);
  // The outcome of an operation on the path: a failure (with the text
  // added, when given) is logged the first time only, until the path works
  // again; true for success.
  bool Checked(std::wstring const& path, ErrInfo& err, wchar_t const* failure);

  // Backups (key_storage_filer_backup.cpp).
  bool _BackupKeyStorage(unsigned index);
  void _BackupAllKeyStorages();
  void _DeleteFilesBefore(std::wstring const& folder, std::uint32_t day);

  DateTime::UnpackedValue UtcNow() const;

  std::vector<StorageRef> table_ GUARDED_BY(tableMutex_);
  os::Mutex tableMutex_;
  std::thread writer_;
  os::Mutex queueMutex_;
  std::condition_variable queueSignal_;
  std::unique_ptr<Queue> queue_ GUARDED_BY(queueMutex_);
  bool writerRunning_ GUARDED_BY(queueMutex_) = false;
  bool stopRequest_ GUARDED_BY(queueMutex_) = false;
  std::shared_ptr<IArchiver> archiver_ GUARDED_BY(backupMutex_);
  KeyStorageBackupInfo backupInfo_ GUARDED_BY(backupMutex_);
  os::Mutex backupMutex_;
  std::shared_ptr<IDebugLog> log_;
  bool statisticsOn_ = true;
  MinuteDetector minuteDetector_;
  ValStatistic<unsigned int> queueLength_;
  DurStatistic writeTotal_;
  DurStatistic serialize_;
  DurStatistic writeFile_;
  DurStatistic deleteFile_;

  fs::FsPointer processFiles_;
  StorageFiles files_;
  cmn::WallClock clock_;
  std::chrono::milliseconds retryDelay_;
  // Serialises starting and stopping the writer.
  os::Mutex lifecycleMutex_;
  // Repairs by folder text; taken by the writer with the queue.
  std::map<std::wstring, FolderRepairs> repairs_ GUARDED_BY(queueMutex_);
  // Batches begun and ended, the last that failed, and when a failed batch
  // may be tried again; WaitSync reads them.
  std::uint64_t batchesStarted_ GUARDED_BY(queueMutex_) = 0;
  std::uint64_t batchesEnded_ GUARDED_BY(queueMutex_) = 0;
  // Whether each of the last kBatchMemory batches failed, by batch number.
  static constexpr std::uint64_t kBatchMemory = 64;
  std::array<bool, kBatchMemory> batchFailed_ GUARDED_BY(queueMutex_){};
  std::chrono::steady_clock::time_point retryAt_ GUARDED_BY(queueMutex_){};
  std::condition_variable batchEnded_;
  // File-name holders by folder text.
  os::Mutex namesMutex_;
  std::map<std::wstring, NameOwners> names_ GUARDED_BY(namesMutex_);
  // Writer thread only.
  std::set<std::wstring> failingPaths_;
};

// A line break inside a log record, followed by 37 blanks so that the next
// line starts under the text of a record with time and thread prefixes.
std::wstring const& DbgLogNl();

}  // namespace Storage
