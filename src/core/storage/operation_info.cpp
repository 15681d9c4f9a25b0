/*
 * Fills in operation records: the constructor draws the id, so every Create or CreateSystem call
 * starts a new operation, and writes meant to count as one must share a single record.
 */
#include "core/storage/operation_info.h"

#include "base/text/random.h"

namespace Storage {

OperationInfo::OperationInfo() : operationId(Random::UUIDdata::MakeNewUuid(nullptr)) {}

std::shared_ptr<OperationInfo> OperationInfo::Create() { return std::make_shared<OperationInfo>(); }

std::shared_ptr<OperationInfo> OperationInfo::CreateSystem(std::wstring const& operationName) {
  std::shared_ptr<OperationInfo> info = Create();
  info->userName = GetSystemUserName();
  info->operationName = operationName;
  return info;
}

std::wstring const& OperationInfo::GetSystemUserName() {
  static std::wstring const name = L"System";
  return name;
}

}  // namespace Storage
