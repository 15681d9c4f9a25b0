// A storage medium that is full when the device starts: the device starts
// on what it read and says at once, on standard error, that the folder takes
// no file, and the servers get the disk error. Once space is freed, without
// a restart, what the device stored meanwhile (its unit id among it) lands
// on disk with its copies and the servers learn that the error is gone,
// within about a minute rather than at the next hour's check.
//
// The program runs in a mount namespace of its own with a small tmpfs,
// filled up, over its storage folder, so that the test can free space there
// without touching the machine's mounts.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "first_start_records.h"
#include "program_run.h"
#include "server_peer_run.h"
#include "support/patience.h"
#include "support/run_command.h"

namespace {

using apptest::DeviceFolder;
using apptest::ProgramRun;
using apptest::Received;
using apptest::ServerPeerRun;

// What a first start stores, as a folder of value files and its copies.
std::set<std::string> const kStored(apptest::FirstStartRecordFiles().begin(),
                                    apptest::FirstStartRecordFiles().end());

// The program's own mount namespace with a tmpfs over the storage folder,
// large enough for what a first start stores, holding what the folder held
// (the server list) and a file that fills the rest; the program then
// replaces the shell.
std::vector<std::string> OnAFullTmpfs(std::string const& storage) {
  return apptest::InOwnMountNamespace(
      "cp -a \"$0\" \"$0.seed\" && mount -t tmpfs -o size=1m tmpfs \"$0\" && "
      "cp -a \"$0.seed\"/. \"$0\"/ && rm -rf \"$0.seed\" && "
      "{ dd if=/dev/zero of=\"$0/filler\" bs=4096 2>/dev/null; true; }",
      storage);
}

// A command run in the program's mount namespace: its output, and whether
// it succeeded.
test_support::CommandResult InProgramNamespace(pid_t pid, std::string const& command) {
  return test_support::RunCommand("nsenter --target " + std::to_string(pid) + " --mount " +
                                  command + " 2>&1");
}

// The value files of a folder as the program sees it; an empty one (made by
// a write that found no space) does not count.
std::set<std::string> ValueFiles(pid_t pid, std::string const& folder) {
  std::istringstream names(
      InProgramNamespace(pid, "find '" + folder + "' -maxdepth 1 -type f -size +0c -printf '%f\\n'")
          .out);
  std::set<std::string> found;
  for (std::string name; std::getline(names, name);)
    if (name.size() > 5 && name.ends_with(".json")) found.insert(name);
  return found;
}

bool HasDiskError(Received const& setup) {
  std::string const errors = text::UTF16_UTF8(setup.body.TryGet<std::wstring>(L"errors", L""));
  return errors.rfind("5: ", 0) == 0 || errors.find("\n5: ") != std::string::npos;
}

// A "setup" carried the disk error, and a later one does not.
bool DiskErrorCleared(std::vector<Received> const& units) {
  std::vector<Received> const setups = apptest::Named(units, "setup");
  auto const raised = std::find_if(setups.begin(), setups.end(), HasDiskError);
  return raised != setups.end() &&
         std::any_of(raised, setups.end(), [](Received const& s) { return !HasDiskError(s); });
}

std::string Describe(std::set<std::string> const& names) {
  std::string out;
  for (std::string const& name : names) out += name + " ";
  return out;
}

TEST(StorageFull, IsToldAtStartAndOnceSpaceIsFreedTheValuesLandAndTheServersLearnItSoon) {
  test_support::TempDir probe;
  if (test_support::RunCommand("/usr/bin/unshare --mount --propagation private /bin/sh -c "
                               "'mount -t tmpfs -o size=64k tmpfs \"$0\"' '" +
                               probe.path() + "' 2>&1")
          .status != 0)
    GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace here";
  DeviceFolder folder;
  std::string const storage = folder / "storage";
  ServerPeerRun peer(folder.path(), {"127.0.0.1"});
  ASSERT_TRUE(peer.Ready()) << peer.Process().Describe();
  folder.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer.Port()));

  ProgramRun run(folder, {}, {}, OnAFullTmpfs(storage));
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  std::string const warning = "Brain init warning: CANNOT WRITE STORAGE FOLDER: ";
  std::size_t const told = run.Err().find(warning);
  EXPECT_NE(told, std::string::npos) << "standard error: " << run.Err();
  if (told != std::string::npos) {
    std::string const line = run.Err().substr(told, run.Err().find('\n', told) - told);
    EXPECT_NE(line.find("(28: No space left on device)"), std::string::npos) << line;
  }
  ASSERT_TRUE(peer.WaitUntil([](std::vector<Received> const& units) {
    auto const setups = apptest::Named(units, "setup");
    return std::any_of(setups.begin(), setups.end(), HasDiskError);
  })) << "no \"setup\" carried the disk error; standard error: "
      << run.Err();
  EXPECT_EQ(ValueFiles(run.Pid(), storage),
            std::set<std::string>{"ConnectionInfo-ConnectionInfo0.json"})
      << "values were written on the full medium";

  test_support::CommandResult const freed =
      InProgramNamespace(run.Pid(), "rm '" + storage + "/filler'");
  ASSERT_EQ(freed.status, 0) << freed.out;
  EXPECT_TRUE(peer.WaitUntil(DiskErrorCleared))
      << "the servers were not told that the disk takes files again";
  std::set<std::string> stored;
  std::set<std::string> copies;
  test_support::Patience patience(run.Pid());
  while (!patience.Over()) {
    stored = ValueFiles(run.Pid(), storage);
    copies = ValueFiles(run.Pid(), storage + "/copy");
    if (stored == kStored && copies == kStored) break;
    peer.Process().WaitLine([](std::string const&) { return false; }, peer.Process().LineCount(),
                            std::chrono::milliseconds(200));
  }
  EXPECT_EQ(stored, kStored) << "on disk: " << Describe(stored);
  EXPECT_EQ(copies, kStored) << "copies: " << Describe(copies);

  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  EXPECT_EQ(result.exitCode, 0) << run.Err();
  for (std::string const& text : folder.LogTexts())
    EXPECT_EQ(text.find("Storage writer stopped with"), std::string::npos) << text;
}

}  // namespace
