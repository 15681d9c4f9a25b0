/*
 * Translates Opus settings between enumerators, names and numbers, and picks a bandwidth and bit
 * rate from the sample rate. Each name table sits in a function of its own and is built on the
 * first call, so no set-up call is needed and the order of static construction does not matter.
 * The static checks stop the build if an enumerator shared with libopus differs from its header.
 */
#include "media/format/opus_types.h"

#include <opus_defines.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "base/text/enum_convert.h"

namespace opus {

// The numbers are libopus's: checked here against its own header.
static_assert(static_cast<int>(AppType::Voip) == OPUS_APPLICATION_VOIP);
static_assert(static_cast<int>(AppType::Audio) == OPUS_APPLICATION_AUDIO);
static_assert(static_cast<int>(AppType::RestrictedDelay) == OPUS_APPLICATION_RESTRICTED_LOWDELAY);
static_assert(static_cast<int>(FrameSize::Default) == OPUS_FRAMESIZE_ARG);
static_assert(static_cast<int>(FrameSize::Ms2_5) == OPUS_FRAMESIZE_2_5_MS);
static_assert(static_cast<int>(FrameSize::Ms5) == OPUS_FRAMESIZE_5_MS);
static_assert(static_cast<int>(FrameSize::Ms10) == OPUS_FRAMESIZE_10_MS);
static_assert(static_cast<int>(FrameSize::Ms20) == OPUS_FRAMESIZE_20_MS);
static_assert(static_cast<int>(FrameSize::Ms40) == OPUS_FRAMESIZE_40_MS);
static_assert(static_cast<int>(FrameSize::Ms60) == OPUS_FRAMESIZE_60_MS);
static_assert(static_cast<int>(FrameSize::Ms80) == OPUS_FRAMESIZE_80_MS);
static_assert(static_cast<int>(FrameSize::Ms100) == OPUS_FRAMESIZE_100_MS);
static_assert(static_cast<int>(FrameSize::Ms120) == OPUS_FRAMESIZE_120_MS);
static_assert(static_cast<int>(Bandwidth::Narrow) == OPUS_BANDWIDTH_NARROWBAND);
static_assert(static_cast<int>(Bandwidth::Medium) == OPUS_BANDWIDTH_MEDIUMBAND);
static_assert(static_cast<int>(Bandwidth::Wide) == OPUS_BANDWIDTH_WIDEBAND);
static_assert(static_cast<int>(Bandwidth::Super) == OPUS_BANDWIDTH_SUPERWIDEBAND);
static_assert(static_cast<int>(Bandwidth::Full) == OPUS_BANDWIDTH_FULLBAND);
static_assert(kBitrateAuto == OPUS_AUTO && kBitrateMax == OPUS_BITRATE_MAX);

namespace {

const cmn::EnumConvert<AppType>& AppTypes() {
  static const cmn::EnumConvert<AppType> table({{AppType::Voip, L"Voip"},
                                                {AppType::Audio, L"Audio"},
                                                {AppType::RestrictedDelay, L"RestrictedDelay"}});
  return table;
}

const cmn::EnumConvert<SignalType>& SignalTypes() {
  static const cmn::EnumConvert<SignalType> table(
      {{SignalType::Auto, L"Auto"}, {SignalType::Voice, L"Voice"}, {SignalType::Music, L"Music"}});
  return table;
}

// The names are milliseconds with an underscore for the decimal point: "2_5" is found, while "2.5"
// gives 0.
const cmn::EnumConvert<FrameSize>& FrameSizes() {
  static const cmn::EnumConvert<FrameSize> table({
      {FrameSize::Default, L"Default"},
      {FrameSize::Ms2_5, L"2_5"},
      {FrameSize::Ms5, L"5"},
      {FrameSize::Ms10, L"10"},
      {FrameSize::Ms20, L"20"},
      {FrameSize::Ms40, L"40"},
      {FrameSize::Ms60, L"60"},
      {FrameSize::Ms80, L"80"},
      {FrameSize::Ms100, L"100"},
      {FrameSize::Ms120, L"120"},
  });
  return table;
}

const cmn::EnumConvert<Bandwidth>& Bandwidths() {
  static const cmn::EnumConvert<Bandwidth> table({{Bandwidth::Narrow, L"Narrow"},
                                                  {Bandwidth::Medium, L"Medium"},
                                                  {Bandwidth::Wide, L"Wide"},
                                                  {Bandwidth::Super, L"Super"},
                                                  {Bandwidth::Full, L"Full"}});
  return table;
}

// In the order of the FrameSize enumerators from Ms2_5 on, because GetFrameSizeMks derives its
// index from them. A size added there needs its duration at the same place here.
constexpr std::uint32_t kFrameMks[] = {2500,  5000,  10000,  20000, 40000,
                                       60000, 80000, 100000, 120000};

}  // namespace

const std::wstring& AppTypeToName(AppType type) { return AppTypes().Name(type); }
const std::wstring& SignalTypeToName(SignalType type) { return SignalTypes().Name(type); }
const std::wstring& FrameSizeToName(FrameSize size) { return FrameSizes().Name(size); }
std::wstring BandwithTypeToName(Bandwidth bandwidth) { return Bandwidths().Name(bandwidth); }

AppType AppTypeNameToValue(const std::wstring& name) { return AppTypes().Value(name); }
// Here the 0 of an unknown name is also SignalType::Auto, so the two cannot be told apart; in the
// other three enumerations 0 is no enumerator.
SignalType SignalTypeNameToValue(const std::wstring& name) { return SignalTypes().Value(name); }
FrameSize FrameSizeNameToValue(const std::wstring& name) { return FrameSizes().Value(name); }
Bandwidth BandwithNameToValue(const std::wstring& name) { return Bandwidths().Value(name); }

std::wstring BitrateToString(int bitrate) {
  if (bitrate == kBitrateAuto) return L"Auto";
  if (bitrate == kBitrateMax) return L"Max";
  return std::to_wstring(bitrate);
}

int StringToBitrate(const std::wstring& text) {
  // The words are tested first, as std::stoi would raise for them. Their numbers work as well:
  // "-1000" gives Auto, and "64000 bps" gives 64000.
  if (text == L"Auto") return kBitrateAuto;
  if (text == L"Max") return kBitrateMax;
  return std::stoi(text);
}

std::uint32_t GetFrameSizeMks(FrameSize size) {
  // Unsigned arithmetic lets one comparison check both ends: Ms10 gives 5003 - 5001 = 2 and so
  // 10000, while Default gives 5000 - 5001, which wraps to 4294967295 and fails the test.
  const unsigned index = static_cast<unsigned>(size) - static_cast<unsigned>(FrameSize::Ms2_5);
  return index < std::size(kFrameMks) ? kFrameMks[index] : 0xFFFFFFFFu;
}

Bandwidth OpusMaxBandwidth(unsigned rateHz) {
  // Each limit is twice the audio bandwidth of its class, since a sampled signal holds frequencies
  // up to half its rate. The limits are inclusive: 8000 Hz gives Narrow, 11025 Hz Medium and 44100
  // Hz Full.
  if (rateHz <= 8000) return Bandwidth::Narrow;
  if (rateHz <= 12000) return Bandwidth::Medium;
  if (rateHz <= 16000) return Bandwidth::Wide;
  if (rateHz <= 24000) return Bandwidth::Super;
  return Bandwidth::Full;
}

int CalculateDefaultBitrate(unsigned rateHz, unsigned channels) {
  const std::uint64_t perChannel = rateHz <= 8000 ? 12000 : rateHz <= 16000 ? 20000 : 32000;
  // Taken in 64 bits because the product can pass the int range: 32000 for 67109 channels is
  // 2147488000, which is cut to 2147483647. Stereo at 48000 Hz gives 64000.
  const std::uint64_t bitrate = perChannel * channels;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(std::min(bitrate, kMax));
}

int CalculateBitrate(unsigned rateHz, unsigned channels, std::optional<unsigned> bitrate) {
  // Auto has to arrive as an empty optional: kBitrateAuto converted to unsigned would be
  // 4294966296 and end up clamped to 510000.
  if (!bitrate) return CalculateDefaultBitrate(rateHz, channels);
  return static_cast<int>(std::clamp(*bitrate, 6000u, 510000u));
}

// libopus returns a static string, so the pointer stays valid after the exception is gone.
const char* ErrorException::what() const noexcept { return opus_strerror(code_); }

}  // namespace opus
