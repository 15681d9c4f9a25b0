/*
 * Turns OpenSSL error codes into wide text, tops up OpenSSL's random generator and formats printf
 * arguments into a std::string. The functions do not call each other and keep no state here,
 * though SeedPRNG also reseeds std::rand.
 */
#include "net/tls/openssl_util.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/text/text.h"

namespace openssl {

std::wstring GetOpenSSLErrorStr(unsigned long code) {
  char buffer[256] = {};
  ERR_error_string_n(code, buffer, sizeof(buffer));
  return text::UTF8_UTF16(buffer);
}

ErrInfo SeedPRNG() {
  ErrInfo err("SeedPRNG", __FILE__, __LINE__);
  if (RAND_status() != 0) return err;
  char seedFile[512] = {};
  if (RAND_file_name(seedFile, sizeof(seedFile)) == nullptr)
    return err.StrError("No environment variables RANDFILE or HOME, or filename of rand file too long");
  // The length -1 reads the whole seed file; /dev/urandom has no end, so its read is capped at
  // 1024 bytes.
  if (RAND_load_file(seedFile, -1) <= 0 && RAND_load_file("/dev/urandom", 1024) == 0)
    return err.StrError("RAND_load_file failed to load from both files: /root/.rnd and /dev/urandom");
  std::time_t const now = std::time(nullptr);
  auto const stamp = static_cast<std::uint32_t>(now);
  RAND_seed(&stamp, sizeof(stamp));
  std::srand(now == static_cast<std::time_t>(-1) ? 0u : static_cast<unsigned>(now));
  // Ends as soon as the generator reports enough, after 1024 rounds of 4 bytes at most.
  for (int i = 0; i < 1024 && RAND_status() == 0; ++i) {
    int const noise = std::rand();
    RAND_seed(&noise, 4);
  }
  if (RAND_status() == 0)
    return err.StrError("Random file + time + pseudo randomness is not enough, giving up");
  (void)RAND_write_file(seedFile);  // a seed file that cannot be written only costs the next start
  return err;
}

}  // namespace openssl

namespace Network {

namespace {

constexpr std::size_t kMaxBytes = 1u << 20;

}  // namespace

std::string string_format(char const* format, ...) {
  std::vector<char> buffer(1024, '\0');
  for (;;) {
    va_list args;
    // Started anew on each pass, because vsnprintf uses up the argument list.
    va_start(args, format);
    int const length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (length < 0) {
      // An encoding error stays one at any size.
      if (buffer.size() >= kMaxBytes) return {};
      buffer.assign(buffer.size() * 2, '\0');
      continue;
    }
    // The length leaves out the terminating zero: 1023 fits the first buffer of 1024, while 1024
    // grows it to 1025 and the next pass fits.
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
  }
}

}  // namespace Network
