// Fuzz target for the message stream parser: the bytes are handed over in
// pieces of sizes taken from the input, with a small message size limit;
// every message that comes out must be what parsing it alone gives, and no
// message within the limit may be lost.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json/json_stream_parser.h"
#include "base/json/json_value.h"
#include "support/test_environment.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScopedTestEnvironment* env = new ScopedTestEnvironment(ScopedTestEnvironment::WithLog::No);
  (void)env;
  if (size < 3) return 0;
  const std::size_t limit = 1 + data[0] % 64;
  const std::size_t piece = 1 + data[1] % 16;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  // What each complete message gives when parsed alone.
  std::vector<std::wstring> expected;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') continue;
    const std::string message = bytes.substr(start, i - start);
    JSON::Value v;
    if (message.size() <= limit && JSON::Value::Parse(message, v))
      expected.push_back(v.GetString());
    start = i + 1;
  }

  JSON::StreamParser parser(nullptr);
  parser.SetMaxMessageSize(limit);
  std::vector<std::wstring> got;
  for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
    const std::size_t length = std::min(piece, bytes.size() - pos);
    parser.SetUtf8Stream(bytes.data() + pos, static_cast<unsigned int>(length));
    for (;;) {
      ErrInfo error;
      const JSON::Value* value = parser.GetValue(error);
      error.Silent();
      if (value == nullptr) break;
      got.push_back(value->GetString());
    }
  }
  Check(got == expected);
  return 0;
}
