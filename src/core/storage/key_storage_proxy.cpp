/*
 * Forwards key store calls to an inner store on the brain's queue thread, so that callers on other
 * threads need no access to the store itself. Most methods go through Run, which blocks the caller
 * until the operation has run or was given up; results are written into the caller's locals, whose
 * starting values are the answer when nothing ran. Writes that notify subscribers are wrapped in
 * Contained. Post is the asynchronous way: it returns without waiting and reports through a
 * callback. The context methods do not reach the inner store.
 */
#include "core/storage/key_storage_proxy.h"

#include <string>
#include <utility>

#include "base/core/environment.h"
#include "base/text/text.h"
#include "core/events/brain_dispatcher.h"
#include "core/internal/exception_text.h"

namespace Storage {

namespace {

// Runs a write on the queue thread; a subscriber that throws there comes
// after the change was stored (the store's own rule decides what stays),
// and is the subscriber's fault, not the caller's: it is logged here.
void Contained(char const* what, std::function<void()> const& write) {
  // The exception ends here, so for Run and Post a write with a throwing subscriber still counts
  // as having run. Without a process log it is dropped silently.
  try {
    write();
  } catch (...) {
    if (std::shared_ptr<IDebugLog> const log = ProcessDebugLog())
      log->LogRecord(L"KeyStorageProxy: " + text::UTF8_UTF16(what) + L": a subscriber threw: " +
                         Core::internal::CurrentExceptionText(),
                     0);
  }
}

}  // namespace

std::shared_ptr<KeyStorageProxy> CreateKeyStorageProxy(std::shared_ptr<IKeyStorage> inner,
                                                       Core::BrainDispatcher& brain) {
  return std::make_shared<KeyStorageProxy>(std::move(inner), brain);
}

// The brain is kept by reference and must outlive the proxy; the inner store is shared.
KeyStorageProxy::KeyStorageProxy(std::shared_ptr<IKeyStorage> inner, Core::BrainDispatcher& brain)
    : brain_(brain), inner_(std::move(inner)) {}

KeyStorageProxy::~KeyStorageProxy() = default;

// The function refers to the caller's arguments and results in place: the
// brain's synchronous run either runs it while the caller waits or, once
// the caller has given up, never.
template <class Operation>
bool KeyStorageProxy::Run(Operation&& operation) const {
  // Held until the call is over, even if the proxy is released meanwhile.
  std::shared_ptr<IKeyStorage> const inner = inner_;
  // True means that the operation ran, not that it succeeded. An operation may move from what it
  // captured, since it runs at most once.
  return brain_.DoVoidFuncSync([&] { operation(*inner); });
}

unsigned int KeyStorageProxy::Subscribe(
    char const* what, std::function<unsigned int(IKeyStorage&)> const& subscribe) const {
  unsigned int id = kInvalidSubscriptionId;
  // The callback is handed to the inner store as it is: the proxy adds no hop back to the
  // subscriber's own thread.
  if (Run([&](IKeyStorage& inner) { id = subscribe(inner); })) return id;
  // 0 would be a live id: ending it later would end someone else's
  // subscription.
  if (std::shared_ptr<IDebugLog> const log = ProcessDebugLog())
    log->LogRecord(L"KeyStorageProxy: " + text::UTF8_UTF16(what) +
                       L" did not run on the queue thread; no subscription made",
                   0);
  return kInvalidSubscriptionId;
}

ContextAutoRemover KeyStorageProxy::SetScopedContext(std::shared_ptr<OperationInfo>) {
  // The given info is dropped. Through the proxy's own write methods an OperationInfo reaches the
  // store as an argument of SetAnyTypeValue or SetValues.
  return ContextAutoRemover(*this, false);
}

std::shared_ptr<OperationInfo> KeyStorageProxy::GetContext() const { return nullptr; }

bool KeyStorageProxy::SetContext(std::shared_ptr<OperationInfo>) { return false; }

void KeyStorageProxy::RemoveContext() {}

std::shared_ptr<ValueBase const> KeyStorageProxy::GetAnyTypeValue(std::wstring const& key) const {
  // Null when the call did not run, so a caller cannot tell that case from a null given by the
  // store.
  std::shared_ptr<ValueBase const> result;
  Run([&](IKeyStorage& inner) { result = inner.GetAnyTypeValue(key); });
  return result;
}

bool KeyStorageProxy::GetAnyTypeValuesByTypeId(std::vector<std::shared_ptr<ValueBase const>>& out,
                                               std::wstring const& typeId) const {
  bool result = false;
  // The caller's vector is filled directly on the queue thread, which is sound because the caller
  // is blocked meanwhile. If the call did not run, the vector is untouched and the result is
  // false.
  Run([&](IKeyStorage& inner) { result = inner.GetAnyTypeValuesByTypeId(out, typeId); });
  return result;
}

bool KeyStorageProxy::GetValuesByTypeId(std::vector<SetValuesArgItem>& out,
                                        std::wstring const& typeId) const {
  bool result = false;
  Run([&](IKeyStorage& inner) { result = inner.GetValuesByTypeId(out, typeId); });
  return result;
}

void KeyStorageProxy::SetAnyTypeValue(std::wstring const& key,
                                      std::shared_ptr<ValueBase const> value,
                                      std::shared_ptr<OperationInfo> info) {
  // The result of Run is not passed on: a write that did not run leaves no sign for the caller.
  // Post reports that case.
  Run([&](IKeyStorage& inner) {
    Contained("SetAnyTypeValue",
              [&] { inner.SetAnyTypeValue(key, std::move(value), std::move(info)); });
  });
}

void KeyStorageProxy::SetValues(std::vector<SetValuesArgItem> items,
                                std::shared_ptr<OperationInfo> info) {
  Run([&](IKeyStorage& inner) {
    Contained("SetValues", [&] { inner.SetValues(std::move(items), std::move(info)); });
  });
}

void KeyStorageProxy::SetAnyTypeValueWithoutNotification(std::wstring const& key,
                                                         std::shared_ptr<ValueBase const> value) {
  // Not wrapped in Contained, so an exception from the store goes into the brain's synchronous run
  // instead of being logged here.
  Run([&](IKeyStorage& inner) { inner.SetAnyTypeValueWithoutNotification(key, std::move(value)); });
}

unsigned int KeyStorageProxy::SubscribeValueChangedByKey(std::wstring const& key,
                                                         ValueChangedCallback callback) {
  return Subscribe("SubscribeValueChangedByKey", [&](IKeyStorage& inner) {
    return inner.SubscribeValueChangedByKey(key, std::move(callback));
  });
}

unsigned int KeyStorageProxy::SubscribeValueChangedByType(std::wstring const& typeId,
                                                          ValueChangedCallback callback) {
  return Subscribe("SubscribeValueChangedByType", [&](IKeyStorage& inner) {
    return inner.SubscribeValueChangedByType(typeId, std::move(callback));
  });
}

unsigned int KeyStorageProxy::SubscribeAnyValueChanged(ValueChangedCallback callback) {
  return Subscribe("SubscribeAnyValueChanged", [&](IKeyStorage& inner) {
    return inner.SubscribeAnyValueChanged(std::move(callback));
  });
}

bool KeyStorageProxy::UnsubscribeValueChanged(unsigned int id) {
  bool result = false;
  Run([&](IKeyStorage& inner) { result = inner.UnsubscribeValueChanged(id); });
  return result;
}

unsigned int KeyStorageProxy::GetSize() const {
  unsigned int result = 0;
  Run([&](IKeyStorage& inner) { result = inner.GetSize(); });
  return result;
}

bool KeyStorageProxy::IsEmpty() const {
  // False is also the answer when the call did not run, while GetSize then gives 0; false alone
  // does not prove that the store holds values.
  bool result = false;
  Run([&](IKeyStorage& inner) { result = inner.IsEmpty(); });
  return result;
}

void KeyStorageProxy::DeleteEverything() {
  Run([](IKeyStorage& inner) { inner.DeleteEverything(); });
}

void KeyStorageProxy::DeleteAllValues() {
  Run([](IKeyStorage& inner) { Contained("DeleteAllValues", [&] { inner.DeleteAllValues(); }); });
}

void KeyStorageProxy::ForEach(Visitor const& visitor) const {
  // The visitor runs on the queue thread while the caller waits, so it may use the caller's locals
  // by reference. What it throws is not contained here.
  Run([&](IKeyStorage& inner) { inner.ForEach(visitor); });
}

void KeyStorageProxy::ForEachWithType(std::wstring const& typeId, Visitor const& visitor) const {
  Run([&](IKeyStorage& inner) { inner.ForEachWithType(typeId, visitor); });
}

}  // namespace Storage

namespace Storage {

namespace {

// One posted operation; released unrun, it tells its owner so.
struct PostedOperation {
  std::shared_ptr<IKeyStorage> inner;
  std::function<void(IKeyStorage&)> operation;
  std::function<void(bool)> settled;
  bool ran = false;

  // Runs on whichever thread releases the last reference; if the brain drops the function at once,
  // that is the caller of Post, before Post returns. The callback must not throw here, as an
  // exception leaving a destructor ends the program.
  ~PostedOperation() {
    if (!ran && settled) settled(false);
  }
};

}  // namespace

void KeyStorageProxy::Post(std::function<void(IKeyStorage&)> operation,
                           std::function<void(bool ran)> settled) {
  // Shared because std::function needs a copyable callable: all copies of the lambda refer to one
  // record, so the owner is told once, not once per copy.
  auto posted = std::make_shared<PostedOperation>();
  // The record holds the store itself and the lambda does not capture the proxy, so the proxy may
  // be gone by the time the operation runs.
  posted->inner = inner_;
  posted->operation = std::move(operation);
  posted->settled = std::move(settled);
  brain_.DoVoidFuncAsync([posted] {
    // Set before the operation, so the destructor stays quiet whatever follows. An operation that
    // throws is logged by Contained and still settles with true.
    posted->ran = true;
    Contained("Post", [&] { posted->operation(*posted->inner); });
    if (posted->settled) posted->settled(true);
  });
}

}  // namespace Storage
