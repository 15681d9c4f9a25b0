#pragma once
// The key-value store for threads other than its owner: every data
// operation runs on the brain's queue thread (DoVoidFuncSync) while the
// caller waits, and its result comes back as the proxy's own. Calls from
// the queue thread itself, and from the core's lifecycle thread while no
// queue thread runs, run at once.
//
//   auto proxy = Storage::CreateKeyStorageProxy(queueThreadStore, brain);
//   proxy->SetAnyTypeValue(key, value, Storage::OperationInfo::CreateSystem(L"Import"));
//
// Contexts are not carried: SetContext answers false, GetContext empty, and
// SetScopedContext gives a guard that removes nothing, so a writer names
// its OperationInfo in each write. A subscription is registered with the
// subscriber's own callback, which the store calls on the thread that
// writes (for writes through the proxy: the queue thread).
//
// A subscriber that throws during a write made through the proxy is logged
// there, on the queue thread; the write stays done and the caller goes on.
//
// Post queues an operation without waiting for it: for a caller that must
// never wait for the queue thread (the storage filer's writer, which a
// queue-thread caller may be waiting for).
//
// When the call does not run (reply time-out after the brain's limit, a
// stopped queue, a foreign thread while no queue thread runs) the caller
// gets: an empty value, false, 0 for GetSize, false for IsEmpty (nothing is
// known about the store), and kInvalidSubscriptionId for a subscription,
// which is also logged; a write may then not have happened.
//
// Thread contract: any thread. The brain must outlive the proxy; a caller
// must not hold a lock that a queue-thread handler takes.

#include <memory>

#include "core/storage/i_key_storage.h"

namespace Core {
class BrainDispatcher;
}

namespace Storage {

class KeyStorageProxy final : public IKeyStorage {
 public:
  KeyStorageProxy(std::shared_ptr<IKeyStorage> inner, Core::BrainDispatcher& brain);
  ~KeyStorageProxy() override;

  [[nodiscard]] ContextAutoRemover SetScopedContext(std::shared_ptr<OperationInfo> info) override;
  std::shared_ptr<OperationInfo> GetContext() const override;
  bool SetContext(std::shared_ptr<OperationInfo> info) override;
  void RemoveContext() override;

  std::shared_ptr<ValueBase const> GetAnyTypeValue(std::wstring const& key) const override;
  bool GetAnyTypeValuesByTypeId(std::vector<std::shared_ptr<ValueBase const>>& out,
                                std::wstring const& typeId) const override;
  bool GetValuesByTypeId(std::vector<SetValuesArgItem>& out,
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

  // Queues the operation for the queue thread and returns at once (posts
  // before the queue starts wait for it). `settled` is called exactly once:
  // with true on the queue thread right after the operation ran, with false
  // when it never will (the queue was closed or dropped it), on the thread
  // that let it go, possibly inside this call. What the operation throws is
  // logged; it still counts as run.
  void Post(std::function<void(IKeyStorage&)> operation, std::function<void(bool ran)> settled);

 private:
  // Runs operation(inner store) on the queue thread; true when it ran.
  template <class Operation>
  bool Run(Operation&& operation) const;
  unsigned int Subscribe(char const* what,
                         std::function<unsigned int(IKeyStorage&)> const& subscribe) const;

  Core::BrainDispatcher& brain_;
  std::shared_ptr<IKeyStorage> const inner_;
};

std::shared_ptr<KeyStorageProxy> CreateKeyStorageProxy(std::shared_ptr<IKeyStorage> inner,
                                                       Core::BrainDispatcher& brain);

}  // namespace Storage
