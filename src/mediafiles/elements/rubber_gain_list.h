#pragma once
// The rubber-gain envelope of a playout element: gain points (time in the
// element's source file, linear gain, curve type) kept in time order, with a
// list-wide curve type and a gain range in dB that is carried, not applied.
// The list only holds and converts the points; the element's marking applies
// them to audio.
//
// Two JSON forms:
//  - the readable one (read only): {"GainType", "MinGainDb", "MaxGainDb",
//    "Points": [{"Position" s, "Gain", "Type"}]};
//  - the compact one that elements store: {"GainType", "DbMin", "DbMax",
//    "ge": [point texts]}, times counted in samples at a given rate. A point
//    text is "0x" and four 32-bit fields of eight lower-case hexadecimal
//    digits, each field's bytes from the least significant: the sample
//    position, the gain in 2.14 fixed point twice, the curve code. Readers
//    also take the 32 digits without "0x".
// Curve types travel as codes (mediafiles/elements/fade_type.h); a missing
// code, or one that is not a 32-bit integer, reads as Linear.
// Thread contract: owner thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "mediafiles/elements/fade_type.h"

namespace JSON {
class Value;
}

namespace media {

struct GainPoint {
  double position = 0.0;  // seconds in the source file
  double gain = 0.0;      // linear factor, 1.0 is unity
  FadeType type = FadeType::DBLinear;
};

class RubberGainList {
 public:
  static constexpr double kDefaultMinGainDb = -18.0;
  static constexpr double kDefaultMaxGainDb = 6.0;

  RubberGainList() = default;

  std::unique_ptr<RubberGainList> Clone() const;
  // No points; the curve type and the range back to their initial values.
  void Clear();

  FadeType GetFadeType() const { return fadeType_; }
  void SetFadeType(FadeType type) { fadeType_ = type; }
  double GetMinGainLimit() const { return minGainDb_; }
  void SetMinGainLimit(double db) { minGainDb_ = db; }
  double GetMaxGainLimit() const { return maxGainDb_; }
  void SetMaxGainLimit(double db) { maxGainDb_ = db; }

  std::uint32_t GetNumPoints() const { return static_cast<std::uint32_t>(points_.size()); }
  // The point at `index`; {0 s, 0.0, DBLinear} past the end.
  const GainPoint& GetPoint(unsigned index) const;
  const std::vector<GainPoint>& GetPoints() const { return points_; }
  // Inserted after every point that is not later, so a point at the time of
  // existing ones goes after them.
  void AddPoint(double position, double gain, FadeType type);
  // An index past the end changes nothing.
  void DelPoint(unsigned index);
  void _SortPoints();

  // The readable form. Clears the list first; false when "Points" is there
  // but not an array. Throws JSON::Exception when `value` is not an object.
  bool SetFromJson(const JSON::Value& value);
  // The compact form at `rate` samples per second. Clears the list first;
  // false when "ge" is there but not an array, and for a rate of 0 (no
  // point has a time then). A point text of another length or without "0x"
  // is skipped. Throws JSON::Exception when `value` is not an object or a
  // point is not a string (the points before it stay, not sorted).
  bool SetFromJson(const JSON::Value& value, unsigned rate);
  // Empties `value` and writes the compact form. Times and gains are cut
  // toward zero into their fields, saturating at 0 and 2^32 - 1; the list's
  // curve type goes as a point's does (a None list is written as 4294967295
  // and reads back as None).
  void GetToJson(JSON::Value& value, unsigned rate) const;

 private:
  std::vector<GainPoint> points_;
  FadeType fadeType_ = FadeType::DBLinear;
  double minGainDb_ = kDefaultMinGainDb;
  double maxGainDb_ = kDefaultMaxGainDb;
};

using RubberGainListPtr = std::shared_ptr<RubberGainList>;

}  // namespace media
