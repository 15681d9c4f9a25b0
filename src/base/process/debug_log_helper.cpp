/*
 * Forwards records to the held log, using the stored sub-id unless the caller names one, and drops
 * them when there is no log.
 */
#include "base/process/debug_log_helper.h"

DebugLogHelper::DebugLogHelper(std::shared_ptr<IDebugLog> log, wchar_t const* id,
                               wchar_t const* subId)
    : log_(std::move(log)), id_(id), subId_(subId ? subId : L"") {}

void DebugLogHelper::LogRecord(wchar_t const* text) { LogSubId(subId_.c_str(), text); }

void DebugLogHelper::LogSubId(wchar_t const* subId, wchar_t const* text) {
  if (log_) log_->LogRecord(id_.c_str(), subId, text);
}
