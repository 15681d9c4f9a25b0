// The source revision that the debug log's header shows.

#include "base/core/build_info.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text/text.h"
#include "support/run_command.h"

namespace {

// The revision is read when the program is built, not when the build was
// configured: a commit (or checkout) followed by a build shows the new one.
TEST(BuildInfo, NamesTheRevisionTheProgramWasBuiltFrom) {
  const test_support::CommandResult head =
      test_support::RunCommand("git -C '" NODE_SOURCE_DIR "' rev-parse HEAD 2>/dev/null");
  if (head.status != 0 || head.out.size() < 40)
    GTEST_SKIP() << "the source tree has no revision at hand";
  EXPECT_EQ(text::UTF16_UTF8(build::wcommit_hash_string), head.out.substr(0, 40));
}

}  // namespace
