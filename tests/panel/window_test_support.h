#pragma once
// Helpers of the page tests: a GUI controller played by the test, which
// keeps what a page asks of it (areas sent, pages opened and closed, the
// signal-level page's channel) over a real screen, and a bare device brain
// whose records a test writes.
//
//   panel_test::PageFixture f;                  // the fonts of this program's folder
//   f.ChangeConnectionInfo([](auto& info) { info.server_ip_addr = L"10.0.0.1"; });
//   VelClient::SettingsWindow page(*f.gui);
//   f.gui->active = &page;
//   page.OnButtonAction(Contact::Down, Action::Pressed);

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/operation_info.h"
#include "device/brain/core_device_brain.h"
#include "device/records/device_values.h"
#include "panel/graphics/qp24_screen.h"
#include "panel/manager/front_panel_events.h"
#include "panel/windows/window.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wide_text.h"

namespace panel_test {

class RecordingGui : public VelClient::IGuiController {
 public:
  struct Abonent {
    unsigned channel;
    int mode;
    bool operator==(Abonent const&) const = default;
  };

  ErrInfo OpenWindow(VelClient::WindowID id) override {
    opened.push_back(id);
    return ErrInfo(__func__, __FILE__, __LINE__);
  }
  ErrInfo CloseWindow() override {
    ++closes;
    return ErrInfo(__func__, __FILE__, __LINE__);
  }
  VelClient::IScreen& GetScreen() override { return screen; }
  VelClient::IWindow* GetActiveWindow() const override { return active; }
  void ClearScreen() override {
    screen.Clear();
    UpdateScreenArea(screen.screenRect);
  }
  void UpdateScreenArea(DotMatrix::Graphics::Rectangle const& area) override {
    updates.push_back(area);
  }
  void SetActiveAbonent(unsigned int channel, int mode) override {
    abonents.push_back({channel, mode});
  }
  void OnFrontPanelConnect() override {}
  void SetDectBoardNumber(unsigned int) override {}

  // What was asked so far, then forgotten.
  std::vector<DotMatrix::Graphics::Rectangle> TakeUpdates() { return std::exchange(updates, {}); }

  VelClient::QP24Screen screen;
  VelClient::IWindow* active = nullptr;
  std::vector<DotMatrix::Graphics::Rectangle> updates;
  std::vector<VelClient::WindowID> opened;
  int closes = 0;
  std::vector<Abonent> abonents;
};

// The panel's key event (a press) for U, R, D, L, or Enter for any other
// letter.
inline std::shared_ptr<Sync::Event> KeyPress(char key) {
  using Contact = DotMatrix::Message::ButtonContactId;
  Contact const contact = key == 'U'   ? Contact::Up
                          : key == 'R' ? Contact::Right
                          : key == 'D' ? Contact::Down
                          : key == 'L' ? Contact::Left
                                       : Contact::Enter;
  return std::make_shared<VelClient::FrontPanelButtonEvent>(
      DotMatrix::Message::ButtonData{0, contact, DotMatrix::Message::ButtonActionId::Pressed});
}

// A bare device brain over a store in a folder of its own, the real fonts
// of this program's folder, and the controller played by the test.
class PageFixture {
 public:
  PageFixture()
      : env_(ScopedTestEnvironment::WithLog::Yes,
             test_support::W(std::filesystem::canonical("/proc/self/exe").parent_path().string())) {
    VelClient::RegisterDeviceValueTypes();
    Core::BaseBrainInfo info;
    info.storageRootFolder = test_support::W(folder_.path());
    info.suppressTicks = true;
    brain = std::make_unique<VelClient::CoreDeviceBrain>(info);
    EXPECT_TRUE(brain->Init().IsOk());
    gui = std::make_unique<RecordingGui>();
  }
  ~PageFixture() { brain->Deinit(); }

  Storage::IKeyStorage& Store() { return *brain->GetDirectStorage(); }

  // The record as stored (a default one when there is none), changed by
  // `change` and written back with a tag.
  template <class V>
  void Change(wchar_t const* key, std::function<void(V&)> const& change) {
    auto const stored = V::Cast(Store().GetAnyTypeValue(key));
    auto copy = stored ? stored->Clone() : std::make_shared<V>();
    change(*copy);
    Store().SetAnyTypeValue(key, copy, Storage::OperationInfo::CreateSystem(L"Test"));
  }
  void ChangeState(std::function<void(VelClient::DeviceState&)> const& change) {
    Change<VelClient::DeviceStateValue>(VelClient::DeviceStateStorageKey, change);
  }
  void ChangeConnectionInfo(std::function<void(VelClient::ConnectionInfo&)> const& change) {
    Change<VelClient::ConnectionInfoValue>(VelClient::ConnectionInfoStorageKey, change);
  }
  void ChangeConnectionState(std::function<void(VelClient::ConnectionState&)> const& change) {
    Change<VelClient::ConnectionStateValue>(VelClient::ConnectionStateStorageKey, change);
  }
  void Fire(std::shared_ptr<Sync::Event> event) { brain->FireSyncEvent(std::move(event)); }

  CapturingDebugLog& Log() { return env_.Log(); }

  test_support::TempDir folder_;
  ScopedTestEnvironment env_;
  std::unique_ptr<VelClient::CoreDeviceBrain> brain;
  std::unique_ptr<RecordingGui> gui;
};

}  // namespace panel_test
