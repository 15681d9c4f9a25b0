/*
 * Converts the microphone-board settings of a channel between three forms: the intercom model's
 * setup, this record and JSON. The mode travels through JSON as a name, so the two name
 * conversions have to agree on the spelling.
 */
#include "device/records/mic_specific_config.h"

#include "base/json/json_value.h"
#include "device/internal/record_json.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_board_gain[] = L"gain";
constexpr wchar_t kvnm_board_gain_adjusting_mode[] = L"gain-adjusting-mode";
constexpr wchar_t kvnm_board_gpio[] = L"gpio";

}  // namespace

BoardMicSpecificConfig& BoardMicSpecificConfig::operator=(
    const VelmoraCommon::Qn24MicBoardSpecificConfig& setup) {
  // The output list is replaced as a whole, so its length becomes the setup's and need not stay
  // four.
  gain = setup.Gain;
  gain_adjusting_mode = setup.GainAdjustingMode;
  gpio = setup.GpoList;
  return *this;
}

void BoardMicSpecificConfig::GetToJson(JSON::Value& out) const {
  out[kvnm_board_gain] = gain;
  out[kvnm_board_gain_adjusting_mode] = ToWstring(gain_adjusting_mode);
  device::detail::WriteList(out[kvnm_board_gpio], gpio,
                            [](std::uint32_t output, JSON::Value& element) { element = output; });
}

bool BoardMicSpecificConfig::SetFromJson(const JSON::Value& in) {
  gain = in.TryGet(kvnm_board_gain, 5);
  gain_adjusting_mode = VelmoraCommon::StrToQn24MicBoardGainAdjustingMode(
      device::detail::TextOr(in, kvnm_board_gain_adjusting_mode, L"ImmediateGainUpdate"));
  // The conversion's result decides where the list ends: [1, 0, "x", 1] gives the two outputs 1
  // and 0.
  device::detail::ReadListPrefix(in, kvnm_board_gpio, gpio,
                                 [](const JSON::Value& element, std::uint32_t& output) {
                                   return JSON::Value::TryConvert(element, output);
                                 });
  return true;
}

}  // namespace VelClient
