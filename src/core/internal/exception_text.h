#pragma once
// The text of the exception being handled, for the log record written where
// a thread catches what a handler or callback let escape. Call it only
// inside a catch block.

#include <string>

namespace Core::internal {

// what() of a std::exception (UTF-8 taken as such), else "unknown exception".
std::wstring CurrentExceptionText();

}  // namespace Core::internal
