/*
 * Maps the optional device settings to their JSON keys and back through a single table that both
 * Serialize and Deserialize pass to the body helpers. The message object holds the values, and the
 * table only tells which key belongs to which member.
 */
#include "messages/service/intercom_device_settings.h"

#include <tuple>

#include "messages/common/body_fields.h"

namespace Network::Velmora {

namespace {

using DeviceSettings = JsonMsgIntercomDeviceSettings;

// An unset optional differs from a set one that holds false or 0: allowOffPartner = false puts
// "allow-off-partner" into the body, while an empty optional leaves the key out. Code that fills
// the message must therefore assign only what it means to send. The type argument repeats the
// value type of the member's optional, so change both together.
constexpr auto kDeviceSettingsFields = std::tuple{
    body::Opt<DeviceSettings, bool>{L"allow-channel-wise-speaker-gain",
                                    &DeviceSettings::allowChannelWiseSpeakerGain},
    body::Opt<DeviceSettings, bool>{L"allow-channel-wise-mic-gain",
                                    &DeviceSettings::allowChannelWiseMicGain},
    body::Opt<DeviceSettings, bool>{L"allow-off-partner", &DeviceSettings::allowOffPartner},
    body::Opt<DeviceSettings, std::uint32_t>{L"free-channel-inactivity-timeout-sec",
                                             &DeviceSettings::freeChannelInactivityTimeoutSec},
    body::Opt<DeviceSettings, bool>{L"enable-audio-logging", &DeviceSettings::enableAudioLogging},
    body::Opt<DeviceSettings, bool>{L"write-audio-logs-to-root-folder",
                                    &DeviceSettings::writeAudioLogsToRootFolder},
    body::Opt<DeviceSettings, std::wstring>{L"server-1-audio-log-path",
                                            &DeviceSettings::server1AudioLogPath},
    body::Opt<DeviceSettings, std::wstring>{L"server-2-audio-log-path",
                                            &DeviceSettings::server2AudioLogPath},
    body::Opt<DeviceSettings, bool>{L"disable-auto-gain-control",
                                    &DeviceSettings::disableAutoGainControl},
};

}  // namespace

const std::wstring JsonMsgIntercomDeviceSettings::NameString = L"intercom-device-settings";

ErrInfo JsonMsgIntercomDeviceSettings::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kDeviceSettingsFields, out);
}

// Needs a mutable object because the values go straight into its members through the table's
// member pointers.
ErrInfo JsonMsgIntercomDeviceSettings::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kDeviceSettingsFields, in);
}

}  // namespace Network::Velmora
