/*
 * Edits and compares paths as plain text; apart from the lookup of the running program's own name,
 * nothing here asks the file system. Each operation is a template over the character type, and the
 * public narrow and wide functions forward to it, so both forms follow the same rules. Normalize
 * is the central one: it turns backslashes into slashes, lets FindRoot decide where the removable
 * components begin, and then resolves "." and ".." in place. The slash helpers, splitting and name
 * functions look for '/' by default or the given separator and do not normalise first.
 */
#include "base/fs/paths.h"

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "base/text/text.h"

namespace fs {
namespace {

template <class Ch>
constexpr Ch kSlash = static_cast<Ch>('/');
template <class Ch>
constexpr Ch kBackslash = static_cast<Ch>('\\');

// Narrow characters go through unsigned char; where char is signed, a byte such as 0xC3 would
// otherwise be sign-extended to a huge value and not compare as 195.
template <class Ch>
std::uint32_t Unit(Ch c) {
  if constexpr (sizeof(Ch) == 1) {
    return static_cast<unsigned char>(c);
  } else {
    return static_cast<std::uint32_t>(c);
  }
}

// Orders by code unit value, with no regard to locale or letter case. The terminator counts as 0,
// so "ab" sorts before "abc". Both pointers must be non-null.
template <class Ch>
int CompareUnits(const Ch* a, const Ch* b) {
  for (;; ++a, ++b) {
    const std::uint32_t x = Unit(*a);
    const std::uint32_t y = Unit(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// Returns false when the string consisted of a single trailing NUL only.
template <class Ch>
bool DropTrailingNul(std::basic_string<Ch>& s) {
  if (!s.empty() && s.back() == Ch(0)) s.pop_back();
  return !s.empty();
}

template <class Ch>
void TrailingSlash(std::basic_string<Ch>& s) {
  if (s.empty()) {
    s.push_back(kSlash<Ch>);
    return;
  }
  // One trailing NUL is dropped before the slash is added, so it cannot end up inside the path. A
  // string that held just that NUL becomes empty and gets no slash, unlike one that was empty from
  // the start.
  if (!DropTrailingNul(s)) return;
  if (s.back() != kSlash<Ch>) s.push_back(kSlash<Ch>);
}

template <class Ch>
void NoTrailingSlash(std::basic_string<Ch>& s) {
  if (s.empty() || !DropTrailingNul(s)) return;
  if (s.back() == kSlash<Ch>) s.pop_back();
}

template <class Ch>
void Filter(std::basic_string<Ch>& text, const std::basic_string<Ch>& set) {
  std::erase_if(text, [&set](Ch c) { return set.find(c) != std::basic_string<Ch>::npos; });
}

// Empty parts between separators are kept, but a separator at the end adds none: "/a//b/" gives
// "", "a", "" and "b".
template <class Ch>
std::vector<std::basic_string<Ch>> Split(const std::basic_string<Ch>& path, Ch separator) {
  std::vector<std::basic_string<Ch>> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(separator, start);
    if (end == std::basic_string<Ch>::npos) end = path.size();
    parts.emplace_back(path, start, end - start);
    start = end + 1;
  }
  return parts;
}

// One trailing slash is ignored, so "a/b" and "a/b/" both give "b". Without a slash before the
// name the result is empty, as for "b" or "b/".
template <class Ch>
std::basic_string<Ch> LastName(const std::basic_string<Ch>& s) {
  using Str = std::basic_string<Ch>;
  if (s.empty()) return {};
  if (s.back() == kSlash<Ch>) {
    if (s.size() < 2) return {};
    const std::size_t i = s.rfind(kSlash<Ch>, s.size() - 2);
    if (i == Str::npos) return {};
    return s.substr(i + 1, s.size() - 2 - i);
  }
  const std::size_t i = s.rfind(kSlash<Ch>);
  if (i == Str::npos) return {};
  return s.substr(i + 1);
}

// Cuts at the last slash, even a trailing one: "a/b" gives "a", "a/b/" gives "a/b", and "/a" gives
// an empty string.
template <class Ch>
std::basic_string<Ch> ParentPath(const std::basic_string<Ch>& s) {
  const std::size_t i = s.rfind(kSlash<Ch>);
  if (i == std::basic_string<Ch>::npos) return {};
  return s.substr(0, i);
}

// Length in code units of the first character: a wide string holds one
// character per unit; a narrow one may start with a UTF-8 sequence, which
// counts as one character for the drive form "X:".
template <class Ch>
std::size_t FirstCharUnits(const std::basic_string<Ch>& s) {
  if constexpr (sizeof(Ch) == 1) {
    const unsigned char lead = static_cast<unsigned char>(s[0]);
    std::size_t n = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
      n = 4;
    } else if (lead >= 0xE0) {
      n = lead < 0xF0 ? 3 : 1;
    } else if (lead >= 0xC0) {
      n = 2;
    }
    // A sequence that is cut short or has a wrong continuation byte counts as a single unit, which
    // also keeps the loop below within the string.
    if (n > s.size()) return 1;
    for (std::size_t i = 1; i < n; ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    }
    return n;
  } else {
    return 1;
  }
}

enum class RootKind { kAbsolute, kRelative, kOther, kUnchanged };

// For the kinds that are processed, pos is where the first component starts; what lies before it
// is the root.
struct Root {
  RootKind kind;
  std::size_t pos;
};

// Needs a non-empty string with slashes already unified. "/a" starts at 1, "C:/a" at 3 and
// "//host/share/x" at 13, behind the share. A drive or share with nothing after it is reported as
// unchanged.
template <class Ch>
Root FindRoot(const std::basic_string<Ch>& s) {
  using Str = std::basic_string<Ch>;
  constexpr Ch slash = kSlash<Ch>;
  if (s[0] == slash) {
    if (s.size() == 1) return {RootKind::kUnchanged, 0};
    if (s[1] != slash) return {RootKind::kAbsolute, 1};
    // Host form //host/share/...
    const std::size_t host_end = s.find(slash, 2);
    if (host_end == Str::npos || host_end + 1 >= s.size()) return {RootKind::kUnchanged, 0};
    const std::size_t share_end = s.find(slash, host_end + 1);
    if (share_end == Str::npos || share_end + 1 >= s.size()) return {RootKind::kUnchanged, 0};
    return {RootKind::kOther, share_end + 1};
  }
  const std::size_t first = FirstCharUnits(s);
  if (first < s.size() && s[first] == static_cast<Ch>(':')) {
    std::size_t pos = first + 1;
    if (pos < s.size() && s[pos] == slash) ++pos;
    if (pos >= s.size()) return {RootKind::kUnchanged, 0};
    return {RootKind::kOther, pos};
  }
  return {RootKind::kRelative, 0};
}

template <class Ch>
void Normalize(std::basic_string<Ch>& s) {
  using Str = std::basic_string<Ch>;
  constexpr Ch slash = kSlash<Ch>;
  constexpr Ch dot = static_cast<Ch>('.');
  if (s.empty()) return;
  for (Ch& c : s) {
    if (c == kBackslash<Ch>) c = slash;
  }
  const Root root = FindRoot(s);
  if (root.kind == RootKind::kUnchanged) return;

  // Positions rather than copies suffice because erasing happens at or after the slash before the
  // last kept component, so earlier entries stay valid.
  std::vector<std::size_t> kept;  // start positions of the components kept so far
  std::size_t pos = root.pos;
  while (pos < s.size()) {
    std::size_t end = s.find(slash, pos);
    if (end == Str::npos) end = s.size();
    const std::size_t len = end - pos;
    if (len == 1 && s[pos] == dot) {
      // The slash before the dot goes with it: "a/./b" becomes "a/b", and pos already points at
      // "b".
      if (pos > 0 && s[pos - 1] == slash) {
        s.erase(pos - 1, 2);
      } else {
        s.erase(pos, 1);
      }
    } else if (len == 2 && s[pos] == dot && s[pos + 1] == dot) {
      // With no kept component to cancel, ".." stays in the path, as in "../a".
      if (kept.empty()) {
        pos = end + 1;
        continue;
      }
      const std::size_t p = kept.back();
      kept.pop_back();
      // In "/x/a/../b" the kept "a" starts at 3; erasing from 2 up to the slash at 7 leaves
      // "/x/b", and pos = 3 is the start of "b".
      if (p > 0 && s[p - 1] == slash) {
        s.erase(p - 1, end - (p - 1));
      } else {
        s.erase(p, end - p);
      }
      pos = p;
    } else {
      kept.push_back(pos);
      pos = end + 1;
    }
  }
  // Removing components can take the root slash along or leave a stray one in front: "/a/.." is
  // empty here and becomes "/", while "a/../b" is "/b" here and must lose the slash to stay
  // relative.
  if (root.kind == RootKind::kAbsolute && s.empty()) {
    s.push_back(slash);
  } else if (root.kind == RootKind::kRelative && !s.empty() && s[0] == slash) {
    s.erase(0, 1);
  }
}

template <class Ch>
void AppendPart(std::basic_string<Ch>& out, std::basic_string_view<Ch> part) {
  // Works on a copy because the part is a view. An empty part appends a lone slash, following the
  // rule of TrailingSlash.
  std::basic_string<Ch> piece(part);
  TrailingSlash(piece);
  out += piece;
}

}  // namespace

char GetFilePathSlashChar() { return '/'; }
wchar_t GetFilePathSlashCharW() { return L'/'; }

int CompareFileNames(const char* a, const char* b) { return CompareUnits(a, b); }
int CompareFileNames(const wchar_t* a, const wchar_t* b) { return CompareUnits(a, b); }

void EnsureTrailingSlash(std::string& path) { TrailingSlash(path); }
void EnsureTrailingSlash(std::wstring& path) { TrailingSlash(path); }
std::string EnsureTrailingSlash(const std::string& path) {
  std::string s = path;
  TrailingSlash(s);
  return s;
}
std::wstring EnsureTrailingSlash(const std::wstring& path) {
  std::wstring s = path;
  TrailingSlash(s);
  return s;
}

void EnsureNoTrailingSlash(std::string& path) { NoTrailingSlash(path); }
void EnsureNoTrailingSlash(std::wstring& path) { NoTrailingSlash(path); }
std::string EnsureNoTrailingSlash(const std::string& path) {
  std::string s = path;
  NoTrailingSlash(s);
  return s;
}
std::wstring EnsureNoTrailingSlash(const std::wstring& path) {
  std::wstring s = path;
  NoTrailingSlash(s);
  return s;
}

void FilterSpecialCharacters(std::string& text, const std::string& set) { Filter(text, set); }
void FilterSpecialCharacters(std::wstring& text, const std::wstring& set) { Filter(text, set); }

std::vector<std::string> SplitPath(const std::string& path, char separator) {
  return Split(path, separator);
}
std::vector<std::wstring> SplitPath(const std::wstring& path, wchar_t separator) {
  return Split(path, separator);
}

std::string GetLastName(const std::string& path) { return LastName(path); }
std::wstring GetLastName(const std::wstring& path) { return LastName(path); }

std::string GetFileParentPath(const std::string& path) { return ParentPath(path); }
std::wstring GetFileParentPathW(const std::wstring& path) { return ParentPath(path); }

void EnsureNormalizedFilePath(std::string& path) { Normalize(path); }
void EnsureNormalizedFilePath(std::wstring& path) { Normalize(path); }

namespace detail {
void AppendJoinPart(std::string& out, std::string_view part) { AppendPart(out, part); }
void AppendJoinPart(std::wstring& out, std::wstring_view part) { AppendPart(out, part); }
}  // namespace detail

std::string ModuleNameFromPath(const std::string& exePath, bool fullPath, bool withExtension) {
  const std::size_t slash = exePath.rfind('/');
  const std::size_t dot = exePath.rfind('.');
  std::size_t end = exePath.size();
  // A dot counts as the start of an extension only behind the last slash. "/opt/app.d/tool" keeps
  // its whole name, while "/opt/tool.bin" yields "tool" when neither the folder nor the extension
  // is wanted.
  if (!withExtension && dot != std::string::npos && (slash == std::string::npos || slash < dot)) {
    end = dot;
  }
  const std::size_t start = (fullPath || slash == std::string::npos) ? 0 : slash + 1;
  std::string out = exePath.substr(start, end - start);
  if (fullPath) Normalize(out);
  return out;
}

void GetRunningModuleName(std::string& out, bool fullPath, bool withExtension, unsigned) {
  out.clear();
  char buffer[4096];
  // The link text comes without a terminator, so the string below is built from the returned
  // length. On failure out stays empty.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
  if (n <= 0) return;
  out =
      ModuleNameFromPath(std::string(buffer, static_cast<std::size_t>(n)), fullPath, withExtension);
}

std::string GetRunningModuleName(bool fullPath, bool withExtension, unsigned unused) {
  std::string out;
  GetRunningModuleName(out, fullPath, withExtension, unused);
  return out;
}

void GetRunningModuleName(std::wstring& out, bool fullPath, bool withExtension, unsigned unused) {
  out = text::UTF8_UTF16(GetRunningModuleName(fullPath, withExtension, unused));
}

std::wstring GetRunningModuleNameW(bool fullPath, bool withExtension, unsigned unused) {
  std::wstring out;
  GetRunningModuleName(out, fullPath, withExtension, unused);
  return out;
}

}  // namespace fs
