#pragma once
// The element-model row loader over an SQLite result, for reading back rows
// that the sqlite3 command line wrote. Built where SQLite is found
// (NODE_HAVE_SQLITE3).

#include <cstdint>
#include <memory>
#include <string>

#include "mediafiles/elements/db_media_elem_loader.h"

struct sqlite3;
struct sqlite3_stmt;

namespace elements_test {

class SqliteRowLoader : public media::IDbMediaElemLoader {
 public:
  // Opens the database read-only and steps `query` to its first row; null,
  // with the reason in `error`, when either fails.
  static std::shared_ptr<SqliteRowLoader> Open(const std::string& path, const std::string& query,
                                               std::string& error);
  ~SqliteRowLoader() override;
  SqliteRowLoader(const SqliteRowLoader&) = delete;
  SqliteRowLoader& operator=(const SqliteRowLoader&) = delete;

  bool HasRow() const { return hasRow_; }
  // False past the last row.
  bool NextRow();

  // NULL or a missing column give the default; SQLite converts other types
  // (an integer narrower than its value keeps the low bits).
  std::int32_t GetInt(const std::string& column, const std::int32_t& def) override;
  std::int64_t GetInt64(const std::string& column, const std::int64_t& def) override;
  double GetDouble(const std::string& column, const double& def) override;
  std::string GetText(const std::string& column, const std::string& def) override;

 private:
  SqliteRowLoader() = default;
  // The column's index in the current row; -1 when it is missing or NULL.
  int Column(const std::string& name) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool hasRow_ = false;
};

}  // namespace elements_test
