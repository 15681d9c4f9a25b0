/*
 * Converts four filter lists to and from JSON arrays and can reset them all to one fixed table.
 * WriteFilters and ReadFilters tie the shared list helpers to the filter type, so the lists take
 * the same path and differ only in their key. Reading never falls back to the table; only InitNew
 * fills the lists from it.
 */
#include "device/records/audio_filters_data.h"

#include <array>

#include "base/json/json_value.h"
#include "device/internal/record_json.h"

namespace VelClient {

namespace {

// These keys are the stored form: after a rename, data saved under the old key would read as an
// empty list.
constexpr wchar_t kvnm_dma_filters[] = L"DmaFilters";
constexpr wchar_t kvnm_rtp_filters[] = L"RtpFilters";
constexpr wchar_t kvnm_dma_filters32[] = L"DmaFilters32";
constexpr wchar_t kvnm_rtp_filters32[] = L"RtpFilters32";

// Biquad types of the audio engine's filters.
constexpr std::uint32_t kLowPass = 1;
constexpr std::uint32_t kNotch = 6;

// Type, rate (Hz), amplification, quality, shelf gain.
const std::array<VelmoraCommon::FilterData, AudioFiltersData::kBuiltInFilterCount> kBuiltInFilters =
    {{
        {kLowPass, 6200.0f, 1.0f, 1.95f, 0.0f},
        {kLowPass, 6500.0f, 1.0f, 1.95f, 0.0f},
        {kLowPass, 6700.0f, 1.0f, 1.95f, 0.0f},
        {kLowPass, 7000.0f, 1.0f, 1.95f, 0.0f},
        {kNotch, 8000.0f, 1.0f, 0.25f, 0.0f},
        {kNotch, 9000.0f, 1.0f, 0.35f, 0.0f},
    }};

void WriteFilters(JSON::Value& out, const std::vector<VelmoraCommon::FilterData>& filters) {
  device::detail::WriteList(out, filters, device::detail::WriteRecord<VelmoraCommon::FilterData>);
}

void ReadFilters(const JSON::Value& in, std::wstring_view key,
                 std::vector<VelmoraCommon::FilterData>& filters) {
  device::detail::ReadListPrefix(in, key, filters,
                                 [](const JSON::Value& element, VelmoraCommon::FilterData& filter) {
                                   return filter.SetFromJson(element);
                                 });
}

}  // namespace

void AudioFiltersData::GetToJson(JSON::Value& out) const {
  WriteFilters(out[kvnm_dma_filters], DmaFilters);
  WriteFilters(out[kvnm_rtp_filters], RtpFilters);
  WriteFilters(out[kvnm_dma_filters32], DmaFilters32);
  WriteFilters(out[kvnm_rtp_filters32], RtpFilters32);
}

// Each list is read on its own: an object holding only "DmaFilters" fills that list and leaves the
// other three empty, whatever they held before.
bool AudioFiltersData::SetFromJson(const JSON::Value& in) {
  ReadFilters(in, kvnm_dma_filters, DmaFilters);
  ReadFilters(in, kvnm_rtp_filters, RtpFilters);
  ReadFilters(in, kvnm_dma_filters32, DmaFilters32);
  ReadFilters(in, kvnm_rtp_filters32, RtpFilters32);
  return true;
}

void AudioFiltersData::InitNew() {
  // The loop runs over pointers so that the assignment reaches the members themselves. Each list
  // gets its own copy, and the 32 lists receive the same frequencies as the other two.
  for (auto* filters : {&DmaFilters, &RtpFilters, &DmaFilters32, &RtpFilters32})
    *filters = BuiltInFilters();
}

std::vector<VelmoraCommon::FilterData> AudioFiltersData::BuiltInFilters() {
  return {kBuiltInFilters.begin(), kBuiltInFilters.end()};
}

}  // namespace VelClient
