#pragma once
// Controller 1 of the device: it makes the audio manager follow the stored
// configuration. The core's start applies the stored device state; a
// change of the connection records reconfigures the network side; a change
// of the device state applies the channels, the meters and the general
// outputs and then reconfigures; a change of the intercom data applies the
// local channel's gains.
//
//   brain.AddController<VelClient::AudioController>(VelClient::ControllerId::Audio, brain,
//                                                   audioManager, packetPipes);
//
// Every failure is logged by the dropped result and changes nothing else:
// the manager keeps its previous configuration.
//
// Thread contract: construction and destruction on the thread that owns
// the core's lifecycle (before the queue runs and after it stopped); the
// handlers run on the event-queue thread.

#include <vector>

#include "base/core/err_info.h"
#include "core/brain/controller.h"
#include "core/storage/key_storage_records.h"
#include "device/records/device_values.h"

namespace Core {
class BaseBrain;
}
namespace Network {
class PacketPipeManager;
}

namespace VelClient {

class AudioManager;

class AudioController final : public Core::BaseController {
 public:
  static constexpr wchar_t kMissingRecords[] =
      L"Error reading connection info and device info from storage";

  // The manager and the pipes (null without RTP over TCP) must outlive the
  // controller.
  AudioController(Core::BaseBrain& brain, AudioManager& manager, Network::PacketPipeManager* pipes);
  // Ends its storage subscriptions.
  ~AudioController() override;

  // The manager reconfigured from the stored records, coming from `given`
  // (the state before a device-state change; the stored state otherwise,
  // also when no previous state is given).
  ErrInfo ReconfigureAudioMan(DeviceStateValue::ConstPtr const& given);

 private:
  void OnDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes);

  Core::BaseBrain& brain_;
  AudioManager& manager_;
  Network::PacketPipeManager* const pipes_;
  std::vector<unsigned int> subscriptions_;
};

}  // namespace VelClient
