#pragma once
// One audio filter of the device's stored filter sets (a biquad: its type,
// frequency, amplification, quality and shelf gain), and the values of one
// audio detection.
// Thread contract: value types; one thread per object.

#include <array>
#include <cstdint>

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct FilterData {
  std::uint32_t Type = 1;
  float Rate = 6000.0f;  // Hz
  float Amplif = 1.0f;
  float Quality = 0.85f;
  float ShelfGain = 0.01f;

  // Writes the five keys into the object `out`; the floats as the doubles
  // they widen to.
  void GetToJson(JSON::Value& out) const;
  // A missing or mistyped key (a negative "Type" included) reads as the
  // default above. Always true.
  bool SetFromJson(const JSON::Value& in);
};

// Three levels and a count whose meanings belong to the audio engine that
// sets them; compared as floats (a NaN never equals) and as an integer.
struct AudioDetectionData {
  std::array<float, 3> Levels = {0.0f, 0.0f, 0.0f};
  std::int32_t Count = 0;

  bool operator==(const AudioDetectionData&) const = default;
};

}  // namespace VelmoraCommon
