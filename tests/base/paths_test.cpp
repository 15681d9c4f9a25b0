/*
 * Checks the path helpers as plain text rules: slashes at the end, splitting, joining,
 * normalizing, comparing, filtering and naming the running module. Many of the rules have a narrow
 * and a wide form, and ExpectBoth puts one UTF-8 case through the two, converting in and out for
 * the wide one, so a rule changed in one form alone fails. Tables of cases drive the larger tests.
 * The end of the module test reads the real process; the rest works on literal text.
 */
#include "base/fs/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/text.h"

namespace {

using Strings = std::vector<std::string>;

// Runs a narrow rule and its wide twin on the same case.
template <class Narrow, class Wide>
void ExpectBoth(const std::string& in, const std::string& expected, Narrow narrow, Wide wide) {
  // The narrow form gets the bytes untouched. The wide one needs input that survives a round trip
  // through UTF-16, so names that are not UTF-8 have a test of their own.
  EXPECT_EQ(narrow(in), expected) << "narrow '" << in << "'";
  EXPECT_EQ(text::UTF16_UTF8(wide(text::UTF8_UTF16(in))), expected) << "wide '" << in << "'";
}

TEST(Paths, TrailingSlashes) {
  struct Case {
    std::string in, with, without;
  };
  // Removing takes one slash only: "a//" becomes "a/". A NUL at the end is dropped first, so
  // "a/\0" counts as "a/", and a lone NUL gives "" from both rules although "" itself gains a
  // slash. The explicit lengths keep those NULs in the strings.
  const Case cases[] = {
      {"", "/", ""},
      {"a", "a/", "a"},
      {"a/", "a/", "a"},
      {"a//", "a//", "a/"},
      {"/", "/", ""},
      {std::string("a\0", 2), "a/", "a"},
      {std::string("a/\0", 3), "a/", "a"},
      {std::string("\0", 1), "", ""},
  };
  for (const auto& c : cases) {
    // The lambdas choose an overload by argument type; the bare name of an overloaded function
    // could not be deduced as a template argument.
    ExpectBoth(
        c.in, c.with, [](const std::string& s) { return fs::EnsureTrailingSlash(s); },
        [](const std::wstring& s) { return fs::EnsureTrailingSlash(s); });
    ExpectBoth(
        c.in, c.without, [](const std::string& s) { return fs::EnsureNoTrailingSlash(s); },
        [](const std::wstring& s) { return fs::EnsureNoTrailingSlash(s); });
  }
  // A string that may change is edited in place, so the variable itself is checked.
  std::wstring in_place = L"x";
  fs::EnsureTrailingSlash(in_place);
  EXPECT_EQ(in_place, L"x/");
  fs::EnsureNoTrailingSlash(in_place);
  EXPECT_EQ(in_place, L"x");
}

TEST(Paths, SplitLastNameAndParent) {
  struct Case {
    std::string in;
    Strings parts;
    std::string last, parent;
  };
  // A slash at the end adds no empty part, but one at the start or a doubled one does. In these
  // rows the last name is the last part when there are at least two, so "b.txt" and "a/" have none
  // while "a/b/" has "b". The parent is the text before the last slash: "a/b/" gives "a/b".
  const Case cases[] = {
      {"a//b", {"a", "", "b"}, "b", "a/"},
      {"a/", {"a"}, "", "a"},
      {"", {}, "", ""},
      {"/a/", {"", "a"}, "a", "/a"},
      {"a/b.txt", {"a", "b.txt"}, "b.txt", "a"},
      {"a/b/", {"a", "b"}, "b", "a/b"},
      {"b.txt", {"b.txt"}, "", ""},
      {"/", {""}, "", ""},
      {"/a", {"", "a"}, "a", ""},
      {"a/b/c", {"a", "b", "c"}, "c", "a/b"},
      {"dir/файл.wav", {"dir", "файл.wav"}, "файл.wav", "dir"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::SplitPath(c.in, '/'), c.parts) << c.in;
    std::vector<std::wstring> wide_parts;
    for (const auto& p : c.parts) wide_parts.push_back(text::UTF8_UTF16(p));
    EXPECT_EQ(fs::SplitPath(text::UTF8_UTF16(c.in), L'/'), wide_parts) << c.in;
    ExpectBoth(
        c.in, c.last, [](const std::string& s) { return fs::GetLastName(s); },
        [](const std::wstring& s) { return fs::GetLastName(s); });
    ExpectBoth(c.in, c.parent, fs::GetFileParentPath, fs::GetFileParentPathW);
  }
  EXPECT_EQ(fs::SplitPath(std::string("a.b.c"), '.'), (Strings{"a", "b", "c"}));
}

TEST(Paths, Join) {
  // Each part loses a slash at its end and one slash goes between parts. A slash at a part's start
  // stays, and an empty part still gets its separator: "" and "b" give "/b".
  EXPECT_EQ(fs::JoinPaths(std::string("a/"), "b/"), "a/b");
  EXPECT_EQ(fs::JoinPaths(std::string("a"), "b"), "a/b");
  EXPECT_EQ(fs::JoinPaths(std::string("a"), std::string("b/"), "c"), "a/b/c");
  EXPECT_EQ(fs::JoinPaths(std::string("a"), "/b"), "a//b");
  EXPECT_EQ(fs::JoinPaths(std::string(""), "b"), "/b");
  EXPECT_EQ(fs::JoinPaths(std::string("a"), ""), "a/");
  EXPECT_EQ(fs::JoinPaths(std::wstring(L"/var"), L"lib", std::wstring(L"x.json")),
            L"/var/lib/x.json");
}

TEST(Paths, Normalize) {
  struct Case {
    std::string in, expected;
  };
  // A ".." removes the name before it: in "a/b/c/../../d" the first takes c, the second b, leaving
  // "a/d". With no name to take it stays, as in "../../a" and "/..". Empty parts and a slash at
  // the end are kept.
  const Case cases[] = {
      {"a\\b\\..\\c", "a/c"},
      {"a/./b", "a/b"},
      {"./a/b", "a/b"},
      {"a/b/../c", "a/c"},
      {"/a/../b", "/b"},
      {"/.", "/"},
      {"/a/..", "/"},
      {"a/b/..", "a"},
      {"a//b", "a//b"},
      {"a/b/", "a/b/"},
      {"../../a", "../../a"},
      {"/..", "/.."},
      {"//srv/share/a/../b", "//srv/share/b"},
      {"//srv/share", "//srv/share"},
      {"//srv/share/", "//srv/share/"},
      {"C:/a/../b", "C:/b"},
      {"C:a/../b", "C:/b"},
      {"C:", "C:"},
      {".", ""},
      {"./", ""},
      {"a/..", ""},
      {"a/../b", "b"},
      {"/", "/"},
      {"x", "x"},
      {"", ""},
      {"a/b/c/../../d", "a/d"},
      {"/a/./b/./", "/a/b/"},
      {"é:/a/../b", "é:/b"},  // the drive letter is one character, not one byte
  };
  for (const auto& c : cases) {
    std::string narrow = c.in;
    fs::EnsureNormalizedFilePath(narrow);
    EXPECT_EQ(narrow, c.expected) << "narrow '" << c.in << "'";
    std::wstring wide = text::UTF8_UTF16(c.in);
    fs::EnsureNormalizedFilePath(wide);
    EXPECT_EQ(text::UTF16_UTF8(wide), c.expected) << "wide '" << c.in << "'";
  }
}

TEST(Paths, NarrowFormsKeepBytesThatAreNotUtf8) {
  // A Linux file name may hold any bytes; going through wide text would turn
  // them into '?' and name another file.
  const std::string odd = "dir/\xff\xfe.bin";
  // The hex escapes end at the '.', which is no hex digit; a name going on with a letter from a to
  // f would be swallowed by the escape.
  std::string normalized = "dir/./\xff\xfe.bin";
  fs::EnsureNormalizedFilePath(normalized);
  EXPECT_EQ(normalized, odd);
  EXPECT_EQ(fs::GetLastName(odd), "\xff\xfe.bin");
  EXPECT_EQ(fs::GetFileParentPath("\xff/x"), "\xff");
}

TEST(Paths, CompareAndFilter) {
  EXPECT_LT(fs::CompareFileNames("A.log", "a.log"), 0);
  EXPECT_EQ(fs::CompareFileNames("a", "a"), 0);
  EXPECT_GT(fs::CompareFileNames("ab", "a"), 0);
  EXPECT_LT(fs::CompareFileNames("a", "\xc3\xa9"), 0);  // bytes compare unsigned
  // The largest code point does not fit a 16-bit wchar_t; it must sort above 'z'.
  const wchar_t high[] = {static_cast<wchar_t>(0x10FFFF), 0};
  EXPECT_LT(fs::CompareFileNames(L"z", high), 0);

  std::wstring name = L"a:b*c?d";
  fs::FilterSpecialCharacters(name, L":*?");
  EXPECT_EQ(name, L"abcd");
  std::string narrow = "<x>";
  fs::FilterSpecialCharacters(narrow, "<>");
  EXPECT_EQ(narrow, "x");
  EXPECT_EQ(fs::GetFilePathSlashChar(), '/');
  EXPECT_EQ(fs::GetFilePathSlashCharW(), L'/');
}

TEST(Paths, RunningModuleName) {
  struct Case {
    std::string exe;
    bool full, ext;
    std::string expected;
  };
  // The extension is looked for in the last name only, so the dot in "app.d" cuts nothing. The
  // path is normalized too.
  const Case cases[] = {
      {"/opt/app/unit.bin", true, false, "/opt/app/unit"},
      {"/opt/app/unit.bin", false, true, "unit.bin"},
      {"/opt/app/unit.bin", false, false, "unit"},
      {"/opt/app.d/unit", false, false, "unit"},
      {"/opt/app.d/unit", true, false, "/opt/app.d/unit"},
      {"/opt/./app/../unit.bin", true, true, "/opt/unit.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::ModuleNameFromPath(c.exe, c.full, c.ext), c.expected) << c.exe;
  }
  // This test program itself.
  const std::string full = fs::GetRunningModuleName(true, true);
  ASSERT_FALSE(full.empty());
  EXPECT_EQ(full[0], '/');
  // The program's name depends on the build, so the short forms are checked against the full path.
  EXPECT_EQ(fs::GetRunningModuleName(false, true), fs::GetLastName(full));
  EXPECT_EQ(fs::GetRunningModuleNameW(false, true), text::UTF8_UTF16(fs::GetLastName(full)));
}

}  // namespace
