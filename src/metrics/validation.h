#pragma once
// Validation states of a metric and their wide names.
//
// Thread contract: any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/enum_convert.h"

namespace metrics {

enum class Validation : std::int32_t { Ok = 0, Warning = 1, Error = 2 };

extern const cmn::EnumConvert<Validation> METRICS_VALIDATION_CONV;

// The empty text for a value outside the table.
const std::wstring& MetricsValidationToStr(Validation value);
// Exact, case-sensitive; Ok for an unknown text.
Validation StrToMetricsValidation(std::wstring_view text);

}  // namespace metrics
