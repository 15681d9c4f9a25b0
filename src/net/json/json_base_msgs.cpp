/*
 * Writes and reads the bodies of the built-in messages and gives each of these types its wire
 * name. A Serialize or Deserialize here runs the JsonMsg version first and goes on to its own keys
 * only if that succeeded, so a failed envelope leaves the body untouched. The names feed the
 * JsonMsg constructor when a message is made and the name lookup in JsonMsg::Create when one
 * arrives.
 */
#include "net/json/json_base_msgs.h"

#include <chrono>
#include <exception>

#include "base/json/json_value.h"

namespace Network {

// Order of initialisation across source files is unspecified, so a message object with static
// storage elsewhere may be built before its name is.
std::wstring const JsonMsgPing::NameString = L"ping";
std::wstring const JsonMsgIdle::NameString = L"idle";
std::wstring const JsonMsgAck::NameString = L"ack";
std::wstring const JsonMsgOk::NameString = L"ok";
std::wstring const JsonMsgError::NameString = L"error";
std::wstring const JsonMsgAtt::NameString = L"attach";
std::wstring const JsonMsgMetrics::NameString = L"metrics";
std::wstring const JsonMsgGetMetrics::NameString = L"get_metrics";

ErrInfo JsonMsgError::Serialize(JSON::Value& value) const {
  ErrInfo err = JsonMsg::Serialize(value);
  if (!err.IsOk()) return err;
  value[L"code"] = code;
  value[L"txt"] = txt;
  return err;
}

ErrInfo JsonMsgError::Deserialize(JSON::Value const& value) {
  ErrInfo err = JsonMsg::Deserialize(value);
  if (!err.IsOk()) return err;
  code = static_cast<unsigned int>(value[L"code"]);
  txt = static_cast<std::wstring const&>(value[L"txt"]);
  return err;
}

ErrInfo JsonMsgAtt::Serialize(JSON::Value& value) const {
  ErrInfo err = JsonMsg::Serialize(value);
  if (!err.IsOk()) return err;
  value[L"leader_id"] = leaderId;
  value[L"seg_count"] = segCount;
  value[L"seg_number"] = segNumber;
  return err;
}

ErrInfo JsonMsgAtt::Deserialize(JSON::Value const& value) {
  ErrInfo err = JsonMsg::Deserialize(value);
  if (!err.IsOk()) return err;
  leaderId = static_cast<unsigned int>(value[L"leader_id"]);
  segCount = static_cast<unsigned int>(value[L"seg_count"]);
  segNumber = static_cast<unsigned int>(value[L"seg_number"]);
  return err;
}

JsonMsgMetrics::JsonMsgMetrics() : JsonMsg(NameString), clientTime(GetMksSinceTheEpoche()) {}

std::int64_t JsonMsgMetrics::GetMksSinceTheEpoche() {
  auto const since = std::chrono::system_clock::now().time_since_epoch();
  // Integer division drops the remainder: 1700000000123456789 ns gives 1700000000123456
  // microseconds.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 1000;
}

ErrInfo JsonMsgMetrics::Serialize(JSON::Value& value) const {
  ErrInfo err = JsonMsg::Serialize(value);
  if (!err.IsOk()) return err;
  value[L"ClientTime"] = static_cast<long long>(clientTime);
  JSON::Value& list = value[L"Metrics"];
  list.SetTypeArray();
  unsigned int index = 0;
  for (auto const& family : families) family.GetToJson(list[index++]);
  return err;
}

ErrInfo JsonMsgMetrics::Deserialize(JSON::Value const& value) {
  ErrInfo err = JsonMsg::Deserialize(value);
  if (!err.IsOk()) return err;
  // A missing key gives 0 and replaces the time the constructor took.
  clientTime = value.TryGet<long long>(L"ClientTime", 0LL);
  JSON::Value const& list = value[L"Metrics"];
  unsigned long long const count = list.ArraySize();
  families.clear();
  for (unsigned long long i = 0; i < count; ++i) {
    families.emplace_back();
    bool read = false;
    // One unreadable family fails the whole message. Those read so far and the failed one stay in
    // families, so a caller must drop the object on error, as JsonMsg::Create does.
    try {
      read = families.back().SetFromJson(list[i]);
    } catch (std::exception const&) {
      read = false;
    }
    if (!read) return err.StrError("JsonMsgMetrics::Deserialize - can't deserialize metrics");
  }
  return err;
}

}  // namespace Network
