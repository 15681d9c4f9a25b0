/*
 * Returns the calling thread's errno, which later library calls may overwrite.
 */
#include "base/core/sys_error.h"

#include <cerrno>

namespace os {

int GetLastSysErrCode() { return errno; }

}  // namespace os
