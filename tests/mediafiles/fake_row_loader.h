#pragma once
// An in-memory database result for the element-model readers: rows of
// column -> value, the caller's default for a missing or NULL column, and a
// step to the next row. It records the columns asked for, in order.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mediafiles/elements/db_media_elem_loader.h"

namespace elements_test {

class FakeRowLoader : public media::IDbMediaElemLoader {
 public:
  struct Null {};
  using Cell = std::variant<Null, std::int64_t, double, std::string>;
  using Row = std::map<std::string, Cell>;

  explicit FakeRowLoader(std::vector<Row> rows) : rows_(std::move(rows)) {}

  // False, and no current row, past the last one.
  bool NextRow() { return ++current_ < rows_.size(); }

  std::int32_t GetInt(const std::string& column, const std::int32_t& def) override {
    return Number<std::int32_t>(column, def);
  }
  std::int64_t GetInt64(const std::string& column, const std::int64_t& def) override {
    return Number<std::int64_t>(column, def);
  }
  double GetDouble(const std::string& column, const double& def) override {
    return Number<double>(column, def);
  }
  std::string GetText(const std::string& column, const std::string& def) override {
    const Cell* cell = Find(column);
    const std::string* text = cell != nullptr ? std::get_if<std::string>(cell) : nullptr;
    return text != nullptr ? *text : def;
  }

  const std::vector<std::string>& Asked() const { return asked_; }

 private:
  const Cell* Find(const std::string& column) {
    asked_.push_back(column);
    if (current_ >= rows_.size()) return nullptr;
    auto it = rows_[current_].find(column);
    return it == rows_[current_].end() ? nullptr : &it->second;
  }

  // Numbers convert between each other as a database would; a text or NULL
  // gives the default. An integer narrower than its cell keeps the low bits.
  template <class T>
  T Number(const std::string& column, T def) {
    const Cell* cell = Find(column);
    if (cell == nullptr) return def;
    if (const auto* i = std::get_if<std::int64_t>(cell)) return static_cast<T>(*i);
    if (const auto* d = std::get_if<double>(cell)) return static_cast<T>(*d);
    return def;
  }

  std::vector<Row> rows_;
  std::size_t current_ = 0;
  std::vector<std::string> asked_;
};

}  // namespace elements_test
