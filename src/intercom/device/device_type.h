#pragma once
// The kind of a device of the intercom network: the one table of device
// models for the whole system, its names and the predicates over kinds.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace Velmora::Core {

// The numbers travel in messages and stored records; they are not in name
// order.
enum class DeviceType : std::uint32_t {
  None = 0,
  QN24 = 1,
  QN27 = 2,
  Desktop = 3,
  QN21 = 4,
  QN22 = 5,
  QN23 = 6,
  QN23P = 7,
  QN25 = 8,
  QN26 = 9,
  QN26M = 10,
  QN26M2 = 11,
  QN28 = 12,
  QN30 = 13,
  QN32 = 14,
  QN36 = 15,
  QN36S = 16,
  QN40 = 17,
  QN44 = 18,
  QN60 = 19,
  QN60T = 20,
  QN52 = 21,
  SipProxy = 22,
  Trunk = 23,
  Ingest = 24,
  Virtual = 25,
  DECT = 26,
  PLEXOR = 27,
};

// Misses answer None and "None".
extern const cmn::Bimap<DeviceType, std::wstring> DEVICE_TYPE_CONV;

std::wstring DeviceTypeToStr(DeviceType type);
DeviceType StrToDeviceType(const std::wstring& text);
std::optional<DeviceType> StrToDeviceTypeOpt(const std::wstring& text);
std::optional<DeviceType> StrOptToDeviceTypeOpt(const std::optional<std::wstring>& text);
DeviceType StrOptToDeviceType(const std::optional<std::wstring>& text);

// The panel models QN21 to QN25 and QN28 to QN52 (not the gateways QN24 and
// QN27, nor the DECT controllers QN26*).
bool IsDeviceTypeQnxx(DeviceType type);
// Desktop, QN21 to QN25, QN28 to QN60T, SipProxy and Trunk; QN52 is not one.
bool IsIntercomDevice(DeviceType type);
bool IsGatewayDevice(DeviceType type);
bool IsVirtualDevice(DeviceType type);

}  // namespace Velmora::Core
