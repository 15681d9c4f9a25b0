#include "base/fs/dir_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <regex>
#include <set>
#include <thread>

#include "base/text/text.h"
#include "support/child_process.h"
#include "support/self_child.h"
#include "support/temp_dir.h"
#include "support/wide_text.h"

namespace {

using test_support::TempDir;

using AllSet = Dir::List<Dir::AddAllNamesFilter, Dir::SetContainerWrapper>;
using AllMap = Dir::List<Dir::AddAllNamesFilter, Dir::MapContainerWrapper>;
using AllVector = Dir::List<Dir::AddAllNamesFilter, Dir::VectorContainerWrapper>;
using RegexSet = Dir::List<Dir::AddByRegexFilter, Dir::SetContainerWrapper>;
using RegexMap = Dir::List<Dir::AddByRegexFilter, Dir::MapContainerWrapper>;
using RegexVector = Dir::List<Dir::AddByRegexFilter, Dir::VectorContainerWrapper>;

using test_support::W;

std::vector<std::wstring> AsVector(const std::set<std::wstring, Dir::wstring_lessy>& set) {
  return {set.begin(), set.end()};
}

TEST(DirList, KindsOrderAndFullPaths) {
  TempDir dir;
  dir.Write("b.log", "bb");
  dir.Write("a.log", "a");
  dir.Write("B.log", "");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  const std::wstring base = W(dir.path());

  struct Case {
    std::uint32_t flags;
    std::vector<std::wstring> expected;
  };
  const Case cases[] = {
      // Upper case sorts before lower case.
      {Dir::kListFiles, {base + L"/B.log", base + L"/a.log", base + L"/b.log"}},
      {Dir::kListFolders, {base + L"/sub"}},
      {Dir::kListFiles | Dir::kListFolders,
       {base + L"/B.log", base + L"/a.log", base + L"/b.log", base + L"/sub"}},
      {Dir::kListDotEntries, {base + L"/.", base + L"/.."}},
      {0, {}},
  };
  for (const auto& c : cases) {
    AllSet list(base, c.flags);
    EXPECT_EQ(list.GetLastError(), 0u);
    EXPECT_EQ(AsVector(*list.GetContainer()), c.expected) << "flags " << c.flags;
  }

  // The same folder written with a trailing separator or a detour.
  const std::wstring detour = base + L"/sub/../";
  AllMap map(detour.c_str(), Dir::kListFiles);
  ASSERT_EQ(map.GetContainer()->size(), 3u);
  EXPECT_EQ(map.GetContainer()->begin()->first, base + L"/B.log");
  EXPECT_EQ(map.GetContainer()->at(base + L"/b.log").size, 2u);
  EXPECT_EQ(map.GetContainer()->at(base + L"/a.log").attributes & fs::kAttrFolder, 0u);

  AllVector vector(base + L"/", L"ignored", Dir::kListFiles);
  std::set<std::wstring> unordered(vector.GetContainer()->begin(), vector.GetContainer()->end());
  EXPECT_EQ(unordered,
            (std::set<std::wstring>{base + L"/B.log", base + L"/a.log", base + L"/b.log"}));
}

TEST(DirList, RegularExpressionFilters) {
  TempDir dir;
  for (const char* name : {"A.JSON", "b.json", "a.json.bak", "c.txt", "x.json"})
    dir.Write(name, "{}");
  const std::wstring base = W(dir.path());

  RegexSet set(base, L".*\\.json$", Dir::kListFiles);
  EXPECT_EQ(AsVector(*set.GetContainer()),
            (std::vector<std::wstring>{base + L"/A.JSON", base + L"/b.json", base + L"/x.json"}));
  // The whole name must match, not a part of it.
  RegexMap map(base.c_str(), L"json", Dir::kListFiles);
  EXPECT_TRUE(map.GetContainer()->empty());
  RegexVector vector(base, L"[ab]\\..*", Dir::kListFiles);
  EXPECT_EQ(vector.GetContainer()->size(), 3u);
  // Without a pattern nothing matches, and that is no error.
  RegexSet none(base, Dir::kListFiles);
  EXPECT_TRUE(none.GetContainer()->empty());
  EXPECT_EQ(none.GetLastError(), 0u);
  EXPECT_THROW(RegexSet(base, L"(unclosed", Dir::kListFiles), std::regex_error);
}

TEST(DirList, FolderThatCannotBeListed) {
  TempDir dir;
  AllSet missing(W(dir / "missing"), Dir::kListFiles);
  EXPECT_EQ(missing.GetLastError(), static_cast<std::uint32_t>(ENOENT));
  EXPECT_TRUE(missing.GetContainer()->empty());
  AllVector file(W(dir.Write("plain", "x")), Dir::kListFiles);
  EXPECT_EQ(file.GetLastError(), static_cast<std::uint32_t>(ENOTDIR));
  // The container outlives the list.
  std::shared_ptr<Dir::SetContainerWrapper::Type> kept;
  {
    dir.Write("one", "1");
    AllSet list(W(dir.path()), Dir::kListFiles);
    kept = list.GetContainer();
  }
  EXPECT_EQ(kept->size(), 2u);
}

TEST(DirList, EntriesThatVanishDoNotEndTheListing) {
  TempDir dir;
  constexpr int kKept = 40;
  std::set<std::wstring> expected;
  for (int i = 0; i < kKept; ++i)
    expected.insert(W(dir.Write("keep" + std::to_string(i) + ".json", "{}")));
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling.json").c_str()), 0);

  // Another thread keeps creating and deleting files while the folder is
  // listed over and over: every listing must still hold every kept file.
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int n = 0; !stop.load(); n = (n + 1) % 50) {
      const std::string name = dir / ("tmp" + std::to_string(n) + ".json");
      dir.Write("tmp" + std::to_string(n) + ".json", "{}");
      ::unlink(name.c_str());
    }
  });
  for (int round = 0; round < 200; ++round) {
    RegexSet list(W(dir.path()), L"keep.*", Dir::kListFiles);
    ASSERT_EQ(list.GetLastError(), 0u) << "round " << round;
    ASSERT_EQ(std::set<std::wstring>(list.GetContainer()->begin(), list.GetContainer()->end()),
              expected)
        << "round " << round;
    AllVector all(W(dir.path()), Dir::kListFiles);
    ASSERT_EQ(all.GetLastError(), 0u) << "round " << round;
  }
  stop = true;
  churn.join();
}

// Only a vanished entry or a dangling link is stepped over; any other
// failure to read an entry's status ends the listing with its error, so a
// caller never takes a partial listing for the whole folder.
// The child's part of the next test: lists a folder it may read but not
// search, as an unprivileged user; 0, or the step that failed.
int ListUnsearchable(const std::string& unsearchable) {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
  if (::access((unsearchable + "/a.json").c_str(), F_OK) == 0) return 11;  // still privileged
  fs::FsPointer fsys;
  fs::FindFileInfo info;
  if (fsys->OpenFileFinder(unsearchable.c_str(), info) != nullptr) return 12;
  if (fsys->GetLastError() != EACCES) return 13;
  AllSet list(W(unsearchable), Dir::kListFiles);
  if (list.GetLastError() != EACCES) return 14;
  return list.GetContainer()->empty() ? 0 : 15;
}

TEST(DirList, OtherStatusErrorsEndTheListing) {
  test_support::RunAsSelfChild(
      "unprivileged", [] { return ListUnsearchable(test_support::SelfChildSetting("FOLDER")); });
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // searchable by others

  // A folder whose path is about 4,000 characters long: the entries' full
  // paths pass the system's path limit.
  std::string deep = dir.path();
  while (deep.size() < 3900) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  {
    const int folder = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (char c : std::string("abcd")) {
      const int file = ::openat(folder, std::string(200, c).c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
    ::close(folder);
  }
  AllVector longPath(W(deep), Dir::kListFiles);
  EXPECT_EQ(longPath.GetLastError(), static_cast<std::uint32_t>(ENAMETOOLONG));
  EXPECT_TRUE(longPath.GetContainer()->empty());

  // A folder that may be read but not searched: its names are there, their
  // status is not. Root may search anything, so the check runs in a child
  // that has dropped to an unprivileged user.
  const std::string unsearchable = dir / "closed";
  ASSERT_EQ(::mkdir(unsearchable.c_str(), 0755), 0);
  dir.Write("closed/a.json", "{}");
  dir.Write("closed/b.json", "{}");
  ASSERT_EQ(::chmod(unsearchable.c_str(), 0444), 0);
  test_support::SelfChild child("unprivileged", {{"FOLDER", unsearchable}});
  ASSERT_GT(child.Pid(), 0);
  const ChildResult result = child.Wait();
  ::chmod(unsearchable.c_str(), 0755);  // so that the folder can be removed
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 0) << "the child's step that failed";
}

}  // namespace
