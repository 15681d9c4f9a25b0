// Fuzz target for the device's stored records, read as the device reads its
// storage folder at start: the input becomes one value file of a storage
// folder, and the storage filer reads that folder into a store that knows
// the device's record types. Whatever a file holds, the read must not crash
// or throw; a value it gives must be taken by its type's reader ("a reader
// never fails"), and what that value writes must read back to the same form
// from the second generation on (the first may still turn a number the
// reader takes as signed 32-bit into its default).
//
// Input: one byte choosing the record type whose file name the file has
// (its high bit set: the file has no copy, so the read restores one), then
// the file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <stdlib.h>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/i_key_storage_filer.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/storage_value.h"
#include "device/records/device_values.h"
#include "support/test_environment.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const wchar_t* const kTypes[] = {
    L"DeviceInfo",   L"DeviceData",       L"DeviceState",          L"ConnectionInfo",
    L"ConnectionState", L"DebugData",     L"DmaDebugData",         L"AudioFiltersData",
    L"LocalAudioMetersData", L"QuartzServoParams",
};

// The written form of a new record of the type after reading `in`.
std::wstring ReadAndWrite(std::wstring const& type, const JSON::Value& in) {
  JSON::Value stored;
  stored[L"type"] = type;
  stored[L"key"] = L"fuzz";
  stored[L"value"] = in;
  std::unique_ptr<Storage::ValueBase> value(
      Storage::ValueBase::CreateNewValueFromJson(stored, nullptr));
  Check(value != nullptr);
  JSON::Value out;
  value->_GetUserJsonValue(out);
  return out.GetString();
}

void CheckRoundTrip(Storage::ValueBase const& value) {
  JSON::Value written;
  value._GetUserJsonValue(written);
  JSON::Value again;
  Check(JSON::Value::Parse(written.GetString(), again));
  const std::wstring second = ReadAndWrite(value.GetTypeId(), again);
  JSON::Value third;
  Check(JSON::Value::Parse(second, third));
  Check(ReadAndWrite(value.GetTypeId(), third) == second);
}

void WriteFile(std::filesystem::path const& path, std::uint8_t const* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// In memory where the system has a tmpfs: the filer makes every batch
// durable, and a disk's flushes would make each run take tens of
// milliseconds.
std::filesystem::path MakeRoot() {
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(base) + "/fuzz_device_records_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  std::abort();
}

struct Folders {
  std::filesystem::path root = MakeRoot();
  std::filesystem::path storage = root / "storage";
  std::filesystem::path copy = storage / "copy";

  ~Folders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // An empty storage folder with an empty copy folder.
  void Clear() {
    std::error_code ec;
    std::filesystem::remove_all(storage, ec);
    std::filesystem::create_directories(copy, ec);
  }
  std::wstring Wide(std::filesystem::path const& path) const {
    return text::UTF8_UTF16(path.string() + "/");
  }
};

// The filer with a second store that stays registered, so that its writer
// thread is not stopped and started again at every run.
struct Filer {
  Folders& folders;
  std::shared_ptr<Storage::IKeyStorageFiler> filer = Storage::CreateKeyStorageFiler();
  std::shared_ptr<Storage::IKeyStorage> keeper = Storage::CreateKeyStorage();

  explicit Filer(Folders& f) : folders(f) {
    std::error_code ec;
    std::filesystem::create_directories(folders.root / "keeper", ec);
    filer->AddKeyStorage(keeper, folders.Wide(folders.root / "keeper").c_str(),
                         folders.Wide(folders.root / "keeper-backup").c_str(),
                         folders.Wide(folders.root / "keeper-edit").c_str(), keeper);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  VelClient::RegisterDeviceValueTypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  // Quiet: nothing written to the system's log folder or beside the binary.
  static ScopedTestEnvironment* env = new ScopedTestEnvironment(ScopedTestEnvironment::WithLog::No);
  // The folders go at exit; the filer, whose writer may still run then, is
  // left to the process's end.
  static Folders folderSet;
  static Folders* const folders = &folderSet;
  static Filer* const filer = new Filer(folderSet);
  (void)env;
  if (size == 0) return 0;
  const std::wstring type = kTypes[(data[0] & 0x7F) % (sizeof(kTypes) / sizeof(kTypes[0]))];
  const bool withCopy = (data[0] & 0x80) == 0;

  folders->Clear();
  const std::string name = text::UTF16_UTF8(Storage::KeyStorageFiler::_MakeFileName(type, L"fuzz"));
  WriteFile(folders->storage / name, data + 1, size - 1);
  if (withCopy) WriteFile(folders->copy / name, data + 1, size - 1);

  std::shared_ptr<Storage::IKeyStorage> store = Storage::CreateKeyStorage();
  const unsigned index = filer->filer->AddKeyStorage(
      store, folders->Wide(folders->storage).c_str(), folders->Wide(folders->root / "backup").c_str(),
      folders->Wide(folders->root / "edit").c_str(), store);
  Check(index != Storage::kNoKeyStorageIndex);
  static_cast<void>(filer->filer->ClearAndReadKeyStorage(index));
  store->ForEach([](std::wstring const&, std::shared_ptr<Storage::ValueBase const> value) {
    Check(value != nullptr);
    CheckRoundTrip(*value);
    return true;
  });
  filer->filer->RemoveKeyStorage(index);
  return 0;
}
