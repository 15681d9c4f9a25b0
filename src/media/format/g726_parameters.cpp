/*
 * Converts the G.726 settings to and from names, bit rates, JSON and text, and checks frame sizes.
 * The g726 functions look values up in four tables, each built on first use and only read
 * afterwards, and the parameter methods go through those functions. The frame-size rule is worked
 * out from the stored bit rate, so a size is valid only together with that rate.
 */
#include "media/format/g726_parameters.h"

#include <stdexcept>

#include "base/json/json_value.h"
#include "base/text/enum_convert.h"
#include "media/format/audio_codec_type.h"
#include "media/internal/json_read.h"
#include "media/internal/value_names.h"

namespace g726 {
namespace {

// The function-local static is built once, even when threads race for the first call. The names
// are also the JSON values, so changing one makes stored documents read back as Undefined.
const cmn::EnumConvert<PackingType>& Packings() {
  static const cmn::EnumConvert<PackingType> table({{PackingType::Undefined, L"Undefined"},
                                                    {PackingType::Left, L"Left (MSB)"},
                                                    {PackingType::Right, L"Right"}});
  return table;
}

const cmn::EnumConvert<EncodingType>& Encodings() {
  static const cmn::EnumConvert<EncodingType> table({{EncodingType::Undefined, L"Undefined"},
                                                     {EncodingType::Linear, L"Linear"},
                                                     {EncodingType::Ulaw, L"Ulaw"},
                                                     {EncodingType::Alow, L"Alow"}});
  return table;
}

// Undefined has no entry, so its name is the empty text, and that text reads back as Undefined.
const cmn::EnumConvert<BitrateType>& BitrateNames() {
  static const cmn::EnumConvert<BitrateType> table({{BitrateType::Rate16Kbit, L"16Kbit_s"},
                                                    {BitrateType::Rate24Kbit, L"24Kbit_s"},
                                                    {BitrateType::Rate32Kbit, L"32Kbit_s"},
                                                    {BitrateType::Rate40Kbit, L"40Kbit_s"}});
  return table;
}

const cmn::StrictBimap<BitrateType, std::uint32_t>& Rates() {
  static const cmn::StrictBimap<BitrateType, std::uint32_t> table(
      {{BitrateType::Undefined, 0},
       {BitrateType::Rate16Kbit, 16000},
       {BitrateType::Rate24Kbit, 24000},
       {BitrateType::Rate32Kbit, 32000},
       {BitrateType::Rate40Kbit, 40000}},
      BitrateType::Undefined, 0);
  return table;
}

}  // namespace

std::wstring PackingTypeToStr(PackingType type) { return Packings().Name(type); }
std::wstring EncodingTypeToStr(EncodingType type) { return Encodings().Name(type); }
std::wstring BitrateTypeToStr(BitrateType type) { return BitrateNames().Name(type); }
PackingType StrToPackingType(std::wstring_view name) { return Packings().Value(name); }
EncodingType StrToEncodingType(std::wstring_view name) { return Encodings().Value(name); }
BitrateType StrToBitrateType(std::wstring_view name) { return BitrateNames().Value(name); }
std::uint32_t BitrateTypeToBitsPerSecond(BitrateType type) { return Rates().ToB(type); }
BitrateType BitsPerSecondToBitrateType(std::uint32_t bitsPerSecond) {
  return Rates().ToA(bitsPerSecond);
}

}  // namespace g726

namespace media {
namespace {

using impl::kvnm_Bitrate;

constexpr wchar_t kvnm_Packing[] = L"Packing";
constexpr wchar_t kvnm_Encoding[] = L"Encoding";
constexpr wchar_t kvnm_FrameSizeSamples[] = L"FrameSizeSamples";

}  // namespace

void G726AudioCodecParametersData::SetBitrate(unsigned bitsPerSecond) {
  if (bitsPerSecond != 16000 && bitsPerSecond != 24000 && bitsPerSecond != 32000 &&
      bitsPerSecond != 40000)
    throw std::invalid_argument("Invalid bitrate value.");
  const g726::BitrateType type = g726::BitsPerSecondToBitrateType(bitsPerSecond);
  // Catches a rate that is accepted above but has no table entry. Bitrate is assigned only after
  // both tests, so a throw leaves it unchanged.
  if (type == g726::BitrateType::Undefined)
    throw std::invalid_argument("Bitrate is not supported.");
  Bitrate = type;
}

bool G726AudioCodecParametersData::SetFrameSizeSamples(const unsigned& samples) {
  // Tested at the current bit rate, so set that first: 4 samples fill one byte at 16000 bit/s (8
  // bits) but not at 24000 (12 bits).
  if (!IsValidFrameSize(samples)) return false;
  FrameSizeSamples = samples;
  return true;
}

bool G726AudioCodecParametersData::IsValidFrameSize(unsigned samples) const {
  // 24000 / 8000 gives 3 bits; a code without a rate gives 0, which makes every size invalid.
  const unsigned bitsPerSample = GetBitrate() / 8000;
  if (bitsPerSample == 0 || samples == 0 || samples > kMaxFrameSizeSamples) return false;
  // 2736 samples at 3 bits are 8208 bits, or 1026 whole bytes; 2735 give 8205 bits and are
  // refused. The largest product, 65535 × 5, fits in 32 bits.
  return samples * bitsPerSample % 8 == 0;
}

void G726AudioCodecParametersData::GetToJson(JSON::Value& v) const {
  v[kvnm_Packing] = g726::PackingTypeToStr(Packing);
  v[kvnm_Encoding] = g726::EncodingTypeToStr(Encoding);
  v[kvnm_Bitrate] = g726::BitrateTypeToStr(Bitrate);
  v[kvnm_FrameSizeSamples] = FrameSizeSamples;
}

bool G726AudioCodecParametersData::SetFromJson(const JSON::Value& v) {
  const std::wstring* packing = impl::FindText(v, kvnm_Packing);
  // The default applies only when the key holds no text; text that is no known name gives
  // Undefined instead. The same holds for the encoding and bit rate below.
  Packing = packing != nullptr ? g726::StrToPackingType(*packing) : g726::PackingType::Left;
  const std::wstring* encoding = impl::FindText(v, kvnm_Encoding);
  Encoding = encoding != nullptr ? g726::StrToEncodingType(*encoding) : g726::EncodingType::Linear;
  const std::wstring* bitrate = impl::FindText(v, kvnm_Bitrate);
  Bitrate = bitrate != nullptr ? g726::StrToBitrateType(*bitrate) : g726::BitrateType::Rate24Kbit;
  FrameSizeSamples = v.TryGet<unsigned int>(kvnm_FrameSizeSamples, 0);
  return true;
}

// At 8000 samples per second 8 samples last 1 ms, and the division drops the rest: 2736 and 2740
// samples both show 342ms.
std::wstring G726AudioCodecParametersData::GetDecriptionString() const {
  return AudioCodecTypeToName(AudioCodecType::G726) + L"/" + std::to_wstring(GetBitrate() / 1000) +
         L"Kbps/" + g726::PackingTypeToStr(Packing) + L"/" + g726::EncodingTypeToStr(Encoding) +
         L"/Frame=" + std::to_wstring(FrameSizeSamples / 8) + L"ms";
}

}  // namespace media
