/*
 * Sets up, stores, reads, describes and checks the settings of an Opus coder. Reading and checking
 * are separate steps: SetFromJson does not test ranges, so its true result says nothing about
 * validity, and Validate or IsValid has to be asked for that. For more than 2 channels
 * DefaultSetup builds a layout with one stream per channel, which meets the layout rules of
 * Validate up to 254 channels.
 */
#include "media/format/opus_parameters.h"

#include <algorithm>

#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/internal/json_read.h"
#include "media/internal/value_names.h"

namespace media {
namespace {

using impl::kvnm_Bitrate;
using impl::kvnm_MaxEncodedLength;

constexpr wchar_t kvnm_Application[] = L"Application";
constexpr wchar_t kvnm_FrameSize[] = L"FrameSize";
constexpr wchar_t kvnm_Bandwidth[] = L"Bandwidth";
constexpr wchar_t kvnm_Complexity[] = L"Complexity";
constexpr wchar_t kvnm_FEC[] = L"FEC";
constexpr wchar_t kvnm_DTX[] = L"DTX";
constexpr wchar_t kvnm_VBR[] = L"VBR";
constexpr wchar_t kvnm_VbrConstraint[] = L"VbrConstraint";
constexpr wchar_t kvnm_PacketsLossPercents[] = L"PacketsLossPercents";
constexpr wchar_t kvnm_Multistream[] = L"Multistream";
constexpr wchar_t kvnm_Streams[] = L"Streams";
constexpr wchar_t kvnm_CoupledStreams[] = L"CoupledStreams";
constexpr wchar_t kvnm_ChannelMapping[] = L"ChannelMapping";

constexpr std::uint8_t kUnmapped = 255;
// Keeps coded channel numbers within 0 to 253, clear of the 255 marker, and sizes the array in
// Validate.
constexpr unsigned kMaxMultistreamChannels = 254;

// The fallback serves only a null lookup. Text that is found goes through toValue, which gives 0
// for an unknown name, not the fallback.
template <class E, class ToValue>
E ReadName(const JSON::Value& v, std::wstring_view key, E fallback, ToValue toValue) {
  const std::wstring* text = impl::FindText(v, key);
  return text != nullptr ? toValue(*text) : fallback;
}

// Entries are integers 0 to 65535 kept as their low 8 bits; the first
// element that is not one ends the mapping.
std::vector<std::uint8_t> ReadMapping(const JSON::Value& multistream) {
  std::vector<std::uint8_t> mapping;
  const JSON::Value* array = multistream.FindEx(kvnm_ChannelMapping).second;
  if (array == nullptr || array->Type() != JSON::ObjectType_Array) return mapping;
  const unsigned long long size = array->ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    unsigned short entry = 0;
    if (!JSON::Value::TryConvert((*array)[i], entry)) break;
    mapping.push_back(static_cast<std::uint8_t>(entry));
  }
  return mapping;
}

}  // namespace

void OpusAudioCodecParametersData::DefaultSetup(unsigned channels) {
  // Saved across the assignment below, which would put it back to 1472.
  const std::uint32_t maxEncodedLength = MaxEncodedLength;
  *this = OpusAudioCodecParametersData();
  MaxEncodedLength = maxEncodedLength;
  if (channels <= 2) return;
  const unsigned streams = std::min(channels, 255u);
  Streams = streams;
  // Without coupled pairs coded channel c is simply stream c, so the mapping is the identity: 6
  // channels give 6 streams and the mapping 0 to 5.
  CoupledStreams = 0;
  ChannelMapping.resize(streams);
  for (unsigned c = 0; c < streams; ++c) ChannelMapping[c] = static_cast<std::uint8_t>(c);
}

std::vector<std::uint32_t> OpusAudioCodecParametersData::GetSupportedFrameSizes() const {
  static const std::vector<std::uint32_t> sizes = {5, 10, 20, 40, 60, 80, 100, 120};
  return sizes;
}

void OpusAudioCodecParametersData::GetToJson(JSON::Value& v) const {
  v[kvnm_Application] = opus::AppTypeToName(Application);
  v[kvnm_FrameSize] = opus::FrameSizeToName(FrameSize);
  v[kvnm_Bandwidth] = opus::BandwithTypeToName(Bandwidth);
  v[kvnm_Complexity] = Complexity;
  v[kvnm_FEC] = FEC;
  v[kvnm_DTX] = DTX;
  v[kvnm_Bitrate] = opus::BitrateToString(Bitrate);
  v[kvnm_VBR] = VBR;
  v[kvnm_VbrConstraint] = VbrConstraint;
  v[kvnm_PacketsLossPercents] = PacketsLossPercents;
  impl::WriteInt32Pattern(v, kvnm_MaxEncodedLength, MaxEncodedLength);
  // Written for a plain coder too, with zero counts and an empty array, because SetFromJson raises
  // when this key is missing.
  JSON::Value& multistream = v[kvnm_Multistream];
  impl::WriteInt32Pattern(multistream, kvnm_Streams, Streams);
  impl::WriteInt32Pattern(multistream, kvnm_CoupledStreams, CoupledStreams);
  JSON::Value& mapping = multistream[kvnm_ChannelMapping];
  mapping.Clear();
  mapping.SetTypeArray();
  for (std::size_t i = 0; i < ChannelMapping.size(); ++i)
    mapping[static_cast<unsigned>(i)] = static_cast<unsigned>(ChannelMapping[i]);
}

bool OpusAudioCodecParametersData::SetFromJson(const JSON::Value& v) {
  // Passing 0 channels also drops an old multistream layout. If a read below raises, the fields
  // not yet reached hold these values.
  DefaultSetup(0);
  Application = ReadName(v, kvnm_Application, opus::AppType::Voip, opus::AppTypeNameToValue);
  FrameSize = ReadName(v, kvnm_FrameSize, opus::FrameSize::Default, opus::FrameSizeNameToValue);
  Bandwidth = ReadName(v, kvnm_Bandwidth, opus::Bandwidth::Full, opus::BandwithNameToValue);
  Complexity = v.TryGet<int>(kvnm_Complexity, 9);
  FEC = v.TryGet<bool>(kvnm_FEC, false);
  DTX = v.TryGet<bool>(kvnm_DTX, true);
  const std::wstring* bitrate = impl::FindText(v, kvnm_Bitrate);
  Bitrate = bitrate != nullptr ? opus::StringToBitrate(*bitrate) : opus::kBitrateAuto;
  VBR = v.TryGet<bool>(kvnm_VBR, false);
  VbrConstraint = v.TryGet<bool>(kvnm_VbrConstraint, false);
  PacketsLossPercents = v.TryGet<int>(kvnm_PacketsLossPercents, 0);
  // A missing key gives 1472, not the length that DefaultSetup kept; the kept one survives only
  // when an earlier read raises.
  MaxEncodedLength = impl::ReadInt32Pattern(v, kvnm_MaxEncodedLength, 1472);
  const JSON::Value& multistream = v[kvnm_Multistream];
  Streams = impl::ReadInt32Pattern(multistream, kvnm_Streams, 0);
  CoupledStreams = impl::ReadInt32Pattern(multistream, kvnm_CoupledStreams, 0);
  ChannelMapping = ReadMapping(multistream);
  return true;
}

std::wstring OpusAudioCodecParametersData::GetDecriptionString() const {
  // FEC, the VBR settings and the multistream layout are not shown, so unequal settings can give
  // the same text.
  return L"App=" + opus::AppTypeToName(Application) + L", BandW=" +
         opus::BandwithTypeToName(Bandwidth) + L", Frame=" + opus::FrameSizeToName(FrameSize) +
         L"ms, Loss=" + std::to_wstring(PacketsLossPercents) + L"%, Dtx=" + (DTX ? L"On" : L"Off") +
         L", Bitrate=" + opus::BitrateToString(Bitrate) + L", Buffer=" +
         std::to_wstring(MaxEncodedLength) + L", Complexity=" + std::to_wstring(Complexity);
}

bool OpusAudioCodecParameters::Validate(unsigned channels) const {
  // Max is -1 and falls below 6000, so Auto is the only special value accepted.
  if (Bitrate != opus::kBitrateAuto && (Bitrate < 6000 || Bitrate > 510000)) return false;
  // The unsigned cast turns a negative complexity into a huge number, so one comparison checks
  // both ends.
  if (static_cast<std::uint32_t>(Complexity) > 10) return false;
  if (MaxEncodedLength == 0 || MaxEncodedLength > kMaxEncodedLengthLimit) return false;
  // Up to two channels need no layout, and whatever the stream fields hold is ignored.
  if (channels <= 2) return true;
  if (Streams < 1 || CoupledStreams > Streams || ChannelMapping.size() != channels) return false;
  // In 64 bits: two streams counts read from "-1" must not wrap to a small sum.
  const std::uint64_t coded = std::uint64_t{Streams} + CoupledStreams;
  // Must come before the loop: with coded at most 254, each index into the array stays in range.
  if (coded > kMaxMultistreamChannels || channels > kMaxMultistreamChannels) return false;
  bool named[kMaxMultistreamChannels] = {};
  // For 6 channels, 4 streams of which 2 are coupled carry 4 + 2 = 6 coded channels, and the
  // mapping 0, 4, 1, 2, 3, 5 names each once. A second 4 in it would be refused here.
  for (std::uint8_t entry : ChannelMapping) {
    if (entry == kUnmapped) continue;
    if (entry >= coded || named[entry]) return false;
    named[entry] = true;
  }
  // Finds coded channels that nothing takes: with 255 in place of the 5 above, number 5 stays
  // unnamed and the layout fails.
  return std::all_of(named, named + coded, [](bool n) { return n; });
}

bool OpusAudioCodecParameters::IsValid(const AudioFormat& format) const {
  return Validate(format.GetNumberOfChannels());
}

}  // namespace media
