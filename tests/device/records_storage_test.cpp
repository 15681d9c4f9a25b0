// The device records on disk: the storage filer writes the permanent ones
// (and only those) as files that jq reads as the records written, and reads
// them back whole; a file that another version wrote without a member, or
// with a member of the wrong kind, reads with that member's default and
// keeps the others.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/i_key_storage_filer.h"
#include "core/storage/operation_info.h"
#include "device/records/device_values.h"
#include "record_catalog.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using device_test::Narrow;
using device_test::Parse;
using device_test::RecordKind;
using device_test::Records;
using Storage::ValueBase;

// A store kept in a folder by a filer of its own, with the memory-only
// types the device declares.
struct Disk {
  std::shared_ptr<Storage::IKeyStorage> store = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorageFiler> filer = Storage::CreateKeyStorageFiler();
  unsigned index;

  explicit Disk(const std::string& folder) {
    const std::wstring path = text::UTF8_UTF16(folder);
    // The joined paths are temporaries that live until this call ends. The returned index names
    // the storage in later calls on the filer, including its removal.
    index = filer->AddKeyStorage(store, path.c_str(), (path + L"/backup").c_str(),
                                 (path + L"-edit").c_str(), nullptr);
    // Done in the constructor, so it holds before the store gets values or reads files. The
    // catalog's onDisk must be false for these types, as the tests expect neither a file nor a
    // value read back for them.
    for (const wchar_t* type : {L"DeviceState", L"ConnectionState", L"DeviceVersion"})
      filer->SetItemsMemoryOnlyByType(index, type);
  }
  ~Disk() { filer->RemoveKeyStorage(index); }
};

std::shared_ptr<const ValueBase> Sample(const RecordKind& kind) {
  std::unique_ptr<ValueBase> value(ValueBase::CreateNewValue(kind.typeId.c_str()));
  // Not fatal, since the function returns a value; the null check below ends the call before the
  // pointer is used.
  EXPECT_NE(value, nullptr);
  if (!value) return nullptr;
  EXPECT_TRUE(value->_SetUserJsonValue(Parse(kind.sample)));
  return std::shared_ptr<const ValueBase>(std::move(value));
}

// Must match the names the filer gives its files: the tests compare the folder's listing with it
// and find a file's record by it.
std::string FileName(const RecordKind& kind) {
  return Narrow(kind.typeId) + "-" + Narrow(kind.key) + ".json";
}

// Single quotes keep the shell from changing the $ and the double quotes of a jq filter. The text
// itself must hold no single quote.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class DeviceRecordsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    VelClient::RegisterDeviceValueTypes();
    std::filesystem::create_directories(folder_);
    // A fatal failure in SetUp skips the test body, so a machine without jq gives this message
    // rather than a failure for each file.
    ASSERT_EQ(test_support::RunCommand("jq --version").status, 0) << "jq is needed";
  }
  void TearDown() override { VelClient::UnregisterDeviceValueTypes(); }

  // Every sample written through a store and its filer.
  void WriteSamples() {
    Disk disk(folder_);
    std::vector<Storage::SetValuesArgItem> items;
    // The memory-only records are stored as well, so it is the filer that has to leave them out.
    for (const RecordKind& kind : Records()) items.push_back({kind.key, Sample(kind)});
    disk.store->SetValues(std::move(items), Storage::OperationInfo::CreateSystem(L"Test"));
    // The Disk goes away at the end of this function and the tests read the folder right after, so
    // the files must be complete here.
    ASSERT_TRUE(disk.filer->WaitSync());
  }

  // Must stay declared before folder_, whose initialiser uses it.
  test_support::TempDir root_;
  const std::string folder_ = root_ / "storage";
};

TEST_F(DeviceRecordsOnDisk, JqReadsEveryFileAsTheRecordWrittenAndTheStoreReadsThemBack) {
  WriteSamples();

  std::set<std::string> expected;
  for (const RecordKind& kind : Records())
    if (kind.onDisk) expected.insert(FileName(kind));
  std::set<std::string> found;
  std::vector<std::filesystem::path> files;
  // Subfolders are walked too: jq checks the .json files found there like the others, but only
  // those directly in the folder count in the comparison of names.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    if (entry.path().extension() != ".json") continue;
    files.push_back(entry.path());
    if (entry.path().parent_path() == folder_) found.insert(entry.path().filename().string());
  }
  EXPECT_EQ(found, expected);

  // jq compares numbers by value: a float the store writes as 6200.0 is the
  // 6200 of the sample.
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    const RecordKind* kind = nullptr;
    for (const RecordKind& k : Records())
      if (FileName(k) == file.filename().string()) kind = &k;
    ASSERT_NE(kind, nullptr);
    const std::string want = root_.Write("want.json", Narrow(Parse(kind->sample).GetString()));
    // --slurpfile binds $want to an array of the values in the file, hence the [0].
    const std::string filter = ".key == \"" + Narrow(kind->key) + "\" and .type == \"" +
                               Narrow(kind->typeId) + "\" and .value == $want[0]";
    // With -e, a result of false or null gives a non-zero exit status, so 0 means that key, type
    // and value all match.
    const auto result = test_support::RunCommand("jq -e --slurpfile want " + Quoted(want) + " " +
                                                 Quoted(filter) + " " + Quoted(file.string()));
    EXPECT_EQ(result.status, 0) << result.out;
  }

  // A new store, so what it returns comes from the files and not from the values set in
  // WriteSamples.
  Disk disk(folder_);
  ASSERT_TRUE(disk.filer->ClearAndReadKeyStorage(disk.index));
  for (const RecordKind& kind : Records()) {
    SCOPED_TRACE(Narrow(kind.typeId));
    auto value = disk.store->GetAnyTypeValue(kind.key);
    if (!kind.onDisk) {
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetTypeId(), kind.typeId);
    JSON::Value read;
    value->_GetUserJsonValue(read);
    EXPECT_SAME_JSON(read, Parse(kind.sample));
  }
}

// Files another version wrote or a damaged medium left: a jq edit of the
// stored file, and the members that then read otherwise than the sample.
struct Damage {
  const wchar_t* typeId;
  const char* edit;
  // Holds whole top-level members, since each replaces the sample's member outright. The meter
  // case therefore repeats all of Config although only LevelOverflow was deleted.
  const wchar_t* changed;
};

// A port given as text is not converted: "15351" reads 15352, the default with TLS on. A
// BoardTypes list whose second element is 4 ends there and keeps only DECT.
const Damage kDamages[] = {
    {L"DeviceInfo", "del(.value.max_rtp_num_chans)", LR"({"max_rtp_num_chans":17})"},
    {L"DeviceData", ".value.ScreensaverConfig = \"dark\" | .value.mic_gain = null",
     LR"({"mic_gain":0.0,"ScreensaverConfig":{"UseScreensaver":true,"ScreensaverOnTimeS":180,
         "ScreensaverText":"Люмен","ForcedScreensaver":false}})"},
    {L"ConnectionInfo", ".value.server_tcp_port = \"15351\"", LR"({"server_tcp_port":15352})"},
    {L"DebugData", "del(.value.GPI) | .value.BoardTypes[1] = 4",
     LR"({"GPI":0,"BoardTypes":["DECT"]})"},
    {L"DmaDebugData", ".value.DmaTxDelayMs = 5.5 | .value.DisableZeroChanBit = \"yes\"",
     LR"({"DmaTxDelayMs":5,"DisableZeroChanBit":false})"},
    {L"AudioFiltersData", ".value.RtpFilters = {}", LR"({"RtpFilters":[]})"},
    {L"LocalAudioMetersData", "del(.value.Config.LevelOverflow)",
     LR"({"Config":{"NominalLevel":10.5,"LevelOverflow":6.0,"SilenceAudioThreshold":-48.5,
         "SilenceCountThreshold":2000}})"},
    {L"QuartzServoParams", "del(.value.Q, .value.EnableFreqControl)",
     LR"({"Q":0.5,"EnableFreqControl":true})"},
};

TEST_F(DeviceRecordsOnDisk, AFileWithAMissingOrMistypedMemberReadsItsDefaultAndKeepsTheRest) {
  WriteSamples();
  for (const Damage& damage : kDamages) {
    for (const RecordKind& kind : Records()) {
      if (kind.typeId != damage.typeId) continue;
      // The record may also lie in the copy subfolder. Both files get the same edit, so an
      // undamaged copy cannot supply the member.
      for (const std::string& file :
           {folder_ + "/" + FileName(kind), folder_ + "/copy/" + FileName(kind)}) {
        if (!std::filesystem::exists(file)) continue;
        const auto edited =
            test_support::RunCommand("jq -c " + Quoted(damage.edit) + " " + Quoted(file));
        // Checked before the write: jq only prints the edited text, and the file is replaced once
        // the edit has worked.
        ASSERT_EQ(edited.status, 0) << damage.edit;
        root_.Write(std::filesystem::relative(file, root_.path()).string(), edited.out);
      }
    }
  }

  // Opened after the edits, so no filer is attached to the folder while its files change.
  Disk disk(folder_);
  ASSERT_TRUE(disk.filer->ClearAndReadKeyStorage(disk.index));
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(Narrow(damage.typeId));
    const RecordKind* kind = nullptr;
    for (const RecordKind& k : Records())
      if (k.typeId == damage.typeId) kind = &k;
    ASSERT_NE(kind, nullptr);
    auto value = disk.store->GetAnyTypeValue(kind->key);
    ASSERT_NE(value, nullptr);
    JSON::Value read;
    value->_GetUserJsonValue(read);
    JSON::Value expected = Parse(kind->sample);
    Parse(damage.changed).EnumSubObjects([&](const std::wstring& key, const JSON::Value& v) {
      expected[std::wstring_view(key)] = v;
    });
    EXPECT_SAME_JSON(read, expected);
  }
}

}  // namespace
