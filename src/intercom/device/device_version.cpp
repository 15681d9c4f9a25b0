#include "intercom/device/device_version.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json/json_value.h"

namespace Velmora::Core {

namespace {

struct Version {
  std::wstring_view major;
  std::wstring_view minor;
};

// Exactly one dot.
std::optional<Version> Split(std::wstring_view text) {
  const auto dot = text.find(L'.');
  if (dot == std::wstring_view::npos) return std::nullopt;
  if (text.find(L'.', dot + 1) != std::wstring_view::npos) return std::nullopt;
  return Version{text.substr(0, dot), text.substr(dot + 1)};
}

// A decimal number that fits 32 bits; nothing for an empty text, another
// character or a larger number.
std::optional<std::uint32_t> ParseDecimal(std::wstring_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

void DeviceVersion::GetToJson(JSON::Value& out) const {
  out[L"BuildVersion"] = BuildVersion;
  out[L"BuildDate"] = BuildDate;
  out[L"HwFirmware"] = HwFirmware;
  out[L"FpFirmware"] = FpFirmware;
}

bool DeviceVersion::SetFromJson(const JSON::Value& in) {
  const std::wstring none;
  BuildVersion = in.TryGet(L"BuildVersion", none);
  BuildDate = in.TryGet(L"BuildDate", none);
  HwFirmware = in.TryGet(L"HwFirmware", none);
  FpFirmware = in.TryGet(L"FpFirmware", none);
  return true;
}

bool DeviceVersion::NumberCheck(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

bool DeviceVersion::CompareHardwareFirmwareVersionIsHigher(const std::wstring& a,
                                                           const std::wstring& b) {
  if (a.empty()) return false;
  if (b.empty()) return true;
  const auto va = Split(a);
  const auto vb = Split(b);
  if (!va || !vb) return false;
  // The digits are at most eight in all, so the numbers below never wrap.
  if (va->major.size() + va->minor.size() + vb->major.size() + vb->minor.size() >= 9) {
    return false;
  }
  const auto aMajor = ParseDecimal(va->major);
  const auto aMinor = ParseDecimal(va->minor);
  const auto bMajor = ParseDecimal(vb->major);
  const auto bMinor = ParseDecimal(vb->minor);
  // An empty major or minor number is not a version either.
  if (!aMajor || !aMinor || !bMajor || !bMinor) return false;
  if (*aMajor != *bMajor) return *aMajor > *bMajor;
  return *aMinor > *bMinor;
}

}  // namespace Velmora::Core
