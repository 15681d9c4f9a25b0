// Fuzz target for the JSON connection's stream framing: the bytes are fed
// whole and in pieces of sizes taken from the input, with small text and
// attachment limits; both feeds must give the same messages, attachments
// and errors, take every byte, and never hold more than the limits allow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "net/json/json_msg_stream_parser.h"
#include "support/test_environment.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Result {
  std::vector<std::wstring> items;  // messages with their attachments, and errors, in order
  std::size_t consumed = 0;
};

Result Feed(std::string const& bytes, std::size_t piece, std::uint32_t maxText,
            std::uint32_t maxAttachment) {
  Network::JsonMsgStreamParser parser(nullptr);
  parser.SetMaxTextSize(maxText);
  parser.SetMaxAttachmentSize(maxAttachment);
  Result result;
  // What the buffers may hold: the text limit, and an attachment vector
  // that grows geometrically up to twice its limit.
  std::size_t const bound = 2 * (std::size_t{maxText} + maxAttachment) + 4096;
  for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
    std::size_t const length = std::min(piece, bytes.size() - pos);
    std::size_t offset = 0;
    while (offset < length) {
      ErrInfo error;
      JSON::Value const* value = nullptr;
      std::vector<char> attachment;
      unsigned const used = parser.ConsumeUtf8Stream(bytes.data() + pos + offset,
                                                     static_cast<unsigned>(length - offset), error,
                                                     value, attachment);
      Check(used > 0 && used <= length - offset);
      Check(parser.HeldBytes() <= bound);
      Check(attachment.size() <= maxAttachment);
      offset += used;
      result.consumed += used;
      if (value != nullptr)
        result.items.push_back(value->GetString() + L"|" + std::to_wstring(attachment.size()) +
                               L"|" + std::wstring(attachment.begin(), attachment.end()));
      else
        Check(attachment.empty());
      if (!error.IsOk()) result.items.push_back(L"error:" + error.GetErrorStr());
      error.Silent();
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static ScopedTestEnvironment* env = new ScopedTestEnvironment(ScopedTestEnvironment::WithLog::No);
  (void)env;
  if (size < 3) return 0;
  std::uint32_t const maxText = 1 + data[0] % 128;
  std::uint32_t const maxAttachment = data[1] % 256;
  std::size_t const piece = 1 + data[2] % 16;
  std::string const bytes(reinterpret_cast<char const*>(data) + 3, size - 3);

  Result const whole = Feed(bytes, bytes.size() + 1, maxText, maxAttachment);
  Result const pieces = Feed(bytes, piece, maxText, maxAttachment);
  Check(whole.consumed == bytes.size());
  Check(pieces.consumed == bytes.size());
  // A limit error ends what can be compared: after it every call fails.
  auto upToBreak = [](std::vector<std::wstring> const& items) {
    std::vector<std::wstring> kept;
    for (auto const& item : items) {
      kept.push_back(item);
      if (item.find(L"limit") != std::wstring::npos) break;
    }
    return kept;
  };
  Check(upToBreak(whole.items) == upToBreak(pieces.items));
  return 0;
}
