#pragma once
// The root object of the device program: the event core extended with
// everything the device needs. Its Init creates or repairs the device
// records in the store, brings the board up and builds the services in a
// fixed order; Start starts them, Stop and Deinit take them down in their
// own order, and the destructor releases them in reverse order of
// declaration.
//
//   VelClient::Brain brain(info);    // on the main thread
//   if (ErrInfo err = brain.Init(); !err) { brain.Stop(); brain.Deinit(); ... }
//   if (ErrInfo err = brain.Start(); !err) { brain.Stop(); brain.Deinit(); ... }
//   WaitForSigterm();
//   brain.Stop();
//   brain.Deinit();
//
// The services are built in this order; each part that joins the device
// takes its place in Init, Start and Stop as marked there: the audio
// manager (with its socket manager and RTP transceiver), the front panel's
// protocol, manager and forwarder, the "TCP-JSON-Client" socket manager and
// the JSON client, the timer manager, then the controllers 1 (audio),
// 2 (panel user interface) and 3 (server messages), the per-minute metrics
// report and the disk watchdog.
//
// Stop and Deinit do their work once and only for what Init and Start set
// up, so they may follow a failed Init or Start and may be called again;
// the destructor calls them for whatever is left, so no thread outlives
// the brain.
//
// Thread contract: construction, Init, Start, Stop, Deinit and destruction
// on the main thread; the getters from any thread after Init; the handlers
// it registers run on the event-queue thread.

#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/device_platform.h"
#include "base/core/err_info.h"
#include "device/brain/core_device_brain.h"
#include "device/records/device_values.h"
#include "intercom/device/device_version.h"

class IDebugLog;

namespace DotMatrix {
class IFrontPanelProto;
}
namespace Network {
class PacketPipeManager;
}
namespace VelmoraCommon {
class TimerManager;
}

namespace VelClient {

class AudioManager;
class DiskWatchDog;
class FrontPanelForwarder;
class FrontPanelManager;
class IAbonentJsonClient;
class ServerMessageController;

// What the program tells its brain at start.
struct BrainInfo : Core::BaseBrainInfo {
  // A persistent shift of the DMA input channels schedules a reboot ("-r").
  bool rebootOnDmaShift = false;
};

class Brain final : public CoreDeviceBrain {
 public:
  static constexpr wchar_t kLogPrefix[] = L"Brain: ";

  explicit Brain(BrainInfo const& info);
  ~Brain() override;
  Brain(Brain const&) = delete;
  Brain& operator=(Brain const&) = delete;

  // The first failing step's error: the core's (a store that cannot be
  // read) or a service's. The record set-up never fails.
  ErrInfo Init() override;
  // Returns the first failing step's error; the later steps are not run.
  ErrInfo Start() override;
  void Stop() override;
  void Deinit() override;

  // Build version and date from the build banner, the hardware firmware
  // from the board's device tree; the front-panel firmware is left alone.
  static void ReadVersionInfo(Velmora::Core::DeviceVersion& version);
  // Appends the text of the file, up to a 0 character, read through the
  // board layer's platform (the simulated board's files on a development
  // machine). A file that cannot be read appends nothing.
  static void AddStringFromFile(char const* path, std::wstring& text);

  // The front panel's serial line chosen in Init.
  PanelLinkSettings const& GetPanelLinkSettings() const { return panelLink_; }
  // The panel link and its manager built in Init; null before.
  DotMatrix::IFrontPanelProto* GetFrontPanelProto() const { return panelProto_.get(); }
  FrontPanelManager* GetFrontPanelManager() const { return panelManager_.get(); }
  // The forwarder of panel frames, only for a stored "front_panel_fwd_port"
  // other than 0; null otherwise.
  FrontPanelForwarder* GetFrontPanelForwarder() const { return panelForwarder_.get(); }
  // The audio manager built in Init; null before.
  AudioManager* GetAudioManager() const { return audioManager_.get(); }
  // The stored debug switches as found or created in Init.
  DebugDataValue::ConstPtr const& GetDebugData() const { return debugData_; }

 private:
  // Record set-up, in Init's order (brain_records.cpp).
  void _InitDebugDataParams();
  void _InitDeviceInfo();
  void _InitLocalAudioMetersData();
  Velmora::Core::DeviceType InitGatewayDevType();
  void InitGatewayDevUartSettings();
  // The panel link on the line of InitGatewayDevUartSettings, its manager
  // and, for a forwarder port, the forwarder.
  ErrInfo InitFrontPanel(std::uint32_t forwarderPort);
  // The audio manager for the gateway type, with the reboot switch of the
  // start-up settings and the zero-channel-bit check for a hardware
  // firmware above 1.5 in "DeviceVersion0".
  void InitAudioManager();
  // The steps of _InitDeviceInfo.
  Velmora::Core::DeviceVersion WriteVersionRecord();
  DeviceInfoValue::ConstPtr InitIdentityRecord(Velmora::Core::DeviceVersion const& version);
  void InitStateRecord(std::uint32_t channelCount);
  void InitDataRecord(Velmora::Core::DeviceVersion const& version);
  void InitConnectionState();
  ConnectionInfoValue::ConstPtr InitConnectionInfo();
  ConnectionInfoValue::ConstPtr ApplyTlsPortRule(ConnectionInfoValue::ConstPtr info);
  void Write(wchar_t const* key, std::shared_ptr<Storage::ValueBase const> value,
             wchar_t const* tag);

  void _InitNumOfDectBoard();
  void OnNewMinute();
  void Log(std::wstring const& text) const;

  std::shared_ptr<IDebugLog> log_;
  std::unique_ptr<Network::PacketPipeManager> packetPipes_;
  std::unique_ptr<AudioManager> audioManager_;
  PanelLinkSettings panelLink_;
  // Destroyed after the manager and the forwarder, which leave its
  // listeners when they go.
  std::shared_ptr<DotMatrix::IFrontPanelProto> panelProto_;
  std::unique_ptr<FrontPanelManager> panelManager_;
  std::unique_ptr<VelmoraCommon::TimerManager> timerManager_;
  std::unique_ptr<DiskWatchDog> diskWatchDog_;
  std::shared_ptr<IAbonentJsonClient> jsonClient_;
  std::shared_ptr<FrontPanelForwarder> panelForwarder_;
  // Controller 3, owned by the core's controller table.
  ServerMessageController* serverMessages_ = nullptr;
  BrainInfo const info_;
  DebugDataValue::ConstPtr debugData_;

  // What Init and Start have set up, for Stop, Deinit and the destructor.
  bool initCalled_ = false;
  bool coreInitialised_ = false;
  bool boardUp_ = false;
  bool stopped_ = false;
  bool deinitialised_ = false;
};

}  // namespace VelClient
