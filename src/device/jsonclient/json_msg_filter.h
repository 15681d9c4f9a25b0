#pragma once
// Drops the second copy of a server message. A server reaches the device
// over up to two networks and may send one message over both with the same
// message id; the JSON client asks the filter once per received message
// with a tag naming the server and the id. The first arrival of a tag is
// remembered and let through, the second is reported as existing and the
// tag forgotten. Tags whose second copy never comes are forgotten once they
// are 10 seconds old, by a clean-up that runs inside MessageExists at most
// once every 10 seconds.
//
//   VelmoraCommon::JsonMsgFilter filter;
//   filter.Enable(true);
//   filter.MessageExists(L"A-17");   // false: first copy, remembered
//   filter.MessageExists(L"A-17");   // true: second copy, forgotten
//
// A second form checks message ids per registered client name; a client is
// registered as often as it is unregistered, and its ids stay remembered
// (reported as existing every time) until they are more than 10 seconds old.
//
// Ages are counted on a monotonic clock: a step of the calendar clock
// neither stalls the clean-up (remembered tags would pile up for as long as
// the clock was set back) nor ages every tag at once (letting a late second
// copy through).
//
// While disabled every operation does nothing and no message exists; what
// was remembered stays for when the filter is enabled again.
//
// Thread contract: any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

class IDebugLog;

namespace VelmoraCommon {

class JsonMsgFilter {
 public:
  // Whole seconds of a monotonic clock; any thread may call it.
  using SecondsClock = std::function<std::int64_t()>;

  static constexpr std::int32_t kMaxAgeSeconds = 10;

  // An empty clock reads MonotonicSeconds. The verbose switch is the
  // "JsonMsgFilter" log stream, read once here.
  explicit JsonMsgFilter(SecondsClock clock = {});
  JsonMsgFilter(const JsonMsgFilter&) = delete;
  JsonMsgFilter& operator=(const JsonMsgFilter&) = delete;

  void Enable(bool enabled) { enabled_.store(enabled); }
  bool IsEnabled() const { return enabled_.load(); }

  // True when the tag was remembered (it is forgotten now); otherwise the
  // tag is remembered and false returned.
  bool MessageExists(std::wstring tag) EXCLUDES(mutex_);

  void RegisterClient(const std::wstring& name) EXCLUDES(mutex_);
  void UnregisterClient(const std::wstring& name) EXCLUDES(mutex_);
  // True when this registered client already had this id.
  bool MessageExists(const std::wstring& name, std::uint32_t msgId) EXCLUDES(mutex_);

  // The default clock: CLOCK_MONOTONIC in whole seconds.
  static std::int64_t MonotonicSeconds();

 private:
  struct RegClientInfo {
    std::uint32_t count = 0;
    std::unordered_map<std::uint32_t, std::int64_t> msgIds;
    std::int64_t lastCleanup = 0;
  };

  void ClearOld(std::int64_t now) REQUIRES(mutex_);
  void ClearOld(RegClientInfo& client, std::int64_t now) REQUIRES(mutex_);
  // Records of the verbose kind are written only with the switch on.
  void LogVerbose(const std::wstring& text, int level) const;

  const SecondsClock clock_;
  os::Mutex mutex_;
  std::unordered_map<std::wstring, RegClientInfo> clients_ GUARDED_BY(mutex_);
  std::unordered_map<std::wstring, std::int64_t> tags_ GUARDED_BY(mutex_);
  // Empty until the first MessageExists of the tag form.
  std::optional<std::int64_t> lastCleanup_ GUARDED_BY(mutex_);
  std::atomic<bool> enabled_{false};
  const std::shared_ptr<IDebugLog> log_;
  const bool verbose_;
};

}  // namespace VelmoraCommon
