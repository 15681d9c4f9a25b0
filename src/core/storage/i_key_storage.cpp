/*
 * Defines the key store interface's destructor and its default by-type collection, built on
 * ForEachWithType.
 */
#include "core/storage/i_key_storage.h"

namespace Storage {

IKeyStorage::~IKeyStorage() = default;

bool IKeyStorage::GetValuesByTypeId(std::vector<SetValuesArgItem>& out,
                                    std::wstring const& typeId) const {
  ForEachWithType(typeId, [&out](std::wstring const& key, std::shared_ptr<ValueBase const> value) {
    out.push_back(SetValuesArgItem{key, std::move(value)});
    return true;
  });
  // Items the caller left in out count too.
  return !out.empty();
}

}  // namespace Storage
