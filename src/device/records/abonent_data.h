#pragma once
// One audio channel of the device as the working state keeps it: its input
// and output gains, its name, its microphone-board settings and its test
// mode. The test mode is reported to the servers but has no JSON form.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <string>

#include "device/records/mic_specific_config.h"

namespace JSON {
class Value;
}

namespace VelClient {

struct AbonentData {
  float input_gain = 0.0f;   // dB
  float output_gain = 0.0f;  // dB
  std::uint32_t test_mode = 0;
  std::wstring name;
  BoardMicSpecificConfig mic_specifics;

  // Writes "input_gain", "output_gain", "name" and "mic_specifics" (an
  // object); the test mode is not written.
  void GetToJson(JSON::Value& out) const;
  // Gains default to 0 and the name to "ABON"; a missing "mic_specifics"
  // keeps the board settings, and the test mode is never read. `in` must be
  // an object: anything else throws JSON::Exception before the record
  // changes. Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelClient
