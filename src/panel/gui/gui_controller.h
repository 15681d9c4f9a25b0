#pragma once
// The panel's user interface, controller 2 of the device: it owns the
// screen and the pages (windows), keeps the stack of open pages, hands the
// panel's keys to the page on top, sends changed screen areas through the
// front-panel manager, relays the DECT data of the server-message
// controller to the panel, stores the panel's firmware version and the
// inputs that DECT units switch, and moves the screen saver's state.
//
//   brain.AddController<VelClient::GuiController>(VelClient::ControllerId::Gui, brain,
//                                                 manager, audioView, WindowMakers());
//
// The pages are made when the core starts (event 110002), in a fixed order,
// by the makers handed in; the main page goes on the stack undrawn and is
// drawn when the panel's line opens (event 22), or at once when the line
// opened before the pages were made. When the panel is heard again after
// frames to it were lost (event 41), the whole screen is sent again. A device without a panel
// (gateway type QN27) makes no page, draws and sends nothing, and pulses
// the DECT reset lines instead.
//
// Thread contract: built on the main thread before the core starts;
// everything else on the event-queue thread (handlers, storage
// notifications). No lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/brain/controller.h"
#include "device/brain/audio_manager_view.h"
#include "device/brain/device_brain.h"
#include "panel/graphics/qp24_screen.h"
#include "panel/windows/window.h"

class IDebugLog;

namespace Storage {
struct NotifyStruct;
}

namespace VelClient {

class FrontPanelManager;

class GuiController : public Core::BaseController, public IGuiController {
 public:
  static constexpr wchar_t kLogPrefix[] = L"GuiController: ";

  using WindowMaker = std::function<std::unique_ptr<IWindow>(IGuiController&)>;
  // The pages by id; OnInit makes them in the order of kWindowOrder, those
  // without a maker are left out.
  using WindowMakers = std::map<WindowID, WindowMaker>;
  static constexpr WindowID kWindowOrder[] = {
      WindowID::Main,
      WindowID::Settings,
      WindowID::DeviceId,
      WindowID::DeviceVersion,
      WindowID::DevNetSettings,
      WindowID::ServerNetSettingsA,
      WindowID::ServerNetSettingsB,
      WindowID::SignalLevel,
      WindowID::Dect,
      WindowID::DectRegMode,
      WindowID::DectRegList,
      WindowID::DectUnitRegList,
      WindowID::Control,
      WindowID::DectDeviceVersion,
      WindowID::ScreenSaver,
  };
  // The screen saver's default text.
  static constexpr wchar_t kDefaultScreenSaverText[] = L"Люмен";

  // `manager` may be null (nothing is sent); `audio` must outlive the
  // controller.
  GuiController(IDeviceBrain& brain, FrontPanelManager* manager, IAudioManagerView& audio,
                WindowMakers makers = {});
  ~GuiController() override;
  GuiController(GuiController const&) = delete;
  GuiController& operator=(GuiController const&) = delete;

  ErrInfo OpenWindow(WindowID id) override;
  ErrInfo CloseWindow() override;
  IScreen& GetScreen() override { return screen_; }
  IWindow* GetActiveWindow() const override;
  void ClearScreen() override;
  void UpdateScreenArea(DotMatrix::Graphics::Rectangle const& area) override;
  void SetActiveAbonent(unsigned int channel, int mode) override;
  void OnFrontPanelConnect() override;
  void SetDectBoardNumber(unsigned int board) override;

  IDeviceBrain& GetBrain() const { return brain_; }
  IAudioManagerView& GetAudio() const { return audio_; }
  // The page made under the id, or null.
  IWindow* FindWindow(WindowID id) const;
  std::size_t GetStackDepth() const { return stack_.size(); }

  // The screen saver's machine and its inputs: the handlers of keys and
  // stored changes set the state, the machine steps once a second.
  struct ScreenSaverData {
    unsigned state = 1;
    // The state a finished countdown goes to.
    unsigned returnState = 1;
    unsigned secondsCounted = 0;
    bool countdownDone = false;
    bool useScreenSaver = false;
    bool deviceEnabled = false;
    unsigned onTimeS = 180;
    std::wstring text = kDefaultScreenSaverText;
  };
  ScreenSaverData const& GetScreenSaverData() const { return screenSaver_; }
  // One step of the screen saver, run on each new second (event 110007):
  // counts the idle time, opens the screen-saver page when it has run out,
  // closes it on a key or a changed setting, and never covers the
  // signal-level page (its meters are live).
  void ScreenSaverStateMachine();

  // Sets (on) or clears input `number` of the stored "gpi" set, written
  // with the tag "SwitchGPIFromDect" when it changes. Numbers past the
  // set's 64 bits are refused and logged.
  void SwitchGPIFromDect(unsigned number, bool on);

 private:
  bool HasPanel() const;
  ErrInfo OnInit();
  void OnFrontPanelBtnAction(Sync::Event const& event);
  void OnFrontPanelFramesLost();
  void OnFrontPanelVersionReceived(Sync::Event const& event);
  void OnDECTVersionReceived(Sync::Event const& event);
  void OnDectStateChanged(Sync::Event const& event);
  void OnDectPartnerInfoChanged(Sync::Event const& event);
  void RelayDectByteData(Sync::Event const& event);
  void OnDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes);
  void OnDeviceDataChanged(std::vector<Storage::NotifyStruct> const& changes);
  void OnConnectionStateChanged(std::vector<Storage::NotifyStruct> const& changes);
  void ReadScreenSaverSettings();
  void CloseScreenSaverIfOnTop();
  void SetScreenSaverText(std::wstring const& text);
  // Shows the page again when it is on top, else opens it.
  void Bring(WindowID id);
  void Log(std::wstring const& text, int level) const;

  IDeviceBrain& brain_;
  FrontPanelManager* const manager_;
  IAudioManagerView& audio_;
  WindowMakers const makers_;
  Velmora::Core::DeviceType gatewayType_ = Velmora::Core::DeviceType::QN24;
  std::shared_ptr<IDebugLog> log_;
  QP24Screen screen_;
  std::map<WindowID, std::unique_ptr<IWindow>> windows_;
  // Not owning; the back is the page on top.
  std::deque<IWindow*> stack_;
  ScreenSaverData screenSaver_;
  std::vector<unsigned int> subscriptions_;
};

}  // namespace VelClient
