// A storage folder the device may not write: it is there, with the server
// list in it, but the device runs as a user without write permission
// there. Every write would fail and every start make a new unit id, so the
// device says so at once: it starts and runs on what it read, standard
// error tells why the folder takes no file, and the servers get the disk
// error in the "errors" of their "setup", as for a medium that fails later.
//
// As root the device runs as the unprivileged user 65534 (setpriv), in a
// folder of that user's with a storage folder of root's; as any other user
// the storage folder is made read-only for its owner.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "server_peer_run.h"

namespace {

using apptest::DeviceFolder;
using apptest::ProgramRun;
using apptest::Received;
using apptest::ServerPeerRun;

constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr uid_t kUnprivileged = 65534;
constexpr char kDiskError[] = "5: Failed to create and open the file on disk\n";

// Gives the folder back to its owner at the end: the test's own removal
// needs to write there.
class WritableAgain {
 public:
  explicit WritableAgain(std::string folder) : folder_(std::move(folder)) {}
  ~WritableAgain() { ::chmod(folder_.c_str(), 0755); }
  WritableAgain(WritableAgain const&) = delete;
  WritableAgain& operator=(WritableAgain const&) = delete;

 private:
  std::string const folder_;
};

bool CarriesTheDiskError(std::vector<Received> const& units) {
  for (Received const& setup : apptest::Named(units, "setup"))
    if (text::UTF16_UTF8(setup.body.TryGet<std::wstring>(L"errors", L"")).find(kDiskError) !=
        std::string::npos)
      return true;
  return false;
}

TEST(StorageOwner, AFolderTheDeviceMayNotWriteIsToldAtStartAndToTheServers) {
  DeviceFolder folder;
  ServerPeerRun peer(folder.path(), {"127.0.0.1"});
  ASSERT_TRUE(peer.Ready()) << peer.Process().Describe();
  folder.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer.Port()));
  std::string const storage = folder / "storage";
  ASSERT_EQ(::chmod(storage.c_str(), 0755), 0);
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    if (!std::filesystem::exists(kSetpriv)) GTEST_SKIP() << kSetpriv << " is not installed";
    // The device's folder becomes the user's (its log, its edit folder);
    // the storage folder and the program stay root's.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.path().c_str(), kUnprivileged, kUnprivileged), 0);
    std::string const id = std::to_string(kUnprivileged);
    launcher = {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  } else {
    ASSERT_EQ(::chmod(storage.c_str(), 0555), 0);
  }
  WritableAgain const restore(storage);

  ProgramRun run(folder, {}, {}, launcher);
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  EXPECT_NE(run.Err().find("Brain init warning: CANNOT WRITE STORAGE FOLDER: open error: file \"" +
                           storage + "/"),
            std::string::npos)
      << "standard error: " << run.Err();
  EXPECT_TRUE(peer.WaitUntil(CarriesTheDiskError))
      << "no \"setup\" carried the disk error; standard error: " << run.Err();
  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  EXPECT_EQ(result.exitCode, 0) << run.Err();
  EXPECT_NE(run.Out().find("Bye"), std::string::npos) << run.Out();
}

}  // namespace
