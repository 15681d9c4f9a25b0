#pragma once
// The process environment: the debug log, the usage-counter manager, the
// signal registry and the crash-signal logger, built in that order and torn
// down in the reverse one.
//
// Thread contract: any thread.

#include <memory>
#include <string>

#include "base/core/environment.h"

class EnvironmentCommon final : public IEnvironment {
 public:
  // A null working path means the executable's folder; it is also the debug
  // log's application folder (where its settings file lies).
  explicit EnvironmentCommon(wchar_t const* workingPath);
  ~EnvironmentCommon() override;

  // While the environment is being built these give the parts built so far.
  std::shared_ptr<IDebugLog> DebugLog() override { return debugLog_; }
  std::shared_ptr<IStackTraceLogger> StackTraceLogger() override { return stackTraceLogger_; }
  std::shared_ptr<cmn::IUsageCounterManager> UsageCounterManager() override {
    return usageCounterManager_;
  }
  std::wstring const& GetWorkingPath() const override { return workingPath_; }

 private:
  std::shared_ptr<IDebugLog> debugLog_;
  std::shared_ptr<IStackTraceLogger> stackTraceLogger_;
  std::shared_ptr<cmn::IUsageCounterManager> usageCounterManager_;
  std::wstring workingPath_;
};
