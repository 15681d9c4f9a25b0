#pragma once
// The software-version page: the build version and date, the hardware
// firmware and the front panel's firmware ("-" until the panel has told
// it), or "Ошибка конфигурации" when the versions record is missing.
//
// Thread contract: the event-queue thread.

#include <array>

#include "device/brain/device_brain.h"
#include "panel/controls/label.h"
#include "panel/windows/window.h"

namespace VelClient {

class DeviceVersionWindow : public IWindow {
 public:
  static constexpr wchar_t kTitle[] = L"Версии ПО";
  static constexpr wchar_t kNoRecord[] = L"Ошибка конфигурации";
  static constexpr unsigned kLines = 4;

  DeviceVersionWindow(IGuiController& gui, IDeviceBrain& brain);
  ~DeviceVersionWindow() override;

  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  std::wstring const& GetLine(unsigned index) const { return lines_[index].GetText(); }

 private:
  IDeviceBrain& brain_;
  Label title_;
  std::array<Label, kLines> lines_;
};

}  // namespace VelClient
