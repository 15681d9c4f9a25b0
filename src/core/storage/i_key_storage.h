#pragma once
// The key-value store: typed, immutable values (storage_value.h) under
// wide-string keys, found by key or by type id, written one at a time or in
// batches, with change subscriptions by key, by type id or to any change.
//
//   auto store = Storage::CreateKeyStorage();
//   unsigned const id = store->SubscribeValueChangedByKey(L"Config", [](auto const& changes) {
//     ...   // synchronously, inside the write, on the writing thread
//   });
//   store->SetValue(L"Config", std::make_shared<ConfigValue>(), info);
//   ConfigValue::ConstPtr const config = store->GetValue<ConfigValue>(L"Config");
//   store->UnsubscribeValueChanged(id);
//
// Delivery of one write or batch: key subscribers first (once per change of
// their key, with that one change), then type subscribers in ascending order
// of the type id (all changes, or only their type's when the batch holds
// several types), then subscribers to any change (all changes). A callback
// may write to the store; that nested write delivers completely before the
// outer delivery goes on, and its changes carry the outer operation info.
//
// Subscription ids: slot << 2 | kind, kind 0 any change, 1 by type id, 3 by
// key; freed slots are reused, so an id is live again after its
// unsubscription. kInvalidSubscriptionId names no subscription.
//
// Thread contract: owner thread. The store has no lock: one thread (the
// brain's queue thread) uses it; KeyStorageSelfCheck reports other callers
// and KeyStorageProxy carries their calls to the owner.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/key_storage_context.h"
#include "core/storage/key_storage_records.h"

namespace Storage {

class ValueBase;

inline constexpr unsigned int kInvalidSubscriptionId = ~0u;

class IKeyStorage : protected IKeyStorageContext {
 public:
  // Returns false to stop the walk.
  using Visitor = std::function<bool(std::wstring const& key, std::shared_ptr<ValueBase const>)>;

  ~IKeyStorage() override;

  using IKeyStorageContext::GetContext;
  using IKeyStorageContext::RemoveContext;
  using IKeyStorageContext::SetContext;
  using IKeyStorageContext::SetScopedContext;

  // Empty when the key is absent.
  virtual std::shared_ptr<ValueBase const> GetAnyTypeValue(std::wstring const& key) const = 0;
  // Appends every value of the type in ascending position (out is not
  // cleared); false when the type has no values.
  virtual bool GetAnyTypeValuesByTypeId(std::vector<std::shared_ptr<ValueBase const>>& out,
                                        std::wstring const& typeId) const = 0;
  // Appends {key, value} for every value of the type (through
  // ForEachWithType); true when out is not empty.
  virtual bool GetValuesByTypeId(std::vector<SetValuesArgItem>& out,
                                 std::wstring const& typeId) const;
  // Stores, replaces or (empty value) deletes, then notifies.
  virtual void SetAnyTypeValue(std::wstring const& key, std::shared_ptr<ValueBase const> value,
                               std::shared_ptr<OperationInfo> info) = 0;
  // Applies the items in order, then notifies once for the batch.
  virtual void SetValues(std::vector<SetValuesArgItem> items,
                         std::shared_ptr<OperationInfo> info) = 0;
  // Stores or replaces without notification; an empty value does nothing.
  virtual void SetAnyTypeValueWithoutNotification(std::wstring const& key,
                                                  std::shared_ptr<ValueBase const> value) = 0;
  virtual unsigned int SubscribeValueChangedByKey(std::wstring const& key,
                                                  ValueChangedCallback callback) = 0;
  virtual unsigned int SubscribeValueChangedByType(std::wstring const& typeId,
                                                   ValueChangedCallback callback) = 0;
  virtual unsigned int SubscribeAnyValueChanged(ValueChangedCallback callback) = 0;
  // False when the id names no subscription.
  virtual bool UnsubscribeValueChanged(unsigned int id) = 0;
  virtual unsigned int GetSize() const = 0;
  virtual bool IsEmpty() const = 0;
  // Removes every value and every subscription, notifying nobody.
  virtual void DeleteEverything() = 0;
  // Notifies the deletion of every value (operation "KeyStorage::DeleteAllValues"),
  // then removes them; subscriptions stay.
  virtual void DeleteAllValues() = 0;
  // Visits every value until the visitor returns false; an empty visitor
  // throws std::bad_function_call once there is a value to visit.
  virtual void ForEach(Visitor const& visitor) const = 0;
  // Visits the values of one type in ascending position.
  virtual void ForEachWithType(std::wstring const& typeId, Visitor const& visitor) const = 0;

  // The value under key when it is of type V, otherwise empty.
  template <class V>
  typename V::ConstPtr GetValue(std::wstring const& key) const {
    return V::Cast(GetAnyTypeValue(key));
  }
  // P: std::shared_ptr<V> or std::shared_ptr<V const>.
  template <class P>
  void SetValue(std::wstring const& key, P value, std::shared_ptr<OperationInfo> info) {
    SetAnyTypeValue(key, std::move(value), std::move(info));
  }
};

// A new, empty in-memory store.
std::shared_ptr<IKeyStorage> CreateKeyStorage();

}  // namespace Storage
