#pragma once
// The event core as the device's components see it: a Core::BaseBrain that
// is also the IDeviceBrain, with the gateway type, the number of DECT
// boards and the controller table. The program's brain derives from it and
// sets the type and the count in its Init; tests of the components use it
// as it is, setting what they need.
//
//   VelClient::CoreDeviceBrain brain(info);
//   brain.SetGatewayDevType(Velmora::Core::DeviceType::QN27);
//   brain.Init();
//   brain.AddController<AudioController>(VelClient::ControllerId::Audio, brain);
//
// Thread contract: as Core::BaseBrain: the setters and AddController on the
// thread that owns the lifecycle, before Start; the getters from any thread.

#include <cstdint>
#include <memory>
#include <utility>

#include "core/brain/base_brain.h"
#include "device/brain/device_brain.h"

namespace VelClient {

class CoreDeviceBrain : public Core::BaseBrain, public IDeviceBrain {
 public:
  explicit CoreDeviceBrain(Core::BaseBrainInfo const& info = {}) : Core::BaseBrain(info) {}

  Core::BaseBrain& GetCore() override { return *this; }
  Velmora::Core::DeviceType GetGatewayDevType() const override { return gatewayDevType_; }
  std::uint8_t GetNumOfDectBoards() const override { return numOfDectBoards_; }
  Core::BaseController* FindController(ControllerId id) const override;
  metrics::Registry& GetMetricsRegistry() override { return metrics_; }

  void SetGatewayDevType(Velmora::Core::DeviceType type) { gatewayDevType_ = type; }
  void SetNumOfDectBoards(std::uint8_t count) { numOfDectBoards_ = count; }

  // Builds the controller from the arguments and enters it under the id;
  // the core deletes it in Deinit. An id already taken gives null and
  // builds nothing: a controller registers its handlers as it is built,
  // and they must not outlive an object that nobody keeps.
  template <class C, class... Arguments>
  C* AddController(ControllerId id, Arguments&&... arguments) {
    auto const key = static_cast<unsigned int>(id);
    if (controllers_.count(key) != 0) return nullptr;
    auto controller = std::make_unique<C>(std::forward<Arguments>(arguments)...);
    C* const raw = controller.get();
    controllers_.emplace(key, std::move(controller));
    return raw;
  }

 private:
  Velmora::Core::DeviceType gatewayDevType_ = Velmora::Core::DeviceType::QN24;
  std::uint8_t numOfDectBoards_ = 0;
};

}  // namespace VelClient
