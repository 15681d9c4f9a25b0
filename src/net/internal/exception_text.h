#pragma once
// The text of the exception being handled, for the record a service thread
// writes when a socket handler or a user callback let one escape. Call it
// only inside a catch block.

#include <exception>
#include <string>

#include "base/text/text.h"

namespace Network::internal {

inline std::wstring CurrentExceptionText() {
  try {
    throw;
  } catch (std::exception const& e) {
    return text::UTF8_UTF16(e.what());
  } catch (...) {
    return L"unknown exception";
  }
}

}  // namespace Network::internal
