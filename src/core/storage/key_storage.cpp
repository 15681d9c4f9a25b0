/*
 * Keeps values in memory by key and tells subscribers of each notified change, on the caller's own
 * stack. A write first goes through Update, which keeps the value vector, the key map and the type
 * index in step, and only then is described in notes and passed to Deliver. Delivery goes to key,
 * type and any-change subscribers in that order, and a callback may write again, which nests a
 * whole delivery inside the outer one. For that, note buffers are leased per level, ended
 * callbacks are parked until the depth returns to zero, and a version counter reveals that a
 * subscription list has to be looked up again.
 */
#include "core/storage/key_storage.h"

#include <algorithm>
#include <utility>

#include "core/storage/operation_info.h"
#include "core/storage/storage_value.h"

namespace Storage {

std::shared_ptr<IKeyStorage> CreateKeyStorage() { return std::make_shared<KeyStorage>(); }

// Notification vectors kept between writes: a write fills one instead of
// building a new vector and new strings each time. Nested writes take
// buffers of their own.
class KeyStorage::NotifyBuffers {
 public:
  using Buffer = std::vector<NotifyStruct>;

  // Room for all kept buffers is reserved here so that the push_back in Give never allocates,
  // which its noexcept relies on.
  NotifyBuffers() { free_.reserve(kKeepBuffers); }

  // A reused buffer still holds the notes of its last use with their old texts, so the taker has
  // to resize or clear it before filling it.
  std::unique_ptr<Buffer> Take() {
    if (free_.empty()) return std::make_unique<Buffer>();
    std::unique_ptr<Buffer> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }

  void Give(std::unique_ptr<Buffer> buffer) noexcept {
    // A buffer grown by a large batch is freed rather than kept: one with room for 100 notes
    // exceeds the limit of 16 and goes, and so does a ninth spare buffer.
    if (buffer->capacity() > kKeepNotes || free_.size() >= kKeepBuffers) return;
    // The values and operation infos must not be kept alive by the buffer;
    // the strings keep their room for the next write.
    for (NotifyStruct& note : *buffer) {
      note.oldValue.reset();
      note.newValue.reset();
      note.operationInfo.reset();
    }
    free_.push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kKeepBuffers = 8;
  static constexpr std::size_t kKeepNotes = 16;
  std::vector<std::unique_ptr<Buffer>> free_;
};

// Counts nested deliveries; the outermost one releases the callbacks whose
// subscriptions ended while it ran.
class KeyStorage::DeliveryScope {
 public:
  explicit DeliveryScope(KeyStorage& store) : store_(store) { ++store_.deliveryDepth_; }
  ~DeliveryScope() {
    if (--store_.deliveryDepth_ == 0) store_.retired_.clear();
  }
  DeliveryScope(DeliveryScope const&) = delete;
  DeliveryScope& operator=(DeliveryScope const&) = delete;

 private:
  KeyStorage& store_;
};

// Holds one buffer for the length of a scope and returns it also when an exception leaves that
// scope. The pool must outlive the lease.
class KeyStorage::NotifyLease {
 public:
  explicit NotifyLease(NotifyBuffers& pool) : pool_(pool), buffer_(pool.Take()) {}
  ~NotifyLease() { pool_.Give(std::move(buffer_)); }
  NotifyLease(NotifyLease const&) = delete;
  NotifyLease& operator=(NotifyLease const&) = delete;

  std::vector<NotifyStruct>& Notes() { return *buffer_; }

 private:
  NotifyBuffers& pool_;
  std::unique_ptr<NotifyBuffers::Buffer> buffer_;
};

namespace {

// Type ids of values of one class share one string.
bool SameText(std::wstring const& a, std::wstring const& b) { return &a == &b || a == b; }

// At least one of the two values must be set.
void Fill(NotifyStruct& note, std::wstring const& key, std::shared_ptr<ValueBase const> oldValue,
          std::shared_ptr<ValueBase const> newValue, std::shared_ptr<OperationInfo> const& info) {
  // A deletion has no new value, so its type comes from the old one. When a value of type A is
  // replaced by one of type B the note names B alone, so type subscribers of A are not called. The
  // type is read before the values are moved away below.
  note.typeId = (newValue ? newValue : oldValue)->GetTypeId();
  note.key = key;
  note.oldValue = std::move(oldValue);
  note.newValue = std::move(newValue);
  note.operationInfo = info;
}

}  // namespace

KeyStorage::KeyStorage() : buffers_(std::make_unique<NotifyBuffers>()) {}

// Defined here because NotifyBuffers is incomplete in the header, and destroying the unique_ptr to
// it needs the full type.
KeyStorage::~KeyStorage() = default;

// The remover is told whether this call really set the context, so that a nested scope which found
// one in place can leave it to its owner.
ContextAutoRemover KeyStorage::SetScopedContext(std::shared_ptr<OperationInfo> info) {
  bool const set = SetContext(std::move(info));
  return ContextAutoRemover(*this, set);
}

std::shared_ptr<OperationInfo> KeyStorage::GetContext() const { return context_; }

// The first context wins: while one is set, another is refused, and so is a null one.
bool KeyStorage::SetContext(std::shared_ptr<OperationInfo> info) {
  if (context_ || !info) return false;
  context_ = std::move(info);
  return true;
}

void KeyStorage::RemoveContext() { context_.reset(); }

std::shared_ptr<ValueBase const> KeyStorage::GetAnyTypeValue(std::wstring const& key) const {
  auto const found = keys_.find(key);
  // An entry kept only for its subscribers has kNoItem, the largest size_t, so the range check
  // also turns it into "no value".
  if (found == keys_.end() || found->second.item >= items_.size()) return nullptr;
  return items_[found->second.item].value;
}

// Appends to out in ascending position without clearing it. An unknown type answers false even if
// out already held values.
bool KeyStorage::GetAnyTypeValuesByTypeId(std::vector<std::shared_ptr<ValueBase const>>& out,
                                          std::wstring const& typeId) const {
  auto const found = typeIndex_.find(typeId);
  if (found == typeIndex_.end()) return false;
  for (std::size_t const position : found->second) out.push_back(items_[position].value);
  return !out.empty();
}

// Has four outcomes: nothing to delete, insert, delete and replace. The first two return null; a
// null entry on return means that the key has no entry left or never had one.
std::shared_ptr<ValueBase const> KeyStorage::Update(std::wstring const& key,
                                                    std::shared_ptr<ValueBase const> value,
                                                    KeyEntry*& entry) {
  entry = nullptr;
  auto found = keys_.find(key);
  if (found != keys_.end() && found->second.item != kNoItem) {
    std::size_t const position = found->second.item;
    // The stored position must lead back to an item with this very key. If it does not, the
    // indices are rebuilt from the items and the call starts over; after a rebuild each position
    // matches its key, so this happens once at most.
    if (position >= items_.size() || items_[position].key != key) {
      RepairIndices();
      return Update(key, std::move(value), entry);
    }
  }
  if (found == keys_.end() || found->second.item == kNoItem) {
    if (!value) return nullptr;
    // The key may already have an entry made by a subscription; that entry is reused so that its
    // subscriber list stays attached.
    if (found == keys_.end()) found = keys_.try_emplace(key).first;
    Insert(found, std::move(value));
    entry = &found->second;
    return nullptr;
  }
  MainStorageItem& item = items_[found->second.item];
  if (!value) {
    // The value is taken out first because RemoveAt overwrites or pops its slot. Holding it here
    // also keeps alive the object that is asked for the type id.
    std::shared_ptr<ValueBase const> old = std::move(item.value);
    RemoveAt(found, old->GetTypeId());
    // RemoveAt erases the entry when nobody watches the key, so the iterator may be dead and the
    // key is looked up anew.
    auto const remains = keys_.find(key);
    if (remains != keys_.end()) entry = &remains->second;
    return old;
  }
  std::wstring const& oldType = item.value->GetTypeId();
  std::wstring const& newType = value->GetTypeId();
  // The position stays the same when a value is replaced, so the type index needs work only when
  // the type differs: the position moves from the old type's set to the new one's, and an emptied
  // set is erased.
  if (!SameText(oldType, newType)) {
    std::size_t const position = found->second.item;
    auto const oldSet = typeIndex_.find(oldType);
    oldSet->second.erase(position);
    if (oldSet->second.empty()) typeIndex_.erase(oldSet);
    typeIndex_[newType].insert(position);
  }
  entry = &found->second;
  // The old value is released from the slot only here, after the last use of oldType, which may
  // refer to text inside it.
  return std::exchange(item.value, std::move(value));
}

void KeyStorage::Insert(KeyMap::iterator entry, std::shared_ptr<ValueBase const> value) {
  // The new item's position is the size before the push, so with three items stored the fourth
  // gets position 3.
  std::size_t const position = items_.size();
  typeIndex_[value->GetTypeId()].insert(position);
  items_.push_back(MainStorageItem{entry->first, std::move(value)});
  entry->second.item = position;
}

// Fills the gap with the last item. With A, B, C at 0, 1, 2, removing A moves C to 0, sets C's
// entry to 0 and changes 2 to 0 in the set of C's type, then pops the vector. The entry must hold
// a valid position, and typeId must be the type under which that position is indexed.
void KeyStorage::RemoveAt(KeyMap::iterator entry, std::wstring const& typeId) {
  std::size_t const position = entry->second.item;
  auto const typeSet = typeIndex_.find(typeId);
  typeSet->second.erase(position);
  if (typeSet->second.empty()) typeIndex_.erase(typeSet);
  entry->second.item = kNoItem;
  // The entry may be erased here, so it must not be used below; its position was copied out for
  // that reason.
  DropEntryIfUnused(entry);
  std::size_t const last = items_.size() - 1;
  if (position != last) {
    MainStorageItem& moved = items_[position];
    moved = std::move(items_[last]);
    // Relies on the rule that each stored item has a key entry and a type set; neither lookup is
    // checked.
    keys_.find(moved.key)->second.item = position;
    std::set<std::size_t>& movedSet = typeIndex_.find(moved.value->GetTypeId())->second;
    movedSet.erase(last);
    movedSet.insert(position);
  }
  items_.pop_back();
}

// An entry lives as long as it has a value or a subscriber. If it is erased, iterators and
// pointers to it are dead.
void KeyStorage::DropEntryIfUnused(KeyMap::iterator entry) {
  if (entry->second.item == kNoItem && entry->second.subscriberSlots.empty()) keys_.erase(entry);
}

// Takes the item vector as the truth and rebuilds both indices from it. Items without a value are
// dropped first, since their type could not be asked. Entries with subscribers are kept, so
// subscriptions survive the rebuild.
void KeyStorage::RepairIndices() {
  std::erase_if(items_, [](MainStorageItem const& item) { return !item.value; });
  typeIndex_.clear();
  for (auto entry = keys_.begin(); entry != keys_.end();) {
    entry->second.item = kNoItem;
    auto const next = std::next(entry);
    DropEntryIfUnused(entry);
    entry = next;
  }
  for (std::size_t position = 0; position < items_.size(); ++position) {
    // Recreates entries dropped above. If two items had the same key, the later position would
    // win.
    keys_[items_[position].key].item = position;
    typeIndex_[items_[position].value->GetTypeId()].insert(position);
  }
}

// A null value deletes the key, and deleting a key that has no value notifies nobody. The value is
// stored before the callbacks run, so they already read the new state.
void KeyStorage::SetAnyTypeValue(std::wstring const& key, std::shared_ptr<ValueBase const> value,
                                 std::shared_ptr<OperationInfo> info) {
  // A second reference, because Update consumes the first and the note needs the value too.
  std::shared_ptr<ValueBase const> newValue = value;
  KeyEntry* entry = nullptr;
  std::shared_ptr<ValueBase const> oldValue = Update(key, std::move(value), entry);
  if (!newValue && !oldValue) return;
  // A context already set (an outer write whose callback writes here, or a
  // caller's own scope) names this change, not info.
  ContextAutoRemover const scope = SetScopedContext(std::move(info));
  NotifyLease lease(*buffers_);
  std::vector<NotifyStruct>& notes = lease.Notes();
  // Resizing instead of clearing keeps the first note's strings and their capacity, so a repeated
  // single write can often do without allocating.
  notes.resize(1);
  Fill(notes[0], key, std::move(oldValue), std::move(newValue), context_);
  // The view points into the leased note, which stays put during delivery because nested writes
  // lease other buffers.
  std::wstring_view const type = notes[0].typeId;
  if (std::exception_ptr thrown =
          Deliver(notes, std::span<std::wstring_view const>(&type, 1), entry))
    std::rethrow_exception(thrown);
}

// Stores the whole batch before anyone is called, so a callback for the first item already sees
// the last one. A key given twice yields two notes in order: writing 1 and then 2 over 0 reports 0
// to 1, then 1 to 2.
void KeyStorage::SetValues(std::vector<SetValuesArgItem> items,
                           std::shared_ptr<OperationInfo> info) {
  ContextAutoRemover const scope = SetScopedContext(std::move(info));
  NotifyLease lease(*buffers_);
  std::vector<NotifyStruct>& notes = lease.Notes();
  notes.clear();
  notes.reserve(items.size());
  for (SetValuesArgItem& item : items) {
    std::shared_ptr<ValueBase const> newValue = item.value;
    KeyEntry* entry = nullptr;
    std::shared_ptr<ValueBase const> oldValue = Update(item.key, std::move(item.value), entry);
    if (!newValue && !oldValue) continue;
    Fill(notes.emplace_back(), item.key, std::move(oldValue), std::move(newValue), context_);
  }
  if (notes.empty()) return;
  std::vector<std::wstring_view> const types = SortedTypes(notes);
  // No entry is passed, since there can be several keys and a later item may have erased the entry
  // of an earlier one.
  if (std::exception_ptr thrown = Deliver(notes, types, nullptr)) std::rethrow_exception(thrown);
}

void KeyStorage::SetAnyTypeValueWithoutNotification(std::wstring const& key,
                                                    std::shared_ptr<ValueBase const> value) {
  // Null is ignored here, so this call cannot delete; a silent deletion would leave subscribers
  // with a value that is gone.
  if (!value) return;
  KeyEntry* entry = nullptr;
  Update(key, std::move(value), entry);
}

// Gives each type once, ascending: notes of types B, A, B give A, B. The views point into the
// notes, which must stay unchanged while the result is in use.
std::vector<std::wstring_view> KeyStorage::SortedTypes(std::vector<NotifyStruct> const& notes) {
  std::vector<std::wstring_view> types;
  types.reserve(notes.size());
  for (NotifyStruct const& note : notes)
    if (!note.typeId.empty()) types.push_back(note.typeId);
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

std::exception_ptr KeyStorage::Deliver(std::vector<NotifyStruct> const& notes,
                                       std::span<std::wstring_view const> types, KeyEntry* entry) {
  DeliveryScope const scope(*this);
  std::exception_ptr thrown;
  // Keys come first because entry is a raw pointer into the key map: no callback of this delivery
  // has run yet that could have erased it.
  DeliverToKeys(notes, entry, thrown);
  DeliverToTypes(notes, types, thrown);
  DeliverToAny(notes, thrown);
  return thrown;
}

void KeyStorage::Call(ValueChangedCallback const& callback, std::vector<NotifyStruct> const& notes,
                      std::exception_ptr& thrown) {
  // One subscriber's failure must not keep the others (the filer among
  // them) from hearing of a change that is stored already.
  try {
    callback(notes);
  } catch (...) {
    // Later exceptions are dropped in favour of the first, which the writer rethrows when delivery
    // is over.
    if (!thrown) thrown = std::current_exception();
  }
}

template <class Subscriptions, class Find>
void KeyStorage::CallEach(Subscriptions const& subscriptions, Slots const* slots, Find const& find,
                          std::vector<NotifyStruct> const& notes, std::exception_ptr& thrown) {
  // Remembers the version for which slots is valid. A callback that subscribes or unsubscribes may
  // move or free that list, so the pointer is trusted only while the version is unchanged.
  std::uint64_t seen = subscriptionVersion_;
  for (std::size_t i = 0; slots != nullptr && i < slots->size(); ++i) {
    unsigned int const slot = (*slots)[i];
    if (slot >= subscriptions.size() || !subscriptions[slot].callback) continue;
    // The reference leads to the heap object and not into the subscription vector, so the vector
    // may grow during the call. If the callback ends its own subscription, Retire keeps the object
    // alive until the call has returned.
    Call(*subscriptions[slot].callback, notes, thrown);
    if (subscriptionVersion_ != seen) {
      seen = subscriptionVersion_;
      // May return null when the last subscriber has left, which ends the loop.
      slots = find();
    }
  }
}

void KeyStorage::DeliverToKeys(std::vector<NotifyStruct> const& notes, KeyEntry* entry,
                               std::exception_ptr& thrown) {
  for (NotifyStruct const& note : notes) {
    auto const find = [this, &note]() -> Slots const* {
      auto const found = keys_.find(note.key);
      return found == keys_.end() ? nullptr : &found->second.subscriberSlots;
    };
    Slots const* slots = entry != nullptr ? &entry->subscriberSlots : find();
    if (slots == nullptr || slots->empty()) continue;
    // A single change already is the vector this subscriber should get, so it is passed on without
    // a copy.
    if (notes.size() == 1) {
      CallEach(keySubscriptions_, slots, find, notes, thrown);
      continue;
    }
    // A key subscriber hears only of its key: a vector of its own.
    NotifyLease lease(*buffers_);
    std::vector<NotifyStruct>& single = lease.Notes();
    single.resize(1);
    single[0] = note;
    CallEach(keySubscriptions_, slots, find, single, thrown);
  }
}

void KeyStorage::DeliverToTypes(std::vector<NotifyStruct> const& notes,
                                std::span<std::wstring_view const> types,
                                std::exception_ptr& thrown) {
  for (std::wstring_view const type : types) {
    auto const find = [this, type]() -> Slots const* {
      auto const found = typeSubscriptionSlots_.find(type);
      return found == typeSubscriptionSlots_.end() ? nullptr : &found->second;
    };
    Slots const* slots = find();
    if (slots == nullptr || slots->empty()) continue;
    // With a single type there is nothing to split, so the batch goes out without copying.
    if (types.size() < 2) {
      CallEach(typeSubscriptions_, slots, find, notes, thrown);
      continue;
    }
    // Each type gets one call with all its notes in batch order: for types A, B, A the subscribers
    // of A receive the first and third notes together.
    NotifyLease lease(*buffers_);
    std::vector<NotifyStruct>& ofType = lease.Notes();
    ofType.clear();
    for (NotifyStruct const& note : notes)
      if (note.typeId == type) ofType.push_back(note);
    CallEach(typeSubscriptions_, slots, find, ofType, thrown);
  }
}

void KeyStorage::DeliverToAny(std::vector<NotifyStruct> const& notes, std::exception_ptr& thrown) {
  // Subscribers that join during this step are not called by it.
  std::size_t const count = anySubscribers_.size();
  // The size is read again each time because a callback that unsubscribes can shorten the list;
  // slots freed in the middle stay null and are passed over.
  for (std::size_t i = 0; i < count && i < anySubscribers_.size(); ++i) {
    if (anySubscribers_[i]) Call(*anySubscribers_[i], notes, thrown);
  }
}

// Returns the lowest slot without a callback, or appends one. Slots are reused, so the id of an
// ended subscription can later belong to a new one and must not be kept.
template <class Subscription>
unsigned int KeyStorage::FreeSlot(std::vector<Subscription>& subscriptions) {
  auto const free = std::find_if(subscriptions.begin(), subscriptions.end(),
                                 [](Subscription const& s) { return !s.callback; });
  if (free != subscriptions.end()) return static_cast<unsigned int>(free - subscriptions.begin());
  subscriptions.emplace_back();
  return static_cast<unsigned int>(subscriptions.size() - 1);
}

KeyStorage::Callback KeyStorage::MakeCallback(ValueChangedCallback&& callback) {
  return std::make_unique<ValueChangedCallback const>(std::move(callback));
}

// Outside a delivery the callback is destroyed when this returns. During one it may be the very
// callback that is running, so it is parked until the outermost DeliveryScope ends.
void KeyStorage::Retire(Callback callback) {
  if (callback && deliveryDepth_ > 0) retired_.push_back(std::move(callback));
}

unsigned int KeyStorage::SubscribeValueChangedByKey(std::wstring const& key,
                                                    ValueChangedCallback callback) {
  if (!callback) return kInvalidSubscriptionId;
  unsigned int const slot = FreeSlot(keySubscriptions_);
  keySubscriptions_[slot] = KeySubscription{MakeCallback(std::move(callback)), key};
  // Creates an entry without a value if the key is not stored yet, so a key can be watched before
  // it is first written.
  keys_[key].subscriberSlots.push_back(slot);
  ++subscriptionVersion_;
  // The low two bits tell the kind and the rest is the slot: slot 5 gives 23 here, 21 for a type
  // subscription and 20 for an any-change one. UnsubscribeValueChanged takes the id apart in the
  // same way.
  return slot << 2 | 3;
}

unsigned int KeyStorage::SubscribeValueChangedByType(std::wstring const& typeId,
                                                     ValueChangedCallback callback) {
  if (!callback) return kInvalidSubscriptionId;
  unsigned int const slot = FreeSlot(typeSubscriptions_);
  typeSubscriptions_[slot] = TypeIdSubscription{MakeCallback(std::move(callback)), typeId};
  typeSubscriptionSlots_[typeId].push_back(slot);
  ++subscriptionVersion_;
  return slot << 2 | 1;
}

unsigned int KeyStorage::SubscribeAnyValueChanged(ValueChangedCallback callback) {
  if (!callback) return kInvalidSubscriptionId;
  auto const free = std::find(anySubscribers_.begin(), anySubscribers_.end(), nullptr);
  auto const slot = static_cast<unsigned int>(free - anySubscribers_.begin());
  // The callback is built before the list is touched, so a failed allocation leaves the list as it
  // was.
  Callback made = MakeCallback(std::move(callback));
  if (free == anySubscribers_.end())
    anySubscribers_.push_back(std::move(made));
  else
    *free = std::move(made);
  ++subscriptionVersion_;
  return slot << 2;
}

// Moves the last slot into the gap instead of shifting, so the order of subscribers is not kept:
// removing 4 from 4, 7, 9 leaves 9, 7.
bool KeyStorage::RemoveSlot(Slots& slots, unsigned int slot) {
  auto const found = std::find(slots.begin(), slots.end(), slot);
  if (found == slots.end()) return false;
  *found = slots.back();
  slots.pop_back();
  return true;
}

bool KeyStorage::UnsubscribeValueChanged(unsigned int id) {
  unsigned int const kind = id & 3;
  std::size_t const slot = id >> 2;
  if (kind == 0) {
    if (slot >= anySubscribers_.size() || !anySubscribers_[slot]) return false;
    // The slot becomes null and stays in place, because moving other subscribers would change
    // their ids. Just the free slots at the end are trimmed.
    Retire(std::move(anySubscribers_[slot]));
    while (!anySubscribers_.empty() && !anySubscribers_.back()) anySubscribers_.pop_back();
    ++subscriptionVersion_;
    return true;
  }
  if (kind == 1) {
    if (slot >= typeSubscriptions_.size()) return false;
    ++subscriptionVersion_;
    Retire(std::move(typeSubscriptions_[slot].callback));
    // Takes the text out of the slot for the lookup and leaves the slot empty. For a slot that was
    // free already, the list lookup or RemoveSlot finds nothing and the answer is false.
    std::wstring const typeId = std::exchange(typeSubscriptions_[slot].typeId, std::wstring());
    auto const found = typeSubscriptionSlots_.find(typeId);
    if (found == typeSubscriptionSlots_.end() || !RemoveSlot(found->second, slot)) return false;
    if (found->second.empty()) typeSubscriptionSlots_.erase(found);
    return true;
  }
  if (slot >= keySubscriptions_.size()) return false;
  ++subscriptionVersion_;
  Retire(std::move(keySubscriptions_[slot].callback));
  std::wstring const key = std::exchange(keySubscriptions_[slot].key, std::wstring());
  auto const found = keys_.find(key);
  if (found == keys_.end() || !RemoveSlot(found->second.subscriberSlots, slot)) return false;
  // Without this, an entry that was made only to be watched would stay after its last subscriber
  // had gone.
  DropEntryIfUnused(found);
  return true;
}

unsigned int KeyStorage::GetSize() const { return static_cast<unsigned int>(items_.size()); }

bool KeyStorage::IsEmpty() const { return items_.empty(); }

// Drops values and subscriptions alike without notifying anyone; a context that is set stays. It
// may run inside a callback, which is why the callbacks are retired before their lists are
// cleared.
void KeyStorage::DeleteEverything() {
  items_.clear();
  keys_.clear();
  typeIndex_.clear();
  for (KeySubscription& subscription : keySubscriptions_) Retire(std::move(subscription.callback));
  for (TypeIdSubscription& subscription : typeSubscriptions_)
    Retire(std::move(subscription.callback));
  for (Callback& callback : anySubscribers_) Retire(std::move(callback));
  keySubscriptions_.clear();
  typeSubscriptions_.clear();
  typeSubscriptionSlots_.clear();
  anySubscribers_.clear();
  // Makes a key or type delivery under way look its list up again; the one it was walking has just
  // been destroyed.
  ++subscriptionVersion_;
}

void KeyStorage::DeleteAllValues() {
  if (items_.empty()) return;
  // The notes carry this info of their own even while a context is set.
  std::shared_ptr<OperationInfo> const info =
      OperationInfo::CreateSystem(L"KeyStorage::DeleteAllValues");
  NotifyLease lease(*buffers_);
  std::vector<NotifyStruct>& notes = lease.Notes();
  notes.clear();
  notes.reserve(items_.size());
  for (MainStorageItem const& item : items_)
    Fill(notes.emplace_back(), item.key, item.value, nullptr, info);
  std::vector<std::wstring_view> const types = SortedTypes(notes);
  // Subscribers still find the values while they hear of their deletion.
  // Every one of them hears of it, so a callback that throws does not keep
  // the values: its exception comes once they are gone.
  std::exception_ptr const thrown = Deliver(notes, types, nullptr);
  items_.clear();
  typeIndex_.clear();
  for (auto entry = keys_.begin(); entry != keys_.end();) {
    // Subscriptions outlast the values: entries with subscribers remain, without a position, and
    // the others are erased.
    entry->second.item = kNoItem;
    // The successor is taken first, since erasing the entry would invalidate the iterator needed
    // to go on.
    auto const next = std::next(entry);
    DropEntryIfUnused(entry);
    entry = next;
  }
  if (thrown) std::rethrow_exception(thrown);
}

void KeyStorage::ForEach(Visitor const& visitor) const {
  for (std::size_t position = 0; position < items_.size(); ++position) {
    // Copies: a visitor that writes may move or free the item.
    std::wstring const key = items_[position].key;
    if (!visitor(key, items_[position].value)) return;
  }
}

void KeyStorage::ForEachWithType(std::wstring const& typeId, Visitor const& visitor) const {
  auto const found = typeIndex_.find(typeId);
  if (found == typeIndex_.end()) return;
  // A copy of the positions, because a visitor that writes can change or erase the set being
  // walked.
  std::vector<std::size_t> const positions(found->second.begin(), found->second.end());
  for (std::size_t const position : positions) {
    // A copied position may be out of date after such a write: it can lie past the end or hold an
    // item of another type that was moved there. Those are skipped.
    if (position >= items_.size() || items_[position].value->GetTypeId() != typeId) continue;
    std::wstring const key = items_[position].key;
    if (!visitor(key, items_[position].value)) return;
  }
}

}  // namespace Storage
