/*
 * Recognises repeated messages by remembering each key with its arrival second, in two separate
 * stores under one mutex. A tag is erased by its second arrival, while a registered client's
 * message id stays until it ages out. Each form of MessageExists runs its own ClearOld before the
 * lookup, so old entries leave without a timer, but only when a later call comes. Clients must be
 * registered before the id form is used, since their ids live inside the client's record.
 */
#include "device/jsonclient/json_msg_filter.h"

#include <time.h>

#include <utility>

#include "base/core/environment.h"
#include "base/text/string_format.h"

namespace VelmoraCommon {

namespace {

constexpr wchar_t kFilterLogStream[] = L"JsonMsgFilter";

bool FilterStreamEnabled(const std::shared_ptr<IDebugLog>& log) {
  return log && log->IsLogEnabled(kFilterLogStream);
}

}  // namespace

std::int64_t JsonMsgFilter::MonotonicSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec);
}

// verbose_ is computed from log_, so log_ has to stay declared before it in the class: members are
// initialised in declaration order.
JsonMsgFilter::JsonMsgFilter(SecondsClock clock)
    : clock_(clock ? std::move(clock) : SecondsClock(&JsonMsgFilter::MonotonicSeconds)),
      log_(ProcessDebugLog()),
      verbose_(FilterStreamEnabled(log_)) {}

void JsonMsgFilter::LogVerbose(const std::wstring& text, int level) const {
  if (verbose_ && log_) log_->LogRecord(text, level);
}

bool JsonMsgFilter::MessageExists(std::wstring tag) {
  if (!enabled_.load()) return false;
  os::MutexLock lock(mutex_);
  const std::int64_t now = clock_();
  ClearOld(now);
  const auto found = tags_.find(tag);
  if (found != tags_.end()) {
    // Because the pair is used up here, a third arrival counts as a first again: one tag arriving
    // three times in quick succession gives false, true, false.
    tags_.erase(found);
    return true;
  }
  tags_.emplace(std::move(tag), now);
  return false;
}

void JsonMsgFilter::ClearOld(std::int64_t now) {
  // The first call only starts the interval. If that is at second 100, calls up to 109 return
  // early and one at 110 cleans: a tag from 100 goes, one from 101 stays until a clean-up at 120
  // or later.
  if (!lastCleanup_) {
    lastCleanup_ = now;
    return;
  }
  if (now - *lastCleanup_ < kMaxAgeSeconds) return;
  if (!tags_.empty()) {
    if (verbose_)
      LogVerbose(wstring_format(L"JsonMsgFilter: expected %d messages to be duplicated but they "
                                L"weren't, queue cleared",
                                static_cast<int>(tags_.size())),
                 1);
    std::erase_if(tags_, [now](const auto& tag) { return now - tag.second >= kMaxAgeSeconds; });
  }
  lastCleanup_ = now;
}

void JsonMsgFilter::RegisterClient(const std::wstring& name) {
  if (!enabled_.load()) return;
  os::MutexLock lock(mutex_);
  // try_emplace leaves an existing record alone, so registering a name again raises its count and
  // keeps its ids and clean-up time.
  auto [client, added] = clients_.try_emplace(name);
  if (added) client->second.lastCleanup = clock_();
  ++client->second.count;
  if (verbose_)
    LogVerbose(L"JsonMsgFilter::RegisterClient: Client '" + name + L"' amount: " +
                   std::to_wstring(client->second.count),
               5);
}

void JsonMsgFilter::UnregisterClient(const std::wstring& name) {
  if (!enabled_.load()) return;
  os::MutexLock lock(mutex_);
  const auto client = clients_.find(name);
  if (client == clients_.end()) {
    if (verbose_)
      LogVerbose(L"JsonMsgFilter: Trying to unregister not registered client: " + name, 4);
    return;
  }
  // Copied out because the erase below destroys the record while the log still needs the number.
  // The remembered ids go with the last registration.
  const std::uint32_t count = --client->second.count;
  if (count == 0) clients_.erase(client);
  if (verbose_)
    LogVerbose(L"JsonMsgFilter::UnregisterClient: Client '" + name + L"' amount: " +
                   std::to_wstring(count),
               5);
}

bool JsonMsgFilter::MessageExists(const std::wstring& name, std::uint32_t msgId) {
  if (!enabled_.load()) return false;
  os::MutexLock lock(mutex_);
  const auto client = clients_.find(name);
  if (client == clients_.end()) {
    // A caller mixing the two forms is a fault of the program: always logged.
    if (log_)
      log_->LogRecord(
          L"JsonMsgFilter: Trying to filter msg from unregistered client using "
          L"interface for registered client: client: " +
              name,
          0);
    return false;
  }
  const std::int64_t now = clock_();
  ClearOld(client->second, now);
  auto& ids = client->second.msgIds;
  // A hit does not renew the stored second, so an id ages from its first arrival however often it
  // repeats.
  if (ids.contains(msgId)) {
    if (verbose_)
      LogVerbose(L"JsonMsgFilter: Msg " + std::to_wstring(msgId) + L" (client '" + name +
                     L"') has been filtered",
                 5);
    return true;
  }
  ids.emplace(msgId, now);
  if (verbose_)
    LogVerbose(
        L"JsonMsgFilter: Msg " + std::to_wstring(msgId) + L" (client '" + name + L"') remembered",
        5);
  return false;
}

void JsonMsgFilter::ClearOld(RegClientInfo& client, std::int64_t now) {
  // Strictly older than the limit, unlike the tag form: with the last clean-up at 100, a call at
  // 110 does nothing, and one at 111 drops an id from 100 but keeps one from 101.
  if (now - client.lastCleanup <= kMaxAgeSeconds) return;
  std::erase_if(client.msgIds, [&](const auto& entry) {
    if (now - entry.second <= kMaxAgeSeconds) return false;
    if (verbose_)
      LogVerbose(L"JsonMsgFilter: Msg " + std::to_wstring(entry.first) + L"' forgotten", 5);
    return true;
  });
  client.lastCleanup = now;
}

}  // namespace VelmoraCommon
