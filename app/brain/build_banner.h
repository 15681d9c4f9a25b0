#pragma once
// The build version and build date as the device reports them, taken from
// the words of the build banner ("unit_main 0.1.0 Jul  1 2025 12:00:00
// Linux armv7l GCC 12.2.0"): the version is the second word; the date runs
// from the third word up to the fourth space after the version, which is
// "Jul  1 2025" for a day below 10 (padded with a space) and, for a day of
// 10 or more, also holds the time ("Jul 10 2025 12:00:00"). Peers compare
// the date as it has always been reported, so the rule stays.
//
// Thread contract: any thread.

#include <string>
#include <string_view>

namespace VelClient {

struct BuildBannerParts {
  std::wstring version;
  std::wstring date;
};

// A banner with fewer words gives what it has: the text up to its end.
BuildBannerParts SplitBuildBanner(std::wstring_view banner);

}  // namespace VelClient
