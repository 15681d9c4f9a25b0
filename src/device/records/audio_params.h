#pragma once
// The level-meter parameters of the device's audio: the nominal level, the
// overflow level, and when a channel counts as silent. Part of the working
// state ("DeviceState0") and of the local level-meter settings.
// Thread contract: value type; one thread per object.

#include <cstdint>

namespace JSON {
class Value;
}

namespace VelClient {

struct DeviceAudioParams {
  float NominalLevel = 12.0f;            // dB
  float LevelOverflow = 6.0f;            // dB
  float SilenceAudioThreshold = -52.0f;  // dB
  std::uint32_t SilenceCountThreshold = 3000;

  // Writes the four keys, the levels as real numbers.
  void GetToJson(JSON::Value& out) const;
  // A missing or unreadable key keeps the field's value. Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelClient
