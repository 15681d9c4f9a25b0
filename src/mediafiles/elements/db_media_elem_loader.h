#pragma once
// The element model's view of one row of a database result. The records fill
// themselves from it by column name (their SetFromDb); whoever reads the
// database supplies the implementation, chooses and advances the rows and
// converts values of another type than asked for.
//
// A reader takes the loader for the length of one call and keeps no
// reference. It never tests a getter's success: a column the row lacks, or
// holds as NULL, gives the default passed. An exception from a getter
// reaches the reader's caller, and what was read before it stays read.
//
// Column names are ASCII; texts are UTF-8.
// Thread contract: owner thread.

#include <cstdint>
#include <memory>
#include <string>

namespace media {

class IDbMediaElemLoader {
 public:
  virtual ~IDbMediaElemLoader() = default;

  // Identifiers, counts, enumerations, flags (0 or not 0).
  virtual std::int32_t GetInt(const std::string& column, const std::int32_t& def) = 0;
  // File times and time stamps; unsigned fields take the 64 bits as they are.
  virtual std::int64_t GetInt64(const std::string& column, const std::int64_t& def) = 0;
  // Gains in dB and levels.
  virtual double GetDouble(const std::string& column, const double& def) = 0;
  virtual std::string GetText(const std::string& column, const std::string& def) = 0;
};

using DbMediaElemLoaderPtr = std::shared_ptr<IDbMediaElemLoader>;

}  // namespace media
