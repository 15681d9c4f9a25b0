#pragma once
// New identifiers, names and GUIDs for intercom records, and the library's
// start-up hook.
// Thread contract: any thread.

#include <string>

namespace VelmoraCommon {

// Replaces `out` with "#" and 8 upper-case hexadecimal digits of a new
// identifier's 32-bit hash.
void GenerateNewIntercomId(std::wstring& out);
// Appends 4 upper-case hexadecimal digits of a new identifier's 16-bit hash
// to the name's beginning in `out`.
void GenerateNewIntercomName(std::wstring& out);
// Replaces `out` with the 35-character text of a new identifier.
void GenerateGUID(std::wstring& out);

// Nothing to do: the tables are built during static initialisation, and
// the storage value types register themselves at load (storage_types.h).
void InitVelCommonLibrary();

}  // namespace VelmoraCommon
