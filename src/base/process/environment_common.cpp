/*
 * Builds the parts so that the crash logger's Init, which looks up the debug log, comes last.
 */
#include "base/process/environment_common.h"

#include "base/fs/paths.h"
#include "base/process/signals.h"
#include "base/process/stack_trace_logger.h"
#include "base/process/usage_counter.h"

EnvironmentCommon::EnvironmentCommon(wchar_t const* workingPath) {
  AnnounceUnderConstruction();
  workingPath_ = workingPath ? std::wstring(workingPath)
                             : fs::GetFileParentPathW(fs::GetRunningModuleNameW(true, false, 0));
  debugLog_ = IDebugLog::Create(nullptr, workingPath);
  usageCounterManager_ = cmn::CreateUsageCounterManager();
  os::impl::signals_cpp_startup();
  stackTraceLogger_ = IStackTraceLogger::Create();
  stackTraceLogger_->Init();
}

EnvironmentCommon::~EnvironmentCommon() {
  // Explicit resets, because member destruction alone would follow the declaration order and could
  // not place the signal registry's cleanup between the parts.
  stackTraceLogger_.reset();
  os::impl::signals_cpp_cleanup();
  usageCounterManager_.reset();
  debugLog_.reset();
}
