/*
 * Hands out the product name as references to function-local statics, so callers may use them even
 * while other globals are being initialised, and the references hold until statics are destroyed
 * at exit.
 */
#include "intercom/board/product_name.h"

namespace VelmoraCommon {

const std::string& productNameStr() {
  static const std::string name = "velmora";
  return name;
}

const std::string& ProductNameStr() {
  static const std::string name = "Velmora";
  return name;
}

const std::wstring& productNameWStr() {
  static const std::wstring name = L"velmora";
  return name;
}

const std::wstring& ProductNameWStr() {
  static const std::wstring name = L"Velmora";
  return name;
}

const std::wstring& ProductNameRuWStr() {
  static const std::wstring name = L"Велмора";
  return name;
}

}  // namespace VelmoraCommon
