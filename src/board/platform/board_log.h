#pragma once
// Where the board layer's diagnostics go: the process debug log (never
// standard output, which in daemon mode may be any file), dropped when the
// process has no log.
//
// Thread contract: any thread.

#include <cstdarg>

namespace board {

// Diagnostic records of the board layer: failures are written without a
// level, the chatter of routine calls at this level.
inline constexpr int kBoardChatterLevel = 4;

// A printf-style record without a level.
void LogRecordF(char const* format, ...) __attribute__((format(printf, 1, 2)));
// A printf-style record at `level`.
void LogLevelF(int level, char const* format, ...) __attribute__((format(printf, 2, 3)));
// The text, ": " and the text of the error number, as perror puts it.
void LogError(char const* text, int errorNumber);
// Writes the record at once, past the log's queue, and ends the process
// with `status`: for a board whose logic does not answer.
[[noreturn]] void LogErrorAndExit(int status, char const* text, int errorNumber);

}  // namespace board
