#pragma once
// An abonent's audio I/O mode (does it feed audio in, take it out, or both;
// mono or stereo), the rules other records ask of it, and the identifier
// and title of an abonent made from a base name and an index.
// Thread contract: any thread (pure functions over a read-only table).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"
#include "intercom/common/connection_states.h"
#include "intercom/device/service_type.h"
#include "intercom/stream/audio_io_mode.h"

namespace VelmoraCommon {

// Bits: input 1, output 2, mono 4, stereo 8. Default (0), like every number
// that is not a named mode, stands for DefaultMode in every rule below.
enum class EAudioIoMode : std::uint32_t {
  Default = 0,
  MonoIn = 5,
  MonoOut = 6,
  MonoIo = 7,
  StereoIn = 9,
  StereoOut = 10,
  StereoIo = 11,
};

inline constexpr EAudioIoMode DefaultMode = EAudioIoMode::MonoIo;

extern const cmn::EnumConvert<EAudioIoMode> ENUM_CONV;

// Compares the modes the rules see: Default equals MonoIo, and so does
// every unnamed number.
bool operator==(EAudioIoMode a, EAudioIoMode b);
// Declared too, or the built-in comparison of the raw numbers would win.
bool operator!=(EAudioIoMode a, EAudioIoMode b);

// The name of the exact number; the empty text for a number without a row
// (no normalising here).
const std::wstring& AudioIoModeToStr(EAudioIoMode mode);
// Default for a text outside the table.
EAudioIoMode StrToAudioIoMode(const std::wstring& text);
std::optional<EAudioIoMode> StrOptToAudioIoModeOpt(const std::optional<std::wstring>& text);

bool IsAudioIoModeIO(EAudioIoMode mode);
bool HasAudioIoModeInput(EAudioIoMode mode);
bool HasAudioIoModeOutput(EAudioIoMode mode);
bool IsMonoAudioIoMode(EAudioIoMode mode);
bool IsStereoAudioIoMode(EAudioIoMode mode);
unsigned int GetAudioIoModeDimension(EAudioIoMode mode);
bool IsAudioIoModeInputOnly(EAudioIoMode mode);
bool IsAudioIoModeOutputOnly(EAudioIoMode mode);
bool HaveAudioIoModesSameDirection(EAudioIoMode a, EAudioIoMode b);
// False when both sides can only speak, or both can only listen.
bool IsPartnerConnectionPossible(EAudioIoMode own, EAudioIoMode partner);

// The RTP side's mode with the number of the normalised mode.
::EAudioIoMode ToRtpMixerAudioIoMode(EAudioIoMode mode);
// OffDialog for a two-way hybrid, OffSpeak for input only, OffListen for
// output only.
IntercomOperationMode GetTelHybridOperationModeFromAudioIoMode(EAudioIoMode mode);
// A logging service only takes audio out; every other service is Default.
EAudioIoMode ResolveAudioIoMode(Velmora::Core::ServiceType service);

// "<name>.<index, two digits at least>", then ".In" for an input-only and
// ".Out" for an output-only mode.
std::wstring CreateAbonentId(const std::wstring& name, std::uint32_t index, EAudioIoMode mode);
// The same counting from 1 (index + 1, in 32 bits).
std::wstring CreateAbonentTitle(const std::wstring& name, std::uint32_t index, EAudioIoMode mode);

}  // namespace VelmoraCommon
