/*
 * Carries a playout command between its three fields and a JSON object. Reading and writing use
 * the same three keys, and a member that cannot be read falls back to the value Clear gives, so no
 * field keeps its content from before a read.
 */
#include "mediafiles/playout/block_cmd.h"

#include "base/json/json_value.h"
#include "mediafiles/internal/json_keys.h"

namespace media {
namespace {

constexpr wchar_t kvnm_Chan[] = L"Chan";

}  // namespace

void BlockCmd::Clear() {
  channel_ = 0;
  type_ = 0;
  cmd_.clear();
}

void BlockCmd::GetToJson(JSON::Value& json) const {
  json.Clear();
  json[kvnm_Chan] = channel_;
  json[impl::kvnm_Type] = type_;
  json[impl::kvnm_Cmd] = cmd_;
}

bool BlockCmd::SetFromJson(const JSON::Value& json) {
  Clear();
  channel_ = json.TryGet<unsigned int>(kvnm_Chan, 0);
  type_ = json.TryGet<unsigned int>(impl::kvnm_Type, 0);
  cmd_ = json.TryGet<std::wstring>(impl::kvnm_Cmd, std::wstring());
  return true;
}

BlockCmdPtr CreateBlockCmdObject(const JSON::Value& json) {
  auto cmd = std::make_shared<BlockCmd>();
  if (!cmd->SetFromJson(json)) return nullptr;
  return cmd;
}

}  // namespace media
