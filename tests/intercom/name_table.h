#pragma once
// Checks of an enumeration's text functions against a table of numbers and
// names written out in the test.

#include <gtest/gtest.h>

#include <cwctype>
#include <optional>
#include <string>
#include <vector>

namespace intercom_test {

struct NameRow {
  long long number;
  const wchar_t* name;
};

template <class E>
long long Number(E value) {
  return static_cast<long long>(value);
}

// Every row writes as its name and its name reads back as its number.
template <class E, class ToText, class FromText>
void ExpectRowsBothWays(const std::vector<NameRow>& rows, ToText toText, FromText fromText) {
  for (const NameRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "row " << row.number);
    EXPECT_EQ(std::wstring(toText(static_cast<E>(row.number))), row.name);
    EXPECT_EQ(Number(fromText(std::wstring(row.name))), row.number);
  }
}

// The near misses of a table: each name in another letter case or with a
// space around it, and a few texts that are nobody's name.
inline std::vector<std::wstring> NearMisses(const std::vector<NameRow>& rows) {
  std::vector<std::wstring> texts{L"?", L"Unknown name", L"0"};
  bool emptyIsName = false;
  for (const NameRow& row : rows) {
    const std::wstring name = row.name;
    if (name.empty()) {
      emptyIsName = true;
      continue;
    }
    std::wstring flipped = name;
    for (wchar_t& c : flipped) c = std::iswupper(c) ? std::towlower(c) : std::towupper(c);
    texts.push_back(flipped);
    texts.push_back(L" " + name);
    texts.push_back(name + L" ");
  }
  if (!emptyIsName) texts.push_back(L"");
  return texts;
}

// Texts outside the table read as `fallback`.
template <class FromText>
void ExpectMissesReadAs(const std::vector<NameRow>& rows, FromText fromText, long long fallback) {
  for (const std::wstring& text : NearMisses(rows)) {
    SCOPED_TRACE(testing::Message() << "text '" << text << "'");
    EXPECT_EQ(Number(fromText(text)), fallback);
  }
}

// A reader to an optional: a row's name gives its number, a miss nothing.
template <class FromText>
void ExpectOptionalReader(const std::vector<NameRow>& rows, FromText fromText) {
  for (const NameRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "row " << row.number);
    auto found = fromText(std::wstring(row.name));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(Number(*found), row.number);
  }
  for (const std::wstring& text : NearMisses(rows)) {
    SCOPED_TRACE(testing::Message() << "text '" << text << "'");
    EXPECT_FALSE(fromText(text).has_value());
  }
}

// The same for a reader of an optional text, which also reads an absent
// text as nothing.
template <class FromOptText>
void ExpectOptionalTextReader(const std::vector<NameRow>& rows, FromOptText fromText) {
  EXPECT_FALSE(fromText(std::optional<std::wstring>()).has_value());
  ExpectOptionalReader(rows,
                       [&](const std::wstring& text) { return fromText(std::optional(text)); });
}

// Numbers outside the table write as `text`.
template <class E, class ToText>
void ExpectNumbersWriteAs(std::initializer_list<long long> numbers, ToText toText,
                          const std::wstring& text) {
  for (long long number : numbers) {
    SCOPED_TRACE(testing::Message() << "number " << number);
    EXPECT_EQ(std::wstring(toText(static_cast<E>(number))), text);
  }
}

}  // namespace intercom_test
