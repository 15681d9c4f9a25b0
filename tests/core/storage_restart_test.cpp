// What a restart reads back after writes that went wrong or were unusual:
// a value file that cannot be written, a value that changes its type, keys
// with characters a file name or the folder listing cannot take as they
// are, a stray file, files too large to read. After each, a restart reads
// exactly what was reported as stored.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core_test_util.h"
#include "storage_disk_test_util.h"
#include "support/fault_file_system.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace storage_disk_test;
using namespace std::chrono_literals;
using core_test::CountContaining;
using core_test::Eventually;
using logtest::Exists;
using logtest::ReadFile;
using logtest::WriteFile;
using Storage::KeyStorageFiler;
using test_support::FaultFileSystem;
using test_support::FsOp;

class StorageRestart : public ::testing::Test {
 protected:
  ScopedTestEnvironment env;
  storage_test::Registered types;
  Folders folders;
};

// The values the store holds: key to the sample's number.
std::map<std::wstring, int> Held(Storage::IKeyStorage& store) {
  std::map<std::wstring, int> out;
  store.ForEach([&](std::wstring const& key, std::shared_ptr<Storage::ValueBase const> v) {
    auto const* sample = dynamic_cast<storage_test::Sample const*>(v.get());
    out[key] = sample != nullptr ? sample->n : -1;
    return true;
  });
  return out;
}

TEST_F(StorageRestart, AValueFileThatCannotBeWrittenHoldsBackNothingElse) {
  struct Cause {
    char const* name;
    std::wstring key;
    // Makes the value file of the key unwritable.
    std::function<void(Folders const&, FaultFileSystem&, std::wstring const&)> spoil;
  };
  std::vector<Cause> const causes = {
      {"a name over 255 bytes", std::wstring(300, L'x'),
       [](Folders const&, FaultFileSystem&, std::wstring const&) {}},
      {"a folder where the file goes", L"Kbad",
       [](Folders const& f, FaultFileSystem&, std::wstring const& key) {
         ::mkdir(f.File(kTypeA, key).c_str(), 0775);
       }},
      {"a disk that keeps failing for the file", L"Kbad",
       [](Folders const& f, FaultFileSystem& files, std::wstring const& key) {
         FaultFileSystem::Fault fault;
         fault.ops = {FsOp::kWrite};
         fault.sticky = true;
         fault.path = f.File(kTypeA, key);
         files.Inject(fault);
       }},
  };
  for (Cause const& cause : causes) {
    SCOPED_TRACE(cause.name);
    Folders const f;
    FaultFileSystem files;
    env.Log().Clear();
    std::map<std::wstring, int> expected;
    {
      Disk disk(f, &files);
      disk.SetBatch({L"K1", L"K2", L"K3"}, 0);
      ASSERT_TRUE(disk.filer->WaitSync());
      cause.spoil(f, files, cause.key);
      // One batch with the bad value among good ones.
      disk.store->SetValues({{L"K1", Make(1)}, {cause.key, Make(1)}, {L"K3", nullptr}},
                            Storage::OperationInfo::CreateSystem(L"Test"));
      EXPECT_FALSE(disk.filer->WaitSync());
      auto const unwritten = disk.filer->GetUnwrittenValues(disk.index);
      ASSERT_EQ(unwritten.size(), 1u);
      EXPECT_EQ(unwritten[0].key, cause.key);
      EXPECT_EQ(unwritten[0].typeId, kTypeA);
      // Later changes and deletions of the folder still reach the disk,
      // while the bad value is tried again.
      disk.Set(L"K1", 2);
      disk.store->SetAnyTypeValue(L"K2", nullptr, nullptr);
      EXPECT_FALSE(disk.filer->WaitSync());
      EXPECT_EQ(ReadFile(f.File(kTypeA, L"K1")), ValueText(L"K1", 2));
      EXPECT_EQ(ReadFile(f.Copy(kTypeA, L"K1")), ValueText(L"K1", 2));
      EXPECT_FALSE(Exists(f.File(kTypeA, L"K2")));
      EXPECT_FALSE(Exists(f.File(kTypeA, L"K3")));
      std::this_thread::sleep_for(6 * kRetryDelay);
      EXPECT_EQ(CountContaining(env.Log().Texts(), L"Error writing Storage item"), 1)
          << "once for the value, not once per try";
      expected = {{L"K1", 2}};
    }
    ReadBack const back = ReadFolder(f);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.values, expected) << Describe(back.values);
  }
}

TEST_F(StorageRestart, AValueThatChangesItsTypeLeavesOneFileAndReadsAsLastWritten) {
  FaultFileSystem files;
  auto const typed = [&](Storage::IKeyStorage& store) {
    auto const value = store.GetAnyTypeValue(L"K");
    return value ? value->GetTypeId() : std::wstring(L"none");
  };
  {
    Disk disk(folders, &files);
    disk.store->SetAnyTypeValue(L"K", Make<ValueA>(1), nullptr);
    ASSERT_TRUE(disk.filer->WaitSync());
    disk.store->SetAnyTypeValue(L"K", Make<ValueB>(2), nullptr);
    ASSERT_TRUE(disk.filer->WaitSync());
    EXPECT_FALSE(Exists(folders.File(kTypeA, L"K")));
    EXPECT_FALSE(Exists(folders.Copy(kTypeA, L"K")));
  }
  {
    Disk disk(folders, &files);
    EXPECT_EQ(typed(*disk.store), kTypeB);
    disk.store->SetAnyTypeValue(L"K", nullptr, nullptr);
    ASSERT_TRUE(disk.filer->WaitSync());
  }
  Disk disk(folders, &files);
  EXPECT_EQ(typed(*disk.store), L"none") << "a deleted value stays deleted";
}

TEST_F(StorageRestart, OfTwoFilesOfOneKeyTheLastWrittenWinsWhateverTheirNames) {
  // Left by a writer that kept the old type's file: A written after B,
  // though B comes later by name.
  auto const place = [&](wchar_t const* typeId, int n, std::time_t when) {
    for (std::string const& path : {folders.File(typeId, L"K"), folders.Copy(typeId, L"K")}) {
      WriteFile(path, ValueText(L"K", n, typeId));
      utimbuf const times{when, when};
      ::utime(path.c_str(), &times);
    }
  };
  std::time_t const now = std::time(nullptr);
  place(kTypeB, 1, now - 100);
  place(kTypeA, 2, now - 10);
  {
    Disk disk(folders);
    EXPECT_TRUE(disk.readResult);
    auto const value = disk.store->GetAnyTypeValue(L"K");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetTypeId(), kTypeA);
  }
  EXPECT_FALSE(Exists(folders.File(kTypeB, L"K")));
  EXPECT_FALSE(Exists(folders.Copy(kTypeB, L"K")));
  EXPECT_EQ(ReadFolder(folders).values, (std::map<std::wstring, int>{{L"K", 2}}));
}

TEST_F(StorageRestart, KeysWithLineBreaksOrAZeroReadBack) {
  std::vector<std::wstring> const keys = {
      L"a\nb", L"a\rb", L"a\u2028b", L"a\u2029b", std::wstring(L"a\0b", 3), L"\n", L"plain",
  };
  {
    Disk disk(folders);
    for (std::size_t i = 0; i < keys.size(); ++i) disk.Set(keys[i], static_cast<int>(i));
    ASSERT_TRUE(disk.filer->WaitSync());
  }
  std::map<std::wstring, int> expected;
  for (std::size_t i = 0; i < keys.size(); ++i) expected[keys[i]] = static_cast<int>(i);
  ReadBack const back = ReadFolder(folders);
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.values, expected);
  // Distinct names that the escaping keeps apart.
  EXPECT_NE(KeyStorageFiler::_MakeFileName(kTypeA, L"a\nb"),
            KeyStorageFiler::_MakeFileName(kTypeA, L"a\rb"));
  EXPECT_EQ(KeyStorageFiler::_MakeFileName(kTypeA, std::wstring(L"a\0b", 3)), L"TestA-a.Zb.json");
}

// A key that a file cannot keep as it is (a lone surrogate, the halves of a
// pair as two units, a unit beyond Unicode) would read back under another
// key: it is refused, logged and reported, never taken for stored, while
// the rest of its batch is written and reads back.
TEST_F(StorageRestart, KeysThatAFileCannotKeepAreRefusedNotReadBackUnderAnotherKey) {
  std::vector<std::wstring> const refused = {
      std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b",
      std::wstring(L"a") + static_cast<wchar_t>(0xDFFF),
      std::wstring(1, static_cast<wchar_t>(0xD83D)) + static_cast<wchar_t>(0xDE00),
      std::wstring(L"a") + static_cast<wchar_t>(0x110000),
  };
  {
    Disk disk(folders);
    disk.SetBatch({L"plain", L"a\uFFFDb", L"a\U0001F600"}, 1);
    for (std::wstring const& key : refused) disk.Set(key, 2);
    EXPECT_FALSE(disk.filer->WaitSync());
    auto const unwritten = disk.filer->GetUnwrittenValues(disk.index);
    std::vector<std::wstring> keys;
    for (auto const& value : unwritten) keys.push_back(value.key);
    std::sort(keys.begin(), keys.end());
    std::vector<std::wstring> expected = refused;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(CountContaining(env.Log().Texts(), L"which a file cannot keep"), 4);
  }
  ReadBack const back = ReadFolder(folders);
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.values,
            (std::map<std::wstring, int>{{L"plain", 1}, {L"a\uFFFDb", 1}, {L"a\U0001F600", 1}}))
      << Describe(back.values);
}

TEST_F(StorageRestart, AStrayFileNeverOutranksTheFileOfItsKey) {
  {
    Disk disk(folders);
    disk.Set(L"K", 1);
    ASSERT_TRUE(disk.filer->WaitSync());
  }
  // A file named for another key holds K, and comes after K's by name.
  WriteFile(folders.File(kTypeA, L"Z"), ValueText(L"K", 9));
  WriteFile(folders.Copy(kTypeA, L"Z"), ValueText(L"K", 9));
  ReadBack const back = ReadFolder(folders);
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.values, (std::map<std::wstring, int>{{L"K", 1}}));
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"its name does not match its key 'K'"), 1);
}

// A value whose text is just over the bound.
std::shared_ptr<ValueA const> Huge(int n) {
  auto value = std::make_shared<ValueA>();
  value->n = n;
  value->label = std::wstring(Storage::kMaxValueFileBytes, L'x');
  return value;
}

TEST_F(StorageRestart, AValueTooLargeToReadBackIsNotWrittenAndAFileThatLargeReadsAsBroken) {
  {
    Disk disk(folders);
    disk.Set(L"K", 1);
    ASSERT_TRUE(disk.filer->WaitSync());
    disk.store->SetAnyTypeValue(L"K", Huge(2), nullptr);
    EXPECT_FALSE(disk.filer->WaitSync());
    ASSERT_EQ(disk.filer->GetUnwrittenValues(disk.index).size(), 1u);
  }
  EXPECT_EQ(ReadFolder(folders).values, (std::map<std::wstring, int>{{L"K", 1}}));

  // A file over the bound, good JSON all the same: read like a broken one,
  // at once, from its copy.
  std::wstring const key = L"K";
  WriteFile(folders.File(kTypeA, L"K"), Huge(3)->Serialize(&key));
  test_support::Stopwatch const watch;
  {
    Disk disk(folders);
    EXPECT_TRUE(disk.readResult);
    EXPECT_EQ(Held(*disk.store), (std::map<std::wstring, int>{{L"K", 1}}));
  }
  EXPECT_LT(watch.Elapsed(), std::chrono::milliseconds(5000) + watch.Waited());
  EXPECT_TRUE(Exists(folders.File(kTypeA, L"K") + ".err"));
  EXPECT_EQ(ReadFile(folders.File(kTypeA, L"K")), ValueText(L"K", 1)) << "restored from its copy";
  // Without a good copy it fails the read and stays for inspection.
  WriteFile(folders.File(kTypeA, L"K"), Huge(3)->Serialize(&key));
  WriteFile(folders.Copy(kTypeA, L"K"), Huge(3)->Serialize(&key));
  Disk disk(folders);
  EXPECT_FALSE(disk.readResult);
  EXPECT_TRUE(Held(*disk.store).empty());
  EXPECT_TRUE(Exists(folders.File(kTypeA, L"K")));
}

}  // namespace
