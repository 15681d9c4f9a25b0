/*
 * Writes the receive queue's delays and stretch buffer parameters to JSON and reads them back.
 * Reading treats gaps in two ways: a missing or unreadable delay keeps its present value, while
 * missing stretch buffer parameters go back to defaults.
 */
#include "intercom/rtp/rtp_queue_data.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace Velmora::Core {

namespace {

// Converts into a local first, so a failed conversion cannot disturb the field.
void ReadKeeping(const JSON::Value& in, std::wstring_view key, std::uint32_t& field) {
  const JSON::Value* member = intercom::detail::MemberAt(in, key);
  std::uint32_t number = 0;
  if (member != nullptr && JSON::Value::TryConvert(*member, number)) field = number;
}

}  // namespace

void StretchBufferParams::GetToJson(JSON::Value& out) const {
  out.Clear();
  out.SetTypeObject();
  out[L"Type"] = StretchBufferTypeToStr(Type);
  out[L"Args"] = Args;
}

bool StretchBufferParams::SetFromJson(const JSON::Value& in) {
  static const std::wstring kDefault = L"Default";
  // A missing type is read as "Default" and not kept from before, so reading replaces both
  // members. No input makes this function return false.
  Type = StrToStretchBufferType(intercom::detail::TextOr(in, L"Type", kDefault));
  Args = intercom::detail::TextOr(in, L"Args", intercom::detail::EmptyText());
  return true;
}

void RtpQueueData::GetToJson(JSON::Value& out) const {
  out.Clear();
  out.SetTypeObject();
  out[L"RecvDelayMax"] = RecvDelayMax;
  out[L"RecvDelay"] = RecvDelay;
  StretchBufferParams.GetToJson(out[L"StretchBufferParams"]);
}

bool RtpQueueData::SetFromJson(const JSON::Value& in) {
  ReadKeeping(in, L"RecvDelayMax", RecvDelayMax);
  ReadKeeping(in, L"RecvDelay", RecvDelay);
  if (const JSON::Value* params = intercom::detail::MemberAt(in, L"StretchBufferParams")) {
    StretchBufferParams.SetFromJson(*params);
  } else {
    // An empty JSON value sends the absent section through the same defaults, so old parameters do
    // not survive a read.
    StretchBufferParams.SetFromJson(JSON::Value());
  }
  return true;
}

// Both bounds are inclusive: with 2 and 200, a delay of 2 and a maximum of 200 pass, while a delay
// above its own maximum fails whatever the bounds.
bool RtpQueueData::IsValid(std::uint32_t minimum, std::uint32_t maximum) const {
  return RecvDelay >= minimum && RecvDelay <= RecvDelayMax && RecvDelayMax <= maximum;
}

}  // namespace Velmora::Core
