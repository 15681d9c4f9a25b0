/*
 * Checks the count and the indexes of numbered list entries, and merges the members a writer has
 * collected into the message object. Collected members reach the object only through Finish, so
 * Find searches them first.
 */
#include "messages/common/body_lists.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/environment.h"

namespace Network::Velmora::body {

std::optional<unsigned> ReadChannelCount(const JSON::Value& in, const wchar_t* who, ErrInfo& err) {
  int count = 0;
  if (!Get(Member(in, kChannelCountKey), count)) return 0u;
  if (count >= 0 && count <= kMaxChannelCount) return static_cast<unsigned>(count);
  // Every numbered list would be sized by it: a negative count would become
  // four thousand million entries, a large one a whole heap.
  std::wstring text = L"'max-chans' " + std::to_wstring(count) + L" is outside 0.." +
                      std::to_wstring(kMaxChannelCount) + L"; message dropped";
  if (std::shared_ptr<IDebugLog> log = ProcessDebugLog())
    log->LogRecord(std::wstring(who != nullptr ? who : L"") + L": " + text);
  // The text is moved away here, so the log record has to be made before.
  err.StrError(std::move(text));
  return std::nullopt;
}

void WriteChannelCount(ObjectWriter& out, unsigned count) {
  if (count == 0) return;
  int already = 0;
  // The sign is tested before the cast, since -1 would become 4294967295 and beat every count.
  // With 8 held and 5 reached, 8 stays; with 5 held and 8 reached, a second entry is added and
  // wins in Finish.
  if (Get(out.Find(kChannelCountKey), already) && already > 0 &&
      static_cast<unsigned>(already) >= count)
    return;
  out[kChannelCountKey] = static_cast<std::int32_t>(count);
}

std::optional<unsigned> ParseIndex(std::wstring_view digits, unsigned count) noexcept {
  // Ten digits are enough for any unsigned 32-bit index and cannot overflow the 64-bit sum. "0"
  // passes but "07" does not, so each index has one spelling.
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == L'0'))
    return std::nullopt;
  std::uint64_t index = 0;
  for (const wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    index = index * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  if (index >= count) return std::nullopt;
  return static_cast<unsigned>(index);
}

const JSON::Value* ObjectWriter::Find(std::wstring_view key) const noexcept {
  // Searched from the back, because the last value collected under a key is the one that stays.
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
    if (it->first == key) return &it->second;
  return Member(out_, key);
}

void ObjectWriter::Finish() {
  std::vector<std::size_t> order(pending_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const JSON::KeyLess less;
  // Stable, so that of a key written twice the later value is added last
  // and stays.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return less(pending_[a].first, pending_[b].first);
  });
  // Moving empties the collected keys, which the sort compares, so it must come after the sort.
  for (std::size_t i : order) out_[std::move(pending_[i].first)] = std::move(pending_[i].second);
  pending_.clear();
}

}  // namespace Network::Velmora::body
