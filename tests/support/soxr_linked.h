#pragma once
// Whether this program has libsoxr. Debian ships only a shared libsoxr, so
// a statically linked build (the armhf cross build, whose tests run under
// qemu-user) links a stand-in whose converters cannot be created
// (src/dsp/CMakeLists.txt); what needs libsoxr's converters is then not
// there to be tested:
//
//   SKIP_WITHOUT_SOXR();  // first in a test that needs a converter

#include <soxr.h>

namespace test_support {

inline constexpr char kNoSoxr[] = "libsoxr is not linked into this build";

inline bool SoxrLinked() {
  soxr_error_t error = nullptr;
  soxr_t const converter = soxr_create(2, 1, 1, &error, nullptr, nullptr, nullptr);
  if (converter != nullptr) soxr_delete(converter);
  return converter != nullptr;
}

}  // namespace test_support

#define SKIP_WITHOUT_SOXR()                \
  if (!test_support::SoxrLinked()) {       \
    GTEST_SKIP() << test_support::kNoSoxr; \
  }
