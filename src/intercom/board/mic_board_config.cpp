/*
 * Stores the microphone board settings as a named JSON object and reads them back over the whole
 * record.
 */
#include "intercom/board/mic_board_config.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

void Qn24MicBoardSpecificConfig::GetToJson(JSON::Value& out) const {
  out.Clear();
  out[L"Name"] = Name;
  out[L"Gain"] = Gain;
  out[L"GainAdjustingMode"] = ToWstring(GainAdjustingMode);
  intercom::detail::WriteUint32Array(out[L"GpoList"], GpoList);
}

bool Qn24MicBoardSpecificConfig::SetFromJson(const JSON::Value& in) {
  static const std::wstring immediate =
      ToWstring(Qn24MicBoardGainAdjustingMode::ImmediateGainUpdate);
  // The fallback 5 repeats the member's initialiser in the header; change both together.
  Gain = in.TryGet(L"Gain", 5);
  GainAdjustingMode = StrToQn24MicBoardGainAdjustingMode(
      intercom::detail::TextOr(in, L"GainAdjustingMode", immediate));
  // The helper appends, so without this clear a second read would add to the earlier outputs. If
  // no "GpoList" is found, the list stays empty.
  GpoList.clear();
  if (const JSON::Value* list = intercom::detail::MemberAt(in, L"GpoList"))
    intercom::detail::AppendUint32Prefix(*list, GpoList);
  return true;
}

}  // namespace VelmoraCommon
