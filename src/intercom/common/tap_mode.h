#pragma once
// How an abonent taps a connection: a bit set of tapping the input (bit 0),
// the output (bit 1) and a forced device tap (bit 2).
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"
#include "intercom/common/audio_io_mode.h"

namespace VelmoraCommon {

// 0, 4 and 6 are not modes.
enum class IntercomTapMode : std::uint32_t {
  TapIn = 1,
  TapOut = 2,
  TapAbonent = 3,
  TapDeviceIn = 5,
  TapDevice = 7,
};

extern const cmn::EnumConvert<IntercomTapMode> IntercomTapModeEnumConvertor;

// The empty text for a value outside the table.
const std::wstring& IntercomTapModeToStr(IntercomTapMode mode);
// TapAbonent for a text outside the table.
IntercomTapMode StrToIntercomTapMode(const std::wstring& text);

bool IsTapIn(IntercomTapMode mode);
bool IsTapOut(IntercomTapMode mode);
bool IsTapForced(IntercomTapMode mode);
bool IsTapDevice(IntercomTapMode mode);
// Whether a device with audio I/O mode `ioMode` can tap that way: tapping
// the input needs an input, the output an output, both need both; a value
// that is not a mode never can.
bool IsTapModeValid(EAudioIoMode ioMode, IntercomTapMode mode);

}  // namespace VelmoraCommon
