#include "app/brain/brain.h"

#include <fcntl.h>

#include <vector>

#include "app/brain/build_banner.h"
#include "audio/manager/audio_controller.h"
#include "audio/manager/audio_manager.h"
#include "base/core/build_info.h"
#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "board/api/qn24_api.h"
#include "board/platform/platform.h"
#include "core/events/framework_events.h"
#include "device/disk/disk_watchdog.h"
#include "device/jsonclient/abonent_json_client_interface.h"
#include "device/server/server_message_controller.h"
#include "intercom/settings/storage_types.h"
#include "intercom/timer/timer_manager.h"
#include "metrics/metric_family.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "panel/gui/gui_controller.h"
#include "panel/gui/window_table.h"
#include "panel/link/front_panel_proto.h"
#include "panel/manager/front_panel_forwarder.h"
#include "panel/manager/front_panel_manager.h"
#include "rtp/io/rtp_io_factory.h"

namespace VelClient {

namespace {

// Ten timer ticks a second: one every 1000 units of 100 us.
constexpr int kTimerStep = 1000;
constexpr std::uint8_t kDectBoards = 4;
// A device-tree property is a few bytes; a file that goes on is not one.
constexpr std::size_t kLargestFileText = 4096;

}  // namespace

Brain::Brain(BrainInfo const& info)
    : CoreDeviceBrain(info),
      log_(ProcessDebugLog()),
      packetPipes_(std::make_unique<Network::PacketPipeManager>()),
      info_(info) {
  // The store rebuilds the device records from their files by these
  // builders, so they must be in place before Init reads the store.
  RegisterDeviceValueTypes();
  Log(L"Created");
}

Brain::~Brain() {
  Deinit();
  Log(L"Destroyed");
}

void Brain::Log(std::wstring const& text) const {
  if (log_) log_->LogRecord(kLogPrefix + text, 1);
}

ErrInfo Brain::Init() {
  initCalled_ = true;
  Log(L"Initialization");
  ErrInfo err = Core::BaseBrain::Init();
  if (!err) return err;
  coreInitialised_ = true;
  for (wchar_t const* type :
       {Velmora::Core::DeviceVersionTypeId, DeviceStateTypeId, ConnectionStateTypeId})
    SetItemsMemoryOnlyByType(type);
  // Its result changes nothing here: a board that did not come up has
  // logged why, and the records are set up all the same.
  static_cast<void>(qn24_init());
  boardUp_ = true;
  _InitDebugDataParams();
  _InitDeviceInfo();
  _InitLocalAudioMetersData();
  InitAudioManager();
  // "ConnectionInfo0" gives the panel forwarder's port.
  InitGatewayDevUartSettings();
  ConnectionInfoValue::ConstPtr const connection =
      GetDirectStorage()->GetValue<ConnectionInfoValue>(ConnectionInfoStorageKey);
  err = InitFrontPanel(connection ? connection->front_panel_fwd_port : 0);
  if (!err) return err;
  // The socket manager's service thread starts at once; the JSON client
  // holds the manager, the brain does not.
  jsonClient_ = CreateAbonentJsonClient(
      *this, Network::NetFactory::CreateNetManager(L"TCP-JSON-Client", true, 0, false),
      packetPipes_.get());
  timerManager_ = std::make_unique<VelmoraCommon::TimerManager>(EventQueue());
  err = audioManager_->Init();
  if (!err) return err;
  err = timerManager_->Init(kTimerStep);
  if (!err) return err;
  _InitNumOfDectBoard();
  // The controllers are built in the order of their ids: audio, the
  // panel's user interface, then server messages.
  AddController<AudioController>(ControllerId::Audio, *this, *audioManager_, packetPipes_.get());
  // The pages read the audio manager's meters and reset the panel and the
  // DECT boards through it.
  AddController<GuiController>(ControllerId::Gui, *this, panelManager_.get(), *audioManager_,
                               DeviceWindowMakers(*this, *audioManager_));
  DectUnitManagerSetup dectSetup;
  dectSetup.switchLed = [](unsigned led, bool on) {
    return qn24_dect_led(static_cast<int>(led), on ? 1 : 0);
  };
  serverMessages_ = AddController<ServerMessageController>(
      ControllerId::ServerMessages, *this, GetGatewayDevType(), jsonClient_, std::move(dectSetup));
  AddEventHandler(Sync::kNewMinuteEventId, [this](Sync::Event const&) { OnNewMinute(); });
  diskWatchDog_ = std::make_unique<DiskWatchDog>(*this);
  return err;
}

ErrInfo Brain::Start() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  if (!timerManager_) return err.StrError(L"Brain: Start without a completed Init");
  err = audioManager_->Start();
  if (!err) return err;
  // Their results change nothing here: boards that stay in reset do not
  // answer the panel, which shows it.
  static_cast<void>(qn24_set_dect_rst_prg(1));
  static_cast<void>(qn24_set_dect_rst_app(1));
  err = panelProto_->Start(false);
  if (!err) return err;
  err = Core::BaseBrain::Start();
  if (!err) return err;
  err = timerManager_->Start();
  if (!err) return err;
  // Last: a forwarder that cannot listen ends the start.
  if (panelForwarder_) err = panelForwarder_->Start();
  return err;
}

void Brain::Stop() {
  if (!initCalled_ || stopped_) return;
  stopped_ = true;
  SetStopStep(L"the panel forwarder");
  if (panelForwarder_) panelForwarder_->Stop();
  if (coreInitialised_) Core::BaseBrain::Stop();
  SetStopStep(L"the audio manager");
  if (audioManager_) audioManager_->Stop();
  SetStopStep(L"the panel protocol");
  if (panelProto_) panelProto_->Stop();
  SetStopStep(L"the timer manager");
  if (timerManager_) timerManager_->Stop();
  SetStopStep(nullptr);
}

void Brain::Deinit() {
  // Nothing of what Start may have started is left running once the board
  // goes down.
  Stop();
  if (!initCalled_ || deinitialised_) return;
  deinitialised_ = true;
  SetStopStep(L"the panel (de-initialisation)");
  // The panel's threads end here, before the event queue its manager
  // posts to; the forwarder and the manager leave the link first.
  panelForwarder_.reset();
  panelManager_.reset();
  panelProto_.reset();
  // Its handlers and store subscription go before the core drops them;
  // the controllers that hold it (audio, the panel's pages) no longer run.
  SetStopStep(L"the audio manager (de-initialisation)");
  audioManager_.reset();
  // The core deletes the controllers.
  serverMessages_ = nullptr;
  SetStopStep(L"the controllers and the store (de-initialisation)");
  if (coreInitialised_) Core::BaseBrain::Deinit();
  // The controller has stopped the client; with it goes its socket
  // manager's service thread.
  SetStopStep(L"the JSON client (de-initialisation)");
  jsonClient_.reset();
  SetStopStep(L"the board (de-initialisation)");
  if (boardUp_) static_cast<void>(qn24_deinit());
  SetStopStep(nullptr);
}

void Brain::InitAudioManager() {
  // The network side: one stream transceiver over the manager's own socket
  // manager, with its metrics in the brain's registry.
  metrics::Registry& registry = GetMetricsRegistry();
  audioManager_ = std::make_unique<AudioManager>(
      *this, GetGatewayDevType(),
      [&registry](std::shared_ptr<Network::INetManager> const& netManager) {
        return Network::RtpIoFactory::CreateRtpStretchTransceiver(registry, *netManager, L"");
      });
  audioManager_->SetRebootOnChannelShift(info_.rebootOnDmaShift);
  auto const version =
      GetDirectStorage()->GetValue<Velmora::Core::DeviceVersionValue>(DeviceVersionStorageKey);
  audioManager_->SetCheckZeroChannelBit(
      version && Velmora::Core::DeviceVersion::CompareHardwareFirmwareVersionIsHigher(
                     version->HwFirmware, L"1.5"));
}

ErrInfo Brain::InitFrontPanel(std::uint32_t forwarderPort) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  panelProto_ = DotMatrix::IFrontPanelProto::Create(panelLink_.device.c_str(), panelLink_.baudRate);
  try {
    panelManager_ = std::make_unique<FrontPanelManager>(*panelProto_, EventQueue());
  } catch (ErrInfo const& refused) {
    return refused;
  }
  if (forwarderPort != 0)
    panelForwarder_ =
        FrontPanelForwarder::Create(*panelProto_, wstring_format(L"0.0.0.0:%u", forwarderPort));
  return err;
}

void Brain::_InitNumOfDectBoard() { SetNumOfDectBoards(kDectBoards); }

void Brain::OnNewMinute() {
  std::vector<metrics::MetricFamily> const families = metrics_.Collect();
  if (serverMessages_) serverMessages_->SendMetrics(families);
  if (audioManager_) audioManager_->CollectStatistics();
}

void Brain::ReadVersionInfo(Velmora::Core::DeviceVersion& version) {
  BuildBannerParts banner = SplitBuildBanner(build::wversion_string);
  std::wstring firmware;
  AddStringFromFile(kHardwareFirmwarePath, firmware);
  if (version.BuildVersion != banner.version) version.BuildVersion = std::move(banner.version);
  if (version.BuildDate != banner.date) version.BuildDate = std::move(banner.date);
  if (version.HwFirmware != firmware) version.HwFirmware = std::move(firmware);
}

void Brain::AddStringFromFile(char const* path, std::wstring& text) {
  board::Platform& platform = board::CurrentPlatform();
  int const fd = platform.Open(path, O_RDONLY);
  if (fd < 0) return;
  std::string bytes;
  char buffer[256];
  bool ended = false;
  while (!ended && bytes.size() < kLargestFileText) {
    ssize_t const got = platform.Read(fd, buffer, sizeof(buffer));
    if (got <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    std::size_t const zero = chunk.find('\0');
    ended = zero != std::string_view::npos;
    bytes.append(chunk.substr(0, zero));
  }
  platform.Close(fd);
  text += text::UTF8_UTF16(bytes);
}

}  // namespace VelClient
