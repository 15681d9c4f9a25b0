#pragma once
// The thread check around the key-value store: implements the whole
// IKeyStorage over a store of its own and, on every call, checks that the
// caller is the thread that owns the store. A call from another thread is
// reported as one "ASSERT(" record in the debug log (level 0) and then
// performed all the same: the check reports misuse, it never refuses or
// reroutes. While no owner is set (before the queue thread runs, after it
// has stopped) nothing is checked.
//
//   auto store = Storage::CreateKeyStorageSelfCheck();
//   store->SetStorageQueueThreadId(std::this_thread::get_id());   // on the queue thread
//
// Thread contract: any thread (the check itself); what the forwarded call
// may do on a wrong thread is the inner store's matter.

#include <atomic>
#include <memory>
#include <thread>

#include "core/storage/i_key_storage.h"

namespace Storage {

class KeyStorageSelfCheck final : public IKeyStorage {
 public:
  // Makes its own, empty inner store; no owner.
  KeyStorageSelfCheck();
  ~KeyStorageSelfCheck() override;

  // The empty id switches the check off.
  void SetStorageQueueThreadId(std::thread::id id);
  // Logs one record when the caller is not the owner.
  void SelfCheck() const;

  [[nodiscard]] ContextAutoRemover SetScopedContext(std::shared_ptr<OperationInfo> info) override;
  std::shared_ptr<OperationInfo> GetContext() const override;
  bool SetContext(std::shared_ptr<OperationInfo> info) override;
  void RemoveContext() override;

  std::shared_ptr<ValueBase const> GetAnyTypeValue(std::wstring const& key) const override;
  bool GetAnyTypeValuesByTypeId(std::vector<std::shared_ptr<ValueBase const>>& out,
                                std::wstring const& typeId) const override;
  void SetAnyTypeValue(std::wstring const& key, std::shared_ptr<ValueBase const> value,
                       std::shared_ptr<OperationInfo> info) override;
  void SetValues(std::vector<SetValuesArgItem> items, std::shared_ptr<OperationInfo> info) override;
  void SetAnyTypeValueWithoutNotification(std::wstring const& key,
                                          std::shared_ptr<ValueBase const> value) override;
  unsigned int SubscribeValueChangedByKey(std::wstring const& key,
                                          ValueChangedCallback callback) override;
  unsigned int SubscribeValueChangedByType(std::wstring const& typeId,
                                           ValueChangedCallback callback) override;
  unsigned int SubscribeAnyValueChanged(ValueChangedCallback callback) override;
  bool UnsubscribeValueChanged(unsigned int id) override;
  unsigned int GetSize() const override;
  bool IsEmpty() const override;
  void DeleteEverything() override;
  void DeleteAllValues() override;
  void ForEach(Visitor const& visitor) const override;
  void ForEachWithType(std::wstring const& typeId, Visitor const& visitor) const override;

 private:
  std::shared_ptr<IKeyStorage> const inner_;
  std::atomic<std::thread::id> _storageQueueThreadId;
};

std::shared_ptr<KeyStorageSelfCheck> CreateKeyStorageSelfCheck();

}  // namespace Storage
