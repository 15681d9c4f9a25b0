#pragma once
// The DECT units registered on one board, as the server-message
// controller's registry holds them; enter on a unit asks whether to delete
// its registration on the servers.
//
// Thread contract: the event-queue thread.

#include <string>
#include <vector>

#include "device/brain/device_brain.h"
#include "panel/controls/confirmation_ctrl.h"
#include "panel/controls/menu.h"
#include "panel/windows/window.h"

namespace VelClient {

class ServerMessageController;

class DectUnitRegListWindow : public IWindow {
 public:
  DectUnitRegListWindow(IGuiController& gui, IDeviceBrain& brain);
  ~DectUnitRegListWindow() override;

  // The board shown (0 to 3); drawn by the next Show().
  void SetBoardNumber(unsigned board) { board_ = board; }
  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  unsigned GetBoardNumber() const { return board_; }
  Menu const& GetMenu() const { return menu_; }
  std::vector<std::wstring> const& GetUnitIds() const { return unitIds_; }

 private:
  ServerMessageController* FindServer() const;
  void Forget();
  bool HasSelectedUnit() const { return selected_ < unitIds_.size(); }
  void OnQuestionKey(Contact contact);

  unsigned board_ = 0;
  IDeviceBrain& brain_;
  Menu menu_;
  unsigned selected_ = 0;
  ConfirmationCtrl confirm_;
  std::vector<std::wstring> unitIds_;
};

}  // namespace VelClient
