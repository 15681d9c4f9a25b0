// The core started on a storage medium that takes no file: a full one, and
// a fresh folder (no copies made yet) on a read-only one. The start says
// why at once, whichever it is, and leaves no probe file behind; what the
// core stores meanwhile waits, and lands, copies included, once the medium
// takes files again, without a restart, so that the next start reads it.
//
// Each runs in a fresh test program in a mount namespace of its own
// (support/self_child.h), and skips where the machine refuses one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/text/text.h"
#include "brain_test_util.h"
#include "core/brain/base_brain.h"
#include "core/storage/key_storage_filer.h"
#include "core_test_util.h"
#include "support/child_process.h"
#include "support/mount_namespace.h"
#include "support/self_child.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using core_test::Eventually;
using core_test::TestBrain;
namespace stdfs = std::filesystem;

// Below the parent's bound on the child, so that the child says what it saw.
constexpr std::chrono::seconds kMediumPatience{60};

std::string ConfigFile() {
  return text::UTF16_UTF8(
      Storage::KeyStorageFiler::_MakeFileName(L"BaseBrainConfig", L"BaseBrainConfig"));
}

// The settings with a watchdog, which the default settings do not have: a
// start that finds the watchdog has read them. A fresh device's folder
// holds what it came with (its server list) likewise.
void Seed(std::string const& storage) {
  std::ofstream(storage + "/" + ConfigFile(), std::ios::binary)
      << R"({"key":"BaseBrainConfig","type":"BaseBrainConfig","value":{"WatchDogTimeoutSec":30}})";
}

// A medium that takes no file at the start, and how it comes to take files.
struct Medium {
  char const* name;
  // Mounts the medium over the storage folder with the seed on it, and no
  // copy folder yet; empty, or why it could not.
  std::function<std::string(std::string const& storage)> mount;
  // Makes it take files; empty, or why it could not.
  std::function<std::string(std::string const& storage)> mend;
  // The end of the start's warning.
  std::string reason;
};

std::string Failed(char const* step) { return std::string(step) + ": " + std::strerror(errno); }

Medium Full() {
  return {"full",
          [](std::string const& storage) -> std::string {
            if (::mount("tmpfs", storage.c_str(), "tmpfs", 0, "size=64k") != 0)
              return Failed("tmpfs");
            Seed(storage);
            int const fd = ::open((storage + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
            char block[4096] = {};
            while (::write(fd, block, sizeof(block)) > 0) {
            }
            ::close(fd);
            return {};
          },
          [](std::string const& storage) -> std::string {
            return ::unlink((storage + "/filler").c_str()) == 0 ? "" : Failed("unlink");
          },
          "(28: No space left on device)"};
}

Medium FreshAndReadOnly() {
  return {"readonly",
          [](std::string const& storage) -> std::string {
            Seed(storage);
            if (::mount(storage.c_str(), storage.c_str(), nullptr, MS_BIND, nullptr) != 0)
              return Failed("bind");
            if (::mount(nullptr, storage.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) != 0)
              return Failed("read-only");
            return {};
          },
          [](std::string const& storage) -> std::string {
            return ::mount(nullptr, storage.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0
                       ? ""
                       : Failed("writable");
          },
          "(30: Read-only file system)"};
}

// The child's part; the exit code says what went wrong (77: no mounts here).
int RunOnMedium(Medium const& medium, std::string const& root, std::string& report) {
  if (int const rc = test_support::EnterPrivateMountNamespace(report); rc != 0) return rc;
  std::string const storage = root + "/storage";
  stdfs::create_directories(storage);
  if (std::string const refused = medium.mount(storage); !refused.empty())
    return report = refused, 77;

  ScopedTestEnvironment env;
  Core::BaseBrainInfo info = core_test::WithoutTicks();
  info.storageRootFolder = text::UTF8_UTF16(root);
  {
    TestBrain brain(info);
    ErrInfo const started = brain.Init();
    if (!started.IsOk()) return report = "init: " + text::UTF16_UTF8(started.GetErrorText()), 1;
    if (brain.GetWatchDog() == nullptr) report += "the start did not read the settings\n";
    std::string const said = text::UTF16_UTF8(brain.StorageWriteFailure());
    if (said.rfind("CANNOT WRITE STORAGE FOLDER: ", 0) != 0 || !said.ends_with(medium.reason))
      report += "the start said \"" + said + "\", not why the folder takes no file\n";
    if (brain.SyncStorage()) report += "the settings were reported written before the mend\n";
    // The start's probe of the folder leaves no file of its own there,
    // whatever its write did.
    for (auto const& entry : stdfs::directory_iterator(storage)) {
      if (entry.path().extension() == ".probe")
        report += "the start left " + entry.path().filename().string() + "\n";
    }
    if (std::string const mended = medium.mend(storage); !mended.empty())
      return report += mended, 1;
    // What the start stored (the settings, with every key) lands without a
    // restart, its copy too.
    if (!Eventually([&] { return brain.SyncStorage(); }, kMediumPatience))
      report += "the settings stored at the start were not written once the folder took files\n";
    for (std::string const& folder : {storage, storage + "/copy"}) {
      if (!stdfs::exists(folder + "/" + ConfigFile()))
        report += "no settings file in " + folder + "\n";
    }
    brain.Deinit();
  }
  TestBrain again(info);
  if (!again.Init().IsOk()) return report += "the restart was refused\n", 1;
  if (again.GetWatchDog() == nullptr) report += "the restart lost the settings\n";
  if (!again.StorageWriteFailure().empty())
    report += "the restart said: " + text::UTF16_UTF8(again.StorageWriteFailure()) + "\n";
  again.Deinit();
  return report.empty() ? 0 : 1;
}

// The child is a fresh test program (support/self_child.h): it starts the
// core's threads, which a child made by fork() of the threaded test
// program must not.
TEST(StorageMedium, OneThatTakesNoFileIsToldAtStartAndGetsWhatWasStoredOnceItTakesFiles) {
  Medium const media[] = {Full(), FreshAndReadOnly()};
  for (Medium const& medium : media) {
    test_support::RunAsReportingSelfChild(medium.name, [&](std::string& report) {
      return RunOnMedium(medium, test_support::SelfChildSetting("ROOT"), report);
    });
  }
  for (Medium const& medium : media) {
    SCOPED_TRACE(medium.name);
    test_support::TempDir root;
    test_support::ReportedChild const child =
        test_support::RunReportingSelfChild(medium.name, {{"ROOT", root.path()}});
    ASSERT_TRUE(child.result.finished);
    if (child.result.exitCode == 77)
      GTEST_SKIP() << "no such medium can be mounted here (" << child.report << ")";
    EXPECT_EQ(child.result.exitCode, 0) << child.report;
  }
}

}  // namespace
