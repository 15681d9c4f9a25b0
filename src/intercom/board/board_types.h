#pragma once
// The type of an extension board and the model of a DECT controller, with
// their names, the numbers base boards report, and the device type a
// controller model stands for.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"
#include "intercom/device/device_type.h"

namespace VelmoraCommon {

enum class Qn24BoardType : std::uint32_t {
  None = 0,
  AES = 1,
  Analog = 2,
  Dante = 3,
  Dante_Ex = 4,
  DECT = 5,
  MIC = 6,
};

// Numbered from 0, unlike the device types of the same names (9 to 11).
enum class DectCtrlType : std::uint32_t { QN26 = 0, QN26M = 1, QN26M2 = 2 };

extern const cmn::EnumConvert<Qn24BoardType> QN24_BOARD_TYPE_CONV;
extern const cmn::EnumConvert<DectCtrlType> DECT_CTRL_TYPE_CONV;

// The empty text for a value outside the table.
const std::wstring& ToWstring(Qn24BoardType type);
// None for a text outside the table.
Qn24BoardType StrToQn24BoardType(const std::wstring& text);
std::optional<Qn24BoardType> StrToQn24BoardTypeOpt(const std::wstring& text);
std::optional<Qn24BoardType> StrOptToQn24BoardTypeOpt(const std::optional<std::wstring>& text);

const std::wstring& DectCtrlTypeToStr(DectCtrlType type);
// QN26 for a text outside the table.
DectCtrlType StrToDectCtrlType(const std::wstring& text);
std::optional<DectCtrlType> StrToDectCtrlTypeOpt(const std::wstring& text);
std::optional<DectCtrlType> StrOptToDectCtrlTypeOpt(const std::optional<std::wstring>& text);

// A base board's model number: 1 and 2 are themselves, anything else QN26.
DectCtrlType NumToDectCtrlType(unsigned int number);
unsigned int DectCtrlTypeToNum(DectCtrlType type);
// The device type of the same name; None for a value outside the table.
Velmora::Core::DeviceType DectCtrlTypeToDeviceType(DectCtrlType type);

}  // namespace VelmoraCommon
