// The disk check on a running event core: in writable folders it leaves no
// file and no error; a folder that cannot be written (under a regular file,
// on a read-only mount, on a failing medium), the working folder or the
// storage folder, raises error 5 once and the next good check clears it,
// which while the error stands comes each new minute; a check that hangs
// holds back the next ones and the watchdog's end, and a check that got no
// thread does not block later ones.

#include "device/disk/disk_watchdog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/fs/paths.h"
#include "base/text/text.h"
#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"
#include "support/child_process.h"
#include "support/fault_file_system.h"
#include "support/mount_namespace.h"
#include "support/self_child.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using test_support::FaultFileSystem;
using test_support::FsOp;
using VelClient::DiskWatchDog;

constexpr wchar_t kPrefix[] = L"DiskWatchDog: ";
constexpr wchar_t kCreateFailed[] = L"Failed to create and open the file on disk";
constexpr std::chrono::seconds kPatience{30};

using Launch = std::function<std::future<void>(std::function<void()>)>;

// An event core with a disk watchdog on a working folder, in an environment
// whose debug log the test reads. It counts the checks launched and ended and
// the error events of the disk error.
class CheckedDevice {
 public:
  struct Options {
    std::string folder;
    fs::IFS* files = nullptr;
    bool verbose = false;
    // Called before each launch; may throw like a launcher without threads.
    std::function<void(int launch)> beforeLaunch;
  };

  explicit CheckedDevice(Options options)
      : env_(ScopedTestEnvironment::WithLog::Yes, text::UTF8_UTF16(options.folder)) {
    if (options.verbose) {
      env_.Log().SetLogEnabled(L"DiskWatchDog", true);
      env_.Log().SetLogLevel(4);
    }
    Core::BaseBrainInfo info;
    info.storageRootFolder = text::UTF8_UTF16(storage_.path());
    info.suppressTicks = true;
    brain_ = std::make_unique<Core::BaseBrain>(info);
    ok_ = brain_->Init().IsOk();
    brain_->AddEventHandler(Sync::kErrorDetectedEventId, [this](const Sync::Event& event) {
      const auto& raised = dynamic_cast<const Sync::ErrorDetectedEvent&>(event);
      std::lock_guard lock(mutex_);
      raised_.emplace_back(raised.GetCode(), raised.GetText());
    });
    brain_->AddEventHandler(Sync::kErrorFixedEventId, [this](const Sync::Event& event) {
      const auto& fixed = dynamic_cast<const Sync::ErrorFixedEvent&>(event);
      std::lock_guard lock(mutex_);
      fixed_.push_back(fixed.GetCode());
    });
    VelClient::DiskWatchDogSetup setup;
    setup.files = options.files;
    // A check counts as ended once its handle is ready, so that a check due
    // right after it is not skipped as still running.
    setup.launch = [this, before = std::move(options.beforeLaunch)](std::function<void()> job) {
      const int launch = ++launched_;
      if (before) before(launch);
      std::packaged_task<void()> task(std::move(job));
      std::future<void> done = task.get_future();
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, task = std::move(task)]() mutable {
        task();
        std::lock_guard lock(mutex_);
        ++ended_;
        changed_.notify_all();
      });
      return done;
    };
    watchdog_ = std::make_unique<DiskWatchDog>(*brain_, std::move(setup));
    ok_ = ok_ && brain_->Start().IsOk();
  }

  ~CheckedDevice() {
    StopBrain();
    watchdog_.reset();
    brain_->Deinit();
    brain_.reset();
    for (std::thread& thread : threads_) thread.join();
  }

  bool Ok() const { return ok_; }
  Core::BaseBrain& Brain() { return *brain_; }
  // The brain's storage folder, without its trailing separator.
  std::string StorageFolder() const {
    return text::UTF16_UTF8(fs::EnsureNoTrailingSlash(brain_->GetInfo().GetStoragePath()));
  }
  CapturingDebugLog& Log() { return env_.Log(); }
  int Launched() const { return launched_; }

  // Waits until `count` checks have ended and their error events have been
  // dispatched.
  bool WaitChecks(int count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return ended_ >= count; })) return false;
    lock.unlock();
    return Barrier();
  }
  bool Barrier() {
    return brain_->DoVoidFuncSync([] {});
  }
  void NewHour() { brain_->FireAsyncEvent(std::make_shared<Sync::NewHourEvent>(3)); }
  void NewMinute() { brain_->FireAsyncEvent(std::make_shared<Sync::NewMinuteEvent>(7)); }

  std::vector<std::pair<unsigned, std::wstring>> Raised() {
    std::lock_guard lock(mutex_);
    return raised_;
  }
  std::vector<unsigned> Fixed() {
    std::lock_guard lock(mutex_);
    return fixed_;
  }
  // The watchdog's records, without the prefix.
  std::vector<CapturingDebugLog::Record> Records() {
    std::vector<CapturingDebugLog::Record> mine;
    for (auto record : env_.Log().Records()) {
      if (record.text.rfind(kPrefix, 0) != 0) continue;
      record.text.erase(0, std::wcslen(kPrefix));
      mine.push_back(std::move(record));
    }
    return mine;
  }
  void DestroyWatchDog() { watchdog_.reset(); }
  void StopBrain() {
    if (!stopped_) brain_->Stop();
    stopped_ = true;
  }

 private:
  ScopedTestEnvironment env_;
  test_support::TempDir storage_;
  std::unique_ptr<Core::BaseBrain> brain_;
  std::unique_ptr<DiskWatchDog> watchdog_;
  bool ok_ = false;
  bool stopped_ = false;
  std::atomic<int> launched_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  int ended_ = 0;
  std::vector<std::pair<unsigned, std::wstring>> raised_;
  std::vector<unsigned> fixed_;
  std::vector<std::thread> threads_;
};

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

using Errors = std::map<unsigned, std::wstring>;
using Raised = std::vector<std::pair<unsigned, std::wstring>>;

// The working folder's steps, then the storage folder's, each for one
// path.
TEST(DiskWatchDog, AGoodCheckLeavesNoFileAndNoErrorAndLogsItsStepsForOnePathPerFolder) {
  test_support::TempDir work;
  CheckedDevice device({work.path(), nullptr, true, {}});
  ASSERT_TRUE(device.Ok());
  ASSERT_TRUE(device.WaitChecks(1));
  EXPECT_EQ(device.Brain().GetErrorList(), Errors());
  EXPECT_EQ(device.Raised(), Raised());
  EXPECT_EQ(Entries(work.path()), std::vector<std::string>());

  const auto records = device.Records();
  const std::string folders[] = {work.path(), device.StorageFolder()};
  ASSERT_EQ(records.size(), 3u * std::size(folders));
  for (std::size_t i = 0; i < std::size(folders); ++i) {
    SCOPED_TRACE(folders[i]);
    const std::wstring trying = L"Trying to write to temporary file: ";
    ASSERT_EQ(records[3 * i].text.rfind(trying, 0), 0u);
    const std::wstring path = records[3 * i].text.substr(trying.size());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(folders[i]));
    EXPECT_EQ(std::filesystem::path(path).filename().wstring().size(), 35u);
    EXPECT_EQ(records[3 * i + 1].text, L"Successfully written to temporary file: " + path);
    EXPECT_EQ(records[3 * i + 2].text, L"Temporary file deleted: " + path);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  for (const auto& record : records) EXPECT_EQ(record.level, 4);
}

TEST(DiskWatchDog, WithoutItsLogStreamAGoodCheckLogsNothing) {
  test_support::TempDir work;
  CheckedDevice device({work.path(), nullptr, false, {}});
  ASSERT_TRUE(device.Ok());
  device.Log().SetLogLevel(5);
  ASSERT_TRUE(device.WaitChecks(1));
  EXPECT_EQ(device.Records().size(), 0u);
  EXPECT_EQ(Entries(work.path()), std::vector<std::string>());
}

// The first check failed to create its file in `folder`: error 5 raised
// once, and one record at level 0 that names the folder.
void ExpectFirstCheckRaisedFor(CheckedDevice& device, const std::string& folder) {
  ASSERT_TRUE(device.WaitChecks(1));
  EXPECT_EQ(device.Brain().GetErrorList(), (Errors{{5, kCreateFailed}}));
  EXPECT_EQ(device.Raised(), (Raised{{5, kCreateFailed}}));
  const auto records = device.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 0);
  EXPECT_EQ(records[0].text.rfind(
                std::wstring(kCreateFailed) + L": " + text::UTF8_UTF16(folder) + L"/", 0),
            0u)
      << text::UTF16_UTF8(records[0].text);
}

// Raising and clearing over three checks: the first two fail, the third is
// good. `mend` makes the folder writable between the second and the third.
void ExpectRaisedOnceThenCleared(CheckedDevice& device, const std::string& folder,
                                 const std::function<void()>& mend) {
  ExpectFirstCheckRaisedFor(device, folder);
  if (testing::Test::HasFatalFailure()) return;

  device.NewHour();
  ASSERT_TRUE(device.WaitChecks(2));
  EXPECT_EQ(device.Brain().GetErrorList(), (Errors{{5, kCreateFailed}}));
  EXPECT_EQ(device.Raised().size(), 1u);
  EXPECT_EQ(device.Fixed(), std::vector<unsigned>());

  mend();
  device.NewHour();
  ASSERT_TRUE(device.WaitChecks(3));
  EXPECT_EQ(device.Brain().GetErrorList(), Errors());
  EXPECT_EQ(device.Raised().size(), 1u);
  EXPECT_EQ(device.Fixed(), std::vector<unsigned>{5});
  EXPECT_EQ(Entries(folder), std::vector<std::string>());
}

TEST(DiskWatchDog, AFolderUnderARegularFileRaisesErrorFiveOnceAndTheNextGoodCheckClearsIt) {
  test_support::TempDir work;
  const std::string blocker = work.Write("blocker", "a file where a folder should be");
  const std::string folder = blocker + "/sub";
  CheckedDevice device({folder, nullptr, false, {}});
  ASSERT_TRUE(device.Ok());
  ExpectRaisedOnceThenCleared(device, folder, [&] {
    std::filesystem::remove(blocker);
    std::filesystem::create_directories(folder);
  });
}

// The child's part: a read-only tmpfs over the folder, remounted writable
// after two checks; the exit code says what went wrong (77: no mount here).
int RunOnReadOnlyTmpfs(const std::string& folder, std::string& report) {
  if (int const rc = test_support::EnterPrivateMountNamespace(report); rc != 0) return rc;
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    return report = std::string("tmpfs: ") + std::strerror(errno), 77;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    CheckedDevice device({folder, nullptr, false, {}});
    if (!device.Ok()) return report = "the core did not start", 1;
    ExpectRaisedOnceThenCleared(device, folder, [&] {
      if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, "size=64k") != 0)
        report += std::string("remount: ") + std::strerror(errno) + "\n";
    });
  }
  for (int i = 0; i < failures.size(); ++i) report += failures.GetTestPartResult(i).message();
  return failures.size() == 0 ? 0 : 1;
}

// The child is a fresh test program (support/self_child.h): it starts
// threads, which a child made by fork() of the threaded test program must
// not.
TEST(DiskWatchDogOnAReadOnlyMount, RaisesErrorFiveOnceAndTheCheckAfterARemountClearsIt) {
  test_support::RunAsReportingSelfChild("mounts", [](std::string& report) {
    return RunOnReadOnlyTmpfs(test_support::SelfChildSetting("FOLDER"), report);
  });
  test_support::TempDir work;
  test_support::ReportedChild const child =
      test_support::RunReportingSelfChild("mounts", {{"FOLDER", work.path()}});
  ASSERT_TRUE(child.result.finished);
  if (child.result.exitCode == 77)
    GTEST_SKIP() << "no read-only tmpfs can be mounted here (" << child.report << ")";
  EXPECT_EQ(child.result.exitCode, 0) << child.report;
}

FaultFileSystem::Fault Failing(FsOp op, int error = EIO, std::uint32_t partialBytes = 0) {
  FaultFileSystem::Fault fault;
  fault.ops = {op};
  fault.error = error;
  fault.partialBytes = partialBytes;
  return fault;
}

// A failing medium, through a file system that fails chosen operations: the
// error the check raises (none: the check is good) and whether its file is
// left behind.
struct Failure {
  const char* what;
  std::function<void(FaultFileSystem&)> arrange;
  const wchar_t* error;
  bool fileLeft;
  const wchar_t* record;  // the start of the level-0 record
};

TEST(DiskWatchDog, EachFailureOfTheMediumRaisesItsErrorAndTheFileIsGone) {
  const Failure failures[] = {
      {"open refused", [](auto& f) { f.Inject(Failing(FsOp::kOpen, EROFS)); }, kCreateFailed, false,
       kCreateFailed},
      {"write fails", [](auto& f) { f.Inject(Failing(FsOp::kWrite)); },
       L"Failed to write to the file on disk", false, L"Failed to write to the file on disk: "},
      {"short write", [](auto& f) { f.Inject(Failing(FsOp::kWrite, EIO, 10)); },
       L"Failed to write to the file on disk", false, L"Failed to write to the file on disk: "},
      {"flush fails", [](auto& f) { f.Inject(Failing(FsOp::kFlush)); },
       L"Failed to write to the file on disk", false, L"Failed to write to the file on disk: "},
      {"the medium gives back other bytes",
       [](auto& f) {
         f.SetHook([](FsOp op, const std::string& path, std::uint64_t) {
           if (op == FsOp::kFlush) std::ofstream(path, std::ios::binary) << "not the identifier\n";
         });
       },
       L"Failed to read from the file on disk", false, L"Failed to read from the file on disk: "},
      {"a file-system exception",
       [](auto& f) {
         f.SetHook([](FsOp op, const std::string& path, std::uint64_t) {
           if (op == FsOp::kWrite)
             throw std::filesystem::filesystem_error("medium gone", path,
                                                     std::make_error_code(std::errc::io_error));
         });
       },
       L"Filesystem exception occurred while checking disk", false,
       L"Filesystem exception occurred while checking disk: "},
      {"another exception",
       [](auto& f) {
         f.SetHook([](FsOp op, const std::string&, std::uint64_t) {
           if (op == FsOp::kFlush) throw std::runtime_error("driver confused");
         });
       },
       L"Other exception occurred while checking disk", false,
       L"Other exception occurred while checking disk: driver confused"},
      {"the file cannot be deleted", [](auto& f) { f.Inject(Failing(FsOp::kDelete)); }, nullptr,
       true, L"Failed to delete temporary file: "},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    test_support::TempDir work;
    FaultFileSystem files;
    failure.arrange(files);
    CheckedDevice device({work.path(), &files, false, {}});
    ASSERT_TRUE(device.Ok());
    ASSERT_TRUE(device.WaitChecks(1));
    const Errors expected = failure.error != nullptr ? Errors{{5, failure.error}} : Errors();
    EXPECT_EQ(device.Brain().GetErrorList(), expected);
    EXPECT_EQ(Entries(work.path()).size(), failure.fileLeft ? 1u : 0u);
    const auto records = device.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 0);
    EXPECT_EQ(records[0].text.rfind(failure.record, 0), 0u) << text::UTF16_UTF8(records[0].text);
  }
}

// A storage folder the device may not write (another owner: every open of
// a new file there is refused) while the working folder takes writes: the
// store would keep nothing and every start would make a new unit id. The
// first check, at the start, raises error 5 for the storage folder, so the
// servers hear of it; a check after the folder takes files again clears it.
TEST(DiskWatchDog, AStorageFolderThatTakesNoFileRaisesErrorFiveFromTheStartOn) {
  test_support::TempDir work;
  FaultFileSystem files;
  FaultFileSystem::Fault refused = Failing(FsOp::kOpen, EACCES);
  refused.sticky = true;
  refused.pathPart = "/storage/";  // the storage folder's name; not in the working folder's
  files.Inject(refused);
  CheckedDevice device({work.path(), &files, false, {}});
  ASSERT_TRUE(device.Ok());
  ExpectFirstCheckRaisedFor(device, device.StorageFolder());
  if (HasFatalFailure()) return;
  EXPECT_EQ(Entries(work.path()), std::vector<std::string>());

  files.ClearFaults();
  device.NewHour();
  ASSERT_TRUE(device.WaitChecks(2));
  EXPECT_EQ(device.Brain().GetErrorList(), Errors());
  EXPECT_EQ(device.Fixed(), std::vector<unsigned>{5});
}

// A storage folder that takes files again (space freed, the medium
// remounted writable) must not keep the servers on error 5 until the next
// hour: while the error stands, each new minute checks again, and the
// first good check clears it. Without the error a new minute checks
// nothing.
TEST(DiskWatchDog, WhileErrorFiveStandsEachNewMinuteChecksAgainUntilAGoodOneClearsIt) {
  test_support::TempDir work;
  FaultFileSystem files;
  CheckedDevice device({work.path(), &files, false, {}});
  ASSERT_TRUE(device.Ok());
  ASSERT_TRUE(device.WaitChecks(1));
  device.NewMinute();
  ASSERT_TRUE(device.Barrier());
  EXPECT_EQ(device.Launched(), 1) << "a new minute without the error started a check";

  FaultFileSystem::Fault refused = Failing(FsOp::kOpen, EACCES);
  refused.sticky = true;
  refused.pathPart = "/storage/";
  files.Inject(refused);
  device.NewHour();
  ASSERT_TRUE(device.WaitChecks(2));
  EXPECT_EQ(device.Brain().GetErrorList(), (Errors{{5, kCreateFailed}}));
  device.NewMinute();
  ASSERT_TRUE(device.WaitChecks(3))
      << "a new minute while error 5 stood started no check (" << device.Launched() << " launched)";
  EXPECT_EQ(device.Brain().GetErrorList(), (Errors{{5, kCreateFailed}}));
  EXPECT_EQ(device.Raised().size(), 1u);

  files.ClearFaults();
  device.NewMinute();
  ASSERT_TRUE(device.WaitChecks(4));
  EXPECT_EQ(device.Brain().GetErrorList(), Errors());
  EXPECT_EQ(device.Fixed(), std::vector<unsigned>{5});
  device.NewMinute();
  ASSERT_TRUE(device.Barrier());
  EXPECT_EQ(device.Launched(), 4) << "a new minute after the error was cleared started a check";
}

// Holds the first check's write until released.
class HeldWrite {
 public:
  explicit HeldWrite(FaultFileSystem& files) {
    files.SetHook([this](FsOp op, const std::string&, std::uint64_t) {
      if (op != FsOp::kWrite || held_.exchange(true)) return;
      reached_.set_value();
      release_.wait();
      released_ = true;
    });
  }
  bool WaitReached() {
    return reached_.get_future().wait_for(kPatience) == std::future_status::ready;
  }
  void Release() { releaser_.set_value(); }
  bool Released() const { return released_; }

 private:
  std::promise<void> reached_;
  std::promise<void> releaser_;
  std::shared_future<void> release_ = releaser_.get_future().share();
  std::atomic<bool> held_{false};
  std::atomic<bool> released_{false};
};

TEST(DiskWatchDog, ANewHourWhileACheckHangsStartsNothing) {
  test_support::TempDir work;
  FaultFileSystem files;
  HeldWrite held(files);
  CheckedDevice device({work.path(), &files, false, {}});
  ASSERT_TRUE(device.Ok());
  ASSERT_TRUE(held.WaitReached());
  device.NewHour();
  device.NewHour();
  ASSERT_TRUE(device.Barrier());
  EXPECT_EQ(device.Launched(), 1);

  held.Release();
  ASSERT_TRUE(device.WaitChecks(1));
  device.NewHour();
  ASSERT_TRUE(device.WaitChecks(2));
  EXPECT_EQ(device.Launched(), 2);
  EXPECT_EQ(device.Brain().GetErrorList(), Errors());
}

TEST(DiskWatchDog, DestroyingItWaitsForAHangingCheckWhichThenNeitherRaisesNorClears) {
  test_support::TempDir work;
  FaultFileSystem files;
  HeldWrite held(files);
  // Were the check to go on, the failing write would raise the error.
  files.Inject(Failing(FsOp::kWrite));
  CheckedDevice device({work.path(), &files, false, {}});
  ASSERT_TRUE(device.Ok());
  ASSERT_TRUE(held.WaitReached());
  // An error the check would clear, were it to go on and succeed.
  device.Brain().SetError(5, L"earlier");

  std::thread releaser([&] {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      bool waiting = false;
      for (const auto& record : device.Records())
        waiting |= record.text == L"Waiting for the disk check under way to end";
      if (waiting || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    held.Release();
  });
  device.StopBrain();
  device.DestroyWatchDog();
  const bool releasedBeforeReturn = held.Released();
  releaser.join();
  EXPECT_TRUE(releasedBeforeReturn);
  EXPECT_EQ(device.Brain().GetErrorList(), (Errors{{5, L"earlier"}}));
  EXPECT_EQ(Entries(work.path()), std::vector<std::string>());
  for (const auto& record : device.Records())
    EXPECT_EQ(record.text.find(L"Failed"), std::wstring::npos) << text::UTF16_UTF8(record.text);
}

TEST(DiskWatchDog, ACheckThatGetsNoThreadIsNotStartedAndTheNextHourTriesAgain) {
  test_support::TempDir work;
  CheckedDevice device({work.path(), nullptr, false, [](int launch) {
                          if (launch == 1)
                            throw std::system_error(
                                std::make_error_code(std::errc::resource_unavailable_try_again));
                        }});
  ASSERT_TRUE(device.Ok());
  ASSERT_TRUE(device.Barrier());
  EXPECT_EQ(device.Launched(), 1);
  const auto records = device.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 0);
  EXPECT_EQ(records[0].text.rfind(L"Cannot start a disk check, the next hour tries again: ", 0), 0u)
      << text::UTF16_UTF8(records[0].text);

  device.NewHour();
  ASSERT_TRUE(device.WaitChecks(1));
  EXPECT_EQ(device.Launched(), 2);
  EXPECT_EQ(device.Brain().GetErrorList(), Errors());
  EXPECT_EQ(Entries(work.path()), std::vector<std::string>());
}

}  // namespace
