#include "app/brain/build_banner.h"

namespace VelClient {

namespace {

constexpr std::size_t kSpacesInDate = 4;

// The text between `from` (a space, or npos) and the next space (or the end).
std::size_t NextSpace(std::wstring_view text, std::size_t from) {
  return from == std::wstring_view::npos ? from : text.find(L' ', from + 1);
}

std::wstring Between(std::wstring_view text, std::size_t open, std::size_t close) {
  if (open == std::wstring_view::npos) return {};
  if (close == std::wstring_view::npos) close = text.size();
  return std::wstring(text.substr(open + 1, close - open - 1));
}

}  // namespace

BuildBannerParts SplitBuildBanner(std::wstring_view banner) {
  std::size_t const p = banner.find(L' ');
  std::size_t const q = NextSpace(banner, p);
  std::size_t x = q;
  for (std::size_t i = 0; i < kSpacesInDate && x != std::wstring_view::npos; ++i)
    x = NextSpace(banner, x);
  return {Between(banner, p, q), Between(banner, q, x)};
}

}  // namespace VelClient
