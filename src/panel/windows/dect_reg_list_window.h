#pragma once
// The list of DECT boards ("DECT плата 1" to the brain's board count);
// enter opens the list of the units registered on the selected board.
//
// Thread contract: the event-queue thread.

#include "device/brain/device_brain.h"
#include "panel/controls/menu.h"
#include "panel/windows/window.h"

namespace VelClient {

class DectRegListWindow : public IWindow {
 public:
  static constexpr wchar_t kTitle[] = L"Список плат DECT";

  DectRegListWindow(IGuiController& gui, IDeviceBrain& brain);
  ~DectRegListWindow() override;

  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  Menu const& GetMenu() const { return menu_; }

 private:
  Menu menu_;
  unsigned selected_ = 0;
};

}  // namespace VelClient
