/*
 * Answers questions about an audio mode and builds abonent names from it. The rules first fold the
 * mode to one of six named ones, with Default and unnamed numbers becoming MonoIo, and then mostly
 * ask the RTP-side function of the same name, so both sides share one set of rules. The text
 * conversions skip the folding, which keeps Default distinct in stored text.
 */
#include "intercom/common/audio_io_mode.h"

#include "intercom/internal/enum_text.h"

namespace VelmoraCommon {

const cmn::EnumConvert<EAudioIoMode> ENUM_CONV({
    {EAudioIoMode::Default, L"Default"},
    {EAudioIoMode::MonoIo, L"MonoIo"},
    {EAudioIoMode::MonoIn, L"MonoIn"},
    {EAudioIoMode::MonoOut, L"MonoOut"},
    {EAudioIoMode::StereoIo, L"StereoIo"},
    {EAudioIoMode::StereoIn, L"StereoIn"},
    {EAudioIoMode::StereoOut, L"StereoOut"},
});

namespace {

// For example, 9 (StereoIn) stays 9, while 0, 3 and 12 all become 7 (MonoIo). The result is a
// plain integer, so operator== below can compare two of them with the built-in comparison instead
// of calling itself. Rtp casts the same number to the RTP-side enum, so the two enums must keep
// equal numbers; a mode added to the enum needs a case here or it is treated as MonoIo.
std::uint32_t Normalised(EAudioIoMode mode) {
  switch (mode) {
    case EAudioIoMode::MonoIn:
    case EAudioIoMode::MonoOut:
    case EAudioIoMode::MonoIo:
    case EAudioIoMode::StereoIn:
    case EAudioIoMode::StereoOut:
    case EAudioIoMode::StereoIo:
      return static_cast<std::uint32_t>(mode);
    default:
      return static_cast<std::uint32_t>(DefaultMode);
  }
}

::EAudioIoMode Rtp(EAudioIoMode mode) { return static_cast<::EAudioIoMode>(Normalised(mode)); }

}  // namespace

bool operator==(EAudioIoMode a, EAudioIoMode b) { return Normalised(a) == Normalised(b); }

bool operator!=(EAudioIoMode a, EAudioIoMode b) { return !(a == b); }

// Modes that compare equal can still print differently: Default gives "Default" and MonoIo gives
// "MonoIo".
const std::wstring& AudioIoModeToStr(EAudioIoMode mode) { return ENUM_CONV.Name(mode); }

EAudioIoMode StrToAudioIoMode(const std::wstring& text) { return ENUM_CONV.Value(text); }

std::optional<EAudioIoMode> StrOptToAudioIoModeOpt(const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(ENUM_CONV, text);
}

bool IsAudioIoModeIO(EAudioIoMode mode) { return ::IsAudioIoModeIO(Rtp(mode)); }

bool HasAudioIoModeInput(EAudioIoMode mode) { return ::HasAudioIoModeInput(Rtp(mode)); }

bool HasAudioIoModeOutput(EAudioIoMode mode) { return ::HasAudioIoModeOutput(Rtp(mode)); }

bool IsMonoAudioIoMode(EAudioIoMode mode) { return ::IsMonoAudioIoMode(Rtp(mode)); }

bool IsStereoAudioIoMode(EAudioIoMode mode) { return ::IsStereoAudioIoMode(Rtp(mode)); }

unsigned int GetAudioIoModeDimension(EAudioIoMode mode) {
  return ::GetAudioIoModeDimension(Rtp(mode));
}

bool IsAudioIoModeInputOnly(EAudioIoMode mode) { return ::IsAudioIoModeInputOnly(Rtp(mode)); }

bool IsAudioIoModeOutputOnly(EAudioIoMode mode) { return ::IsAudioIoModeOutputOnly(Rtp(mode)); }

bool HaveAudioIoModesSameDirection(EAudioIoMode a, EAudioIoMode b) {
  return ::HaveAudioIoModesSameDirection(Rtp(a), Rtp(b));
}

// Only direction counts, not width: MonoIn with StereoIn is refused, MonoIn with StereoOut is
// accepted. Default is folded to a two-way mode, so it can connect to any partner.
bool IsPartnerConnectionPossible(EAudioIoMode own, EAudioIoMode partner) {
  if (IsAudioIoModeInputOnly(own) && IsAudioIoModeInputOnly(partner)) return false;
  if (IsAudioIoModeOutputOnly(own) && IsAudioIoModeOutputOnly(partner)) return false;
  return true;
}

::EAudioIoMode ToRtpMixerAudioIoMode(EAudioIoMode mode) { return Rtp(mode); }

IntercomOperationMode GetTelHybridOperationModeFromAudioIoMode(EAudioIoMode mode) {
  // Default and unnamed numbers are two-way after folding, so they leave here with OffDialog.
  if (IsAudioIoModeIO(mode)) return IntercomOperationMode::OffDialog;
  if (IsAudioIoModeInputOnly(mode)) return IntercomOperationMode::OffSpeak;
  if (IsAudioIoModeOutputOnly(mode)) return IntercomOperationMode::OffListen;
  return IntercomOperationMode::OffDialog;
}

EAudioIoMode ResolveAudioIoMode(Velmora::Core::ServiceType service) {
  return service == Velmora::Core::ServiceType::Logging ? EAudioIoMode::MonoOut
                                                        : EAudioIoMode::Default;
}

namespace {

// Name "Mic" with number 7 and MonoIn gives "Mic.07.In"; number 12 with a two-way mode gives
// "Mic.12". Only numbers below 10 are padded, so from 100 on text order and number order differ:
// "Mic.100" sorts before "Mic.11".
std::wstring NumberedName(const std::wstring& name, std::uint32_t number, EAudioIoMode mode) {
  std::wstring id = name;
  id += L'.';
  if (number < 10) id += L'0';
  id += std::to_wstring(number);
  if (IsAudioIoModeInputOnly(mode)) {
    id += L".In";
  } else if (IsAudioIoModeOutputOnly(mode)) {
    id += L".Out";
  }
  return id;
}

}  // namespace

// Index 0 gives the identifier "Mic.00" while the title of the same abonent reads "Mic.01", so
// neither can stand in for the other.
std::wstring CreateAbonentId(const std::wstring& name, std::uint32_t index, EAudioIoMode mode) {
  return NumberedName(name, index, mode);
}

std::wstring CreateAbonentTitle(const std::wstring& name, std::uint32_t index, EAudioIoMode mode) {
  // The unsigned sum wraps: index 4294967295 becomes number 0 and shows as "00".
  return NumberedName(name, index + 1u, mode);
}

}  // namespace VelmoraCommon
