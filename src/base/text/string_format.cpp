#include "base/text/string_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>

namespace {

constexpr std::size_t kBufferSize = 2048;
// Room for the text and its terminating zero; one character of the buffer
// stays unused, as it always has.
constexpr std::size_t kLimit = kBufferSize - 1;
constexpr std::size_t kMaxLength = kLimit - 1;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The wide printf family fails instead of truncating when the output does
// not fit; format again into a growing stream to tell that apart from a
// real error, and keep the head of the text.
std::wstring FormatLongWide(const wchar_t* format, va_list args) {
  wchar_t* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_wmemstream(&data, &size);
  if (!stream) return {};
  const int written = std::vfwprintf(stream, format, args);
  std::fclose(stream);
  std::unique_ptr<wchar_t, FreeDeleter> owned(data);
  if (written <= 0 || !data) return {};
  return std::wstring(data, std::min(size, kMaxLength));
}

}  // namespace

std::wstring wstring_format(const wchar_t* format, ...) {
  wchar_t buffer[kBufferSize];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vswprintf(buffer, kLimit, format, args);
  va_end(args);
  std::wstring result;
  if (n > 0)
    result.assign(buffer, static_cast<std::size_t>(n));
  else if (n < 0)
    result = FormatLongWide(format, again);
  va_end(again);
  return result;
}

std::string string_format(const char* format, ...) {
  char buffer[kBufferSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, kLimit, format, args);
  va_end(args);
  if (n <= 0) return {};
  return std::string(buffer, std::min(static_cast<std::size_t>(n), kMaxLength));
}
