#pragma once
// The audio test modes of a device.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace Velmora::Core {

// 11 has no mode; NotSet is 255.
enum class ETestMode : std::uint32_t {
  Off = 0,
  Tone = 1,
  Loop = 2,
  LoopAndTone = 3,
  LoopBack = 4,
  Tone2 = 5,
  LoopAndTone2 = 6,
  ToneServer = 7,
  Tone2Server = 8,
  ToneAll = 9,
  Tone2All = 10,
  PlayAudioFile = 12,
  NotSet = 255,
};

extern const cmn::EnumConvert<ETestMode> TEST_MODE_CONV;

// The empty text for a value outside the table.
const std::wstring& TestModeToStr(ETestMode mode);
// Off for a text outside the table.
ETestMode StrToTestMode(const std::wstring& text);
std::optional<ETestMode> StrToTestModeOpt(const std::wstring& text);
std::optional<ETestMode> StrOptToTestModeOpt(const std::optional<std::wstring>& text);

// The modes that loop the inputs back to the outputs (LoopBack is not one).
bool IsTestModeLoop(ETestMode mode);

}  // namespace Velmora::Core
