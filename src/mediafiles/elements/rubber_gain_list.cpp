/*
 * Keeps gain points in time order and converts them between memory and JSON. Both readers clear
 * the list, take the list-wide fields, append the points in array order and sort once at the end.
 * AddPoint instead finds its place by binary search, so it needs a list that is already sorted.
 * The writer produces the compact form, and the helpers before the class code turn one point into
 * its text and find the fields in such a text.
 */
#include "mediafiles/elements/rubber_gain_list.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/json/json_value.h"
#include "base/text/num_format.h"
#include "base/text/text.h"
#include "mediafiles/internal/hex_text.h"
#include "mediafiles/internal/number_casts.h"

namespace media {
namespace {

constexpr wchar_t kvnm_GainType[] = L"GainType";
constexpr wchar_t kvnm_MinGainDb[] = L"MinGainDb";
constexpr wchar_t kvnm_MaxGainDb[] = L"MaxGainDb";
constexpr wchar_t kvnm_Points[] = L"Points";
constexpr wchar_t kvnm_Position[] = L"Position";
constexpr wchar_t kvnm_Gain[] = L"Gain";
constexpr wchar_t kvnm_DbMin[] = L"DbMin";
constexpr wchar_t kvnm_DbMax[] = L"DbMax";
constexpr wchar_t kvnm_ge[] = L"ge";
constexpr wchar_t kvnm_PointType[] = L"Type";

// GetPoint answers a reference, so an index past the end needs an object that outlives the call.
constexpr GainPoint kDummyPoint{0.0, 0.0, FadeType::DBLinear};
// 2.14 fixed point.
constexpr double kGainUnit = 16384.0;
constexpr std::size_t kPointFieldDigits = 8;
constexpr std::size_t kPointDigits = 4 * kPointFieldDigits;

// Four bytes from the least significant, two lower-case digits each.
std::string FieldDigits(std::uint32_t value) {
  // Shifts pick the bytes, so the digits do not depend on the machine's own byte order: 0x4000
  // gives "00400000".
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return impl::BytesToLowerHex(bytes, 4);
}

// At a rate of 48000, a point at one second is sample 48000, or 0xBB80, so its position field is
// "80bb0000". A gain of 1.0 is 16384 and puts "00400000" into both gain fields.
std::wstring PointText(const GainPoint& point, unsigned rate) {
  const std::string gain =
      FieldDigits(impl::TruncateToInteger<std::uint32_t>(point.gain * kGainUnit));
  const std::string position = FieldDigits(impl::CountOf<std::uint32_t>(point.position, rate));
  return text::ASCII_UTF16("0x" + position + gain + gain + FieldDigits(FadeTypeToCode(point.type)));
}

// The 32 digits of a point text, or null for a text of another form.
const wchar_t* PointDigits(const std::wstring& text) {
  if (text.size() == kPointDigits) return text.c_str();
  // The answer points into `text` and is valid while that string lives unchanged. Length and
  // prefix are checked here, the digits themselves are not.
  if (text.size() == kPointDigits + 2 && text[0] == L'0' && text[1] == L'x')
    return text.c_str() + 2;
  return nullptr;
}

// Field 0 is the position, 1 the gain and 3 the curve code; field 2 repeats the gain and is not
// read back.
std::int32_t Field(const wchar_t* digits, unsigned index) {
  return static_cast<std::int32_t>(cmn::hex2byte4(digits + index * kPointFieldDigits));
}

}  // namespace

std::unique_ptr<RubberGainList> RubberGainList::Clone() const {
  return std::make_unique<RubberGainList>(*this);
}

void RubberGainList::Clear() { *this = RubberGainList(); }

// The reference leads into the vector, so adding, deleting or sorting points can make it stale.
const GainPoint& RubberGainList::GetPoint(unsigned index) const {
  return index < points_.size() ? points_[index] : kDummyPoint;
}

void RubberGainList::AddPoint(double position, double gain, FadeType type) {
  const auto at =
      std::upper_bound(points_.begin(), points_.end(), position,
                       [](double time, const GainPoint& point) { return time < point.position; });
  points_.insert(at, GainPoint{position, gain, type});
}

void RubberGainList::DelPoint(unsigned index) {
  if (index < points_.size()) points_.erase(points_.begin() + index);
}

// The sort is stable, so points at equal times keep their array order, just as AddPoint would have
// placed them one after another.
void RubberGainList::_SortPoints() {
  std::stable_sort(points_.begin(), points_.end(),
                   [](const GainPoint& a, const GainPoint& b) { return a.position < b.position; });
}

bool RubberGainList::SetFromJson(const JSON::Value& value) {
  Clear();
  fadeType_ = FadeTypeFromJson(value, kvnm_GainType);
  minGainDb_ = value.TryGet<double>(kvnm_MinGainDb, kDefaultMinGainDb);
  maxGainDb_ = value.TryGet<double>(kvnm_MaxGainDb, kDefaultMaxGainDb);
  const JSON::Value* points = value.Find(kvnm_Points);
  if (points == nullptr) return true;
  if (points->Type() != JSON::ObjectType_Array) return false;
  for (unsigned long long i = 0, n = points->ArraySize(); i < n; ++i) {
    const JSON::Value& item = (*points)[i];
    // A point without "Gain" reads as unity, not as the 0.0 of a default GainPoint.
    points_.push_back(GainPoint{item.TryGet<double>(kvnm_Position, 0.0),
                                item.TryGet<double>(kvnm_Gain, 1.0),
                                FadeTypeFromJson(item, kvnm_PointType)});
  }
  _SortPoints();
  return true;
}

bool RubberGainList::SetFromJson(const JSON::Value& value, unsigned rate) {
  Clear();
  fadeType_ = FadeTypeFromJson(value, kvnm_GainType);
  minGainDb_ = value.TryGet<int>(kvnm_DbMin, static_cast<int>(kDefaultMinGainDb));
  maxGainDb_ = value.TryGet<int>(kvnm_DbMax, static_cast<int>(kDefaultMaxGainDb));
  const JSON::Value* points = value.Find(kvnm_ge);
  if (points == nullptr) return true;
  // Without a rate no sample position has a time.
  if (points->Type() != JSON::ObjectType_Array || rate == 0) return false;
  for (unsigned long long i = 0, n = points->ArraySize(); i < n; ++i) {
    const wchar_t* digits = PointDigits(static_cast<const std::wstring&>((*points)[i]));
    if (digits == nullptr) continue;
    // The rate is known not to be 0 here. Scaling by 2 to the power -14 undoes the fixed point
    // exactly: 8192 becomes 0.5.
    points_.push_back(GainPoint{static_cast<double>(Field(digits, 0)) / rate,
                                std::ldexp(static_cast<double>(Field(digits, 1)), -14),
                                FadeTypeFromCode(Field(digits, 3))});
  }
  _SortPoints();
  return true;
}

void RubberGainList::GetToJson(JSON::Value& value, unsigned rate) const {
  value.Clear();
  value[kvnm_GainType] = FadeTypeToCode(fadeType_);
  // Whole dB are stored, so a limit of -17.5 goes out as -17 and the fraction is lost on a round
  // trip.
  value[kvnm_DbMin] = impl::TruncateToInteger<std::int32_t>(minGainDb_);
  value[kvnm_DbMax] = impl::TruncateToInteger<std::int32_t>(maxGainDb_);
  JSON::Value& points = value[kvnm_ge];
  points.SetTypeArray();
  for (std::size_t i = 0; i < points_.size(); ++i)
    points[static_cast<unsigned long long>(i)] = PointText(points_[i], rate);
}

}  // namespace media
