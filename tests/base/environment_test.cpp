/*
 * Checks how Environment handles share one process-wide IEnvironment: it is built at the first
 * access, counted by reference, and kept by one extra reference until Finalize gives that up. The
 * lifecycle tests swap in a factory that counts what is built and destroyed, then compare these
 * counts with References() and Exists(). Since the instance, the factory and the counters are
 * global, the fixture resets them around each test. The last two tests look at the default
 * environment and at which records a log level lets through.
 */
#include "base/core/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/core/err_info.h"
#include "base/text/text.h"
#include "support/test_environment.h"

namespace {

// Atomic because the instance may be built on whichever thread gets there first.
std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};

class CountedEnvironment final : public IEnvironment {
 public:
  // A null path becomes "<exe>", so a test can tell a build without a given path from one through
  // InitWithWorkingPath.
  explicit CountedEnvironment(wchar_t const* path) : path_(path ? path : L"<exe>") { ++g_created; }
  ~CountedEnvironment() override { ++g_destroyed; }
  std::shared_ptr<IDebugLog> DebugLog() override { return nullptr; }
  std::shared_ptr<IStackTraceLogger> StackTraceLogger() override { return nullptr; }
  std::shared_ptr<cmn::IUsageCounterManager> UsageCounterManager() override { return nullptr; }
  std::wstring const& GetWorkingPath() const override { return path_; }

 private:
  std::wstring path_;
};

std::unique_ptr<IEnvironment> MakeCounted(wchar_t const* path) {
  return std::make_unique<CountedEnvironment>(path);
}

// Starts each test with no environment, no reference and the counting
// factory; puts the default factory back afterwards.
class EnvironmentLifecycle : public testing::Test {
 protected:
  void SetUp() override {
    if (Environment::References() == 1) Environment::Finalize();  // an earlier test's extra one
    // A handle still alive here would keep its reference and spoil the counts below.
    ASSERT_EQ(Environment::References(), 0);
    Environment::Exchange(nullptr);
    IEnvironment::SetFactory(&MakeCounted);
    // Zeroed last, so that an instance dropped by the lines above does not count for the coming
    // test.
    g_created = 0;
    g_destroyed = 0;
  }
  void TearDown() override {
    if (Environment::References() == 1) Environment::Finalize();
    Environment::Exchange(nullptr);
    IEnvironment::SetFactory(nullptr);
  }
};

// The count goes 2, 1, 2, 1: each handle adds one on top of the extra reference, which alone
// bridges the gap between the two scopes.
TEST_F(EnvironmentLifecycle, HandlesInTurnKeepTheEnvironmentUntilFinalize) {
  {
    Environment first;
    EXPECT_EQ(first->GetWorkingPath(), L"<exe>");
  }
  {
    Environment second;
    EXPECT_TRUE(second.Get());
  }
  EXPECT_TRUE(Environment::Exists());
  EXPECT_EQ(g_created.load(), 1);
  EXPECT_EQ(Environment::References(), 1) << "the first handle's extra reference";
  Environment::Finalize();
  EXPECT_FALSE(Environment::Exists());
  EXPECT_EQ(g_destroyed.load(), 1);

  // Starting over after deletion builds a new one.
  {
    Environment again;
    again.Get();
  }
  EXPECT_EQ(g_created.load(), 2);
}

// Three references are the two handles and the extra one. Finalize takes the extra one and
// member.reset() another, so copy still holds the instance when the checks end.
TEST_F(EnvironmentLifecycle, FinalizeWithALiveHandleWaitsForIt) {
  auto member = std::make_unique<Environment>();
  (*member)->GetWorkingPath();
  Environment copy(*member);
  copy = *member;  // assignment counts nothing
  EXPECT_EQ(Environment::References(), 3);
  Environment::Finalize();
  EXPECT_TRUE(Environment::Exists());
  member.reset();
  EXPECT_TRUE(Environment::Exists());
  EXPECT_EQ(g_destroyed.load(), 0);
}

TEST_F(EnvironmentLifecycle, FinalizeWithoutHandlesDeletesAtOnce) {
  // The temporary handle is gone at the end of this statement; only the extra reference keeps the
  // instance until Finalize.
  Environment().Get();
  EXPECT_TRUE(Environment::Exists());
  Environment::Finalize();
  EXPECT_FALSE(Environment::Exists());
  EXPECT_EQ(g_destroyed.load(), 1);
}

TEST_F(EnvironmentLifecycle, InitWithWorkingPathOnlyBeforeTheFirstAccess) {
  Environment env;
  EXPECT_TRUE(env.InitWithWorkingPath(L"/tmp/x"));
  EXPECT_EQ(env->GetWorkingPath(), L"/tmp/x");
  // The refused call leaves both the path and the instance as they were.
  EXPECT_FALSE(env.InitWithWorkingPath(L"/tmp/y"));
  EXPECT_EQ(env->GetWorkingPath(), L"/tmp/x");
  EXPECT_EQ(g_created.load(), 1);
}

TEST_F(EnvironmentLifecycle, ConcurrentFirstAccessesShareOneInstance) {
  std::vector<IEnvironment*> seen(8, nullptr);
  {
    // It never calls Get, so the first access is still raced by the threads.
    Environment keep;  // holds the instance until every thread has looked
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] {
        Environment env;
        // Each thread writes only its own element of a vector that no longer grows, so no lock is
        // needed.
        seen[i] = env.Get();
      });
    }
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(g_created.load(), 1);
  for (IEnvironment* p : seen) EXPECT_EQ(p, seen[0]);
}

// Handles come and go on many threads around one holder of the extra
// reference; afterwards Finalize deletes the one instance.
TEST_F(EnvironmentLifecycle, HandleChurnKeepsOneInstance) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      // Between two rounds the extra reference may be the only one left; were it missing, a later
      // handle would build a second instance and g_created would exceed 1.
      for (int i = 0; i < 500; ++i) {
        Environment env;
        EXPECT_EQ(env->GetWorkingPath(), L"<exe>");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_created.load(), 1);
  Environment::Finalize();
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_EQ(Environment::References(), 0);
}

// What the environment builds may log a failure before the environment
// exists: the record finds no debug log instead of waiting for itself.
std::unique_ptr<IEnvironment> MakeFailingWhileBuilt(wchar_t const* path) {
  // Destroyed when this function returns, thus still inside the build: its attempt to log meets an
  // environment that is not there yet.
  ErrInfo failed("Build", "build.cpp", 1);
  failed.StrError("settings unreadable");
  EXPECT_EQ(Environment().Get(), nullptr);
  return MakeCounted(path);
}

// A deadlock would show as a test that hangs; the checks below confirm that the build then
// completed once.
TEST_F(EnvironmentLifecycle, RecordsDestroyedWhileTheEnvironmentIsBuiltDoNotDeadlock) {
  IEnvironment::SetFactory(&MakeFailingWhileBuilt);
  Environment env;
  EXPECT_EQ(env->GetWorkingPath(), L"<exe>");
  EXPECT_EQ(g_created.load(), 1);
}

TEST(DefaultEnvironment, WorkingFolderIsTheExecutablesAndTheLogAcceptsRecords) {
  // Built directly, not through a handle, so the shared instance and its references are not
  // involved.
  std::unique_ptr<IEnvironment> env = IEnvironment::CreateDefault(nullptr);
  // readlink writes no terminating zero; the zeroed array and the byte held back supply it.
  char path[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", path, sizeof(path) - 1), 0);
  std::string folder(path);
  // Cuts at the last slash: "/a/b/tool" leaves "/a/b".
  folder.resize(folder.rfind('/'));
  EXPECT_EQ(env->GetWorkingPath(), text::UTF8_UTF16(folder));
  EXPECT_EQ(IEnvironment::CreateDefault(L"/tmp/x")->GetWorkingPath(), L"/tmp/x");
  ASSERT_TRUE(env->DebugLog());
  EXPECT_EQ(env->DebugLog()->lineSeparator, L"\r\n");
  EXPECT_EQ(env->DebugLog()->GetLogLevel(), 2);
  EXPECT_FALSE(env->DebugLog()->IsLogEnabled(L"Any.Log"));
  EXPECT_EQ(env->StackTraceLogger(), nullptr);
  EXPECT_EQ(env->UsageCounterManager(), nullptr);
  env->DebugLog()->LogRecord(L"DefaultEnvironment: a record on stderr");
}

TEST(DebugLogLevels, RecordsWithALevelNeedALoggingLevelAtLeastAsHigh) {
  struct Case {
    int loggingLevel;
    int recordLevel;
    bool taken;
  };
  // A record is taken when its level is not above the logging level: 2 takes 2 but not 3, and -1
  // still takes -1.
  Case const cases[] = {{2, 0, true},  {2, 2, true},   {2, 3, false},
                        {0, 1, false}, {-1, 0, false}, {-1, -1, true}};
  for (auto const& c : cases)
    EXPECT_EQ(IDebugLog::IsLevelTaken(c.loggingLevel, c.recordLevel), c.taken)
        << c.loggingLevel << " " << c.recordLevel;

  ScopedTestEnvironment env;
  std::shared_ptr<IDebugLog> log = Environment()->DebugLog();
  // At level 1 the records of level 2 and 3 are dropped. Those without a level pass even at -5,
  // and a null text arrives as an empty record.
  log->SetLogLevel(1);
  log->LogRecord(L"detail", 2);
  log->LogRecord(std::string_view("narrow detail"), 3);
  log->LogRecord(L"wanted", 1);
  log->LogRecord(L"always");
  log->LogRecord(static_cast<wchar_t const*>(nullptr));
  log->SetLogLevel(-5);
  log->LogRecord(std::wstring(L"still always"));
  EXPECT_EQ(env.Log().Texts(),
            (std::vector<std::wstring>{L"wanted", L"always", L"", L"still always"}));
  EXPECT_EQ(env.Log().Records()[0].level, 1);
}

}  // namespace
