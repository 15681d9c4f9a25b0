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
// eighteen characters are escaped as "." and a letter, so two keys can
// share a name: the second is then refused, never written over the first.
// A key has one file: a value that changes its type deletes the file of
// its old type in the same batch.
//
// A batch of one folder: a copy folder that is not there (one the medium
// refused at registration, read-only or not yet mounted, or one deleted
// since) is made, with the copies of the value files already there, and
// made durable; copies left over from an earlier batch are repaired and
// made durable; the state file is set to on; the value files are written
// (each flushed) and the folder flushed; the state file is set to off; the
// copies are written and the copy folder flushed. A value file that cannot
// be written (nor its copy repaired) for a reason of its own is put back as
// its copy has it and left out, logged once: the batch goes on without it,
// and the value is tried again after a pause that grows while it keeps
// failing. A failure of the state file or of a folder flush, a file system
// that is full or read-only (ENOSPC, EDQUOT, EROFS) and a folder that
// refuses a new or removed entry (EACCES) abort the batch: its values stay
// queued, and the state file stays on, so a restart takes the copies (the
// previous batch). Queued values wait, the newest of each key, and are
// tried again after a pause that doubles from the setup's retry delay up
// to 64 times it while they keep failing, or with the next change,
// whichever comes first; a stop tries once more and gives up what still
// fails, logged. A failed copy is repaired before the next batch begins.
// Reading restores the folder from whichever set is whole, and makes that
// durable before it sets the state file to off.
//
// The edit and backup passes never wait for the store's thread: they hand
// their work over (KeyStorageProxy::Post) and the writer finishes it once
// it ran, so that a caller on that thread may wait for the writer.
//
// Thread contract: any thread (see i_key_storage_filer.h).

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
    // The queue entry it came from.
    QueueItemKey item;
    // Left out of the batch, and why.
    bool failed = false;
    std::wstring why;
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
  std::vector<UnwrittenValue> GetUnwrittenValues(unsigned index) override;
  std::vector<UnreadValueFile> GetUnreadValueFiles(unsigned index) override;

  static std::wstring _MakeFileName(std::wstring const& typeId, std::wstring const& key);
  static std::wstring _MakeErrFilePath(std::wstring const& path);
  // Why a value under this type id and key cannot be kept in a file (a
  // code unit that its name and text would not read back as they were);
  // empty when it can.
  static std::wstring _UnkeptCharacters(std::wstring const& typeId, std::wstring const& key);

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
    void Merge(FolderRepairs& other);
  };
  // The actions a read of a folder could not complete.
  struct Recovery;
  // One value file read with its twin, before it is taken into the store.
  struct Candidate;
  // Who holds each file name of a folder.
  using NameOwners = std::map<std::wstring, std::pair<std::wstring, std::wstring>>;
  // What became of the entries of one taken queue.
  struct BatchResult {
    // To be written again once the pause is over.
    Queue retry;
    // Not on disk as last changed, with why (retried or not).
    std::map<QueueItemKey, std::wstring> failed;
  };
  // Work handed to the store's thread, shared with the calls posted there,
  // which may outlive the filer (see key_storage_filer_handoff.cpp).
  class Handoff;

  // Reading (key_storage_filer_read.cpp).
  // `why`, when given, receives why the file gave no text or no value.
  bool _ReadTextFromFromFile(std::wstring const& path, std::string& text, Recovery& recovery,
                             FileTimeVal* written = nullptr, std::wstring* why = nullptr);
  bool _ReadKeyValueFromStringToStorage(std::wstring const& path, std::string const& text,
                                        Candidate& candidate, std::wstring* why = nullptr);
  bool _ReadKeyValueFromFileToStorage(std::wstring const& path, std::wstring const& otherPath,
                                      Recovery& recovery, Candidate& candidate);
  bool _ReadKeyValuesFromFolderToStorage(std::wstring const& folder,
                                         std::shared_ptr<IKeyStorage> const& store);
  bool _ClrRdWholeKeyStorage(unsigned index);
  // Writes what the recovery changed durably and hands what it could not
  // do to the writer; true when the folder is whole again.
  bool FinishRecovery(std::wstring const& folder, Recovery& recovery);

  // The edit folder's pass (key_storage_filer_handoff.cpp). -1 no such
  // slot, 1 nothing to do or stopped at a file, 0 all applied.
  std::int8_t _EditKeyStorage(unsigned index);
  void _EditAllKeyStorages();
  // Runs the operation on the store behind the proxy without waiting for
  // it; `settled` as KeyStorageProxy::Post has it.
  void HandOver(std::shared_ptr<IKeyStorage> const& proxy,
                std::function<void(IKeyStorage&)> operation, std::function<void(bool ran)> settled);
  // A `settled` for HandOver that has the writer run the finisher once the
  // operation ran; it holds no reference to this filer.
  std::function<void(bool ran)> FinishWhenRun(std::function<void()> finisher) const;
  // The writer's part of what came back from the store's thread.
  void FinishHandoffs();
  std::shared_ptr<Handoff> MakeHandoff();
  // No call that settles later reaches this filer any more.
  void DetachHandoff();

  // Queueing and the writer (key_storage_filer.cpp).
  void _ValuesChangedNotification(unsigned index, std::vector<NotifyStruct> const& changes);
  void _WorkerFunc();
  void WriteTaken(os::MutexLock& lock, std::unique_ptr<Queue> taken,
                  std::map<std::wstring, FolderRepairs> repairs) REQUIRES(queueMutex_);
  void StartWriter();
  void StopWriter();
  // Something is to be written now.
  bool HasWork(std::chrono::steady_clock::time_point now) const REQUIRES(queueMutex_);
  // Failed writes wait for their next try.
  bool Waiting() const REQUIRES(queueMutex_);
  void LogStatistics();
  void _WriteWholeKeyStorage(unsigned index, bool& found);
  bool _ClearWholeKeyStorage(unsigned index);
  void _DeleteAllValueFiles(std::wstring const& folder);
  // Index-by-index over the table; true when every used slot answered true.
  template <class Operation>
  bool ForEveryStore(Operation operation);

  // Batches (key_storage_filer_batch.cpp): a taken queue with the repairs
  // of its folders.
  void _WriteValues(Queue& taken, std::map<std::wstring, FolderRepairs>& repairs,
                    BatchResult& result);
  // False when the group's batch was aborted; values left out are marked.
  bool _WriteValues(ValuesToWrite& group, FolderRepairs& repairs);
  // Writes or (empty content) deletes one file; `entryChanged` is set when
  // the folder's entries may have changed; `why`, when given, receives the
  // failure's text, and `wholeFolder` whether the failure is the folder's
  // or the file system's rather than the file's alone.
  bool _WriteValue(std::wstring const& path, std::string const& content, bool& entryChanged,
                   std::wstring* why = nullptr, bool* wholeFolder = nullptr);
  // Makes the folder's copy folder when it is not there, its entry durable,
  // with repairs that copy the value files already there; false when that
  // failed (logged) and the batch must wait.
  bool CopyFolderReady(std::wstring const& folder, FolderRepairs& repairs);
  // Brings a value file whose write failed back to its copy's content.
  void PutBack(ValueToWrite const& value, bool& entryChanged);
  bool WriteState(std::wstring const& path, char const* text, wchar_t const* failure,
                  bool& entryChanged);
  bool SyncFolderLogged(std::wstring const& folder);
  // The copy repairs; the copies that could not be repaired are returned.
  bool RepairCopies(std::wstring const& copyFolder, FolderRepairs& repairs,
                    std::set<std::wstring>& blocked);
  enum class NameClaim { kOwn, kNotOurs, kTaken };
  // Claims the file name for the value (or gives it up, for a deletion);
  // kTaken, logged once, when another key holds it; kNotOurs for the
  // deletion of a key that never held it.
  NameClaim ClaimName(std::wstring const& folder, QueueItemKey const& item,
                      std::wstring const& name, bool remove, std::wstring& why);
  // The outcome of an operation on the path: a failure (with the text
  // added, when given) is logged the first time only, until the path works
  // again; true for success.
  bool Checked(std::wstring const& path, ErrInfo& err, wchar_t const* failure,
               std::wstring* why = nullptr);
  // Logs a value refused for its content, once until it is written.
  void LogRefusal(QueueItemKey const& item, std::wstring const& why);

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
  // Entries whose write failed, tried again from retryAt_ on or with the
  // next batch, whichever comes first; the pause doubles with each try that
  // fails again, up to 64 times the first.
  Queue retry_ GUARDED_BY(queueMutex_);
  std::chrono::steady_clock::time_point retryAt_ GUARDED_BY(queueMutex_){};
  unsigned failedTries_ GUARDED_BY(queueMutex_) = 0;
  // Values whose last change is not on disk, with why.
  std::map<QueueItemKey, std::wstring> unwritten_ GUARDED_BY(queueMutex_);
  // Batches begun and ended; WaitSync waits for them.
  std::uint64_t batchesStarted_ GUARDED_BY(queueMutex_) = 0;
  std::uint64_t batchesEnded_ GUARDED_BY(queueMutex_) = 0;
  std::condition_variable batchEnded_;
  // Something came back from the store's thread for the writer.
  bool handoffReady_ GUARDED_BY(queueMutex_) = false;
  std::shared_ptr<Handoff> handoff_;
  // File-name holders by folder text.
  os::Mutex namesMutex_;
  std::map<std::wstring, NameOwners> names_ GUARDED_BY(namesMutex_);
  // What the last read of each folder could not take.
  std::map<std::wstring, std::vector<UnreadValueFile>> unread_ GUARDED_BY(namesMutex_);
  // Writer thread only.
  std::set<std::wstring> failingPaths_;
  // Folders whose copy folder was there at their last batch that did not
  // fail; and those whose copy folder the writer made but could not yet
  // make durable.
  std::set<std::wstring> copyFoldersReady_;
  std::set<std::wstring> copyFoldersUnsynced_;
  std::set<std::pair<std::wstring, std::wstring>> refused_;
};

// A line break inside a log record, followed by 37 blanks so that the next
// line starts under the text of a record with time and thread prefixes.
std::wstring const& DbgLogNl();

}  // namespace Storage
