/*
 * Maps four panel settings to and from their texts. The page switching and indication tables have
 * converter functions below, which add no logic of their own, so a change to a row shows directly
 * in what they read and write.
 */
#include "intercom/common/page_modes.h"

#include "intercom/internal/enum_text.h"

namespace VelmoraCommon {

const cmn::EnumConvert<EPageSwitchingMode> PAGE_SWITCHING_MODE_CONV({
    {EPageSwitchingMode::Cycle, L"Cycle"},
    {EPageSwitchingMode::Shift, L"Shift"},
    {EPageSwitchingMode::Combined, L"Combined"},
});

// The two arguments after the rows are the answers to a miss, spelled out here because a Bimap is
// given them explicitly.
const cmn::Bimap<QnxxIsolatedPageMode, std::wstring> QnxxIsolatedPageModeConv(
    {
        {QnxxIsolatedPageMode::None, L"None"},
        {QnxxIsolatedPageMode::SwitchSelfConnectionStateToDefault,
         L"SwitchSelfConnectionStateToDefault"},
        {QnxxIsolatedPageMode::SwitchPartnerIgnoringStateInConnections,
         L"SwitchPartnerIgnoringStateInConnections"},
    },
    QnxxIsolatedPageMode::None, L"");

const cmn::Bimap<QnxxDeviceClass, std::wstring> QnxxDeviceClassConv(
    {
        {QnxxDeviceClass::Hardware, L"Hardware"},
        {QnxxDeviceClass::Emulator, L"Emulator"},
    },
    QnxxDeviceClass::Hardware, L"");

const cmn::EnumConvert<EIncomingConnectionIndication> INDICATION_CONV({
    {EIncomingConnectionIndication::FlashingScreen, L"FlashingScreen"},
    {EIncomingConnectionIndication::FlashingIcon, L"FlashingIcon"},
    {EIncomingConnectionIndication::Off, L"Off"},
});

const std::wstring& PageSwitchingMode2Str(EPageSwitchingMode mode) {
  return PAGE_SWITCHING_MODE_CONV.Name(mode);
}

EPageSwitchingMode Str2PageSwitchingMode(const std::wstring& text) {
  return PAGE_SWITCHING_MODE_CONV.Value(text);
}

// Keeps a miss visible: a text such as "Loop" gives an empty optional here, where
// Str2PageSwitchingMode gives Cycle.
std::optional<EPageSwitchingMode> StrToPageSwitchingModeOpt(const std::wstring& text) {
  return PAGE_SWITCHING_MODE_CONV.Find(text);
}

std::optional<EPageSwitchingMode> StrOptToPageSwitchingModeOpt(
    const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(PAGE_SWITCHING_MODE_CONV, text);
}

const std::wstring& IncomingConnectionIndicationToStr(EIncomingConnectionIndication indication) {
  return INDICATION_CONV.Name(indication);
}

// Off is value 2 and not the fallback, so an unknown text selects a flashing screen rather than no
// indication.
EIncomingConnectionIndication StrToIncomingConnectionIndication(const std::wstring& text) {
  return INDICATION_CONV.Value(text);
}

}  // namespace VelmoraCommon
