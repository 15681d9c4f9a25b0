/*
 * Each store operation goes through the same two steps: SelfCheck compares the calling thread with
 * the recorded owner, then the call is forwarded unchanged to the inner store and its result
 * returned. The atomic owner id is the only state this class adds. It starts empty, so checking
 * begins once SetStorageQueueThreadId has been given a real thread id. A method added here needs
 * its own SelfCheck call before it forwards, since nothing else triggers the check.
 */
#include "core/storage/key_storage_self_check.h"

#include <string>
#include <utility>

#include "base/core/environment.h"
#include "base/text/text.h"

namespace Storage {

std::shared_ptr<KeyStorageSelfCheck> CreateKeyStorageSelfCheck() {
  return std::make_shared<KeyStorageSelfCheck>();
}

KeyStorageSelfCheck::KeyStorageSelfCheck() : inner_(CreateKeyStorage()) {}

KeyStorageSelfCheck::~KeyStorageSelfCheck() = default;

// The id is atomic because one thread may set or clear it while others are inside SelfCheck.
void KeyStorageSelfCheck::SetStorageQueueThreadId(std::thread::id id) {
  _storageQueueThreadId.store(id);
}

void KeyStorageSelfCheck::SelfCheck() const {
  // Read once, so both comparisons below judge the same owner even if the id changes meanwhile.
  std::thread::id const owner = _storageQueueThreadId.load();
  // A default-constructed id belongs to no running thread, which is why it can stand for "no
  // owner".
  if (owner == std::thread::id() || owner == std::this_thread::get_id()) return;
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) return;
  // File and line are those of this statement, so the record reads the same whichever forwarded
  // method was called.
  log->LogRecord(L"ASSERT(_storageQueueThreadId == cur_thread_id) Method=SelfCheck File='" +
                     text::UTF8_UTF16(__FILE__) + L"' Line=" + std::to_wstring(__LINE__),
                 0);
}

// The guard is made by the inner store, so the thread is checked when the context is set but not
// again when the guard ends.
ContextAutoRemover KeyStorageSelfCheck::SetScopedContext(std::shared_ptr<OperationInfo> info) {
  SelfCheck();
  return inner_->SetScopedContext(std::move(info));
}

std::shared_ptr<OperationInfo> KeyStorageSelfCheck::GetContext() const {
  SelfCheck();
  return inner_->GetContext();
}

bool KeyStorageSelfCheck::SetContext(std::shared_ptr<OperationInfo> info) {
  SelfCheck();
  return inner_->SetContext(std::move(info));
}

void KeyStorageSelfCheck::RemoveContext() {
  SelfCheck();
  inner_->RemoveContext();
}

std::shared_ptr<ValueBase const> KeyStorageSelfCheck::GetAnyTypeValue(
    std::wstring const& key) const {
  SelfCheck();
  return inner_->GetAnyTypeValue(key);
}

bool KeyStorageSelfCheck::GetAnyTypeValuesByTypeId(
    std::vector<std::shared_ptr<ValueBase const>>& out, std::wstring const& typeId) const {
  SelfCheck();
  return inner_->GetAnyTypeValuesByTypeId(out, typeId);
}

void KeyStorageSelfCheck::SetAnyTypeValue(std::wstring const& key,
                                          std::shared_ptr<ValueBase const> value,
                                          std::shared_ptr<OperationInfo> info) {
  SelfCheck();
  inner_->SetAnyTypeValue(key, std::move(value), std::move(info));
}

// One check covers the whole batch, so a wrong-thread write of ten items gives one record, not
// ten.
void KeyStorageSelfCheck::SetValues(std::vector<SetValuesArgItem> items,
                                    std::shared_ptr<OperationInfo> info) {
  SelfCheck();
  inner_->SetValues(std::move(items), std::move(info));
}

void KeyStorageSelfCheck::SetAnyTypeValueWithoutNotification(
    std::wstring const& key, std::shared_ptr<ValueBase const> value) {
  SelfCheck();
  inner_->SetAnyTypeValueWithoutNotification(key, std::move(value));
}

unsigned int KeyStorageSelfCheck::SubscribeValueChangedByKey(std::wstring const& key,
                                                             ValueChangedCallback callback) {
  SelfCheck();
  return inner_->SubscribeValueChangedByKey(key, std::move(callback));
}

unsigned int KeyStorageSelfCheck::SubscribeValueChangedByType(std::wstring const& typeId,
                                                              ValueChangedCallback callback) {
  SelfCheck();
  return inner_->SubscribeValueChangedByType(typeId, std::move(callback));
}

// The callback goes straight to the inner store, so deliveries to it pass no check here. The
// returned id is the inner store's own and is what UnsubscribeValueChanged forwards.
unsigned int KeyStorageSelfCheck::SubscribeAnyValueChanged(ValueChangedCallback callback) {
  SelfCheck();
  return inner_->SubscribeAnyValueChanged(std::move(callback));
}

bool KeyStorageSelfCheck::UnsubscribeValueChanged(unsigned int id) {
  SelfCheck();
  return inner_->UnsubscribeValueChanged(id);
}

unsigned int KeyStorageSelfCheck::GetSize() const {
  SelfCheck();
  return inner_->GetSize();
}

bool KeyStorageSelfCheck::IsEmpty() const {
  SelfCheck();
  return inner_->IsEmpty();
}

void KeyStorageSelfCheck::DeleteEverything() {
  SelfCheck();
  inner_->DeleteEverything();
}

void KeyStorageSelfCheck::DeleteAllValues() {
  SelfCheck();
  inner_->DeleteAllValues();
}

// Checked once before the walk, not per visited item; a visitor that calls back into this object
// is checked again for that call.
void KeyStorageSelfCheck::ForEach(Visitor const& visitor) const {
  SelfCheck();
  inner_->ForEach(visitor);
}

void KeyStorageSelfCheck::ForEachWithType(std::wstring const& typeId,
                                          Visitor const& visitor) const {
  SelfCheck();
  inner_->ForEachWithType(typeId, visitor);
}

}  // namespace Storage
