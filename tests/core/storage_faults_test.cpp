// A failing disk under the storage writer: failed writes, short writes, a
// full disk, failed flushes and deletions, through the fault-injecting file
// system and on a small tmpfs that is really full. Whatever fails, a
// restart reads every value as last written or as before the batch (never
// a value cut short), and never loses what WaitSync reported written. A
// failure of the batch's state file or of a folder flush, a file system
// that is full or read-only and a folder that refuses new or removed
// entries keep the whole batch back; a value file that fails for a reason
// of its own is left out alone and the rest of the batch is written. What failed is tried again,
// logged once, until the disk takes it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "storage_disk_test_util.h"
#include "support/child_process.h"
#include "support/fault_file_system.h"
#include "support/mount_namespace.h"
#include "support/self_child.h"
#include "support/test_environment.h"

namespace {

using namespace storage_disk_test;
using core_test::CountContaining;
using core_test::Eventually;
using logtest::Exists;
using logtest::ReadFile;
using test_support::FaultFileSystem;
using test_support::FsOp;

std::vector<std::wstring> const kOldKeys = {L"K1", L"K2", L"K3"};
std::vector<std::wstring> const kNewKeys = {L"K1", L"K2", L"K4"};

enum class Outcome { kOld, kNew, kNewButTheFailedValue };

struct FaultCase {
  char const* name;
  FaultFileSystem::Fault fault;
  // What a restart reads when the writer stops with the fault still there.
  Outcome afterStop;
  // What WaitSync says of the batch.
  bool reported;
  // A text of the failure's log record.
  std::string logged;
  // The fault is in the first phase: no copy may change (of the failed
  // value only, when there is one).
  bool firstPhase;
  // The value left out of the batch (empty: the whole batch fails).
  std::wstring failedKey;
};

std::vector<FaultCase> Cases(Folders const& f) {
  std::string const state = f.State();
  std::string const k2 = f.File(kTypeA, L"K2");
  std::string const k4 = f.File(kTypeA, L"K4");
  std::string const k3 = f.File(kTypeA, L"K3");
  std::string const copyK2 = f.Copy(kTypeA, L"K2");
  auto quoted = [](std::string const& path) { return path + "\""; };
  return {
      {"state on: open fails",
       {{FsOp::kOpen}, 1, EIO, true, "", state},
       Outcome::kOld,
       false,
       quoted(state),
       true,
       L""},
      {"state on: short write, disk full",
       {{FsOp::kWrite}, 1, ENOSPC, true, "", state, 5},
       Outcome::kOld,
       false,
       quoted(state),
       true,
       L""},
      {"value file: write fails",
       {{FsOp::kWrite}, 1, EIO, true, "", k2},
       Outcome::kNewButTheFailedValue,
       false,
       quoted(k2),
       true,
       L"K2"},
      // A full or read-only file system is no fault of one file: the
      // batch waits as a whole, never half applied.
      {"value file: short write, disk full",
       {{FsOp::kWrite}, 1, ENOSPC, true, "", k2, 10},
       Outcome::kOld,
       false,
       quoted(k2),
       true,
       L""},
      {"value file: quota exceeded",
       {{FsOp::kWrite}, 1, EDQUOT, true, "", k2},
       Outcome::kOld,
       false,
       quoted(k2),
       true,
       L""},
      {"value file: flush fails",
       {{FsOp::kFlush}, 1, EIO, true, "", k2},
       Outcome::kNewButTheFailedValue,
       false,
       quoted(k2),
       true,
       L"K2"},
      {"new value file: disk full at open",
       {{FsOp::kOpen}, 1, ENOSPC, true, "", k4},
       Outcome::kOld,
       false,
       quoted(k4),
       true,
       L""},
      {"new value file: read-only file system",
       {{FsOp::kOpen}, 1, EROFS, true, "", k4},
       Outcome::kOld,
       false,
       quoted(k4),
       true,
       L""},
      {"deletion: read-only file system",
       {{FsOp::kDelete}, 1, EROFS, true, "", k3},
       Outcome::kOld,
       false,
       "Error deleting Storage item: " + k3,
       true,
       L""},
      // A folder that refuses a new or removed entry (one made read-only)
      // is no fault of one file either; a refused file that is there is.
      {"new value file: the folder refuses a new entry",
       {{FsOp::kOpen}, 1, EACCES, true, "", k4},
       Outcome::kOld,
       false,
       quoted(k4),
       true,
       L""},
      {"deletion: the folder refuses to remove an entry",
       {{FsOp::kDelete}, 1, EACCES, true, "", k3},
       Outcome::kOld,
       false,
       "Error deleting Storage item: " + k3,
       true,
       L""},
      {"value file: the file alone refuses to be written",
       {{FsOp::kOpen}, 1, EACCES, true, "", k2},
       Outcome::kNewButTheFailedValue,
       false,
       quoted(k2),
       true,
       L"K2"},
      {"deletion fails",
       {{FsOp::kDelete}, 1, EIO, true, "", k3},
       Outcome::kNewButTheFailedValue,
       false,
       "Error deleting Storage item: " + k3,
       true,
       L"K3"},
      {"value folder flush fails",
       {{FsOp::kFlush}, 1, EIO, true, "", f.storage},
       Outcome::kOld,
       false,
       quoted(f.storage + "/"),
       true,
       L""},
      // The state file is cut to nothing, which reads as "no batch was
      // writing value files": they are whole, so the new batch is read.
      {"state off: write fails",
       {{FsOp::kWrite}, 2, EIO, true, "", state},
       Outcome::kNew,
       false,
       quoted(state),
       true,
       L""},
      {"state off: open fails",
       {{FsOp::kOpen}, 2, EIO, true, "", state},
       Outcome::kOld,
       false,
       quoted(state),
       true,
       L""},
      {"copy: write fails",
       {{FsOp::kWrite}, 1, EIO, true, "", copyK2},
       Outcome::kNew,
       true,
       quoted(copyK2),
       false,
       L""},
      {"copy: short write, disk full",
       {{FsOp::kWrite}, 1, ENOSPC, true, "", copyK2, 3},
       Outcome::kNew,
       true,
       quoted(copyK2),
       false,
       L""},
      {"copy folder flush fails",
       {{FsOp::kFlush}, 1, EIO, true, "", f.copy},
       Outcome::kNew,
       true,
       quoted(f.copy + "/"),
       false,
       L""},
  };
}

class StorageFaults : public ::testing::Test {
 protected:
  // The old batch on disk, then the fault, then the new batch.
  void Begin(Disk& disk, FaultFileSystem& files, FaultCase const& c) {
    disk.SetBatch(kOldKeys, 0);
    ASSERT_TRUE(disk.filer->WaitSync());
    files.ClearJournal();
    env.Log().Clear();
    files.Inject(c.fault);
    disk.SetBatch({L"K1", L"K2", L"K4"}, 1, {L"K3"});
  }

  static long FailedAttempts(FaultFileSystem const& files) {
    long failed = 0;
    for (std::string const& entry : files.Journal()) {
      if (entry.size() > 7 && entry.compare(entry.size() - 7, 7, " failed") == 0) ++failed;
    }
    return failed;
  }

  // A copy of a value (of the one key, when given) was changed.
  static bool CopyTouched(FaultFileSystem const& files, Folders const& f,
                          std::wstring const& key = L"") {
    std::string const part = key.empty() ? f.copy + "/TestA-" : f.Copy(kTypeA, key);
    for (std::string const& entry : files.Journal()) {
      if (entry.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // What a restart reads after a stop with the fault still there.
  static std::map<std::wstring, int> AfterStop(FaultCase const& c) {
    if (c.afterStop == Outcome::kOld) return AllAt(kOldKeys, 0);
    std::map<std::wstring, int> values = AllAt(kNewKeys, 1);
    values.erase(L"K3");
    if (c.afterStop == Outcome::kNewButTheFailedValue) {
      values.erase(c.failedKey);
      if (c.failedKey != L"K4") values[c.failedKey] = 0;
    }
    return values;
  }

  // Runs the body for each case, in a fresh folder with a fresh file system.
  template <class Body>
  static void ForEachCase(Body body) {
    std::size_t const count = Cases(Folders()).size();
    for (std::size_t i = 0; i < count; ++i) {
      Folders folders;
      FaultCase const c = Cases(folders)[i];
      SCOPED_TRACE(c.name);
      FaultFileSystem files;
      body(folders, c, files);
    }
  }

  ScopedTestEnvironment env;
  storage_test::Registered types;
};

TEST_F(StorageFaults, AStopWhileTheDiskFailsLeavesAWholeBatch) {
  ForEachCase([&](Folders const& folders, FaultCase const& c, FaultFileSystem& files) {
    {
      Disk disk(folders, &files);
      Begin(disk, files, c);
      EXPECT_EQ(disk.filer->WaitSync(), c.reported);
      disk.Stop();
    }
    if (c.firstPhase) {
      EXPECT_FALSE(CopyTouched(files, folders, c.failedKey));
    }
    ReadBack const back = ReadFolder(folders);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.values, AfterStop(c)) << Describe(back.values);
  });
}

TEST_F(StorageFaults, AFailedBatchIsRetriedLoggedOnceAndWrittenWhenTheDiskWorksAgain) {
  ForEachCase([&](Folders const& folders, FaultCase const& c, FaultFileSystem& files) {
    Disk disk(folders, &files);
    Begin(disk, files, c);
    EXPECT_EQ(disk.filer->WaitSync(), c.reported);
    ASSERT_TRUE(Eventually([&] { return FailedAttempts(files) >= 3; }));
    EXPECT_EQ(CountContaining(env.Log().Texts(), W(c.logged)), 1);
    if (c.firstPhase) {
      EXPECT_FALSE(CopyTouched(files, folders, c.failedKey));
    }
    if (!c.failedKey.empty()) {
      auto const unwritten = disk.filer->GetUnwrittenValues(disk.index);
      ASSERT_EQ(unwritten.size(), 1u);
      EXPECT_EQ(unwritten[0].key, c.failedKey);
    }

    files.ClearFaults();
    ASSERT_TRUE(Eventually([&] { return disk.filer->WaitSync(); }));
    disk.Stop();
    for (std::wstring const& key : kNewKeys) {
      EXPECT_EQ(ReadFile(folders.File(kTypeA, key)), ValueText(key, 1));
      EXPECT_EQ(ReadFile(folders.Copy(kTypeA, key)), ValueText(key, 1));
    }
    EXPECT_FALSE(Exists(folders.File(kTypeA, L"K3")));
    EXPECT_FALSE(Exists(folders.Copy(kTypeA, L"K3")));
    EXPECT_EQ(ReadFile(folders.State()), Storage::KeyStorageFiler::kTransactionOff);
  });
}

// A spell of a failing disk while values keep changing: batch after batch
// of the same keys fails, newer values and a deletion come between them,
// and a batch may write a key while an older value of it waits to be tried
// again. Whatever the mix, the newest value of every key is the one that
// lands once the disk takes writes again, and meanwhile WaitSync and the
// unwritten values say what is not on disk. With a pause before retries
// that never ends in the test, only batches and the stop try again.
TEST_F(StorageFaults, TheNewestValueOfEveryKeyLandsAfterASpellOfFailedBatches) {
  struct Spell {
    char const* name;
    FaultFileSystem::Fault fault;
    // The keys the fault keeps off the disk (none: every key).
    std::set<std::wstring> failing;
  };
  auto spells = [](Folders const& f) {
    return std::vector<Spell>{
        {"read-only", {{FsOp::kOpen, FsOp::kDelete}, 1, EROFS, true, f.storage, ""}, {}},
        {"full", {{FsOp::kOpen, FsOp::kWrite}, 1, ENOSPC, true, f.storage, ""}, {}},
        {"the folders refuse entries", {{FsOp::kOpen, FsOp::kDelete}, 1, EACCES, true, f.storage, ""},
         {}},
        {"one value file fails", {{FsOp::kWrite}, 1, EIO, true, "", f.File(kTypeA, L"K1")},
         {L"K1"}},
    };
  };
  std::map<std::wstring, int> const newest = {{L"K1", 4}, {L"K2", 3}, {L"K4", 5}};
  for (std::chrono::milliseconds const retryDelay : {kRetryDelay, std::chrono::milliseconds(3600000)}) {
    std::size_t const count = spells(Folders()).size();
    for (std::size_t i = 0; i < count; ++i) {
      Folders folders;
      Spell const spell = spells(folders)[i];
      SCOPED_TRACE(std::string(spell.name) + ", retries after " +
                   std::to_string(retryDelay.count()) + " ms");
      FaultFileSystem files;
      {
        Disk disk(folders, &files, true, {}, retryDelay);
        disk.SetBatch({L"K1", L"K2", L"K3"}, 0);
        ASSERT_TRUE(disk.filer->WaitSync());
        files.Inject(spell.fault);

        std::set<std::wstring> changed;
        auto during = [&](std::vector<std::wstring> const& keys, int n,
                          std::vector<std::wstring> const& deleted = {}) {
          disk.SetBatch(keys, n, deleted);
          changed.insert(keys.begin(), keys.end());
          changed.insert(deleted.begin(), deleted.end());
          std::set<std::wstring> expected;
          for (std::wstring const& key : changed)
            if (spell.failing.empty() || spell.failing.count(key) != 0) expected.insert(key);
          EXPECT_FALSE(disk.filer->WaitSync()) << "after the batch of " << n;
          std::set<std::wstring> unwritten;
          for (auto const& value : disk.filer->GetUnwrittenValues(disk.index))
            unwritten.insert(value.key);
          EXPECT_EQ(unwritten, expected) << "after the batch of " << n;
        };
        during({L"K1", L"K2"}, 1);
        during({L"K1"}, 2, {L"K3"});
        during({L"K2"}, 3);
        during({L"K1"}, 4);

        files.ClearFaults();
        disk.SetBatch({L"K4"}, 5);
        if (retryDelay == kRetryDelay) {
          EXPECT_TRUE(Eventually([&] { return disk.filer->WaitSync(); }));
        } else {
          EXPECT_TRUE(disk.filer->WaitSync()) << "the batch after the spell carries the rest";
        }
        EXPECT_TRUE(disk.filer->GetUnwrittenValues(disk.index).empty());
        disk.Stop();
      }
      for (auto const& [key, n] : newest) {
        EXPECT_EQ(ReadFile(folders.File(kTypeA, key)), ValueText(key, n));
        EXPECT_EQ(ReadFile(folders.Copy(kTypeA, key)), ValueText(key, n));
      }
      EXPECT_FALSE(Exists(folders.File(kTypeA, L"K3")));
      ReadBack const back = ReadFolder(folders);
      EXPECT_TRUE(back.ok);
      EXPECT_EQ(back.values, newest) << Describe(back.values);
    }
  }
}

// A value that fills several pages of a small tmpfs.
std::shared_ptr<ValueA const> Large(int n) {
  auto value = std::make_shared<ValueA>();
  value->n = n;
  value->label = std::wstring(6000, L'x');
  return value;
}

// The child's part: a tmpfs of 64 KiB over the folder, filled up; the
// exit code says what went wrong (0 nothing, 77 no tmpfs here).
int RunOnFullTmpfs(std::string const& root, std::string& report) {
  if (int const rc = test_support::EnterPrivateMountNamespace(report); rc != 0) return rc;
  if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=64k") != 0) {
    report = std::string("tmpfs: ") + std::strerror(errno);
    return 77;
  }

  Folders const folders(root);
  std::vector<std::wstring> const keys = {L"K1", L"K2", L"K3"};
  auto batch = [&](Disk& disk, int n, bool large) {
    std::vector<Storage::SetValuesArgItem> items;
    for (std::wstring const& key : keys)
      items.push_back(
          {key, large ? std::static_pointer_cast<Storage::ValueBase const>(Large(n)) : Make(n)});
    disk.store->SetValues(std::move(items), nullptr);
    return disk.filer->WaitSync();
  };
  {
    Disk disk(folders);
    if (!batch(disk, 0, false)) return report = "the first batch was not written", 1;
    // Fill the rest of the tmpfs.
    int const fd = open((root + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    char block[4096] = {};
    while (::write(fd, block, sizeof(block)) > 0) {
    }
    close(fd);
    if (batch(disk, 1, true)) return report = "a batch on a full disk was reported written", 1;
    disk.Stop();
  }
  ReadBack const full = ReadFolder(folders);
  if (full.values != AllAt(keys, 0)) return report = "after ENOSPC: " + Describe(full.values), 1;

  unlink((root + "/filler").c_str());
  {
    Disk disk(folders);
    if (!batch(disk, 2, true)) return report = "the batch after freeing space failed", 1;
  }
  ReadBack const freed = ReadFolder(folders);
  if (freed.values != AllAt(keys, 2)) return report = "after freeing: " + Describe(freed.values), 1;
  return 0;
}

// The child is a fresh test program (support/self_child.h): it starts the
// storage's threads, which a child made by fork() of the threaded test
// program must not.
TEST_F(StorageFaults, AReallyFullTmpfsNeverHalfAppliesABatch) {
  test_support::RunAsReportingSelfChild("mounts", [](std::string& report) {
    return RunOnFullTmpfs(test_support::SelfChildSetting("ROOT"), report);
  });
  test_support::TempDir root;
  test_support::ReportedChild const child =
      test_support::RunReportingSelfChild("mounts", {{"ROOT", root.path()}});
  ASSERT_TRUE(child.result.finished);
  if (child.result.exitCode == 77)
    GTEST_SKIP() << "no small tmpfs can be mounted here (" << child.report << ")";
  EXPECT_EQ(child.result.exitCode, 0) << child.report;
}

}  // namespace
