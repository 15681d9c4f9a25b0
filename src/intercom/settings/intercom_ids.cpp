/*
 * Each generator draws a fresh UUID and renders it through a local buffer, as a short hexadecimal
 * hash or as the full text.
 */
#include "intercom/settings/intercom_ids.h"

#include "base/text/num_format.h"
#include "base/text/random.h"

namespace VelmoraCommon {

void GenerateNewIntercomId(std::wstring& out) {
  Random::UUIDdata id;
  id.Generate();
  // Eight digits and the terminating null.
  wchar_t digits[9];
  out = L"#";
  out += cmn::int2hex(id.GetHash32(), digits);
}

void GenerateNewIntercomName(std::wstring& out) {
  Random::UUIDdata id;
  id.Generate();
  wchar_t digits[5];
  // Appends, so the caller's prefix survives.
  out += cmn::short2hex(id.GetHash16(), digits);
}

void GenerateGUID(std::wstring& out) {
  Random::UUIDdata id;
  id.Generate();
  wchar_t text[Random::UUIDdata::GetFormattedGuidSize() + 1];
  out = id.FormatGUID(text);
}

void InitVelCommonLibrary() {}

}  // namespace VelmoraCommon
