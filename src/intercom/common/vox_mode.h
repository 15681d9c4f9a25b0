#pragma once
// How a voice-operated connection switches between two connection states:
// the low byte is the state while the abonent is silent, the second byte
// the state while voice is present.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"
#include "intercom/common/connection_states.h"

namespace VelmoraCommon {

enum class IntercomVoxMode : std::uint32_t {
  OffSpeak = 0x200,
  ListenSpeak = 0x201,
  TapSpeak = 0x204,
  OffDialog = 0x300,
  ListenDialog = 0x301,
  TapDialog = 0x304,
};

extern const cmn::EnumConvert<IntercomVoxMode> IntercomVoxModeConvertor;

// The empty text for a value outside the table.
const std::wstring& IntercomVoxModeToStr(IntercomVoxMode mode);
const std::wstring& ToWstring(IntercomVoxMode mode);
// ListenDialog (0x301) for a text outside the table.
IntercomVoxMode StrToIntercomVoxMode(const std::wstring& text);

// `state` when it is the mode's silent or voice state; otherwise the
// silent state.
IntercomConnectionState ValidateConnectionState(IntercomVoxMode vox, IntercomConnectionState state);
// An abonent that can only speak keeps silent until voice comes.
IntercomVoxMode GetOnlyInputConstrainedVoxMode(IntercomVoxMode vox);

}  // namespace VelmoraCommon
