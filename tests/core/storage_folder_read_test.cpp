// The storage folder's file names and its reading back into a store: the
// recovery of a batch cut short, error files, and the edit folder.

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brain_test_util.h"
#include "core/storage/key_storage_proxy.h"
#include "core_test_util.h"
#include "storage_disk_test_util.h"
#include "support/fault_file_system.h"
#include "support/test_environment.h"

namespace {

using namespace storage_disk_test;
using core_test::Eventually;
using logtest::Exists;
using logtest::ReadFile;
using logtest::WriteFile;
using Storage::KeyStorageFiler;
using test_support::FaultFileSystem;
using test_support::FsOp;

TEST(StorageFileNames, ThirteenCharactersAreEscapedAndEverythingElseStays) {
  struct Case {
    std::wstring typeId;
    std::wstring key;
    std::wstring name;
  };
  std::vector<Case> const cases = {
      {L"DeviceState", L"DeviceState0", L"DeviceState-DeviceState0.json"},
      {L"T", L"a/b:c", L"T-a.Sb.Cc.json"},
      {L"T", L"\"%'*,/:;?\\^`~", L"T-.q.P.a.A.c.S.C.s.Q.B.u.b.T.json"},
      {L"a.b-c", L"x.y-z", L"a.b-c-x.y-z.json"},
      {L"T", L" !#$&()+<=>@[]{}|", L"T- !#$&()+<=>@[]{}|.json"},
      {L"Typ\u00e9", L"\u043a\u043b\u044e\u0447", L"Typ\u00e9-\u043a\u043b\u044e\u0447.json"},
      {L"T:y", L"", L"T.Cy-.json"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(KeyStorageFiler::_MakeFileName(c.typeId, c.key), c.name) << text::UTF16_UTF8(c.key);
  }
  EXPECT_EQ(KeyStorageFiler::_MakeErrFilePath(L"/s/A-B.json"), L"/s/A-B.json.err");
}

class StorageFolderRead : public ::testing::Test {
 protected:
  // A value file and its copy as a batch leaves them.
  void Put(std::wstring const& key, int n, int copyN) {
    WriteFile(folders.File(kTypeA, key), ValueText(key, n));
    WriteFile(folders.Copy(kTypeA, key), ValueText(key, copyN));
  }

  ScopedTestEnvironment env;
  storage_test::Registered types;
  Folders folders;
};

TEST_F(StorageFolderRead, AFirstStartWritesTheOffStateAndReadsNothing) {
  ReadBack const back = ReadFolder(folders);
  EXPECT_TRUE(back.ok);
  EXPECT_TRUE(back.values.empty());
  EXPECT_EQ(ReadFile(folders.State()), KeyStorageFiler::kTransactionOff);
}

// The state file and the two folders as an interruption leaves them, and
// what a read makes of them.
TEST_F(StorageFolderRead, ACutBatchIsTakenFromTheWholeSet) {
  struct Case {
    char const* name;
    char const* state;  // null: no state file
    // value file and copy of K1, K2 (-1: no file)
    int k1;
    int k1Copy;
    int k2;
    int k2Copy;
    std::map<std::wstring, int> expected;
  };
  std::vector<Case> const cases = {
      {"on: the copy's older text wins and is written back",
       KeyStorageFiler::kTransactionOn,
       2,
       1,
       2,
       1,
       {{L"K1", 1}, {L"K2", 1}}},
      {"on: a value file without copy was new and goes",
       KeyStorageFiler::kTransactionOn,
       1,
       1,
       2,
       -1,
       {{L"K1", 1}}},
      {"on: a copy without value file was deleted by the batch and comes back",
       KeyStorageFiler::kTransactionOn,
       1,
       1,
       -1,
       5,
       {{L"K1", 1}, {L"K2", 5}}},
      {"off: the value files win",
       KeyStorageFiler::kTransactionOff,
       2,
       1,
       2,
       2,
       {{L"K1", 2}, {L"K2", 2}}},
      {"off: a copy without value file goes",
       KeyStorageFiler::kTransactionOff,
       2,
       2,
       -1,
       1,
       {{L"K1", 2}}},
      {"no state file: the value files win", nullptr, 3, 1, -1, -1, {{L"K1", 3}}},
      {"a state file cut short: the value files win", "{ \"trans", 3, 1, -1, -1, {{L"K1", 3}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Folders fresh;
    auto put = [&](std::string const& path, int n, std::wstring const& key) {
      if (n >= 0) WriteFile(path, ValueText(key, n));
    };
    put(fresh.File(kTypeA, L"K1"), c.k1, L"K1");
    put(fresh.Copy(kTypeA, L"K1"), c.k1Copy, L"K1");
    put(fresh.File(kTypeA, L"K2"), c.k2, L"K2");
    put(fresh.Copy(kTypeA, L"K2"), c.k2Copy, L"K2");
    if (c.state != nullptr) WriteFile(fresh.State(), c.state);

    ReadBack const back = ReadFolder(fresh);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.values, c.expected) << Describe(back.values);
    // Both sets now hold exactly the values read.
    for (std::wstring const key : {L"K1", L"K2"}) {
      auto const found = c.expected.find(key);
      bool const present = found != c.expected.end();
      EXPECT_EQ(Exists(fresh.File(kTypeA, key)), present);
      EXPECT_EQ(Exists(fresh.Copy(kTypeA, key)), present);
      if (!present) continue;
      EXPECT_EQ(ReadFile(fresh.File(kTypeA, key)), ValueText(key, found->second));
      EXPECT_EQ(ReadFile(fresh.Copy(kTypeA, key)), ValueText(key, found->second));
    }
    EXPECT_EQ(ReadFile(fresh.State()), KeyStorageFiler::kTransactionOff);
  }
}

TEST_F(StorageFolderRead, OldCopyLeftoversGoWhenTheStateFileIsMissing) {
  WriteFile(folders.copy + "/TestA-K1.json.copy", "old");
  EXPECT_TRUE(ReadFolder(folders).ok);
  EXPECT_FALSE(Exists(folders.copy + "/TestA-K1.json.copy"));
}

TEST_F(StorageFolderRead, AnEmptyValueFileIsSetAsideAndRestoredFromItsCopy) {
  WriteFile(folders.File(kTypeA, L"K1"), "");
  WriteFile(folders.Copy(kTypeA, L"K1"), ValueText(L"K1", 4));
  WriteFile(folders.State(), KeyStorageFiler::kTransactionOff);

  ReadBack const back = ReadFolder(folders);
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.values, (std::map<std::wstring, int>{{L"K1", 4}}));
  EXPECT_TRUE(Exists(folders.File(kTypeA, L"K1") + ".err"));
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1") + ".err"), "");
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), ValueText(L"K1", 4));
  EXPECT_EQ(core_test::CountContaining(env.Log().Texts(), L"because its empty, removing it'"), 1);
}

TEST_F(StorageFolderRead, BrokenTextWithoutCopyStaysWithItsErrorFileAndFailsTheRead) {
  std::string const broken("{\"key\":\"K1\",\"type\":\"TestA\",\"value\":{\"n\":\0tail", 45);
  WriteFile(folders.File(kTypeA, L"K1"), broken);
  Put(L"K2", 2, 2);
  WriteFile(folders.State(), KeyStorageFiler::kTransactionOff);

  ReadBack const back = ReadFolder(folders);
  EXPECT_FALSE(back.ok);
  EXPECT_EQ(back.values, (std::map<std::wstring, int>{{L"K2", 2}}));
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), broken);
  // Up to the first zero byte.
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1") + ".err"), broken.substr(0, broken.find('\0')));
  EXPECT_EQ(core_test::CountContaining(env.Log().Texts(),
                                       L"Error reading Storage file and file copy. file:TestA-K1"),
            1);
}

// After a cut while the value files were written, the read puts them back
// from the copies and makes that durable before it sets the state to off;
// otherwise a second cut during the read would leave the half-written
// batch in charge.
TEST_F(StorageFolderRead, RecoveryIsDurableBeforeTheStateTurnsOff) {
  Put(L"K1", 2, 1);
  WriteFile(folders.File(kTypeA, L"K2"), ValueText(L"K2", 2));  // new in the cut batch
  WriteFile(folders.State(), KeyStorageFiler::kTransactionOn);

  FaultFileSystem files;
  {
    Disk disk(folders, &files);
    EXPECT_EQ(disk.store->GetSize(), 1u);
  }
  std::vector<std::string> const journal = files.Journal();
  auto position = [&](std::string const& entry) {
    return std::find(journal.begin(), journal.end(), entry) - journal.begin();
  };
  auto const off = position("open " + folders.State());
  ASSERT_LT(off, static_cast<long>(journal.size()));
  EXPECT_LT(position("open " + folders.File(kTypeA, L"K1")), off);
  EXPECT_LT(position("delete " + folders.File(kTypeA, L"K2")), off);
  EXPECT_LT(position("flush " + folders.storage), off);
}

// Power cut at every changing step of such a recovery: the next read still
// finds the copies' batch, never the cut one.
TEST_F(StorageFolderRead, ACutDuringRecoveryStillReadsTheOldBatch) {
  for (auto const loss :
       {FaultFileSystem::Loss::kUnsyncedReverts, FaultFileSystem::Loss::kUnsyncedTorn}) {
    for (std::uint64_t cut = 1;; ++cut) {
      SCOPED_TRACE(cut);
      Folders fresh;
      WriteFile(fresh.File(kTypeA, L"K1"), ValueText(L"K1", 2));
      WriteFile(fresh.Copy(kTypeA, L"K1"), ValueText(L"K1", 1));
      WriteFile(fresh.File(kTypeA, L"K2"), ValueText(L"K2", 2));
      WriteFile(fresh.Copy(kTypeA, L"K3"), ValueText(L"K3", 1));
      WriteFile(fresh.State(), KeyStorageFiler::kTransactionOn);

      FaultFileSystem files;
      files.TrackDurability({fresh.storage, fresh.copy});
      files.SetHook([&](FsOp, std::string const&, std::uint64_t n) {
        if (n == cut) files.PowerOff();
      });
      { Disk disk(fresh, &files); }
      bool const wasCut = files.IsOff();
      files.ApplyPowerCut(loss);
      ReadBack const back = ReadFolder(fresh);
      EXPECT_EQ(back.values, (std::map<std::wstring, int>{{L"K1", 1}, {L"K3", 1}}))
          << Describe(back.values);
      if (!wasCut) break;
    }
  }
}

TEST_F(StorageFolderRead, ARestoreThatFailsLeavesTheStateOnAndTheWriterRepairsIt) {
  Put(L"K1", 2, 1);
  WriteFile(folders.State(), KeyStorageFiler::kTransactionOn);
  FaultFileSystem files;
  FaultFileSystem::Fault restore;
  restore.ops = {FsOp::kWrite};
  restore.path = folders.File(kTypeA, L"K1");
  files.Inject(restore);
  Disk disk(folders, &files, false);
  // The writer is kept from the repair by a failing state file, so that the
  // state as the read left it can be seen.
  FaultFileSystem::Fault state;
  state.ops = {FsOp::kOpen};
  state.sticky = true;
  state.path = folders.State();
  files.Inject(state);
  EXPECT_TRUE(disk.filer->ClearAndReadKeyStorage(disk.index));
  EXPECT_EQ(disk.store->GetValue<ValueA>(L"K1")->n, 1);
  EXPECT_EQ(ReadFile(folders.State()), KeyStorageFiler::kTransactionOn);
  // A restart now would still take the copies.
  EXPECT_EQ(ReadFile(folders.Copy(kTypeA, L"K1")), ValueText(L"K1", 1));
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), "");  // the failed restore's remains

  // Once the disk works again the writer restores the value file and sets
  // the state to off.
  files.ClearFaults();
  EXPECT_TRUE(
      Eventually([&] { return ReadFile(folders.State()) == KeyStorageFiler::kTransactionOff; }));
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), ValueText(L"K1", 1));
}

// Files in an edit folder that existed at registration are applied through
// the proxy on an idle second and then deleted.
class StorageEditFolder : public StorageFolderRead {
 protected:
  void SetUp() override { ASSERT_TRUE(brain.Init().IsOk()); }
  void TearDown() override {
    if (filer) filer->RemoveKeyStorage(index);
    brain.Stop();
    brain.Deinit();
  }
  void Register() {
    filer = Storage::CreateKeyStorageFiler();
    index = filer->AddKeyStorage(store, W(folders.storage).c_str(), W(folders.backup).c_str(),
                                 W(folders.edit).c_str(), proxy);
    // Read before the queue thread runs, as the device does.
    ASSERT_TRUE(filer->ClearAndReadKeyStorage(index));
    ASSERT_TRUE(brain.Start().IsOk());
  }
  int N(std::wstring const& key) {
    auto value = proxy->GetValue<ValueA>(key);
    return value ? value->n : -1;
  }

  core_test::TestBrain brain;
  std::shared_ptr<Storage::IKeyStorage> store = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorage> proxy = Storage::CreateKeyStorageProxy(store, brain);
  std::shared_ptr<Storage::IKeyStorageFiler> filer;
  unsigned index = 0;
};

TEST_F(StorageEditFolder, AnEditFileIsAppliedWithItsOperationAndPersisted) {
  ::mkdir(folders.edit.c_str(), 0775);
  Register();
  std::vector<std::wstring> operations;
  ASSERT_TRUE(brain.DoVoidFuncSync([&] {
    store->SubscribeAnyValueChanged([&](std::vector<Storage::NotifyStruct> const& changes) {
      for (auto const& change : changes)
        operations.push_back(change.operationInfo->operationName + L"|" +
                             change.operationInfo->description);
    });
  }));
  std::string const file = folders.edit + "/anything.json";
  WriteFile(file, ValueText(L"K1", 9));
  ASSERT_TRUE(Eventually([&] { return N(L"K1") == 9; }));
  EXPECT_TRUE(Eventually([&] { return !Exists(file); }));
  EXPECT_TRUE(filer->WaitSync());
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), ValueText(L"K1", 9));
  ASSERT_TRUE(brain.DoVoidFuncSync([&] {
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0], L"StorageEdit|Editing storage K1 from file: " + W(file));
  }));
}

TEST_F(StorageEditFolder, AFolderMadeAfterRegistrationIsNotScanned) {
  Register();
  ::mkdir(folders.edit.c_str(), 0775);
  WriteFile(folders.edit + "/a.json", ValueText(L"K1", 9));
  // Three idle seconds and more: the file stays and nothing changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_TRUE(Exists(folders.edit + "/a.json"));
  EXPECT_EQ(N(L"K1"), -1);
}

TEST_F(StorageEditFolder, AFileThatIsNoValueStopsThePassAtItsPlace) {
  ::mkdir(folders.edit.c_str(), 0775);
  WriteFile(folders.edit + "/a.json", ValueText(L"KA", 1));
  WriteFile(folders.edit + "/b.json", "{ not a value");
  WriteFile(folders.edit + "/c.json", ValueText(L"KC", 3));
  // The pass goes in listing order, whatever the folder gives.
  std::vector<std::string> order;
  if (DIR* dir = opendir(folders.edit.c_str())) {
    while (dirent64* entry = readdir64(dir)) {
      std::string const name = entry->d_name;
      if (name.size() > 5) order.push_back(name);
    }
    closedir(dir);
  }
  auto const bad = std::find(order.begin(), order.end(), "b.json") - order.begin();
  Register();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_TRUE(Exists(folders.edit + "/b.json"));
  auto const applied = [&](char const* name) {
    return std::find(order.begin(), order.end(), name) - order.begin() < bad;
  };
  EXPECT_EQ(N(L"KA"), applied("a.json") ? 1 : -1);
  EXPECT_EQ(N(L"KC"), applied("c.json") ? 3 : -1);
  EXPECT_EQ(Exists(folders.edit + "/a.json"), !applied("a.json"));
  EXPECT_EQ(Exists(folders.edit + "/c.json"), !applied("c.json"));
}

}  // namespace
