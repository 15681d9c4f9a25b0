#pragma once
// A named tree of statistic nodes held as one JSON value. A node sits at a
// '/'-separated path and may carry a display title in its member "name";
// the tree's text is rendered again only after a change.
//
// Thread contract: owner thread.

#include <memory>
#include <optional>
#include <string>

namespace JSON {
class Value;
}

class StatisticCollector {
 public:
  StatisticCollector();
  ~StatisticCollector();
  StatisticCollector(const StatisticCollector&) = delete;
  StatisticCollector& operator=(const StatisticCollector&) = delete;

  // Creates the node and every missing node on the way; false for an
  // empty path. A given name replaces the node's title.
  bool AddNode(const std::wstring& path, const std::optional<std::wstring>& name = std::nullopt);
  bool DelNode(const std::wstring& path);
  // Writes the node's member "val", creating the node when missing; false
  // for an empty path.
  bool SetValue(const std::wstring& path, long long value);
  // The compact JSON text of the tree followed by the local date and time
  // it was rendered ("2024/03/09 07:05:02.123"). Throws JSON::Exception
  // while the tree holds an undefined node.
  std::wstring Get();
  JSON::Value GetValue() const;

 private:
  std::unique_ptr<JSON::Value> tree_;
  std::wstring text_;
  bool changed_ = true;
};

std::shared_ptr<StatisticCollector> CreateStatisticCollector();
