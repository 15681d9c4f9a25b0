#pragma once
// The list of DECT boards ("DECT плата 1" to the brain's board count);
// enter opens the list of the units registered on the selected board.
//
// Thread contract: the event-queue thread.

#include "device/brain/device_brain.h"
#include "panel/windows/menu_window.h"

namespace VelClient {

class DectRegListWindow : public MenuWindow {
 public:
  static constexpr wchar_t kTitle[] = L"Список плат DECT";

  DectRegListWindow(IGuiController& gui, IDeviceBrain& brain);
  ~DectRegListWindow() override;

 private:
  void OnAccept() override;
};

}  // namespace VelClient
