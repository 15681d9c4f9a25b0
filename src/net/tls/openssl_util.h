#pragma once
// Small OpenSSL helpers: the text of an error code, a top-up of the random
// generator from a seed file (not used by the device: start-up seeds with
// RAND_poll), and printf-style narrow formatting for the session's log lines.
//
// Thread contract: any thread.

#include <string>

#include "base/core/err_info.h"

namespace openssl {

// ERR_error_string_n's text of the code, widened.
std::wstring GetOpenSSLErrorStr(unsigned long code);
// OK when the generator is already seeded; otherwise loads the seed file
// (RANDFILE, else HOME/.rnd) or /dev/urandom, mixes in the time, and writes
// the pool back to the seed file.
ErrInfo SeedPRNG();

}  // namespace openssl

namespace Network {

// printf into a std::string of any length.
std::string string_format(char const* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Network
