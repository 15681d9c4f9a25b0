/*
 * Makes EnvironmentCommon the concrete class behind the IEnvironment factory.
 */
#include "base/core/environment.h"
#include "base/process/environment_common.h"

std::unique_ptr<IEnvironment> IEnvironment::CreateProcessEnvironment(wchar_t const* workingPath) {
  return std::make_unique<EnvironmentCommon>(workingPath);
}
