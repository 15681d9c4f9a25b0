// The core's start-up with its storage folder: the folders it makes, the
// settings it stores, the watchdog and operation log they ask for, an
// unreadable store; and the edit folder and the storage calls across the
// core's lifecycle.

#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_value.h"
#include "brain_test_util.h"
#include "core/brain/base_brain.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/operation_info.h"
#include "core_test_util.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;
namespace stdfs = std::filesystem;

std::string ConfigFile() {
  return text::UTF16_UTF8(
      Storage::KeyStorageFiler::_MakeFileName(L"BaseBrainConfig", L"BaseBrainConfig"));
}

// The stored form of settings with the given "value" text.
std::string ConfigText(std::string const& value) {
  return R"({"key":"BaseBrainConfig","type":"BaseBrainConfig","value":)" + value + "}";
}

// Writes a value file (and its copy) into the core's storage folder.
void Store(TestBrain const& brain, std::string const& name, std::string const& text) {
  stdfs::path const folder = stdfs::path(brain.RootPath()) / "storage";
  stdfs::create_directories(folder / "copy");
  for (stdfs::path const& file : {folder / name, folder / "copy" / name})
    std::ofstream(file, std::ios::binary) << text;
}

// Every name under the folder (links not followed), relative to it.
std::set<std::string> FolderTree(std::string const& folder) {
  std::set<std::string> names;
  for (stdfs::directory_entry const& entry : stdfs::recursive_directory_iterator(folder))
    names.insert(stdfs::relative(entry.path(), folder).string());
  return names;
}

JSON::Value StoredSettings(TestBrain const& brain, char const* folder = "storage") {
  std::string const text =
      test_support::ReadAll((stdfs::path(brain.RootPath()) / folder / ConfigFile()).string());
  JSON::Value stored;
  EXPECT_TRUE(JSON::Value::Parse(text, stored)) << text;
  return stored;
}

TEST(BaseBrainStorage, AFirstStartMakesTheFoldersAndStoresEverySettingWithItsDefault) {
  ScopedTestEnvironment env;
  TestBrain brain;
  ASSERT_FALSE(stdfs::exists(stdfs::path(brain.RootPath()) / "storage"));
  ASSERT_TRUE(brain.Init().IsOk());
  ASSERT_TRUE(brain.SyncStorage());
  stdfs::path const root(brain.RootPath());
  for (char const* folder : {"storage", "storage/backup", "storage/copy"})
    EXPECT_TRUE(stdfs::is_directory(root / folder)) << folder;
  for (char const* folder : {"storage", "storage/copy"}) {
    JSON::Value const stored = StoredSettings(brain, folder);
    std::wstring text;
    stored[L"value"].GetString(text);
    EXPECT_EQ(text,
              L"{\"IgnoreStorageReadFailure\":false,\"NetworkMonitorEnabled\":true,"
              L"\"OperationLogEnabled\":false,\"OperationLogRetentionDays\":365,"
              L"\"OperationLogTotalBytesLimit\":0,\"RedundancyOperationLogEnabled\":true,"
              L"\"WatchDogTimeoutSec\":0}")
        << folder;
  }
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"CoreWatchDog: Disabled"), 1);
  EXPECT_EQ(brain.GetWatchDog(), nullptr);
  EXPECT_FALSE(stdfs::exists(root / "operation_log"));
  brain.Deinit();
}

TEST(BaseBrainStorage, AStoredWatchdogTimeoutIsRaisedToTheMinimumAndEveryKeyIsWrittenBack) {
  ScopedTestEnvironment env;
  TestBrain brain;
  Store(brain, ConfigFile(), ConfigText(R"({"WatchDogTimeoutSec":3})"));
  ASSERT_TRUE(brain.Init().IsOk());
  ASSERT_NE(brain.GetWatchDog(), nullptr);
  ASSERT_TRUE(brain.SyncStorage());
  JSON::Value const stored = StoredSettings(brain);
  EXPECT_EQ(stored[L"value"].TryGet<unsigned int>(L"WatchDogTimeoutSec", 0), 3u);
  EXPECT_EQ(stored[L"value"].ObjectSize(), 7u);
  ASSERT_TRUE(brain.Start().IsOk());
  EXPECT_TRUE(Eventually([&] {
    return CountContaining(env.Log().Texts(), L"CoreWatchDog: Started. TimeoutSec = 10") == 1;
  }));
  brain.Stop();
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"CoreWatchDog: Stopped"), 1);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"CoreWatchDog: Disabled"), 0);
  brain.Deinit();
}

// Counts the calls of its own Deinit.
class CountingBrain : public TestBrain {
 public:
  using TestBrain::TestBrain;
  void Deinit() override {
    ++deinits;
    TestBrain::Deinit();
  }
  int deinits = 0;
};

TEST(BaseBrainStorage, AnUnreadableValueFileStopsStartUpUnlessTheSettingsSayToGoOn) {
  struct Case {
    char const* name;
    char const* storedSettings;  // null: none stored
    bool defaultIgnores;
    bool startsUp;
  };
  Case const cases[] = {
      {"no settings", nullptr, false, false},
      {"stored: do not ignore", R"({"IgnoreStorageReadFailure":false})", true, false},
      {"stored: ignore", R"({"IgnoreStorageReadFailure":true})", false, true},
      {"construction default: ignore", nullptr, true, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestEnvironment env;
    Core::BaseBrainInfo info;
    info.defaults.IgnoreStorageReadFailure = c.defaultIgnores;
    CountingBrain brain(info);
    Store(brain, "Broken-Value.json", "{ this is not JSON");
    if (c.storedSettings) Store(brain, ConfigFile(), ConfigText(c.storedSettings));
    ErrInfo const result = brain.Init();
    result.Silent();
    if (c.startsUp) {
      EXPECT_TRUE(result.IsOk());
      EXPECT_NE(brain.GetDirectStorage()->GetAnyTypeValue(L"BaseBrainConfig"), nullptr);
      brain.Deinit();
      continue;
    }
    EXPECT_FALSE(result.IsOk());
    EXPECT_EQ(result.GetErrorStr(), L"CANNOT READ STORAGE - JSON FILE(S) CORRUPTED");
    EXPECT_EQ(brain.deinits, 0) << "the core's own Deinit, not the subclass's";
    // Nothing after the failure: no watchdog decision, no handlers left.
    EXPECT_EQ(CountContaining(env.Log().Texts(), L"CoreWatchDog:"), 0);
    bool ran = false;
    brain.FireSyncEvent(std::make_shared<Sync::DoVoidFuncEvent>([&] { ran = true; }));
    EXPECT_FALSE(ran) << "the run-function handler was not registered";
  }
}

// A refused start says why in its error, without the log: each file that
// could be read from neither place, what was wrong with it and with its
// copy, and the setting that starts the device all the same. A valid file
// of a value type this program does not know (left by another version) is
// told as that, in the error and in the log, not as a file with syntax
// errors; it still stops the start, as every unreadable value does.
TEST(BaseBrainStorage, ARefusedStartNamesEachUnreadableFileAndWhatWasWrong) {
  struct Case {
    char const* name;
    std::string text;
    std::wstring why;
  };
  Case const cases[] = {
      {"broken", "{ this is not JSON", L"it contains syntax errors"},
      {"of an unknown type", R"({"key":"Future0","type":"FutureRecord","value":{"a":1}})",
       L"its value type 'FutureRecord' is unknown to this program"},
      {"of a known type that does not read", R"({"key":"Other","type":"BaseBrainConfig"})",
       L"its value does not read as a 'BaseBrainConfig'"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestEnvironment env;
    TestBrain brain;
    Store(brain, "Some-Value.json", c.text);
    ErrInfo const result = brain.Init();
    result.Silent();
    ASSERT_FALSE(result.IsOk());
    EXPECT_EQ(result.GetErrorStr(), L"CANNOT READ STORAGE - JSON FILE(S) CORRUPTED");
    std::vector<std::wstring> lines;
    result.GetErrorsStrList(lines);
    ASSERT_EQ(lines.size(), 3u) << text::UTF16_UTF8(result.GetErrorText());
    std::wstring const file = text::UTF8_UTF16(brain.RootPath()) + L"/storage/Some-Value.json";
    std::wstring const copy = text::UTF8_UTF16(brain.RootPath()) + L"/storage/copy/Some-Value.json";
    EXPECT_EQ(lines[1], file + L": " + c.why + L"; its copy " + copy + L": " + c.why);
    EXPECT_NE(lines[2].find(L"\"IgnoreStorageReadFailure\": true"), std::wstring::npos)
        << text::UTF16_UTF8(lines[2]);
    std::vector<std::wstring> const texts = env.Log().Texts();
    bool const syntax = c.why == L"it contains syntax errors";
    EXPECT_EQ(CountContaining(texts, L"because it contains syntax errors"), syntax ? 2 : 0);
    if (!syntax) {
      EXPECT_EQ(CountContaining(texts, L"Cannot read JSON file '" + file + L"': " + c.why), 1);
    }
  }
}

// A storage folder that cannot be made, or a name that is there but is no
// folder (a file, a link to a medium that is not mounted), would take no
// value ever: the start is refused, saying which folder and why, and
// nothing is made.
TEST(BaseBrainStorage, AStorageFolderThatCannotBeMadeOrIsNoFolderRefusesTheStart) {
  struct Case {
    char const* name;
    // Prepares the root, which is not there yet; returns the root to use.
    std::function<std::string(std::string const& parent)> prepare;
    std::wstring why;
  };
  auto root = [](std::string const& parent) { return parent + "/root"; };
  std::vector<Case> const cases = {
      {"the root is not there", [&](std::string const& parent) { return root(parent); },
       L"2: No such file or directory"},
      {"a file named storage",
       [&](std::string const& parent) {
         stdfs::create_directory(root(parent));
         std::ofstream(root(parent) + "/storage") << "not a folder";
         return root(parent);
       },
       L"something that is not a folder is there"},
      {"a link to a medium that is not mounted",
       [&](std::string const& parent) {
         stdfs::create_directory(root(parent));
         stdfs::create_directory_symlink(parent + "/unmounted/medium", root(parent) + "/storage");
         return root(parent);
       },
       L"something that is not a folder is there"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestEnvironment env;
    test_support::TempDir parent;
    std::string const rootPath = c.prepare(parent.path());
    auto const before = FolderTree(parent.path());
    Core::BaseBrainInfo info;
    info.storageRootFolder = text::UTF8_UTF16(rootPath);
    TestBrain brain(info);
    ErrInfo const result = brain.Init();
    result.Silent();
    ASSERT_FALSE(result.IsOk());
    EXPECT_EQ(result.GetErrorStr(), L"CANNOT CREATE STORAGE FOLDER: cannot create the folder \"" +
                                        text::UTF8_UTF16(rootPath) + L"/storage\": " + c.why);
    EXPECT_EQ(FolderTree(parent.path()), before) << "nothing is made";
    bool ran = false;
    brain.FireSyncEvent(std::make_shared<Sync::DoVoidFuncEvent>([&] { ran = true; }));
    EXPECT_FALSE(ran) << "nothing after the failure";
    brain.Deinit();
  }
}

// A storage folder the device may not write (another owner's, a read-only
// medium) would keep nothing it changes, its identity included: every
// start would make a new unit id. Its values are still read and the start
// goes on, but the core says why the folder takes no file, for its owner
// to tell, and logs it at level 0. A folder that takes files says nothing.
TEST(BaseBrainStorage, AStorageFolderThatTakesNoFileStartsOnWhatItReadAndSaysWhy) {
  ScopedTestEnvironment env;
  test_support::TempDir root;
  test_support::FaultFileSystem files;
  Core::BaseBrainInfo info = WithoutTicks();
  info.storageRootFolder = text::UTF8_UTF16(root.path());
  info.files = &files;
  {
    TestBrain brain(info);
    Store(brain, ConfigFile(), ConfigText(R"({"WatchDogTimeoutSec":30})"));
    ASSERT_TRUE(brain.Init().IsOk());
    EXPECT_EQ(brain.StorageWriteFailure(), L"");
    brain.Deinit();
  }
  test_support::FaultFileSystem::Fault refused;
  refused.ops = {test_support::FsOp::kOpen};
  refused.error = EACCES;
  refused.sticky = true;
  refused.pathPart = root.path() + "/storage/";
  files.Inject(refused);
  env.Log().Clear();
  TestBrain brain(info);
  ErrInfo const started = brain.Init();
  EXPECT_TRUE(started.IsOk()) << text::UTF16_UTF8(started.GetErrorText());
  ASSERT_NE(brain.GetWatchDog(), nullptr) << "the stored settings were read";
  std::wstring const failure = brain.StorageWriteFailure();
  std::wstring const expected = L"CANNOT WRITE STORAGE FOLDER: open error: file \"" +
                                text::UTF8_UTF16(root.path()) + L"/storage/";
  EXPECT_EQ(failure.rfind(expected, 0), 0u) << text::UTF16_UTF8(failure);
  EXPECT_TRUE(failure.ends_with(L".probe\" (13: Permission denied)")) << text::UTF16_UTF8(failure);
  std::vector<CapturingDebugLog::Record> said;
  for (auto const& record : env.Log().Records())
    if (record.text == failure) said.push_back(record);
  ASSERT_EQ(said.size(), 1u) << env.Log().Dump();
  EXPECT_EQ(said[0].level, 0);
  brain.Deinit();
}

TEST(BaseBrainStorage, AnEnabledOperationLogKeepsItsRecordsUnderTheRoot) {
  ScopedTestEnvironment env;
  test_support::TempDir root;  // outlives the core
  stdfs::path const logFolder = stdfs::path(root.path()) / "operation_log";
  {
    Core::BaseBrainInfo info;
    info.storageRootFolder = text::UTF8_UTF16(root.path());
    TestBrain brain(info);
    Store(brain, ConfigFile(), ConfigText(R"({"OperationLogEnabled":true})"));
    ASSERT_TRUE(brain.Init().IsOk());
    EXPECT_TRUE(stdfs::is_directory(logFolder));
    brain.GetDirectStorage()->SetAnyTypeValue(L"Other",
                                              std::make_shared<Core::BaseBrainConfigValue>(),
                                              Storage::OperationInfo::CreateSystem(L"TestChange"));
    brain.Deinit();
  }
  // The core's destruction wrote what the log still held.
  std::string found;
  for (auto const& entry : stdfs::directory_iterator(logFolder))
    found += test_support::ReadAll(entry.path().string());
  EXPECT_NE(found.find("TestChange"), std::string::npos) << found;
}

TEST(BaseBrainStorage, ClearingAtStartLeavesOnlyTheInitialValues) {
  ScopedTestEnvironment env;
  Core::BaseBrainInfo info;
  info.clearStorageAtStart = true;
  info.initialValues.push_back({L"Initial", std::make_shared<Core::BaseBrainConfigValue>()});
  TestBrain brain(info);
  Store(brain, "BaseBrainConfig-Stored.json",
        R"({"key":"Stored","type":"BaseBrainConfig","value":{}})");
  ASSERT_TRUE(brain.Init().IsOk());
  std::vector<std::wstring> keys;
  brain.GetDirectStorage()->ForEach([&](std::wstring const& key, auto) {
    keys.push_back(key);
    return true;
  });
  EXPECT_EQ(keys, std::vector<std::wstring>{L"Initial"});
  brain.Deinit();
}

TEST(BaseBrainStorage, TheDirectStoreBelongsToTheQueueThreadWhileItRuns) {
  ScopedTestEnvironment env;
  TestBrain brain;
  ASSERT_TRUE(brain.Init().IsOk());
  auto const reports = [&] { return CountContaining(env.Log().Texts(), L"ASSERT("); };
  brain.GetDirectStorage()->GetSize();
  EXPECT_EQ(reports(), 0) << "no queue thread yet";
  ASSERT_TRUE(brain.Start().IsOk());
  ASSERT_TRUE(brain.DoVoidFuncSync([&] { brain.GetDirectStorage()->GetSize(); }));
  EXPECT_EQ(reports(), 0);
  brain.GetDirectStorage()->GetSize();
  EXPECT_EQ(reports(), 1) << "from the main thread while the queue runs";
  EXPECT_NE(brain.GetProxyStorage()->GetAnyTypeValue(L"BaseBrainConfig"), nullptr);
  EXPECT_EQ(reports(), 1) << "the proxy carries the call";
  brain.Stop();
  brain.GetDirectStorage()->GetSize();
  EXPECT_EQ(reports(), 1) << "the check is off once the queue stopped";
  brain.Deinit();
}

// An edit file of a settings value under the key.
void DropEdit(TestBrain const& brain, std::string const& name, std::string const& key) {
  stdfs::path const folder = stdfs::path(brain.RootPath()) / "storage-edit";
  std::ofstream(folder / name, std::ios::binary)
      << R"({"key":")" << key << R"(","type":"BaseBrainConfig","value":{}})";
}

bool EditLeft(TestBrain const& brain, std::string const& name) {
  return stdfs::exists(stdfs::path(brain.RootPath()) / "storage-edit" / name);
}

// Long enough for the storage writer's idle second and its edit pass.
constexpr auto kEditPass = std::chrono::milliseconds(2500);

TEST(BaseBrainStorage, AnEditFileWaitsForTheQueueAndIsNeverDroppedUnapplied) {
  ScopedTestEnvironment env;
  test_support::TempDir root;
  stdfs::create_directories(stdfs::path(root.path()) / "storage-edit");
  Core::BaseBrainInfo info;
  info.storageRootFolder = text::UTF8_UTF16(root.path());
  {
    TestBrain brain(info);
    ASSERT_TRUE(brain.Init().IsOk());
    DropEdit(brain, "before-start.json", "Early");
    std::this_thread::sleep_for(kEditPass);
    EXPECT_TRUE(EditLeft(brain, "before-start.json")) << "no queue runs yet to apply it";
    ASSERT_TRUE(brain.Start().IsOk());
    ASSERT_TRUE(Eventually([&] { return !EditLeft(brain, "before-start.json"); }));
    EXPECT_NE(brain.GetProxyStorage()->GetAnyTypeValue(L"Early"), nullptr);
    EXPECT_TRUE(brain.SyncStorage());
    brain.Stop();
    DropEdit(brain, "after-stop.json", "Late");
    std::this_thread::sleep_for(kEditPass);
    EXPECT_TRUE(EditLeft(brain, "after-stop.json")) << "the queue is closed";
    brain.Deinit();
  }
  TestBrain again(info);
  ASSERT_TRUE(again.Init().IsOk());
  EXPECT_NE(again.GetDirectStorage()->GetAnyTypeValue(L"Early"), nullptr);
  ASSERT_TRUE(again.Start().IsOk());
  ASSERT_TRUE(Eventually([&] { return !EditLeft(again, "after-stop.json"); }));
  EXPECT_NE(again.GetProxyStorage()->GetAnyTypeValue(L"Late"), nullptr);
  again.Stop();
  again.Deinit();
}

TEST(BaseBrainStorage, ASubscriberThatThrowsOnAnEditedValueIsLoggedAndTheValueIsKept) {
  ScopedTestEnvironment env;
  TestBrain brain;
  stdfs::create_directories(stdfs::path(brain.RootPath()) / "storage-edit");
  ASSERT_TRUE(brain.Init().IsOk());
  ASSERT_TRUE(brain.Start().IsOk());
  ASSERT_TRUE(brain.DoVoidFuncSync([&] {
    brain.GetDirectStorage()->SubscribeValueChangedByKey(
        L"Edited", [](auto const&) { throw std::runtime_error("subscriber broke"); });
  }));
  DropEdit(brain, "edit.json", "Edited");
  ASSERT_TRUE(Eventually([&] { return !EditLeft(brain, "edit.json"); }));
  EXPECT_NE(brain.GetProxyStorage()->GetAnyTypeValue(L"Edited"), nullptr);
  EXPECT_TRUE(brain.SyncStorage());
  EXPECT_TRUE(
      stdfs::exists(stdfs::path(brain.RootPath()) / "storage" / "BaseBrainConfig-Edited.json"));
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"a subscriber threw: subscriber broke"), 1);
  // The writer goes on.
  brain.GetProxyStorage()->SetAnyTypeValue(L"After", std::make_shared<Core::BaseBrainConfigValue>(),
                                           Storage::OperationInfo::CreateSystem(L"Test"));
  EXPECT_TRUE(brain.SyncStorage());
  brain.Stop();
  brain.Deinit();
}

TEST(BaseBrainStorage, SyncAndClearOnTheQueueThreadNeverWaitForTheEditPass) {
  for (bool const clear : {false, true}) {
    SCOPED_TRACE(clear ? "ClearWholeKeyStorageAndFiles" : "SyncStorage");
    ScopedTestEnvironment env;
    TestBrain brain;
    stdfs::create_directories(stdfs::path(brain.RootPath()) / "storage-edit");
    ASSERT_TRUE(brain.Init().IsOk());
    // Far shorter than the default and far longer than the test's bound:
    // a cycle shows as the time-out.
    brain.SetReplyTimeout(std::chrono::seconds(30));
    ASSERT_TRUE(brain.Start().IsOk());
    std::promise<double> took;
    brain.DoVoidFuncAsync([&] {
      DropEdit(brain, "edit.json", "Edited");
      // The writer goes idle and reaches its edit pass meanwhile.
      std::this_thread::sleep_for(kEditPass);
      brain.GetDirectStorage()->SetAnyTypeValue(L"Written",
                                                std::make_shared<Core::BaseBrainConfigValue>(),
                                                Storage::OperationInfo::CreateSystem(L"Test"));
      auto const start = std::chrono::steady_clock::now();
      if (clear) {
        brain.ClearWholeKeyStorageAndFiles();
      } else {
        EXPECT_TRUE(brain.SyncStorage());
      }
      took.set_value(MillisecondsSince(start));
    });
    auto result = took.get_future();
    bool const returned = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the call waited for the writer, which waited for the queue thread";
    EXPECT_TRUE(Eventually([&] { return !EditLeft(brain, "edit.json"); }));
    EXPECT_NE(brain.GetProxyStorage()->GetAnyTypeValue(L"Edited"), nullptr);
    brain.Stop();  // the queued function has ended once the queue stopped
    EXPECT_LT(result.get(), 10000.0);
    brain.Deinit();
  }
}

TEST(BaseBrainStorage, ARelativeRootKeepsTheOperationLogBesideTheStorage) {
  ScopedTestEnvironment env;
  test_support::TempDir current;
  std::string const previous = stdfs::current_path().string();
  ASSERT_EQ(::chdir(current.path().c_str()), 0);
  {
    Core::BaseBrainInfo info;
    info.storageRootFolder = L"relative-root";
    TestBrain brain(info);
    // Elsewhere from now on: the root was anchored when the core was built.
    ASSERT_EQ(::chdir(previous.c_str()), 0);
    stdfs::path const storage = stdfs::path(current.path()) / "relative-root" / "storage";
    stdfs::create_directories(storage / "copy");
    for (stdfs::path const& file : {storage / ConfigFile(), storage / "copy" / ConfigFile()})
      std::ofstream(file, std::ios::binary) << ConfigText(R"({"OperationLogEnabled":true})");
    ASSERT_TRUE(brain.Init().IsOk());
    brain.GetDirectStorage()->SetAnyTypeValue(L"Other",
                                              std::make_shared<Core::BaseBrainConfigValue>(),
                                              Storage::OperationInfo::CreateSystem(L"RelChange"));
    EXPECT_TRUE(brain.SyncStorage());
    brain.Deinit();
  }
  stdfs::path const logFolder = stdfs::path(current.path()) / "relative-root" / "operation_log";
  std::string found;
  if (stdfs::is_directory(logFolder)) {
    for (auto const& entry : stdfs::directory_iterator(logFolder))
      found += test_support::ReadAll(entry.path().string());
  }
  EXPECT_NE(found.find("RelChange"), std::string::npos) << found;
  EXPECT_TRUE(stdfs::exists(stdfs::path(current.path()) / "relative-root" / "storage" /
                            "BaseBrainConfig-Other.json"));
}

TEST(BaseBrainStorage, AFirstStartMakesItsNewFoldersDurable) {
  ScopedTestEnvironment env;
  test_support::TempDir root;
  test_support::FaultFileSystem files;
  Core::BaseBrainInfo info;
  info.storageRootFolder = text::UTF8_UTF16(root.path());
  info.files = &files;
  std::string const storage = root.path() + "/storage";
  {
    TestBrain brain(info);
    ASSERT_TRUE(brain.Init().IsOk());
    brain.Deinit();
  }
  // Each folder made is followed by a flush of the folder that holds it.
  auto const journal = files.Journal();
  auto const flushed = [&](std::string const& folder) {
    return std::count(journal.begin(), journal.end(), "flush " + folder);
  };
  EXPECT_GE(flushed(root.path()), 1) << "the storage folder's entry";
  EXPECT_GE(flushed(storage), 1) << "the copy and backup folders' entries";
  // A second start makes nothing and flushes no parent for it.
  files.ClearJournal();
  {
    TestBrain brain(info);
    ASSERT_TRUE(brain.Init().IsOk());
    brain.Deinit();
  }
  auto const again = files.Journal();
  EXPECT_EQ(std::count(again.begin(), again.end(), "flush " + root.path()), 0);
}

}  // namespace
