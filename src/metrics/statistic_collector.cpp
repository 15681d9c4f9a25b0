/*
 * Keeps a JSON tree that callers edit by path and renders it to text on demand. The editing
 * methods raise changed_, and Get rebuilds the cached text only while that flag is up, so the
 * stamp at its end tells when the text was rendered, not when it was asked for.
 */
#include "metrics/statistic_collector.h"

#include "base/json/json_value.h"
#include "base/time/date_time.h"

StatisticCollector::StatisticCollector() : tree_(std::make_unique<JSON::Value>()) {}

StatisticCollector::~StatisticCollector() = default;

bool StatisticCollector::AddNode(const std::wstring& path,
                                 const std::optional<std::wstring>& name) {
  if (path.empty()) return false;
  JSON::Value& node = tree_->At(path, L'/');
  if (name) node[L"name"] = *name;
  changed_ = true;
  return true;
}

bool StatisticCollector::DelNode(const std::wstring& path) {
  const bool removed = tree_->DeleteMultiKey(path, L'/');
  changed_ = true;
  return removed;
}

bool StatisticCollector::SetValue(const std::wstring& path, long long value) {
  if (path.empty()) return false;
  tree_->At(path, L'/')[L"val"] = value;
  changed_ = true;
  return true;
}

std::wstring StatisticCollector::Get() {
  if (changed_) {
    std::wstring text = tree_->GetString();
    DateTime::UnpackedValue now;
    now.SetCurrentLocalTime();
    wchar_t stamp[24];
    now.FormatDateTime(stamp, L'/', L':', L' ');
    text += stamp;
    // The cache and the flag change only after rendering has succeeded: if GetString throws, the
    // next Get tries again.
    text_ = std::move(text);
    changed_ = false;
  }
  return text_;
}

JSON::Value StatisticCollector::GetValue() const { return *tree_; }

std::shared_ptr<StatisticCollector> CreateStatisticCollector() {
  return std::make_shared<StatisticCollector>();
}
