// The backup pass of the writer's idle seconds: one archive of a store's
// values per period, and the pruning of old archives.

#include <algorithm>
#include <tuple>
#include <vector>

#include "base/core/environment.h"
#include "base/fs/dir_list.h"
#include "base/fs/paths.h"
#include "base/text/string_format.h"
#include "base/time/hrt.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/storage_value.h"

namespace Storage {

namespace {

// Milliseconds since 1970 of a UTC time; 0 for the default value (never).
std::int64_t Milliseconds(DateTime::UnpackedValue const& time) {
  // The 0 for a time that was never set makes any difference taken from it huge, so such a time
  // counts as long past in the waits of the backup pass.
  if (time.year < 1970 || time.month < 1 || time.month > 12) return 0;
  return static_cast<std::int64_t>(time.GetTotalMillisecondsAsInteger());
}

std::int64_t MillisecondsSince(std::int64_t startMicroseconds) {
  return (HRT_GetMicrosec() - startMicroseconds) / 1000;
}

}  // namespace

// Returns false only for an index past the table, which ends the loop in _BackupAllKeyStorages; a
// slot with nothing to do returns true so that the slots after it get their turn.
bool KeyStorageFiler::_BackupKeyStorage(unsigned index) {
  std::shared_ptr<IArchiver> archiver;
  std::shared_ptr<IKeyStorage> proxy;
  std::shared_ptr<std::wstring> backupFolder;
  std::shared_ptr<std::set<std::wstring> const> memoryOnly;
  DateTime::UnpackedValue const now = UtcNow();
  unsigned daysToKeep = 0;
  {
    // Both locks end with this block. The shared pointers copied out of the slot are used after
    // it, since HandOver may run the reading at once on this thread.
    os::MutexLock backupLock(backupMutex_);
    os::MutexLock tableLock(tableMutex_);
    if (index >= table_.size()) return false;
    StorageRef& slot = table_[index];
    if (!archiver_ || !backupInfo_.enabled || !slot.store) return true;
    if (!slot.backupDue) {
      // At least 1, because the hour is divided by it below.
      unsigned const period = std::max(1u, backupInfo_.periodHours);
      bool const laterDay = now.GetDateAsInteger() > slot.lastBackup.GetDateAsInteger();
      // Periods are fixed blocks of the day, not time elapsed: with 6 hours, a backup at 05:50 is
      // in block 0 and 06:00 is in block 1, so the next is due after ten minutes. From 24 hours up
      // the block is always 0 and only a later date counts.
      if (!laterDay && now.hour / period <= slot.lastBackup.hour / period) return true;
      slot.backupDue = true;
      slot.dueSince = now;
    }
    std::int64_t const nowMs = Milliseconds(now);
    bool const dueLong = nowMs - Milliseconds(slot.dueSince) > 60000;
    bool const quiet = nowMs - Milliseconds(slot.lastChange) > 10000;
    // A due backup waits for 10 seconds without a change, but no more than about a minute, so a
    // store that changes constantly still gets its archive.
    if (!dueLong && !quiet) return true;
    archiver = archiver_;
    proxy = slot.proxy;
    backupFolder = slot.backupFolder;
    memoryOnly = slot.memoryOnlyTypes;
    // Booked before anything is read, so the next idle pass does not start the same backup again.
    slot.lastBackup = now;
    slot.backupDue = false;
    slot.dueSince = DateTime::UnpackedValue();
    daysToKeep = backupInfo_.daysToKeep;
  }
  if (!proxy || !backupFolder) return true;

  // Read on the store's thread, written here once that has run; a backup
  // whose reading never runs is skipped.
  using Items =
      std::vector<std::tuple<std::wstring, std::wstring, std::shared_ptr<ValueBase const>>>;
  // Shared by the reading, which fills it, and the writing, which runs later and empties nothing.
  auto items = std::make_shared<Items>();
  auto write = [this, archiver, backupFolder, now, daysToKeep, items] {
    wchar_t stamp[32] = {};
    now.FormatDateTimeCompact(stamp);
    std::wstring const path = *backupFolder + stamp + L".zip";
    std::int64_t const start = HRT_GetMicrosec();
    std::unique_ptr<IArchive> archive = archiver->CreateArchive();
    if (archive) {
      if (ErrInfo opened = archive->Open(path); opened) {
        for (auto const& [typeId, key, value] : *items) {
          std::string const text = value->Serialize(&key);
          ErrInfo added = archive->Add(text.data(), text.size(), _MakeFileName(typeId, key));
        }
        ErrInfo closed = archive->Close();
      }
      if (log_) {
        log_->LogRecord(wstring_format(L"Backup to %ls elapsed: %lld ms", path.c_str(),
                                       static_cast<long long>(MillisecondsSince(start))));
      }
    }
    std::uint32_t const today = now.GetDateAsInteger();
    // The dates are unsigned: the 0 avoids a wrap below zero, and no date is less than 0, so
    // nothing is deleted.
    _DeleteFilesBefore(*backupFolder, today > daysToKeep ? today - daysToKeep : 0);
  };
  HandOver(
      proxy,
      [items, memoryOnly](IKeyStorage& store) {
        store.ForEach([&](std::wstring const& key, std::shared_ptr<ValueBase const> value) {
          // Without a set of memory-only types, every value that is not null is taken.
          if (value && !(memoryOnly && memoryOnly->count(value->GetTypeId()) != 0))
            items->emplace_back(value->GetTypeId(), key, std::move(value));
          return true;
        });
      },
      FinishWhenRun(std::move(write)));
  return true;
}

void KeyStorageFiler::_BackupAllKeyStorages() {
  for (unsigned index = 0; _BackupKeyStorage(index); ++index) {
  }
}

void KeyStorageFiler::_DeleteFilesBefore(std::wstring const& folder, std::uint32_t day) {
  std::int64_t const start = HRT_GetMicrosec();
  Dir::List<Dir::AddByRegexFilter, Dir::VectorContainerWrapper> listing(
      fs::EnsureNoTrailingSlash(folder), std::wstring(L".*\\.zip"), Dir::kListFiles);
  auto const files = listing.GetContainer();
  // A lone archive is kept however old it is.
  if (files->size() >= 2) {
    for (std::wstring const& path : *files) {
      DateTime::UnpackedValue date;
      // The age comes from the stamp in the file's name, not from the file system; a zip file
      // without a readable date is left alone.
      if (!date.SetDateFromCompactString(fs::GetLastName(path))) continue;
      if (date.year < 1970 || date.month < 1 || date.month > 12) continue;  // no real date
      // An archive dated exactly on the given day stays.
      if (date.GetDateAsInteger() < day) {
        ErrInfo deleted = files_.Delete(path);
      }
    }
  }
  if (log_) {
    log_->LogRecord(wstring_format(L"Cleanup in %ls elapsed: %lld ms", folder.c_str(),
                                   static_cast<long long>(MillisecondsSince(start))));
  }
}

}  // namespace Storage
