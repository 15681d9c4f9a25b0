/*
 * Converts the unit presence message on two levels. The outer table holds a list of presence
 * records, and each record has its own table, used by its GetToJson and SetFromJson. The envelope
 * belongs to the message alone; a record is just an object inside the list.
 */
#include "messages/dect/dect_unit_presence.h"

#include <tuple>

#include "messages/common/body_lists.h"

namespace Network::Velmora {

namespace {

using Presence = DectUnitPresenceInfo;
using VelmoraCommon::DectCtrlType;

constexpr auto kCtrlTypeToText = [](DectCtrlType type) {
  return VelmoraCommon::DectCtrlTypeToStr(type);
};
constexpr auto kTextToCtrlType = [](const std::wstring& text) {
  return VelmoraCommon::StrToDectCtrlType(text);
};

// The control type travels as text through the converters above, the channel as an unsigned
// number.
constexpr auto kPresenceFields = std::tuple{
    body::Named<Presence, DectCtrlType, decltype(kCtrlTypeToText), decltype(kTextToCtrlType)>{
        L"dect-unit-type", &Presence::ctrlType, kCtrlTypeToText, kTextToCtrlType, L"QN26"},
    body::Text<Presence>{L"dect-unit-id", &Presence::unitId},
    body::Plain<Presence, std::uint32_t>{L"channel-num", &Presence::channelNum},
};

constexpr auto kPresenceListFields = std::tuple{
    body::List<JsonMsgDectUnitPresence, DectUnitPresenceInfo>{L"dect-unit-presences",
                                                              &JsonMsgDectUnitPresence::presences},
};

}  // namespace

void DectUnitPresenceInfo::GetToJson(JSON::Value& out) const {
  body::WriteFields(*this, kPresenceFields, out);
}

bool DectUnitPresenceInfo::SetFromJson(const JSON::Value& in) {
  body::ReadFields(*this, kPresenceFields, in);
  // Reports success whatever the object held, so a record with missing keys does not count as
  // unreadable.
  return true;
}

const std::wstring JsonMsgDectUnitPresence::NameString = L"dect-unit-presence";

ErrInfo JsonMsgDectUnitPresence::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kPresenceListFields, out);
}

ErrInfo JsonMsgDectUnitPresence::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kPresenceListFields, in);
}

}  // namespace Network::Velmora
