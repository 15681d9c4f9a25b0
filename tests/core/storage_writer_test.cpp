// The storage writer: batches in two phases, coalescing, what is not
// written, several stores, registration, the batch functions, refused
// names, backups and statistics.

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "storage_disk_test_util.h"
#include "support/fake_wall_clock.h"
#include "support/fault_file_system.h"
#include "support/test_environment.h"

namespace {

using namespace storage_disk_test;
using core_test::CountContaining;
using core_test::Eventually;
using core_test::Gate;
using namespace std::chrono_literals;
using logtest::Exists;
using logtest::ReadFile;
using logtest::WriteFile;
using Storage::KeyStorageFiler;
using test_support::FaultFileSystem;
using test_support::FsOp;

// Id of the type below, whose third template argument, false, makes its values not permanent, so
// that the writer makes no file for them.
inline constexpr wchar_t kTransient[] = L"TestTransient";
using TransientValue = Storage::Value<storage_test::Sample, &kTransient, false>;

// Holds the writer at the first opening of a path that holds the text,
// until released.
class WriterHold {
 public:
  // Installs a hook that runs inside the file operations, on the thread that does them, so
  // blocking in it stops the writer in the middle of a batch. The part is searched anywhere in the
  // path; with the folder in front, as in "storage/TestA-K1", it matches the value file and not
  // its copy.
  WriterHold(FaultFileSystem& files, std::string part) {
    files.SetHook([this, part](FsOp op, std::string const& path, std::uint64_t) {
      // The exchange has to come last: the tests before it let unrelated operations pass without
      // using up the one hold. After the first match used_ stays true and later openings go
      // through.
      if (op != FsOp::kOpen || path.find(part) == std::string::npos || used_.exchange(true)) return;
      // Entry is announced before blocking. The other way round the test would wait in WaitEntered
      // for a writer that itself waits for Release.
      entered_.Open();
      release_.Pass();
    });
  }
  // When this returns, the writer is busy with a batch it has already taken, so changes made from
  // now on until Release gather for the next one.
  void WaitEntered() const { entered_.Pass(); }
  void Release() { release_.Open(); }

 private:
  // Read and set by the writer's thread through the hook; the exchange lets exactly one opening
  // through to the gates.
  std::atomic<bool> used_{false};
  Gate entered_;
  Gate release_;
};

class StorageWriter : public ::testing::Test {
 protected:
  ScopedTestEnvironment env;
  storage_test::Registered types;
  Folders folders;
  // A member of the fixture, so it outlives the Disk or filer that a test creates locally and
  // gives its address to.
  FaultFileSystem files;
};

TEST_F(StorageWriter, ABatchWritesValueFilesThenCopiesAroundTheStateFile) {
  Disk disk(folders, &files);
  // Drops what setting up the Disk did, so the journal holds the operations of the batch alone.
  files.ClearJournal();
  disk.SetBatch({L"K1", L"K2"}, 1);
  ASSERT_TRUE(disk.filer->WaitSync());

  for (std::wstring const key : {L"K1", L"K2"}) {
    EXPECT_EQ(ReadFile(folders.File(kTypeA, key)), ValueText(key, 1));
    EXPECT_EQ(ReadFile(folders.Copy(kTypeA, key)), ValueText(key, 1));
  }
  EXPECT_EQ(ReadFile(folders.State()), KeyStorageFiler::kTransactionOff);
  std::vector<std::string> const journal = files.Journal();
  std::vector<std::string> opens;
  // Keeps the entries that begin with "open ". Writes and flushes are left out here, as the
  // comparison is about the order in which files are touched.
  for (std::string const& entry : journal) {
    if (entry.rfind("open ", 0) == 0) opens.push_back(entry);
  }
  // The state file is opened before each phase. Value files and copies are therefore never changed
  // at the same time, and an interruption can leave only one of the two sets half written.
  std::vector<std::string> const expected = {
      "open " + folders.State(),
      "open " + folders.File(kTypeA, L"K1"),
      "open " + folders.File(kTypeA, L"K2"),
      "open " + folders.State(),
      "open " + folders.Copy(kTypeA, L"K1"),
      "open " + folders.Copy(kTypeA, L"K2"),
  };
  EXPECT_EQ(opens, expected);
  // The files are new: each folder's entries are flushed after its phase.
  auto const at = [&](std::string const& entry) {
    return std::find(journal.begin(), journal.end(), entry) - journal.begin();
  };
  // The state file is opened twice, and the helper above finds only the first time, so this search
  // starts one entry behind it.
  auto const secondState = std::find(journal.begin() + at("open " + folders.State()) + 1,
                                     journal.end(), "open " + folders.State()) -
                           journal.begin();
  // A new file survives a power loss only when its folder's entry is flushed too. That has to
  // happen after the last value file and before the state file announces the next phase, or the
  // state could speak of files that the folder does not yet list.
  EXPECT_GT(at("flush " + folders.storage), at("flush " + folders.File(kTypeA, L"K2")));
  EXPECT_LT(at("flush " + folders.storage), secondState);
  EXPECT_GT(at("flush " + folders.copy), at("flush " + folders.Copy(kTypeA, L"K2")));
}

TEST_F(StorageWriter, ThreeChangesDuringABatchGiveOneWriteOfTheLast) {
  Disk disk(folders, &files);
  WriterHold hold(files, "storage/TestA-K1");
  disk.Set(L"K1", 1);
  hold.WaitEntered();
  // The writer is held in the batch of K1, so the values 2, 3 and 4 replace one another in the
  // queue and only the 4 is left when it goes on.
  for (int n : {2, 3, 4}) disk.Set(L"K2", n);
  hold.Release();
  ASSERT_TRUE(disk.filer->WaitSync());
  // One opening per folder: the values 2 and 3 reached neither the value file nor the copy.
  EXPECT_EQ(files.OpensForWriting("storage/TestA-K2"), 1u);
  EXPECT_EQ(files.OpensForWriting("copy/TestA-K2"), 1u);
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K2")), ValueText(L"K2", 4));
}

TEST_F(StorageWriter, ADeletionRemovesTheValueFileInPhaseOneAndTheCopyInPhaseTwo) {
  Disk disk(folders, &files);
  disk.Set(L"K1", 1);
  ASSERT_TRUE(disk.filer->WaitSync());
  files.ClearJournal();
  disk.store->SetAnyTypeValue(L"K1", nullptr, Storage::OperationInfo::CreateSystem(L"Test"));
  ASSERT_TRUE(disk.filer->WaitSync());
  EXPECT_FALSE(Exists(folders.File(kTypeA, L"K1")));
  EXPECT_FALSE(Exists(folders.Copy(kTypeA, L"K1")));
  // The whole journal is compared, not just the openings. In both phases the state is written and
  // flushed before the deletion, and the folder is flushed after it, so the phase is on disk
  // before a file disappears.
  std::vector<std::string> const expected = {
      "open " + folders.State(),
      "write " + folders.State(),
      "flush " + folders.State(),
      "delete " + folders.File(kTypeA, L"K1"),
      "flush " + folders.storage,
      "open " + folders.State(),
      "write " + folders.State(),
      "flush " + folders.State(),
      "delete " + folders.Copy(kTypeA, L"K1"),
      "flush " + folders.copy,
  };
  EXPECT_EQ(files.Journal(), expected);
}

TEST_F(StorageWriter, MemoryOnlyTypesAndValuesThatAreNotPermanentMakeNoFile) {
  TransientValue::AutoRegister transient;
  Disk disk(folders, &files);
  // The setting goes by store index and type id, so it holds for every TestB value of this store.
  disk.filer->SetItemsMemoryOnlyByType(disk.index, kTypeB);
  auto const info = Storage::OperationInfo::CreateSystem(L"Test");
  disk.store->SetAnyTypeValue(L"B", Make<ValueB>(1), info);
  disk.store->SetAnyTypeValue(L"T", Make<TransientValue>(1), info);
  // A permanent value replacing one that was not is not written either.
  disk.store->SetAnyTypeValue(L"T", Make(1), info);
  disk.Set(L"A", 1);
  // True although B and T have no file: values that are not meant for the disk do not count as
  // unwritten.
  ASSERT_TRUE(disk.filer->WaitSync());
  EXPECT_FALSE(Exists(folders.File(kTypeB, L"B")));
  EXPECT_FALSE(Exists(folders.File(kTransient, L"T")));
  EXPECT_FALSE(Exists(folders.File(kTypeA, L"T")));
  EXPECT_TRUE(Exists(folders.File(kTypeA, L"A")));
  // No store has this index, so nothing is written and the answer is false.
  EXPECT_FALSE(disk.filer->WriteKeyStorage(disk.index + 1));
  // Writing the whole store looks at what it holds now. T holds a permanent value by this time and
  // gets its file, while B stays out because its type is memory only.
  ASSERT_TRUE(disk.filer->WriteKeyStorage(disk.index));
  ASSERT_TRUE(disk.filer->WaitSync());
  EXPECT_FALSE(Exists(folders.File(kTypeB, L"B")));
  EXPECT_TRUE(Exists(folders.File(kTypeA, L"T")));
}

TEST_F(StorageWriter, TwoStoresInOneBatchEachGetTheirOwnStateFile) {
  Folders second;
  Disk disk(folders, &files);
  auto other = Storage::CreateKeyStorage();
  unsigned const otherIndex = disk.filer->AddKeyStorage(other, W(second.storage).c_str(),
                                                        W(second.backup).c_str(), L"/none", other);
  ASSERT_EQ(otherIndex, 1u);
  // Holding the writer at K0 lets the changes to both stores queue up, so that they are written in
  // one batch instead of two.
  WriterHold hold(files, "storage/TestA-K0");
  disk.Set(L"K0", 0);
  hold.WaitEntered();
  files.ClearJournal();
  disk.Set(L"K1", 1);
  other->SetAnyTypeValue(L"K2", Make(2), Storage::OperationInfo::CreateSystem(L"Test"));
  hold.Release();
  ASSERT_TRUE(disk.filer->WaitSync());
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), ValueText(L"K1", 1));
  EXPECT_EQ(ReadFile(second.File(kTypeA, L"K2")), ValueText(L"K2", 2));
  EXPECT_EQ(ReadFile(second.Copy(kTypeA, L"K2")), ValueText(L"K2", 2));
  EXPECT_EQ(ReadFile(second.State()), KeyStorageFiler::kTransactionOff);
  // One opening per phase. The batch of K0 belonged to the first store and did not touch this
  // file.
  EXPECT_EQ(files.OpensForWriting(second.State()), 2u);
  disk.filer->RemoveKeyStorage(otherIndex);
}

TEST_F(StorageWriter, RemovingTheLastStoreWritesWhatIsQueuedFirst) {
  Disk disk(folders, &files);
  WriterHold hold(files, "storage/TestA-K1");
  disk.Set(L"K1", 1);
  hold.WaitEntered();
  disk.Set(L"K2", 2);
  // Stopping blocks until the queue is written, which cannot happen while the writer is held. It
  // needs a thread of its own, since this one still has to call Release.
  auto removed = std::async(std::launch::async, [&] { disk.Stop(); });
  // A removal that returned within these 200 ms would have dropped K2, which is still queued
  // behind the held batch.
  EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  hold.Release();
  removed.get();
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K2")), ValueText(L"K2", 2));
  EXPECT_EQ(ReadFile(folders.Copy(kTypeA, L"K2")), ValueText(L"K2", 2));
  disk.filer.reset();
}

TEST_F(StorageWriter, ReadingAStoreAgainKeepsTheFilesItEmptiesTheStoreOf) {
  Disk disk(folders, &files);
  disk.Set(L"K1", 1);
  ASSERT_TRUE(disk.filer->WaitSync());
  // Reading again first empties the store in memory. If the filer took that for deletions by a
  // user, it would remove the very files it is about to read.
  ASSERT_TRUE(disk.filer->ClearAndReadKeyStorage(disk.index));
  // Gives a deletion queued by mistake the time to be carried out, so that the check of the file
  // below would notice it.
  ASSERT_TRUE(disk.filer->WaitSync());
  auto const value = disk.store->GetValue<ValueA>(L"K1");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->n, 1);
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), ValueText(L"K1", 1));
}

TEST_F(StorageWriter, FreedIndicesAreReusedAndTheTableShrinksFromItsEnd) {
  auto filer = Storage::CreateKeyStorageFiler({&files, {}, kRetryDelay});
  auto add = [&](Folders const& f) {
    auto store = Storage::CreateKeyStorage();
    return filer->AddKeyStorage(store, W(f.storage).c_str(), W(f.backup).c_str(), L"/none", store);
  };
  Folders a, b, c, d;
  // A missing store or an empty folder name is refused and uses up no index: the first store added
  // properly still gets 0.
  EXPECT_EQ(filer->AddKeyStorage(nullptr, L"/x", L"/x", L"/x", nullptr),
            Storage::kNoKeyStorageIndex);
  EXPECT_EQ(filer->AddKeyStorage(Storage::CreateKeyStorage(), L"", L"/x", L"/x", nullptr),
            Storage::kNoKeyStorageIndex);
  EXPECT_EQ(add(a), 0u);
  EXPECT_EQ(add(b), 1u);
  filer->RemoveKeyStorage(0);
  // Index 0 is free while 1 is in use, and the gap is filled before the table grows.
  EXPECT_EQ(add(c), 0u);
  filer->RemoveKeyStorage(1);
  // Here the freed index is the last one, and the next store gets 1 again rather than 2.
  EXPECT_EQ(add(d), 1u);
  filer->RemoveKeyStorage(0);
  filer->RemoveKeyStorage(1);
  // Without a writer WaitSync answers at once.
  EXPECT_TRUE(filer->WaitSync());
}

TEST_F(StorageWriter, TheBatchFunctionsAnswerForEveryStore) {
  Folders second;
  auto filer = Storage::CreateKeyStorageFiler({&files, {}, kRetryDelay});
  auto one = Storage::CreateKeyStorage();
  auto two = Storage::CreateKeyStorage();
  // The files are placed by hand and without copies, so the copy checked after the write must have
  // come from the filer.
  WriteFile(folders.File(kTypeA, L"K1"), ValueText(L"K1", 1));
  WriteFile(second.File(kTypeA, L"K2"), ValueText(L"K2", 2));
  filer->AddKeyStorage(one, W(folders.storage).c_str(), W(folders.backup).c_str(), L"/x", one);
  filer->AddKeyStorage(two, W(second.storage).c_str(), W(second.backup).c_str(), L"/x", two);
  EXPECT_TRUE(filer->ClearAndReadAllKeyStorages());
  EXPECT_EQ(one->GetValue<ValueA>(L"K1")->n, 1);
  EXPECT_EQ(two->GetValue<ValueA>(L"K2")->n, 2);
  EXPECT_TRUE(filer->WriteAllKeyStorages());
  EXPECT_TRUE(filer->WaitSync());
  EXPECT_EQ(ReadFile(second.Copy(kTypeA, L"K2")), ValueText(L"K2", 2));

  // A store that cannot be read fails the whole answer, and the others are
  // still read.
  WriteFile(folders.File(kTypeA, L"K1"), "{broken");
  // The copy has to be broken as well. With a good copy the value file would be restored from it
  // and the read would succeed.
  WriteFile(folders.Copy(kTypeA, L"K1"), "{broken");
  EXPECT_FALSE(filer->ClearAndReadAllKeyStorages());
  EXPECT_EQ(two->GetValue<ValueA>(L"K2")->n, 2);

  EXPECT_TRUE(filer->ClearAllKeyStorages());
  EXPECT_TRUE(one->IsEmpty());
  // There is no WaitSync in between: the files are gone by the time the call returns. That
  // includes the broken one, which could not be read as a value.
  EXPECT_FALSE(Exists(second.File(kTypeA, L"K2")));
  EXPECT_FALSE(Exists(folders.File(kTypeA, L"K1")));
  // The stores have the indices 0 and 1, so 2 belongs to none.
  EXPECT_FALSE(filer->ClearKeyStorage(2));
  EXPECT_FALSE(filer->ClearAndReadKeyStorage(2));
  // The filer was declared before the stores and would be destroyed after these handles to them;
  // this ends it while they still exist.
  filer.reset();
}

TEST_F(StorageWriter, DestroyingTheFilerWritesWhatIsQueuedAndEndsItsSubscription) {
  auto store = Storage::CreateKeyStorage();
  {
    auto filer = Storage::CreateKeyStorageFiler({&files, {}, kRetryDelay});
    filer->AddKeyStorage(store, W(folders.storage).c_str(), W(folders.backup).c_str(), L"/x",
                         store);
    // The block ends without WaitSync, so the value reaches the disk only if the destructor writes
    // the queue before it lets go.
    store->SetAnyTypeValue(L"K1", Make(1), nullptr);
  }
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), ValueText(L"K1", 1));
  // No callback into the destroyed filer.
  store->SetAnyTypeValue(L"K1", Make(2), nullptr);
  // The second change stayed in memory: the file still holds 1, and the store works on without its
  // filer.
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K1")), ValueText(L"K1", 1));
}

TEST_F(StorageWriter, AKeyWhoseFileNameIsTakenIsRefusedLoggedAndReportedUntilTheNameIsFree) {
  Disk disk(folders, &files);
  std::wstring const first = L"a.qb";
  std::wstring const second = L"a\"b";
  // Makes sure of the premise: the quote in the second key is escaped to the same text that the
  // first key's ".q" gives, so both would go to one file.
  ASSERT_EQ(KeyStorageFiler::_MakeFileName(kTypeA, first),
            KeyStorageFiler::_MakeFileName(kTypeA, second));
  disk.Set(first, 1);
  ASSERT_TRUE(disk.filer->WaitSync());
  disk.Set(second, 2);
  // The first key keeps the name because its file was there first. Writing the second over it
  // would lose a value that was already reported as stored.
  EXPECT_FALSE(disk.filer->WaitSync()) << "the second key is not on disk";
  auto const unwritten = disk.filer->GetUnwrittenValues(disk.index);
  ASSERT_EQ(unwritten.size(), 1u);
  EXPECT_EQ(unwritten[0].key, second);
  EXPECT_EQ(ReadFile(folders.File(kTypeA, first)), ValueText(first, 1));
  // Its tries go on without being logged again.
  std::this_thread::sleep_for(4 * kRetryDelay);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"Storage item not written: key 'a\"b'"), 1);
  // Also against a name that the reading found.
  disk.Stop();
  Disk again(folders, &files);
  again.Set(second, 3);
  EXPECT_FALSE(again.filer->WaitSync());
  EXPECT_EQ(ReadFile(folders.File(kTypeA, first)), ValueText(first, 1));
  // Once the first key is gone the name is free, and the refused value
  // gets it without a change of its own.
  again.store->SetAnyTypeValue(first, nullptr, nullptr);
  // The refused value is tried again only after a delay, so the first answers may still be false;
  // hence the polling instead of a single call.
  ASSERT_TRUE(Eventually([&] { return again.filer->WaitSync(); }));
  EXPECT_EQ(ReadFile(folders.File(kTypeA, second)), ValueText(second, 3));
  EXPECT_TRUE(again.filer->GetUnwrittenValues(again.index).empty());
  again.Stop();
  // A fresh read finds only the second key, with 3, the value set after the restart, and not the 2
  // from before it.
  EXPECT_EQ(ReadFolder(folders).values, (std::map<std::wstring, int>{{second, 3}}));
}

// A payload whose JSON form cannot be made for the number 99.
struct Fragile : storage_test::Sample {
  // Hides the method of Sample instead of overriding it. It is the one used because the value type
  // below is built on Fragile itself.
  void GetToJson(JSON::Value& out) const {
    if (n == 99) throw std::runtime_error("cannot");
    Sample::GetToJson(out);
  }
};
inline constexpr wchar_t kFragile[] = L"TestFragile";
using FragileValue = Storage::Value<Fragile, &kFragile>;

TEST_F(StorageWriter, AValueThatCannotBeSerializedKeepsTheLastFile) {
  FragileValue::AutoRegister registered;
  Disk disk(folders, &files);
  disk.store->SetAnyTypeValue(L"F", Make<FragileValue>(1), nullptr);
  ASSERT_TRUE(disk.filer->WaitSync());
  // The text of the good value, for comparison after the failing one.
  std::string const written = ReadFile(folders.File(kFragile, L"F"));
  disk.store->SetAnyTypeValue(L"F", Make<FragileValue>(99), nullptr);
  EXPECT_FALSE(disk.filer->WaitSync());
  // The text must be made before the file is opened for writing; otherwise the exception would
  // leave an emptied file behind in place of the value 1.
  EXPECT_EQ(ReadFile(folders.File(kFragile, L"F")), written);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"cannot be serialized"), 1);
}

// An archiver that records what it was given and leaves an empty file per
// archive.
class RecordingArchiver : public Storage::IArchiver {
 public:
  // Collects path and names on its own and passes them to the owner only in Close, so a test never
  // sees an archive that is still being filled. It keeps a reference, so the owner must outlive
  // it.
  struct Archive : Storage::IArchive {
    explicit Archive(RecordingArchiver& owner) : owner_(owner) {}
    // The file is real though empty, so the backup folder looks as it would after a true backup.
    ErrInfo Open(std::wstring const& path) override {
      path_ = text::UTF16_UTF8(path);
      WriteFile(path_, "");
      return ErrInfo();
    }
    ErrInfo Add(void const*, std::size_t, std::wstring const& name) override {
      names_.push_back(text::UTF16_UTF8(name));
      return ErrInfo();
    }
    ErrInfo Close() override {
      // The archive is closed on the thread that makes the backup while the test polls Archives,
      // so both sides take the owner's mutex.
      std::lock_guard lock(owner_.mutex_);
      owner_.archives_.emplace_back(path_, names_);
      return ErrInfo();
    }
    RecordingArchiver& owner_;
    std::string path_;
    std::vector<std::string> names_;
  };
  std::unique_ptr<Storage::IArchive> CreateArchive() override {
    return std::make_unique<Archive>(*this);
  }
  // Returns a copy made under the lock; a reference could change under the reader while another
  // archive is added.
  std::vector<std::pair<std::string, std::vector<std::string>>> Archives() {
    std::lock_guard lock(mutex_);
    return archives_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::vector<std::string>>> archives_;
};

class StorageBackup : public StorageWriter {
 protected:
  // Long enough for several idle passes of the writer.
  static void IdleSeconds() { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }

  // Ten minutes into an hour. The archive name expected below, 170011, is 3611 seconds after
  // kHourStart, so the hour begins at 16:00 and the tests start at 16:10.
  FakeWallClock clock{FakeWallClock::kHourStart + 10 * 60};
  std::shared_ptr<RecordingArchiver> archiver = std::make_shared<RecordingArchiver>();
};

TEST_F(StorageBackup, OnePerHourOnceTheStoreIsQuietOrAMinuteAfterItBecameDue) {
  Disk disk(folders, &files, true, clock.Source());
  disk.filer->SetArchiver(archiver);
  disk.filer->SetItemsMemoryOnlyByType(disk.index, kTypeB);
  disk.Set(L"K1", 1);
  disk.store->SetAnyTypeValue(L"B", Make<ValueB>(1), nullptr);
  // Real time passes here while the fake clock stands still, so the writer gets its passes without
  // the hour moving on.
  IdleSeconds();
  EXPECT_TRUE(archiver->Archives().empty());  // the hour of registration

  clock.SetSeconds(FakeWallClock::kHourStart + 3600);  // next hour: due
  disk.Set(L"K1", 2);                                  // but the store just changed
  IdleSeconds();
  EXPECT_TRUE(archiver->Archives().empty());
  // The last change was at 17:00:00 on the fake clock and is now 11 seconds old, just over the
  // limit.
  clock.Advance(std::chrono::seconds(11));  // quiet for more than 10 s
  ASSERT_TRUE(Eventually([&] { return archiver->Archives().size() == 1; }));
  auto const archive = archiver->Archives().front();
  // Named after the fake clock at the moment of the backup, 17:00:11. The list of names below
  // leaves out B, whose type is memory only.
  EXPECT_EQ(archive.first, folders.backup + "/20240309-170011.zip");
  EXPECT_EQ(archive.second, std::vector<std::string>{"TestA-K1.json"});

  // The next hour, with a change every 9 s the store is never quiet: the
  // backup is taken a minute after it became due.
  clock.SetSeconds(FakeWallClock::kHourStart + 2 * 3600);
  // Each step moves the clock 9 seconds, below the 10 of quiet that a backup waits for. From
  // 18:00:00 the seventh step reaches 18:01:03, the first time past the minute; the limit of 20
  // only ends a run in which no backup comes.
  for (int step = 0; step < 20 && archiver->Archives().size() < 2; ++step) {
    disk.Set(L"K1", 3 + step);
    clock.Advance(std::chrono::seconds(9));
    ASSERT_TRUE(disk.filer->WaitSync());
    // Real time for a pass of the writer at each step. Without it the clock could run far past the
    // minute before the writer looks at it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  ASSERT_TRUE(Eventually([&] { return archiver->Archives().size() == 2; }));
  std::string const name = archiver->Archives().back().first;
  // The name ends in six digits and ".zip", ten characters together. Texts of equal length made of
  // digits compare like numbers, so the bounds below mean between one and two minutes after 18:00.
  std::string const time = name.substr(name.size() - 10, 6);  // hhmmss
  EXPECT_GT(time, "180100");
  EXPECT_LT(time, "180200");
}

TEST_F(StorageBackup, APeriodOfZeroHoursCountsAsOne) {
  Disk disk(folders, &files, true, clock.Source());
  disk.filer->SetArchiver(archiver);
  disk.filer->InitBackup({true, 0, 30});
  // A period of zero taken literally would make a backup due at each pass; none may come while the
  // hour is still the one of registration.
  IdleSeconds();
  EXPECT_TRUE(archiver->Archives().empty());
  // Half a minute into the next hour, and nothing was ever changed in the store, so there is no
  // quiet time to wait for.
  clock.SetSeconds(FakeWallClock::kHourStart + 3600 + 30);
  EXPECT_TRUE(Eventually([&] { return archiver->Archives().size() == 1; }));
}

TEST_F(StorageBackup, OldArchivesArePrunedWhenThereAreAtLeastTwo) {
  // With the clock on 9 March 2024 this archive is 68 days old and the next one 8, on either side
  // of the 30 given to InitBackup. The third has no date in its name and must be left alone.
  WriteFile(folders.backup + "/20240101-120000.zip", "");
  WriteFile(folders.backup + "/20240301-120000.zip", "");
  WriteFile(folders.backup + "/notadate.zip", "");
  Disk disk(folders, &files, true, clock.Source());
  disk.filer->SetArchiver(archiver);
  disk.filer->InitBackup({true, 1, 30});
  clock.SetSeconds(FakeWallClock::kHourStart + 3600 + 30);
  ASSERT_TRUE(Eventually([&] { return archiver->Archives().size() == 1; }));
  // An archive counts as made once it is closed, and the pruning may follow a moment later, so
  // this is polled as well.
  EXPECT_TRUE(Eventually([&] { return !Exists(folders.backup + "/20240101-120000.zip"); }));
  EXPECT_TRUE(Exists(folders.backup + "/20240301-120000.zip"));
  EXPECT_TRUE(Exists(folders.backup + "/notadate.zip"));
}

TEST_F(StorageWriter, StatisticsAreLoggedOncePerMinuteUnlessSwitchedOff) {
  FakeWallClock clock;
  Disk disk(folders, &files, true, clock.Source());
  disk.Set(L"K1", 1);
  ASSERT_TRUE(disk.filer->WaitSync());
  // The minute is counted on the fake clock, so the test does not have to wait for a real one.
  clock.Advance(std::chrono::seconds(60));
  ASSERT_TRUE(Eventually([&] {
    return CountContaining(env.Log().Texts(), L"STATISTICS: KvsFiler: WriteTotal") == 1;
  }));
  std::wstring record;
  for (std::wstring const& text : env.Log().Texts()) {
    if (text.find(L"WriteTotal") != std::wstring::npos) record = text;
  }
  // The labels are compared with their padding, so a change of the column layout fails here too.
  // DelFile is listed although nothing was deleted.
  for (wchar_t const* line : {L"WriteQueueLen   : steps=1", L"Serialize (mks) ",
                              L"WriteFile (mks) ", L"DelFile (mks)   "})
    EXPECT_NE(record.find(line), std::wstring::npos) << text::UTF16_UTF8(line);
  // No write falls into this second minute, which is still reported, with a line of its own.
  clock.Advance(std::chrono::seconds(60));
  EXPECT_TRUE(Eventually(
      [&] { return CountContaining(env.Log().Texts(), L"STATISTICS: KvsFiler: No events") == 1; }));

  disk.Stop();
  env.Log().SetLogEnabled(L"KvsFilerStatistics", false);
  Folders quiet;
  Disk silent(quiet, &files, true, clock.Source());
  // Gives the statistics something to report, so that the silence below comes from the switch and
  // not from an idle minute.
  silent.Set(L"K1", 1);
  ASSERT_TRUE(silent.filer->WaitSync());
  // Removes the records of the first part, which would otherwise be counted below.
  env.Log().Clear();
  clock.Advance(std::chrono::seconds(60));
  // That something does not appear cannot be polled for, so the writer gets a fixed time for
  // several passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"STATISTICS: KvsFiler"), 0);
}

}  // namespace
