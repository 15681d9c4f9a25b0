#pragma once
// The panel's home page: sixteen abonent buttons, one per audio channel, in
// a 4 by 4 grid, "Н" (the settings menu) and "В" (the device's own channel
// 16 on the signal-level page) at the right edge, and a frame round the
// screen that is lit while the device has no server. A button is labelled
// with its channel's number while the channel is active ("X" otherwise),
// framed inside while the channel carries audio and inverted while that
// audio reaches the overflow level; "Н" is inverted while not every
// configured server link is up. The dotted cursor frame moves with the
// arrow keys.
//
//   auto main = std::make_unique<VelClient::MainWindow>(gui, brain, audio);
//   gui.OpenWindow(VelClient::WindowID::Main);
//
// It reads "DeviceState0", "ConnectionState0" and "ConnectionInfo0" and
// the audio manager's meters; it writes nothing.
//
// Thread contract: the event-queue thread (keys, the 100 ms tick, server
// link events, store notifications); built on the thread that starts the
// core's pages.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/brain/audio_manager_view.h"
#include "device/brain/device_brain.h"
#include "panel/controls/button.h"
#include "panel/controls/rect_area.h"
#include "panel/windows/page_links.h"
#include "panel/windows/window.h"

namespace VelClient {

struct ConnectionInfo;

class MainWindow : public IWindow {
 public:
  static constexpr unsigned kAbonentButtons = 16;
  static constexpr unsigned kSettingsButton = 16;  // "Н"
  static constexpr unsigned kServiceButton = 17;   // "В"
  // The device's own channel, opened by "В".
  static constexpr unsigned kLocalChannel = 16;
  static constexpr std::uint32_t kInitialChannelMask = 1u << kLocalChannel;

  // One server's addresses as the page counts them.
  struct AddrData {
    std::wstring address;
    std::wstring address2;
    std::uint32_t port = 0;
  };

  // The number of server links up now.
  using LinkCounter = std::function<unsigned()>;

  // Without a counter the page asks the server-message controller
  // (controller 3; none counts 0).
  MainWindow(IGuiController& gui, IDeviceBrain& brain, IAudioManagerView& audio,
             LinkCounter activeLinks = {});
  ~MainWindow() override;

  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  // Buttons 0 to 15 labelled from the channel mask; redrawn and sent when
  // the page is on top.
  void UpdateAbonentButtons();
  void MoveCursor(Contact contact);
  // Channels 0 to 16 whose bit is set in the mask.
  bool IsChannelActive(unsigned channel) const;
  // The number of non-empty addresses.
  void UpdateMaxConnections(std::vector<AddrData> const& servers);
  // Button `index` (0 to 15) framed when active and inverted on overload.
  void IndicateAbonentSignal(unsigned index, bool active, bool overload);
  void RedrawButton(unsigned index);
  // Sets or clears the cursor frame of the cursor button.
  void SelectButton(bool select, bool redraw);
  // "Н" inverted (on) or not.
  void RedrawSettingsButton(bool on);

  unsigned GetCursor() const { return cursor_; }
  std::uint32_t GetChannelMask() const { return channelMask_; }
  std::uint32_t GetMaxConnections() const { return maxConnections_; }
  Button const& GetButton(unsigned index) const { return *buttons_[index]; }
  RectArea const& GetFrame() const { return frame_; }

 private:
  bool IsActive() const { return gui_.GetActiveWindow() == this; }
  // Redraws the control and sends it, only while the page is on top.
  void Send(RectArea& control);
  void CountConnections(ConnectionInfo const& info);
  void IndicateSignals();
  void OnServerLinkChanged();
  void OnDeviceStateChanged(PageLinks::Changes const& changes);
  void OnConnectionStateChanged(PageLinks::Changes const& changes);
  void OnConnectionInfoChanged(PageLinks::Changes const& changes);
  unsigned ActiveConnections() const;

  IDeviceBrain& brain_;
  IAudioManagerView& audio_;
  LinkCounter const activeLinks_;
  std::vector<std::unique_ptr<Button>> buttons_;
  unsigned cursor_ = 0;
  RectArea frame_;
  bool connected_ = false;
  std::uint32_t channelMask_ = kInitialChannelMask;
  std::uint32_t maxConnections_ = 0;
  PageLinks links_;
};

}  // namespace VelClient
