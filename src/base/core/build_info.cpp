#include "base/core/build_info.h"

// NODE_BUILD_VERSION and NODE_BUILD_PLATFORM come from the build system,
// NODE_COMMIT_HASH from the header it writes at build time; the date and
// time are the compiler's.
#if __has_include("node_revision.h")
#include "node_revision.h"
#endif
#ifndef NODE_BUILD_VERSION
#define NODE_BUILD_VERSION "0.0.0"
#endif
#ifndef NODE_BUILD_PLATFORM
#define NODE_BUILD_PLATFORM "Linux"
#endif
#ifndef NODE_COMMIT_HASH
#define NODE_COMMIT_HASH "0000000000000000000000000000000000000000"
#endif

#define NODE_WIDEN2(text) L##text
#define NODE_WIDEN(text) NODE_WIDEN2(text)
#define NODE_STRINGIFY2(value) #value
#define NODE_STRINGIFY(value) NODE_STRINGIFY2(value)

namespace build {

wchar_t const* const wversion_string =
    NODE_WIDEN("unit_main " NODE_BUILD_VERSION " " __DATE__ " " __TIME__ " " NODE_BUILD_PLATFORM
               " GCC " NODE_STRINGIFY(__GNUC__) "." NODE_STRINGIFY(
                   __GNUC_MINOR__) "." NODE_STRINGIFY(__GNUC_PATCHLEVEL__));

wchar_t const* const wcommit_hash_string = NODE_WIDEN(NODE_COMMIT_HASH);

}  // namespace build
