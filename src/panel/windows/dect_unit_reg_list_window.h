#pragma once
// The DECT units registered on one board, as the server-message
// controller's registry holds them; enter on a unit asks whether to delete
// its registration on the servers.
//
// Thread contract: the event-queue thread.

#include <string>
#include <vector>

#include "device/brain/device_brain.h"
#include "panel/windows/menu_window.h"

namespace VelClient {

class ServerMessageController;

class DectUnitRegListWindow : public MenuWindow {
 public:
  DectUnitRegListWindow(IGuiController& gui, IDeviceBrain& brain);
  ~DectUnitRegListWindow() override;

  // The board shown (0 to 3); drawn by the next Show().
  void SetBoardNumber(unsigned board) { board_ = board; }
  unsigned GetBoardNumber() const { return board_; }
  std::vector<std::wstring> const& GetUnitIds() const { return unitIds_; }

 private:
  ServerMessageController* FindServer() const;
  void Forget();
  bool HasSelectedUnit() const { return selected_ < unitIds_.size(); }
  // The menu paints the whole screen; the list is read anew each time.
  void Refill() override;
  void OnAccept() override;
  void OnBack() override;
  void OnYes() override;

  unsigned board_ = 0;
  IDeviceBrain& brain_;
  std::vector<std::wstring> unitIds_;
};

}  // namespace VelClient
