#pragma once
// What the components below the program see of the device's brain: the
// event core (events, the key store on the queue thread, the controller
// table), the kind of board the device runs on, the number of DECT boards
// the panel may address, the other controllers by id, and the keys of the
// device records. The program's brain implements it; CoreDeviceBrain
// (core_device_brain.h) is the same over a bare event core, for tests.
//
//   void GuiController::Redraw(VelClient::IDeviceBrain& brain) {
//     auto info = brain.GetCore().GetDirectStorage()->GetValue<DeviceInfoValue>(
//         VelClient::IDeviceBrain::GetDeviceInfoStorageKey());
//     ...
//   }
//
// Thread contract: the getters from any thread once the brain's Init has
// returned (they read what Init set); the core as its own contract says.

#include <cstdint>
#include <string>

#include "device/records/storage_keys.h"
#include "intercom/device/device_type.h"

namespace Core {
class BaseBrain;
class BaseController;
}  // namespace Core
namespace metrics {
class Registry;
}

namespace VelClient {

// The device's controllers, by the id each is entered under.
enum class ControllerId : unsigned int {
  Audio = 1,
  Gui = 2,
  ServerMessages = 3,
};

class IDeviceBrain {
 public:
  virtual Core::BaseBrain& GetCore() = 0;
  // QN24 until the brain's Init has looked at the board, then QN24 or QN27.
  virtual Velmora::Core::DeviceType GetGatewayDevType() const = 0;
  // 0 until Init; the panel addresses no DECT board while it is 0.
  virtual std::uint8_t GetNumOfDectBoards() const = 0;
  // The controller entered under the id, or null.
  virtual Core::BaseController* FindController(ControllerId id) const = 0;
  // The brain's metrics, which the servers are sent.
  virtual metrics::Registry& GetMetricsRegistry() = 0;

  // The storage keys of the device records.
  static constexpr wchar_t const* GetDeviceInfoStorageKey() { return DeviceInfoStorageKey; }
  static constexpr wchar_t const* GetDeviceVersionStorageKey() { return DeviceVersionStorageKey; }
  static constexpr wchar_t const* GetDeviceStateStorageKey() { return DeviceStateStorageKey; }
  static constexpr wchar_t const* GetDeviceDataStorageKey() { return DeviceDataStorageKey; }
  static constexpr wchar_t const* GetConnectionStateStorageKey() {
    return ConnectionStateStorageKey;
  }
  static constexpr wchar_t const* GetConnectionInfoStorageKey() { return ConnectionInfoStorageKey; }
  static constexpr wchar_t const* GetDebugDataStorageKey() { return DebugDataStorageKey; }
  static constexpr wchar_t const* GetQuartzServoParamsStorageKey() {
    return QuartzServoParamsStorageKey;
  }

  // The audio channels of a device type: 8 on a QN27, 17 on anything else.
  static std::uint32_t GetGatewayDevChannelNumByType(Velmora::Core::DeviceType type);

 protected:
  ~IDeviceBrain() = default;
};

}  // namespace VelClient
