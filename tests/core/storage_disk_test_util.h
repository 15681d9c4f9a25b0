#pragma once
// A storage folder in a temporary folder, a store registered with a filer
// over it, and the folder read back as a restart would read it.

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/i_key_storage_filer.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/storage_value.h"
#include "storage_test_util.h"
#include "support/log_test_support.h"
#include "support/temp_dir.h"
#include "support/wide_text.h"

namespace storage_disk_test {

using storage_test::kTypeA;
using storage_test::kTypeB;
using storage_test::Make;
using storage_test::ValueA;
using storage_test::ValueB;

using test_support::W;

// "<root>/storage" with its "copy" and "backup" folders, and "<root>/edit";
// the root is a fresh temporary folder unless given.
struct Folders {
  Folders() : Folders(std::make_unique<test_support::TempDir>()) {}
  explicit Folders(std::string rootPath) : root(std::move(rootPath)) { Make(); }

  std::string File(std::wstring const& typeId, std::wstring const& key) const {
    return storage + "/" + text::UTF16_UTF8(Storage::KeyStorageFiler::_MakeFileName(typeId, key));
  }
  std::string Copy(std::wstring const& typeId, std::wstring const& key) const {
    return copy + "/" + text::UTF16_UTF8(Storage::KeyStorageFiler::_MakeFileName(typeId, key));
  }
  std::string State() const { return copy + "/_transaction.state"; }

  std::unique_ptr<test_support::TempDir> temp;
  std::string root;
  std::string storage = root + "/storage";
  std::string copy = storage + "/copy";
  std::string backup = storage + "/backup";
  std::string edit = root + "/edit";

 private:
  explicit Folders(std::unique_ptr<test_support::TempDir> made)
      : temp(std::move(made)), root(temp->path()) {
    Make();
  }
  void Make() const {
    ::mkdir(storage.c_str(), 0775);
    ::mkdir(copy.c_str(), 0775);
    ::mkdir(backup.c_str(), 0775);
  }
};

// The text a value file of a sample value holds.
inline std::string ValueText(std::wstring const& key, int n, wchar_t const* typeId = kTypeA) {
  std::shared_ptr<Storage::ValueBase const> value =
      std::wstring(typeId) == kTypeB
          ? std::static_pointer_cast<Storage::ValueBase const>(Make<ValueB>(n))
          : std::static_pointer_cast<Storage::ValueBase const>(Make(n));
  return value->Serialize(&key);
}

// Failed batches are tried again quickly in tests.
inline constexpr std::chrono::milliseconds kRetryDelay{50};

// A store with its filer; the filer's files come from `files` (null: the
// process file system).
struct Disk {
  explicit Disk(Folders const& folders, fs::IFS* files = nullptr, bool read = true,
                cmn::WallClock clock = {}, std::chrono::milliseconds retryDelay = kRetryDelay)
      : filer(Storage::CreateKeyStorageFiler({files, std::move(clock), retryDelay})) {
    index = filer->AddKeyStorage(store, W(folders.storage).c_str(), W(folders.backup).c_str(),
                                 W(folders.edit).c_str(), store);
    if (read) readResult = filer->ClearAndReadKeyStorage(index);
  }
  ~Disk() { Stop(); }

  // Removes the store: what is queued is written (or given up) and the
  // writer ends.
  void Stop() {
    if (filer) filer->RemoveKeyStorage(index);
  }

  void Set(std::wstring const& key, int n) {
    store->SetAnyTypeValue(key, Make(n), Storage::OperationInfo::CreateSystem(L"Test"));
  }
  // One batch: every key of the list to n, the keys of `deleted` removed.
  void SetBatch(std::vector<std::wstring> const& keys, int n,
                std::vector<std::wstring> const& deleted = {}) {
    std::vector<Storage::SetValuesArgItem> items;
    for (std::wstring const& key : keys) items.push_back({key, Make(n)});
    for (std::wstring const& key : deleted) items.push_back({key, nullptr});
    store->SetValues(std::move(items), Storage::OperationInfo::CreateSystem(L"Test"));
  }

  std::shared_ptr<Storage::IKeyStorage> store = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorageFiler> filer;
  unsigned index = Storage::kNoKeyStorageIndex;
  bool readResult = false;
};

// The values a restart reads from the folder: key to the sample's number.
struct ReadBack {
  std::map<std::wstring, int> values;
  bool ok = false;
};

inline ReadBack ReadFolder(Folders const& folders) {
  ReadBack back;
  Disk disk(folders);
  back.ok = disk.readResult;
  disk.store->ForEach([&](std::wstring const& key, std::shared_ptr<Storage::ValueBase const> v) {
    auto const* sample = dynamic_cast<storage_test::Sample const*>(v.get());
    back.values[key] = sample != nullptr ? sample->n : -1;
    return true;
  });
  return back;
}

// key to number for the keys given, all with one number.
inline std::map<std::wstring, int> AllAt(std::vector<std::wstring> const& keys, int n) {
  std::map<std::wstring, int> out;
  for (std::wstring const& key : keys) out[key] = n;
  return out;
}

inline std::string Describe(std::map<std::wstring, int> const& values) {
  std::string out;
  for (auto const& [key, n] : values) out += text::UTF16_UTF8(key) + "=" + std::to_string(n) + " ";
  return out;
}

}  // namespace storage_disk_test
