/*
 * One table pairs each validation state with its wide name, and both conversions look it up there,
 * so they cannot disagree.
 */
#include "metrics/validation.h"

namespace metrics {

const cmn::EnumConvert<Validation> METRICS_VALIDATION_CONV({
    {Validation::Ok, L"Ok"},
    {Validation::Warning, L"Warning"},
    {Validation::Error, L"Error"},
});

const std::wstring& MetricsValidationToStr(Validation value) {
  return METRICS_VALIDATION_CONV.Name(value);
}

Validation StrToMetricsValidation(std::wstring_view text) {
  return METRICS_VALIDATION_CONV.Value(text);
}

}  // namespace metrics
