#pragma once
// Writes records tagged with a fixed id and sub-id ("ID=... SUB_ID=... MSG=...")
// into a debug log it holds.
//
// Thread contract: any thread.

#include <memory>
#include <string>

#include "base/core/environment.h"

class DebugLogHelper {
 public:
  // The id must not be null; a null sub-id is empty.
  DebugLogHelper(std::shared_ptr<IDebugLog> log, wchar_t const* id, wchar_t const* subId = nullptr);

  void LogRecord(wchar_t const* text);
  void LogRecord(std::wstring const& text) { LogRecord(text.c_str()); }
  void LogSubId(wchar_t const* subId, wchar_t const* text);
  void LogSubId(wchar_t const* subId, std::wstring const& text) { LogSubId(subId, text.c_str()); }

  std::shared_ptr<IDebugLog> GetLog() const { return log_; }
  // Drops the log; later records go nowhere.
  void Release() { log_.reset(); }

 private:
  std::shared_ptr<IDebugLog> log_;
  std::wstring id_;
  std::wstring subId_;
};
