#pragma once
// The records that travel with changes of the key-value store: one item of
// a batched write, one change as subscribers receive it, and the callback
// through which they receive a delivery.
// Thread contract: any thread (plain records; a delivered vector is valid
// only during the callback).

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Storage {

class ValueBase;
struct OperationInfo;

// One item of a batched write; an empty value deletes the key.
struct SetValuesArgItem {
  std::wstring key;
  std::shared_ptr<ValueBase const> value;
};

// One stored change.
struct NotifyStruct {
  // Of the new value; of the old one when the key was deleted.
  std::wstring typeId;
  std::wstring key;
  // Empty when the key was new.
  std::shared_ptr<ValueBase const> oldValue;
  // Empty when the key was deleted.
  std::shared_ptr<ValueBase const> newValue;
  std::shared_ptr<OperationInfo> operationInfo;
};

// Called synchronously, inside the writing call, on the writing thread.
using ValueChangedCallback = std::function<void(std::vector<NotifyStruct> const&)>;

}  // namespace Storage
