// The operation log: one record per operation, at least a second after its
// first change, aged by the monotonic clock, written out when the logger
// goes, and no callback into a destroyed logger.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "core/storage/i_key_storage.h"
#include "core/storage/key_storage_logger.h"
#include "core/storage/operation_info.h"
#include "core_test_util.h"
#include "storage_test_util.h"
#include "support/fake_wall_clock.h"
#include "support/log_test_support.h"
#include "support/test_environment.h"
#include "support/wall_clock_step.h"

namespace {

using namespace std::chrono_literals;
using core_test::Eventually;
using Storage::OperationInfo;
using storage_test::Make;

class StorageOperationLog : public ::testing::Test {
 protected:
  // The records of every log file of the folder, in file order: the lines
  // that begin with a time stamp "YYYY/MM/DD hh:mm:ss.mmm @ ".
  std::vector<std::string> Records() const {
    std::string const shape = "dddd/dd/dd dd:dd:dd.ddd @ ";
    auto const isRecord = [&](std::string const& line) {
      if (line.size() < shape.size()) return false;
      for (std::size_t i = 0; i < shape.size(); ++i) {
        bool const ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                        : line[i] == shape[i];
        if (!ok) return false;
      }
      return true;
    };
    std::vector<std::string> out;
    for (std::string const& name : logtest::FileNames(folder.Path())) {
      for (std::string const& line : logtest::CrLfLines(logtest::ReadFile(folder / name))) {
        if (isRecord(line)) out.push_back(line);
      }
    }
    return out;
  }

  void Attach(Storage::KeyStorageLogger& logger) {
    logger.AddKeyStorage(store, {folder.WPath(), L"operation_log", 365, 0});
  }

  static std::shared_ptr<OperationInfo> Info(std::wstring const& user, std::wstring const& tag,
                                             std::wstring const& description = L"") {
    auto info = OperationInfo::Create();
    info->userName = user;
    info->operationName = tag;
    info->description = description;
    return info;
  }

  ScopedTestEnvironment env;
  storage_test::Registered types;
  logtest::TempDir folder;
  std::shared_ptr<Storage::IKeyStorage> store = Storage::CreateKeyStorage();
  FakeWallClock clock;
};

TEST_F(StorageOperationLog, EachOperationGivesOneRecordInOperationOrder) {
  // 2024-03-03 09:15:02.045 local time.
  std::int64_t const when = logtest::LocalNoon(2024, 3, 3) - 3 * 3600 * logtest::kSecond +
                            (15 * 60 + 2) * logtest::kSecond + 45 * 1000000;
  clock.SetSeconds(when / logtest::kSecond);
  clock.Advance(std::chrono::nanoseconds(when % logtest::kSecond));
  std::string const stamp = logtest::LocalStamp(when);
  ASSERT_EQ(stamp, "2024/03/03 09:15:02.045");

  std::vector<std::shared_ptr<OperationInfo>> infos = {Info(L"System", L"SetupDeviceParams"),
                                                       Info(L"admin", L"Edit", L"by hand"),
                                                       Info(L"admin", L"Edit", L"by hand")};
  {
    Storage::KeyStorageLogger logger(clock.Source());
    Attach(logger);
    store->SetValues({{L"A", Make(1)}, {L"B", Make(2)}, {L"C", Make(3)}}, infos[0]);
    store->SetAnyTypeValue(L"A", Make(4), infos[1]);
    store->SetAnyTypeValue(L"B", Make(5), infos[2]);
    store->SetAnyTypeValue(L"C", Make(6), nullptr);  // not logged
  }                                                  // written in one pass as the logger goes
  std::sort(infos.begin(), infos.end(),
            [](auto const& a, auto const& b) { return a->operationId < b->operationId; });
  std::vector<std::string> expected;
  for (auto const& info : infos) {
    expected.push_back(stamp + " @ " + text::UTF16_UTF8(info->userName) + " @ " +
                       text::UTF16_UTF8(info->operationName) + " @ " +
                       text::UTF16_UTF8(info->description));
  }
  EXPECT_EQ(Records(), expected);
  std::vector<std::string> const names = logtest::FileNames(folder.Path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("operation_log-", 0), 0u);
}

TEST_F(StorageOperationLog, ChangesOfOneOperationWithinASecondShareARecordWrittenASecondLater) {
  Storage::KeyStorageLogger logger;
  Attach(logger);
  auto const info = Info(L"System", L"Restore");
  auto const start = std::chrono::steady_clock::now();
  {
    auto const scope = store->SetScopedContext(info);
    store->SetAnyTypeValue(L"A", Make(1), nullptr);
    std::this_thread::sleep_for(100ms);
    store->SetAnyTypeValue(L"B", Make(2), nullptr);
  }
  ASSERT_TRUE(Eventually([&] { return !Records().empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Records().size(), 1u);
  // A later change of the same operation is a new group, and a new record.
  store->SetAnyTypeValue(L"C", Make(3), info);
  EXPECT_TRUE(Eventually([&] { return Records().size() == 2; }));
}

// Operations are aged by the monotonic clock: a wall clock that jumps (the
// logger's own, which stamps the records, and the process's) neither holds
// a record back nor lets it out early.
TEST_F(StorageOperationLog, AWallClockJumpDoesNotChangeWhenARecordIsWritten) {
  for (auto const jump : {-3600s, 3600s}) {
    SCOPED_TRACE(jump.count());
    logtest::TempDir own;
    Storage::KeyStorageLogger logger(clock.Source());
    logger.AddKeyStorage(store, {own.WPath(), L"operation_log", 0, 0});
    auto const start = std::chrono::steady_clock::now();
    store->SetAnyTypeValue(L"A", Make(1), Info(L"System", L"Jump"));
    clock.Advance(jump);
    test_support::WallClockStep step(jump);
    auto written = [&] {
      for (std::string const& name : logtest::FileNames(own.Path())) {
        if (logtest::ReadFile(own / name).find(" @ Jump @ ") != std::string::npos) return true;
      }
      return false;
    };
    ASSERT_TRUE(Eventually(written));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  }
}

TEST_F(StorageOperationLog, ALoggerThatGoesWritesWhatItHoldsAndHearsNoMore) {
  {
    Storage::KeyStorageLogger logger;
    Attach(logger);
    store->SetAnyTypeValue(L"A", Make(1), Info(L"System", L"Late"));
  }
  std::vector<std::string> const records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(" @ System @ Late @ "), std::string::npos);
  // The subscription ended with the logger.
  store->SetAnyTypeValue(L"A", Make(2), Info(L"System", L"After"));
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(StorageOperationLog, OnlyTheFirstAttachCounts) {
  logtest::TempDir other;
  Storage::KeyStorageLogger logger;
  Attach(logger);
  logger.AddKeyStorage(store, {other.WPath(), L"other", 1, 1});
  store->SetAnyTypeValue(L"A", Make(1), Info(L"System", L"Once"));
  ASSERT_TRUE(Eventually([&] { return Records().size() == 1; }));
  EXPECT_TRUE(logtest::FileNames(other.Path()).empty());
  // A further store's changes go into the same log.
  logger.AddExternalStorageLoggingNotify(
      {{L"TestA", L"X", nullptr, Make(1), Info(L"System", L"External")}});
  EXPECT_TRUE(Eventually([&] { return Records().size() == 2; }));
}

}  // namespace
