/*
 * Builds a metric tree from slash-separated paths and checks how it is rendered: compact JSON
 * followed directly by a time stamp. The JSON is compared exactly, the stamp only by its shape,
 * since its digits change from run to run. Failing calls are checked too, and a rendering that
 * threw works again once the missing title is set.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "base/json/json_value.h"
#include "metrics/statistic_collector.h"

namespace {

// "YYYY/MM/DD HH:MM:SS.mmm"
bool IsStamp(const std::wstring& s) {
  // A 0 stands for any digit; every other character must match exactly.
  const std::wstring shape = L"0000/00/00 00:00:00.000";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (shape[i] == L'0' ? !std::iswdigit(s[i]) : s[i] != shape[i]) return false;
  return true;
}

TEST(StatisticCollector, RendersItsTreeWithATimeStamp) {
  auto tree = CreateStatisticCollector();
  EXPECT_THROW(tree->Get(), JSON::Exception);  // nothing added: undefined
  EXPECT_FALSE(tree->AddNode(L""));

  EXPECT_TRUE(tree->AddNode(L"Core", L"Ядро"));
  EXPECT_TRUE(tree->AddNode(L"Core/CPU", L"Процессор"));
  EXPECT_TRUE(tree->AddNode(L"Core/CPU/min", L"Минимальная (%)"));
  // The two parents come into being without a title, so the JSON below has no "name" for them.
  EXPECT_TRUE(tree->AddNode(L"RtpMixer/TotalTime/steps", L"Количество циклов обработки"));
  const std::wstring json =
      L"{\"Core\":{\"CPU\":{\"min\":{\"name\":\"Минимальная "
      L"(%)\"},\"name\":\"Процессор\"},\"name\":\"Ядро\"},"
      L"\"RtpMixer\":{\"TotalTime\":{\"steps\":{\"name\":\"Количество циклов обработки\"}}}}";
  EXPECT_EQ(tree->GetValue().GetString(), json);

  const std::wstring first = tree->Get();
  ASSERT_EQ(first.substr(0, json.size()), json);
  EXPECT_TRUE(IsStamp(first.substr(json.size()))) << first.size();
  EXPECT_EQ(tree->Get(), first);  // not rendered again without a change

  EXPECT_FALSE(tree->DelNode(L"Core/GPU"));
  EXPECT_TRUE(tree->DelNode(L"RtpMixer"));
  const std::wstring second = tree->Get();
  // The last 23 characters are the stamp. Deleting RtpMixer took its whole subtree along, leaving
  // only Core.
  EXPECT_EQ(second.substr(0, second.size() - 23),
            L"{\"Core\":{\"CPU\":{\"min\":{\"name\":\"Минимальная "
            L"(%)\"},\"name\":\"Процессор\"},\"name\":\"Ядро\"}}");
}

TEST(StatisticCollector, FailuresLeaveTheRenderedText) {
  auto tree = CreateStatisticCollector();
  tree->AddNode(L"A", L"a");
  const std::wstring rendered = tree->Get();
  // A node without a title stays undefined and cannot be rendered.
  tree->AddNode(L"A/B");
  EXPECT_THROW(tree->Get(), JSON::Exception);
  // Adding an existing path again sets its title.
  tree->AddNode(L"A/B", L"b");
  EXPECT_NE(tree->Get(), rendered);
  // "name" is a title, not a node.
  EXPECT_THROW(tree->AddNode(L"A/name/x", L"x"), JSON::Exception);
}

}  // namespace
