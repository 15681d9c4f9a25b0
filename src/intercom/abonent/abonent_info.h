#pragma once
// One abonent as the server reports it, with a fixed total order, and the
// SIP abonent a conversation may carry.
// Thread contract: value types; one thread per object.

#include <optional>
#include <string>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/common/abonent_names.h"
#include "intercom/common/sip_names.h"
#include "intercom/device/device_type.h"
#include "intercom/device/system_name.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct IntercomAbonentInfo {
  IntercomAbonentRef Ref;
  std::wstring Name;
  IntercomAbonentCellTypes CellType = IntercomAbonentCellTypes::Regular;
  IntercomPartnerCaps Caps = IntercomPartnerCaps::WithoutControl;
  Velmora::Core::DeviceType DevType = Velmora::Core::DeviceType::None;
  std::optional<VelmoraCommon::SipStatus> SipStatus;
  std::optional<Velmora::Core::SystemName> DesktopSystemName;

  void Clear();
  // Writes "Ref", "Name", "CellType", "Caps", "DevType" and the optionals
  // that hold a value into the object `out`; its other members stay.
  void GetToJson(JSON::Value& out) const;
  // False, changing nothing, when "Ref" is missing. Otherwise every member is
  // overwritten (a missing or mistyped key gives its fallback: "Caps"
  // WithoutControl, a Caps text outside the table WithControl) and the
  // result is true. Throws JSON::Exception, changing nothing, when `in` is
  // no object.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const IntercomAbonentInfo&) const = default;
  // Caps, cell type, name, device type, SIP status, desktop system (an
  // absent one first), then the reference; numbers as unsigned values.
  bool operator<(const IntercomAbonentInfo& other) const;
};

struct SipAbonentInfo {
  std::wstring DeviceId;
  std::wstring AbonentId;
  std::wstring Title;
  SipStatus Status = SipStatus::Disabled;

  void GetToJson(JSON::Value& out) const;
  // Overwrites every member (the empty text and Disabled for a missing or
  // mistyped key). Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const SipAbonentInfo&) const = default;
};

}  // namespace VelmoraCommon
