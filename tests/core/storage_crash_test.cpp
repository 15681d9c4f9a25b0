// Interruptions at every step of a batch. A child process writes two
// batches and is killed before each changing file operation in turn (open
// for writing, write, flush, delete); and, in this process, the power is cut
// at each such step, with unflushed data lost the harshest way the model
// knows. After each, a restart reads the batch last reported written or the
// one after it, whole: never a mix, never less than what was reported. A
// copy folder that goes away under the running writer is made again, with
// every value's copy, before a value file changes.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "storage_disk_test_util.h"
#include "support/child_process.h"
#include "support/fault_file_system.h"
#include "support/patience.h"
#include "support/self_child.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using namespace storage_disk_test;
using test_support::FaultFileSystem;
using test_support::FsOp;

// The batches: 0 on disk at the start; 1 changes two values, adds K4 and
// deletes K3; 2 changes them again, brings K3 back and deletes K4.
std::map<std::wstring, int> const kBatches[] = {
    {{L"K1", 0}, {L"K2", 0}, {L"K3", 0}},
    {{L"K1", 1}, {L"K2", 1}, {L"K4", 1}},
    {{L"K1", 2}, {L"K2", 2}, {L"K3", 2}},
};

// A scratch folder in memory where the machine has one: what survives a cut
// is decided by the kill or by the durability model, not by the disk, so
// real flushes would only cost time.
class Scratch {
 public:
  Scratch() {
    std::string pattern =
        (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                       : std::filesystem::temp_directory_path().string()) +
        "/node_storage_crash_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  Scratch(Scratch const&) = delete;
  Scratch& operator=(Scratch const&) = delete;
  std::string const& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteBatch(Disk& disk, int batch) {
  if (batch == 1) disk.SetBatch({L"K1", L"K2", L"K4"}, 1, {L"K3"});
  if (batch == 2) disk.SetBatch({L"K1", L"K2", L"K3"}, 2, {L"K4"});
}

void Prepare(Folders const& folders) {
  Disk disk(folders);
  disk.SetBatch({L"K1", L"K2", L"K3"}, 0);
  ASSERT_TRUE(disk.filer->WaitSync());
}

// Which batch the folder holds; -1 for none of them.
int BatchRead(ReadBack const& back) {
  for (int batch = 0; batch < 3; ++batch) {
    if (back.ok && back.values == kBatches[batch]) return batch;
  }
  return -1;
}

class StorageCrash : public ::testing::Test {
 protected:
  ScopedTestEnvironment env;
  storage_test::Registered types;
};

// The child of the next test, a fresh test program (support/self_child.h):
// the storage's threads write the two batches into the folders under ROOT,
// each reported once on disk, and the process is killed before changing
// operation KILL.
int WriteTheBatchesUntilKilled() {
  Folders folders(test_support::SelfChildSetting("ROOT"));
  std::uint64_t const kill = std::stoull(test_support::SelfChildSetting("KILL"));
  FaultFileSystem files;
  Disk disk(folders, &files);
  files.ResetCount();
  files.SetHook([kill](FsOp, std::string const&, std::uint64_t n) {
    if (n == kill) ::kill(getpid(), SIGKILL);
  });
  for (char const batch : {'1', '2'}) {
    WriteBatch(disk, batch - '0');
    if (disk.filer->WaitSync()) test_support::SelfChildWrite(std::string(1, batch));
  }
  disk.Stop();
  return 0;
}

TEST_F(StorageCrash, AProcessKilledAtAnyStepOfABatchRestartsWithAWholeBatch) {
  test_support::RunAsSelfChild("writes", WriteTheBatchesUntilKilled);
  int cuts = 0;
  for (std::uint64_t kill = 1;; ++kill) {
    SCOPED_TRACE("killed before changing operation " + std::to_string(kill));
    Scratch scratch;
    Folders folders(scratch.Path());
    Prepare(folders);
    test_support::SelfChild writer("writes",
                                   {{"ROOT", scratch.Path()}, {"KILL", std::to_string(kill)}});
    ASSERT_GT(writer.Pid(), 0);
    std::string batches;
    bool const ended = writer.ReadToEnd(batches);
    int const reported = batches.empty() ? 0 : batches.back() - '0';
    ChildResult const child = writer.Wait(ended ? test_support::kPatience : 0ms);
    ASSERT_TRUE(child.finished);

    int const found = BatchRead(ReadFolder(folders));
    EXPECT_TRUE(found == reported || found == reported + 1)
        << "reported " << reported << ", read " << found;
    if (child.signal != SIGKILL) {
      EXPECT_EQ(child.exitCode, 0);
      EXPECT_EQ(reported, 2);
      break;
    }
    ++cuts;
  }
  // Two batches of a few files each: dozens of steps.
  EXPECT_GT(cuts, 20);
}

// The child of the next test: batch 1 written and reported; the copy folder
// taken away under the running writer (a card's folder deleted by hand, a
// medium that was not there when the store was registered); batch 2,
// reported once on disk; the process killed before changing operation KILL
// after batch 1 (0: none), and, unkilled, the count of those operations
// written after a ";".
int WriteAfterTheCopyFolderWent() {
  Folders folders(test_support::SelfChildSetting("ROOT"));
  std::uint64_t const kill = std::stoull(test_support::SelfChildSetting("KILL"));
  FaultFileSystem files;
  Disk disk(folders, &files);
  WriteBatch(disk, 1);
  if (!disk.filer->WaitSync()) return 1;
  test_support::SelfChildWrite("1");
  std::filesystem::remove_all(folders.copy);
  files.ResetCount();
  files.SetHook([kill](FsOp, std::string const&, std::uint64_t n) {
    if (n == kill) ::kill(getpid(), SIGKILL);
  });
  WriteBatch(disk, 2);
  // The first try finds no copy folder; the writer tries again by itself.
  if (!core_test::Eventually([&] { return disk.filer->WaitSync(); }, 30s)) return 2;
  test_support::SelfChildWrite("2");
  disk.Stop();
  test_support::SelfChildWrite(";" + std::to_string(files.Count()));
  return 0;
}

TEST_F(StorageCrash, ACopyFolderThatWentIsMadeAgainWithEveryCopyBeforeAValueFileChanges) {
  test_support::RunAsSelfChild("copy folder gone", WriteAfterTheCopyFolderWent);
  // The batch last reported, what a restart reads, and the child's end.
  struct Run {
    int reported = 0;
    int found = -1;
    ChildResult child;
    std::string report;
  };
  auto const run = [](std::uint64_t kill) {
    Run result;
    Scratch scratch;
    Folders folders(scratch.Path());
    Prepare(folders);
    test_support::SelfChild writer("copy folder gone",
                                   {{"ROOT", scratch.Path()}, {"KILL", std::to_string(kill)}});
    if (writer.Pid() <= 0) return result;
    bool const ended = writer.ReadToEnd(result.report);
    std::string const batches = result.report.substr(0, result.report.find(';'));
    result.reported = batches.empty() ? 0 : batches.back() - '0';
    result.child = writer.Wait(ended ? test_support::kPatience : 0ms);
    result.found = BatchRead(ReadFolder(folders));
    return result;
  };
  Run const whole = run(0);
  ASSERT_TRUE(whole.child.finished);
  ASSERT_EQ(whole.child.exitCode, 0)
      << "the batch after the copy folder went was not written (" << whole.report << ")";
  ASSERT_EQ(whole.found, 2);
  std::uint64_t const steps = std::stoull(whole.report.substr(whole.report.find(';') + 1));
  for (std::uint64_t kill = 1; kill <= steps; ++kill) {
    SCOPED_TRACE("killed before changing operation " + std::to_string(kill) + " of " +
                 std::to_string(steps));
    Run const cut = run(kill);
    ASSERT_TRUE(cut.child.finished);
    EXPECT_EQ(cut.child.signal, SIGKILL) << cut.report;
    EXPECT_GE(cut.reported, 1);
    EXPECT_TRUE(cut.found == cut.reported || cut.found == cut.reported + 1)
        << "reported " << cut.reported << ", read " << cut.found;
  }
}

TEST_F(StorageCrash, APowerCutAtAnyStepOfABatchLeavesAWholeBatch) {
  for (auto const loss :
       {FaultFileSystem::Loss::kUnsyncedReverts, FaultFileSystem::Loss::kUnsyncedTorn}) {
    int cuts = 0;
    for (std::uint64_t cut = 1;; ++cut) {
      SCOPED_TRACE("power cut before changing operation " + std::to_string(cut) +
                   (loss == FaultFileSystem::Loss::kUnsyncedTorn ? ", unflushed data torn"
                                                                 : ", unflushed data reverted"));
      Scratch scratch;
      Folders folders(scratch.Path());
      Prepare(folders);
      FaultFileSystem files;
      int reported = 0;
      {
        Disk disk(folders, &files);
        files.TrackDurability({folders.storage, folders.copy});
        files.ResetCount();
        files.SetHook([&](FsOp, std::string const&, std::uint64_t n) {
          if (n == cut) files.PowerOff();
        });
        for (int batch : {1, 2}) {
          WriteBatch(disk, batch);
          if (disk.filer->WaitSync()) reported = batch;
        }
      }
      bool const wasCut = files.IsOff();
      files.ApplyPowerCut(loss);
      int const found = BatchRead(ReadFolder(folders));
      EXPECT_TRUE(found == reported || found == reported + 1)
          << "reported " << reported << ", read " << found;
      if (!wasCut) {
        EXPECT_EQ(reported, 2);
        break;
      }
      ++cuts;
    }
    EXPECT_GT(cuts, 20);
  }
}

}  // namespace
