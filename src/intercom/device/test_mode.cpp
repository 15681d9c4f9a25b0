/*
 * Converts test modes to text and back through one table, with a plain reader that falls back to a
 * default mode and optional readers that report a miss as no value.
 */
#include "intercom/device/test_mode.h"

#include "intercom/internal/enum_text.h"

namespace Velmora::Core {

const cmn::EnumConvert<ETestMode> TEST_MODE_CONV({
    {ETestMode::Off, L"Off"},
    {ETestMode::Tone, L"Tone"},
    {ETestMode::Loop, L"Loop"},
    {ETestMode::LoopAndTone, L"LoopAndTone"},
    {ETestMode::LoopBack, L"LoopBack"},
    {ETestMode::Tone2, L"Tone2"},
    {ETestMode::LoopAndTone2, L"LoopAndTone2"},
    {ETestMode::ToneServer, L"ToneServer"},
    {ETestMode::Tone2Server, L"Tone2Server"},
    {ETestMode::ToneAll, L"ToneAll"},
    {ETestMode::Tone2All, L"Tone2All"},
    {ETestMode::PlayAudioFile, L"PlayAudioFile"},
    {ETestMode::NotSet, L"NotSet"},
});

const std::wstring& TestModeToStr(ETestMode mode) { return TEST_MODE_CONV.Name(mode); }

ETestMode StrToTestMode(const std::wstring& text) { return TEST_MODE_CONV.Value(text); }

// Tells a text outside the table from the text "Off", which StrToTestMode cannot: the first gives
// no value, the second ETestMode::Off.
std::optional<ETestMode> StrToTestModeOpt(const std::wstring& text) {
  return TEST_MODE_CONV.Find(text);
}

// An absent text and an unknown one both give no value.
std::optional<ETestMode> StrOptToTestModeOpt(const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(TEST_MODE_CONV, text);
}

bool IsTestModeLoop(ETestMode mode) {
  return mode == ETestMode::Loop || mode == ETestMode::LoopAndTone ||
         mode == ETestMode::LoopAndTone2;
}

}  // namespace Velmora::Core
