#include "messages/common/name_j.h"

#include <cstdint>

#include "base/text/num_format.h"

namespace Network::Velmora {

namespace {

// The ten digits of a 32-bit number.
constexpr std::size_t kDigits = 10;

}  // namespace

std::wstring NameJ(const wchar_t* prefix, unsigned index) {
  wchar_t digits[kDigits + 1];
  std::wstring key(prefix != nullptr ? prefix : L"");
  key.append(digits, cmn::recurse_digit(static_cast<std::uint32_t>(index), digits));
  return key;
}

namespace Core {
std::wstring NameJHelper(const wchar_t* prefix, unsigned index) { return NameJ(prefix, index); }
}  // namespace Core

}  // namespace Network::Velmora
