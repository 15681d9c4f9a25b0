// Settings a server sets while the device's storage folder cannot be
// written (the folder mounted read-only) are taken and answered all the
// same, and once the folder takes writes again the newest of them is the
// one on disk: not the first that failed, and not lost at the stop.
//
// The program runs in a mount namespace of its own with its storage folder
// bound over itself, so that the test can remount that one folder
// read-only and writable again without touching the machine's mounts.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "server_peer_run.h"
#include "support/patience.h"
#include "support/run_command.h"

namespace {

using apptest::DeviceFolder;
using apptest::Named;
using apptest::ProgramRun;
using apptest::ServerPeerRun;

constexpr char kDeviceData[] = "storage/DeviceData-DeviceData0.json";

std::string Text(int n) { return "spell " + std::to_string(n); }

// The program's own mount namespace with the storage folder bound over
// itself.
std::vector<std::string> BoundOverItself(std::string const& storage) {
  return apptest::InOwnMountNamespace("mount --bind \"$0\" \"$0\"", storage);
}

// Remounts the storage folder in the program's namespace; the command's
// output when that failed.
std::string Remount(pid_t pid, std::string const& storage, char const* mode) {
  test_support::CommandResult const result =
      test_support::RunCommand("nsenter --target " + std::to_string(pid) +
                               " --mount mount -o remount,bind," + mode + " '" + storage +
                               "' 2>&1");
  return result.status == 0 ? "" : "remount " + std::string(mode) + ": " + result.out;
}

TEST(StorageSpell, SettingsAnsweredWhileTheFolderIsReadOnlyLandNewestFirstOnceItIsWritable) {
  if (test_support::RunCommand("/usr/bin/unshare --mount --propagation private true 2>&1")
          .status != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  DeviceFolder folder;
  std::string const storage = folder / "storage";
  std::filesystem::create_directories(storage);
  ServerPeerRun peer(folder.path(), {"127.0.0.1"});
  ASSERT_TRUE(peer.Ready()) << peer.Process().Describe();
  folder.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer.Port()));

  ProgramRun run(folder, {}, {}, BoundOverItself(storage));
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  ASSERT_TRUE(peer.WaitFor("setup")) << run.Out() << run.Err();
  ASSERT_EQ(Remount(run.Pid(), storage, "ro"), "");

  // Each setting is answered before the next is sent: its batch fails on
  // its own, while the ones before it wait to be tried again.
  constexpr int kSettings = 7;
  for (int n = 1; n <= kSettings; ++n) {
    peer.Command(R"(send 0 {"msg": "setup", "ScreensaverText": ")" + Text(n) + R"("})");
    peer.Command(R"(send 0 {"msg": "get_metrics"})");
    ASSERT_TRUE(peer.WaitFor("metrics", static_cast<std::size_t>(n)))
        << "setting " << n << " was not answered\n"
        << run.Err();
  }
  std::string const during = test_support::ReadAll(folder / kDeviceData);
  EXPECT_EQ(during.find("spell"), std::string::npos) << "written to a read-only folder: " << during;

  ASSERT_EQ(Remount(run.Pid(), storage, "rw"), "");
  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  std::string stored;
  while (std::chrono::steady_clock::now() < deadline) {
    stored = test_support::ReadAll(folder / kDeviceData);
    if (stored.find(Text(kSettings)) != std::string::npos) break;
    peer.Process().WaitLine([](std::string const&) { return false; }, peer.Process().LineCount(),
                            std::chrono::milliseconds(100));
  }
  EXPECT_NE(stored.find(Text(kSettings)), std::string::npos)
      << "the folder is writable again, and the disk holds: " << stored;

  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  EXPECT_EQ(result.exitCode, 0) << run.Err();
  EXPECT_NE(run.Out().find("Bye"), std::string::npos) << run.Out();
  for (char const* file : {kDeviceData, "storage/copy/DeviceData-DeviceData0.json"}) {
    std::string const text = test_support::ReadAll(folder / file);
    EXPECT_NE(text.find(Text(kSettings)), std::string::npos) << file << ": " << text;
  }
}

}  // namespace
