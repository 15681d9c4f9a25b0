#pragma once
// The device-id page: the device's unique id in the big font, "Unknown"
// while it has none.
//
// Thread contract: the event-queue thread.

#include "device/brain/device_brain.h"
#include "panel/controls/label.h"
#include "panel/windows/window.h"

namespace VelClient {

class DeviceIdWindow : public IWindow {
 public:
  static constexpr wchar_t kTitle[] = L"ID устройства";
  static constexpr wchar_t kUnknownId[] = L"Unknown";

  DeviceIdWindow(IGuiController& gui, IDeviceBrain& brain);
  ~DeviceIdWindow() override;

  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  std::wstring const& GetShownId() const { return id_.GetText(); }

 private:
  void DrawId();

  IDeviceBrain& brain_;
  Label title_;
  Label id_;
};

}  // namespace VelClient
