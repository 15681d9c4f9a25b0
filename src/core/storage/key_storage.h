#pragma once
// The in-memory key-value store, the one implementation of
// Storage::IKeyStorage (see i_key_storage.h for what it does); made by
// Storage::CreateKeyStorage.
//
// Values sit in one vector in insertion order; removing one moves the last
// into its place, so deleting never shifts the vector. Each key has one
// entry in an ordered map that holds both where its value is and which
// key subscriptions watch it, so a write finds both with one lookup. Type
// ids map to the ordered positions of their values.
//
// Callbacks may write to the store, subscribe and unsubscribe (also
// themselves) while a delivery is under way: a callback whose subscription
// ends meanwhile is kept until the outermost delivery is over, and a
// delivery that sees the subscriptions change looks its list up again. A ForEach visitor may write
// too; it gets copies, and what it then visits is unspecified.
//
// Thread contract: owner thread.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/i_key_storage.h"

namespace Storage {

class KeyStorage final : public IKeyStorage {
 public:
  struct MainStorageItem {
    std::wstring key;
    std::shared_ptr<ValueBase const> value;
  };

  KeyStorage();
  ~KeyStorage() override;
  KeyStorage(KeyStorage const&) = delete;
  KeyStorage& operator=(KeyStorage const&) = delete;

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
  // Owned on the heap, so that a callback stays where it is while it runs
  // even if its list grows.
  using Callback = std::unique_ptr<ValueChangedCallback const>;
  using Slots = std::vector<unsigned int>;
  static constexpr std::size_t kNoItem = ~std::size_t{0};

  struct KeyEntry {
    std::size_t item = kNoItem;
    Slots subscriberSlots;
  };
  // A null callback marks a free slot.
  struct KeySubscription {
    Callback callback;
    std::wstring key;
  };
  struct TypeIdSubscription {
    Callback callback;
    std::wstring typeId;
  };
  using KeyMap = std::map<std::wstring, KeyEntry, std::less<>>;
  class NotifyBuffers;
  class NotifyLease;
  class DeliveryScope;

  // Stores, replaces or deletes one entry and returns the old value; entry
  // receives the key's entry when it remains.
  std::shared_ptr<ValueBase const> Update(std::wstring const& key,
                                          std::shared_ptr<ValueBase const> value, KeyEntry*& entry);
  void Insert(KeyMap::iterator entry, std::shared_ptr<ValueBase const> value);
  void RemoveAt(KeyMap::iterator entry, std::wstring const& typeId);
  void RepairIndices();
  void DropEntryIfUnused(KeyMap::iterator entry);

  // Key subscribers, type subscribers (types ascending), any-change
  // subscribers. entry, when given, is the entry of a single change's key.
  // Every subscriber hears of the change, also after one threw: the first
  // exception is handed back for the caller to throw once the change is
  // complete.
  [[nodiscard]] std::exception_ptr Deliver(std::vector<NotifyStruct> const& notes,
                                           std::span<std::wstring_view const> types,
                                           KeyEntry* entry);
  void DeliverToKeys(std::vector<NotifyStruct> const& notes, KeyEntry* entry,
                     std::exception_ptr& thrown);
  void DeliverToTypes(std::vector<NotifyStruct> const& notes,
                      std::span<std::wstring_view const> types, std::exception_ptr& thrown);
  void DeliverToAny(std::vector<NotifyStruct> const& notes, std::exception_ptr& thrown);
  template <class Subscriptions, class Find>
  void CallEach(Subscriptions const& subscriptions, Slots const* slots, Find const& find,
                std::vector<NotifyStruct> const& notes, std::exception_ptr& thrown);
  static void Call(ValueChangedCallback const& callback, std::vector<NotifyStruct> const& notes,
                   std::exception_ptr& thrown);
  static std::vector<std::wstring_view> SortedTypes(std::vector<NotifyStruct> const& notes);

  template <class Subscription>
  static unsigned int FreeSlot(std::vector<Subscription>& subscriptions);
  static Callback MakeCallback(ValueChangedCallback&& callback);
  // Ends a callback, or keeps it until the delivery under way is over.
  void Retire(Callback callback);
  static bool RemoveSlot(Slots& slots, unsigned int slot);

  std::vector<MainStorageItem> items_;
  KeyMap keys_;
  std::map<std::wstring, std::set<std::size_t>, std::less<>> typeIndex_;
  std::vector<KeySubscription> keySubscriptions_;
  std::vector<TypeIdSubscription> typeSubscriptions_;
  std::map<std::wstring, Slots, std::less<>> typeSubscriptionSlots_;
  std::vector<Callback> anySubscribers_;
  std::shared_ptr<OperationInfo> context_;
  // Changes whenever a subscription is made or ended.
  std::uint64_t subscriptionVersion_ = 0;
  int deliveryDepth_ = 0;
  std::vector<Callback> retired_;
  std::unique_ptr<NotifyBuffers> buffers_;
};

}  // namespace Storage
