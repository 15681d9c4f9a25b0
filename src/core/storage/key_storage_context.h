#pragma once
// The operation context of the key-value store: the OperationInfo that
// names who is changing the store while a write (or a caller's own scope)
// lasts, and the guard that removes it again.
//
//   auto const scope = store->SetScopedContext(Storage::OperationInfo::CreateSystem(L"Restore"));
//   store->SetAnyTypeValue(a, va, nullptr);   // both changes carry "Restore"
//   store->SetAnyTypeValue(b, vb, nullptr);
//
// Thread contract: that of the store.

#include <memory>

namespace Storage {

struct OperationInfo;
class IKeyStorageContext;

// Removes the context at scope end, when the call that made it set one.
class ContextAutoRemover {
 public:
  ContextAutoRemover(IKeyStorageContext& context, bool remove)
      : context_(&context), remove_(remove) {}
  ContextAutoRemover(ContextAutoRemover&& other) noexcept
      : context_(other.context_), remove_(other.remove_) {
    other.remove_ = false;
  }
  ContextAutoRemover(ContextAutoRemover const&) = delete;
  ContextAutoRemover& operator=(ContextAutoRemover const&) = delete;
  ContextAutoRemover& operator=(ContextAutoRemover&&) = delete;
  ~ContextAutoRemover();

  bool WillRemove() const { return remove_; }

 private:
  IKeyStorageContext* context_;
  bool remove_;
};

class IKeyStorageContext {
 public:
  virtual ~IKeyStorageContext() = default;

  // SetContext(info); the guard removes the context only when this call
  // set it.
  [[nodiscard]] virtual ContextAutoRemover SetScopedContext(
      std::shared_ptr<OperationInfo> info) = 0;
  // The current context, empty when none is set.
  virtual std::shared_ptr<OperationInfo> GetContext() const = 0;
  // False, changing nothing, when a context is already set or info is empty.
  virtual bool SetContext(std::shared_ptr<OperationInfo> info) = 0;
  virtual void RemoveContext() = 0;
};

inline ContextAutoRemover::~ContextAutoRemover() {
  if (remove_) context_->RemoveContext();
}

}  // namespace Storage
