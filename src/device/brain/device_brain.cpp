/*
 * Looks up a board's channel count by type and a registered controller by id; the controller table
 * keeps ownership of the pointer handed out.
 */
#include "device/brain/device_brain.h"

#include "device/brain/core_device_brain.h"

namespace VelClient {

std::uint32_t IDeviceBrain::GetGatewayDevChannelNumByType(Velmora::Core::DeviceType type) {
  return type == Velmora::Core::DeviceType::QN27 ? 8 : 17;
}

Core::BaseController* CoreDeviceBrain::FindController(ControllerId id) const {
  auto const found = controllers_.find(static_cast<unsigned int>(id));
  return found == controllers_.end() ? nullptr : found->second.get();
}

}  // namespace VelClient
