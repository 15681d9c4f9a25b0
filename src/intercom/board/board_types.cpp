/*
 * Gives extension boards and DECT controller models their names through two tables and converts a
 * controller model to its reported number and its device type. For names there are conversions
 * with a fallback and conversions that return nothing for an unknown text.
 */
#include "intercom/board/board_types.h"

#include "intercom/internal/enum_text.h"

namespace VelmoraCommon {

const cmn::EnumConvert<Qn24BoardType> QN24_BOARD_TYPE_CONV({
    {Qn24BoardType::None, L"None"},
    {Qn24BoardType::AES, L"AES"},
    {Qn24BoardType::Analog, L"Analog"},
    {Qn24BoardType::Dante, L"Dante"},
    {Qn24BoardType::Dante_Ex, L"Dante_Ex"},
    {Qn24BoardType::DECT, L"DECT"},
    {Qn24BoardType::MIC, L"MIC"},
});

const cmn::EnumConvert<DectCtrlType> DECT_CTRL_TYPE_CONV({
    {DectCtrlType::QN26, L"QN26"},
    {DectCtrlType::QN26M, L"QN26M"},
    {DectCtrlType::QN26M2, L"QN26M2"},
});

const std::wstring& ToWstring(Qn24BoardType type) { return QN24_BOARD_TYPE_CONV.Name(type); }

// The text "None" and an unknown text give the same result here; a caller that must tell them
// apart needs the optional form.
Qn24BoardType StrToQn24BoardType(const std::wstring& text) {
  return QN24_BOARD_TYPE_CONV.Value(text);
}

std::optional<Qn24BoardType> StrToQn24BoardTypeOpt(const std::wstring& text) {
  return QN24_BOARD_TYPE_CONV.Find(text);
}

std::optional<Qn24BoardType> StrOptToQn24BoardTypeOpt(const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(QN24_BOARD_TYPE_CONV, text);
}

const std::wstring& DectCtrlTypeToStr(DectCtrlType type) { return DECT_CTRL_TYPE_CONV.Name(type); }

DectCtrlType StrToDectCtrlType(const std::wstring& text) { return DECT_CTRL_TYPE_CONV.Value(text); }

std::optional<DectCtrlType> StrToDectCtrlTypeOpt(const std::wstring& text) {
  return DECT_CTRL_TYPE_CONV.Find(text);
}

std::optional<DectCtrlType> StrOptToDectCtrlTypeOpt(const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(DECT_CTRL_TYPE_CONV, text);
}

// Total over its input: 0, 3 and 200 all give QN26, so an unexpected model number is not reported
// to the caller.
DectCtrlType NumToDectCtrlType(unsigned int number) {
  switch (number) {
    case 1:
      return DectCtrlType::QN26M;
    case 2:
      return DectCtrlType::QN26M2;
    default:
      return DectCtrlType::QN26;
  }
}

unsigned int DectCtrlTypeToNum(DectCtrlType type) {
  switch (type) {
    case DectCtrlType::QN26M:
      return 1;
    case DectCtrlType::QN26M2:
      return 2;
    // Covers QN26 as well as values outside the enumeration. The three models survive a trip
    // through NumToDectCtrlType, while an outside value comes back as QN26.
    default:
      return 0;
  }
}

// A plain cast would not do: QN26M is 1 here, whereas the device types of these names lie between
// 9 and 11.
Velmora::Core::DeviceType DectCtrlTypeToDeviceType(DectCtrlType type) {
  // The two enumerations number the same models differently, so they meet
  // by name; a value without a name reads as the empty name, which is None.
  return Velmora::Core::StrToDeviceTypeOpt(DectCtrlTypeToStr(type))
      .value_or(Velmora::Core::DeviceType::None);
}

}  // namespace VelmoraCommon
