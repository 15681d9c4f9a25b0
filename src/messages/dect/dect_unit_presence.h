#pragma once
// Which wireless DECT units are present, and on which base-board channel:
// one DectUnitPresenceInfo per unit, and the "dect-unit-presence" message
// the device sends with the whole list.
// Thread contract: value type and message: one thread per object.

#include <cstdint>
#include <string>
#include <vector>

#include "intercom/board/board_types.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

struct DectUnitPresenceInfo {
  VelmoraCommon::DectCtrlType ctrlType = VelmoraCommon::DectCtrlType::QN26;
  std::wstring unitId;
  std::uint32_t channelNum = 0;

  // "dect-unit-type" (the controller's name; the empty text for a value
  // outside the table), "dect-unit-id", "channel-num"; `out` becomes an
  // object.
  void GetToJson(JSON::Value& out) const;
  // Overwrites all three: an unknown or missing type reads as QN26, a
  // missing id as empty, a channel that is no unsigned 32-bit integer as 0.
  // Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const DectUnitPresenceInfo&) const = default;
};

class JsonMsgDectUnitPresence : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDectUnitPresence() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // A list that is no array reads as empty; an element that cannot be read
  // ends the list there.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<DectUnitPresenceInfo> presences;
};

}  // namespace Network::Velmora
