/*
 * Rethrows the exception in flight to sort it by type; with none in flight, the bare throw ends
 * the process.
 */
#include "core/internal/exception_text.h"

#include <exception>

#include "base/text/text.h"

namespace Core::internal {

std::wstring CurrentExceptionText() {
  try {
    throw;
  } catch (std::exception const& e) {
    return text::UTF8_UTF16(e.what());
  } catch (...) {
    return L"unknown exception";
  }
}

}  // namespace Core::internal
