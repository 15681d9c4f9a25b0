#pragma once
// One command of a playout block: a channel, a type and a command text.
// JSON: {"Chan", "Type", "Cmd"}.
// Thread contract: owner thread.

#include <cstdint>
#include <memory>
#include <string>

#include "media/format/library_init_term.h"

namespace JSON {
class Value;
}

namespace media {

class BlockCmd : private impl::LibraryInitTerm {
 public:
  BlockCmd() = default;
  virtual ~BlockCmd() = default;

  std::uint32_t GetChannel() const { return channel_; }
  void SetChannel(std::uint32_t channel) { channel_ = channel; }
  std::uint32_t GetType() const { return type_; }
  void SetType(std::uint32_t type) { type_ = type; }
  const std::wstring& GetCmd() const { return cmd_; }
  void SetCmd(const std::wstring& cmd) { cmd_ = cmd; }

  void Clear();
  // Empties `json` and writes the three members.
  void GetToJson(JSON::Value& json) const;
  // Clears, then takes "Chan" and "Type" (integers from 0 to 2^32 - 1) and
  // "Cmd" (a string); anything else reads as 0 or empty. Always true.
  bool SetFromJson(const JSON::Value& json);

 private:
  std::uint32_t channel_ = 0;
  std::uint32_t type_ = 0;
  std::wstring cmd_;
};

using BlockCmdPtr = std::shared_ptr<BlockCmd>;

// A command read from `json` (never empty: the reader does not fail).
BlockCmdPtr CreateBlockCmdObject(const JSON::Value& json);

}  // namespace media
