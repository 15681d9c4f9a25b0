#pragma once
// Who made a change to the key-value store, and why: a fresh operation id
// (the operation log groups changes by it), the user ("System" for the
// system's own changes), the operation tag and free text. Always handled
// as std::shared_ptr<Storage::OperationInfo>.
//
//   store->SetAnyTypeValue(key, value, Storage::OperationInfo::CreateSystem(L"SetupDeviceParams"));
//
// Thread contract: any thread; filled in by its maker before it is handed to
// a write and not changed afterwards.

#include <memory>
#include <string>

namespace Storage {

struct OperationInfo {
  // A fresh operationId; the other texts empty.
  OperationInfo();

  std::wstring operationId;
  std::wstring userName;
  std::wstring operationName;
  std::wstring description;

  // Made in one allocation.
  static std::shared_ptr<OperationInfo> Create();
  // userName "System" and the given tag.
  static std::shared_ptr<OperationInfo> CreateSystem(std::wstring const& operationName);
  static std::wstring const& GetSystemUserName();
};

}  // namespace Storage
