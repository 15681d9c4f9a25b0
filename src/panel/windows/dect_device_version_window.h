#pragma once
// The DECT boards' software versions, one line per board the device state
// listed when the page was made.
//
// Thread contract: the event-queue thread.

#include <vector>

#include "device/brain/device_brain.h"
#include "panel/controls/label.h"
#include "panel/windows/window.h"

namespace VelClient {

class DectDeviceVersionWindow : public IWindow {
 public:
  static constexpr wchar_t kTitle[] = L"Версии ПО";
  // The lines that fit under the title.
  static constexpr unsigned kMaxLines = 4;

  DectDeviceVersionWindow(IGuiController& gui, IDeviceBrain& brain);
  ~DectDeviceVersionWindow() override;

  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  std::size_t GetLineCount() const { return lines_.size(); }
  std::wstring const& GetLine(unsigned index) const { return lines_[index].GetText(); }

 private:
  IDeviceBrain& brain_;
  Label title_;
  std::vector<Label> lines_;
};

}  // namespace VelClient
