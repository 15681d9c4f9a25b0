#pragma once
// The product's name in the forms the program prints and shows.
// Thread contract: any thread (each text is built once, on first use).

#include <string>

namespace VelmoraCommon {

const std::string& productNameStr();      // "velmora"
const std::string& ProductNameStr();      // "Velmora"
const std::wstring& productNameWStr();    // L"velmora"
const std::wstring& ProductNameWStr();    // L"Velmora"
const std::wstring& ProductNameRuWStr();  // the Cyrillic form

}  // namespace VelmoraCommon
