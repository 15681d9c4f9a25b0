// Reading a whole file into memory and writing a block of memory as a whole
// file in one call. Failures come back as system-error records whose text
// names the file: "open error: file \"<name>\"" and likewise "getsize",
// "read", "SetPointer", "write" and "flush". Text files are UTF-8; nothing is
// written through a temporary file.
//
// Thread contract: any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/err_info.h"

class MemoryBuffer;

namespace fs {

// Replaces the file's content with the text. Wide text is written as UTF-8
// up to its first NUL; a narrow file name is UTF-8.
ErrInfo WriteStringToFile(const wchar_t* name, const char* text);
ErrInfo WriteStringToFile(const wchar_t* name, const wchar_t* text);
ErrInfo WriteStringToFile(const wchar_t* name, const std::string& text);
ErrInfo WriteStringToFile(const wchar_t* name, const std::wstring& text);
ErrInfo WriteStringToFile(const char* name, const char* text);
ErrInfo WriteStringToFile(const char* name, const wchar_t* text);
ErrInfo WriteStringToFile(const char* name, const std::string& text);
ErrInfo WriteStringToFile(const char* name, const std::wstring& text);

// Writes the bytes: with `replace` the file is created or cut to length 0
// first, otherwise they are appended (a missing file is created, 0644). With
// `flush` the data are on the storage medium when the call returns OK.
ErrInfo WriteToFile(const wchar_t* name, const void* data, std::uint32_t count, bool replace,
                    bool flush);
// WriteToFile with replace and flush.
ErrInfo WriteWholeFile(const wchar_t* name, const void* data, std::uint32_t count);

// The file's bytes, unchanged. A file that ends before the size it reported
// (it shrank while read) is a read error, never a silently shorter result.
// A file that reports size 0 (such as those under /proc) reads as empty.
ErrInfo ReadWholeFile(const wchar_t* name, std::string& out);
ErrInfo ReadWholeFile(const char* name, std::string& out);
ErrInfo ReadWholeFile(const wchar_t* name, MemoryBuffer& out);

ErrInfo ReadStringFromFile(const wchar_t* name, std::string& out);
ErrInfo ReadStringFromFile(const char* name, std::string& out);
// UTF-8 to wide text; a byte-order mark stays as U+FEFF. The bytes read are
// converted even after an error.
ErrInfo ReadStringFromFile(const wchar_t* name, std::wstring& out);
ErrInfo ReadStringFromFile(const char* name, std::wstring& out);

}  // namespace fs
