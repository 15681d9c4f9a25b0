#pragma once
// The last system error of the calling thread and the predicates the file
// layer applies to it.
//
// Thread contract: any thread (errno is per thread).

namespace os {

// Error codes of the file layer are POSIX errno values.
int GetLastSysErrCode();
inline bool isSuccess(int code) { return code == 0; }
inline bool isPathOrFileNotFound(int code) { return code == 20; }  // ENOTDIR
inline bool isAccessDenied(int code) { return code == 13; }        // EACCES
inline bool isNoMoreFiles(int code) { return code == 0; }
inline bool isRecoverableScanDir(int) { return false; }
inline constexpr int getInvalidSysErrCode() { return -2147483647 - 1; }
inline bool isInvalid(int code) { return code == getInvalidSysErrCode(); }

}  // namespace os
