/*
 * Reads an SQLite result row by row and finds columns by name. Open already takes the first step,
 * so a caller checks HasRow, reads, then calls NextRow. The getters share one lookup, whose -1
 * makes them return the caller's default.
 */
#include "sqlite_row_loader.h"

#if NODE_HAVE_SQLITE3

#include <sqlite3.h>

namespace elements_test {

std::shared_ptr<SqliteRowLoader> SqliteRowLoader::Open(const std::string& path,
                                                       const std::string& query,
                                                       std::string& error) {
  std::shared_ptr<SqliteRowLoader> loader(new SqliteRowLoader);
  // The loader owns both handles from here on, so an early return releases them, after the message
  // has been copied.
  if (sqlite3_open_v2(path.c_str(), &loader->db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(loader->db_, query.c_str(), -1, &loader->statement_, nullptr) !=
          SQLITE_OK) {
    error = loader->db_ != nullptr ? sqlite3_errmsg(loader->db_) : "cannot open " + path;
    return nullptr;
  }
  const int step = sqlite3_step(loader->statement_);
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    error = sqlite3_errmsg(loader->db_);
    return nullptr;
  }
  loader->hasRow_ = step == SQLITE_ROW;
  return loader;
}

SqliteRowLoader::~SqliteRowLoader() {
  // The statement goes first: sqlite3_close refuses while one is open. Both calls accept null.
  sqlite3_finalize(statement_);
  sqlite3_close(db_);
}

bool SqliteRowLoader::NextRow() {
  // Once false it stays false; stepping a finished statement again could restart the query.
  hasRow_ = hasRow_ && sqlite3_step(statement_) == SQLITE_ROW;
  return hasRow_;
}

int SqliteRowLoader::Column(const std::string& name) const {
  if (!hasRow_) return -1;
  for (int i = 0, n = sqlite3_column_count(statement_); i < n; ++i) {
    if (name == sqlite3_column_name(statement_, i))
      return sqlite3_column_type(statement_, i) == SQLITE_NULL ? -1 : i;
  }
  return -1;
}

std::int32_t SqliteRowLoader::GetInt(const std::string& column, const std::int32_t& def) {
  // For example, a stored 4294967295 comes out as -1.
  const int i = Column(column);
  // The low 32 bits, as the element model takes a signed column into an
  // unsigned field.
  return i < 0 ? def
               : static_cast<std::int32_t>(
                     static_cast<std::uint32_t>(sqlite3_column_int64(statement_, i)));
}

std::int64_t SqliteRowLoader::GetInt64(const std::string& column, const std::int64_t& def) {
  const int i = Column(column);
  return i < 0 ? def : sqlite3_column_int64(statement_, i);
}

double SqliteRowLoader::GetDouble(const std::string& column, const double& def) {
  const int i = Column(column);
  return i < 0 ? def : sqlite3_column_double(statement_, i);
}

std::string SqliteRowLoader::GetText(const std::string& column, const std::string& def) {
  const int i = Column(column);
  if (i < 0) return def;
  // The text is fetched before its length, so that sqlite3_column_bytes counts the converted UTF-8
  // text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, i));
  return text != nullptr
             ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, i)))
             : def;
}

}  // namespace elements_test

#endif
