#include "messages/common/body_lists.h"

#include <memory>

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
  err.StrError(std::move(text));
  return std::nullopt;
}

void WriteChannelCount(JSON::Value& out, unsigned count) {
  if (count == 0) return;
  int already = 0;
  if (Get(Member(out, kChannelCountKey), already) && already > 0 &&
      static_cast<unsigned>(already) >= count)
    return;
  out[kChannelCountKey] = static_cast<std::int32_t>(count);
}

}  // namespace Network::Velmora::body
