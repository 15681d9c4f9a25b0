// Taking paths apart and putting them together. Paths are plain strings:
// wide (UTF-32) inside the system, narrow (UTF-8) at the operating-system
// edge. Nothing here touches the file system except the running-module name,
// which reads the link /proc/self/exe.
//
// Thread contract: any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fs {

char GetFilePathSlashChar();
wchar_t GetFilePathSlashCharW();

// Negative, zero or positive; code units compare as unsigned numbers.
int CompareFileNames(const char* a, const char* b);
int CompareFileNames(const wchar_t* a, const wchar_t* b);

// A trailing NUL left over from a fixed-size buffer is dropped first; an
// empty path becomes "/" (a path that was only that NUL stays empty).
void EnsureTrailingSlash(std::string& path);
void EnsureTrailingSlash(std::wstring& path);
std::string EnsureTrailingSlash(const std::string& path);
std::wstring EnsureTrailingSlash(const std::wstring& path);

// Removes one trailing separator ("a//" gives "a/").
void EnsureNoTrailingSlash(std::string& path);
void EnsureNoTrailingSlash(std::wstring& path);
std::string EnsureNoTrailingSlash(const std::string& path);
std::wstring EnsureNoTrailingSlash(const std::wstring& path);

// Removes every character that occurs in `set`.
void FilterSpecialCharacters(std::string& text, const std::string& set);
void FilterSpecialCharacters(std::wstring& text, const std::wstring& set);

// Every separator ends a part: "a//b" gives "a", "", "b"; a trailing
// separator gives no empty last part; "" gives no part.
std::vector<std::string> SplitPath(const std::string& path, char separator);
std::vector<std::wstring> SplitPath(const std::wstring& path, wchar_t separator);

// The last component; "a/b/" gives "b", and a bare name without any
// separator gives "".
std::string GetLastName(const std::string& path);
std::wstring GetLastName(const std::wstring& path);

// Everything before the last separator (a trailing one counts).
std::string GetFileParentPath(const std::string& path);
std::wstring GetFileParentPathW(const std::wstring& path);

// Resolves "." and ".." lexically and turns "\" into "/". Repeated and
// trailing separators stay, ".." above the start stays, and a relative path
// that climbs exactly to its start becomes empty. Narrow paths are worked on
// as bytes, so a name that is not valid UTF-8 is kept as it is.
void EnsureNormalizedFilePath(std::string& path);
void EnsureNormalizedFilePath(std::wstring& path);

namespace detail {
void AppendJoinPart(std::string& out, std::string_view part);
void AppendJoinPart(std::wstring& out, std::wstring_view part);
}  // namespace detail

// Every part gets one trailing separator, the parts are concatenated and one
// trailing separator is removed. Nothing is collapsed: "a" and "/b" give "a//b".
template <class Ch, class... Parts>
std::basic_string<Ch> JoinPaths(const std::basic_string<Ch>& first, const Parts&... parts) {
  std::basic_string<Ch> out;
  detail::AppendJoinPart(out, std::basic_string_view<Ch>(first));
  (detail::AppendJoinPart(out, std::basic_string_view<Ch>(parts)), ...);
  EnsureNoTrailingSlash(out);
  return out;
}

// The executable's own path from /proc/self/exe: the full path (normalised)
// or the bare file name, with or without its extension. Empty when the link
// cannot be read. The unsigned argument is not used.
void GetRunningModuleName(std::string& out, bool fullPath, bool withExtension, unsigned = 0);
std::string GetRunningModuleName(bool fullPath, bool withExtension, unsigned = 0);
void GetRunningModuleName(std::wstring& out, bool fullPath, bool withExtension, unsigned = 0);
std::wstring GetRunningModuleNameW(bool fullPath, bool withExtension, unsigned = 0);

// The same rule applied to a given executable path; the functions above call
// it with the link's target.
std::string ModuleNameFromPath(const std::string& exePath, bool fullPath, bool withExtension);

}  // namespace fs
