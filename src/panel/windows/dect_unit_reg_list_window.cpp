/*
 * Lists the units whose base number equals board_ and asks the server controller to delete the one
 * confirmed. unitIds_ and the menu items are filled and cleared together, so a row's index in the
 * menu is also its index in unitIds_; OnAccept and OnYes depend on this when they turn selected_
 * into an id.
 */
#include "panel/windows/dect_unit_reg_list_window.h"

#include "base/text/string_format.h"
#include "device/server/server_message_controller.h"

namespace VelClient {

DectUnitRegListWindow::DectUnitRegListWindow(IGuiController& gui, IDeviceBrain& brain)
    : MenuWindow(gui, wstring_format(L"DECT плата %d", 1), Question::YesNo), brain_(brain) {}

DectUnitRegListWindow::~DectUnitRegListWindow() = default;

ServerMessageController* DectUnitRegListWindow::FindServer() const {
  return dynamic_cast<ServerMessageController*>(
      brain_.FindController(ControllerId::ServerMessages));
}

void DectUnitRegListWindow::Forget() {
  unitIds_.clear();
  menu_.ResetItem();
}

void DectUnitRegListWindow::Refill() {
  Forget();
  ServerMessageController const* const server = FindServer();
  // Without the controller the list stays empty and the title remains as last set.
  if (server == nullptr) return;
  DectUnitManager const& registry = server->GetDectUnits();
  auto const base = registry.GetDectBasePrecenses().find(board_);
  // board_ counts from 0 and the titles from 1, so board_ 2 is shown as 3.
  int const number = static_cast<int>(board_ + 1);
  if (base == registry.GetDectBasePrecenses().end()) {
    menu_.SetTitle(wstring_format(L"Плата %d не подключена", number));
    return;
  }
  menu_.SetTitle(wstring_format(L"RFPI_FP%d: %ls", number, base->second.c_str()));
  for (auto const& [id, unit] : registry.GetMapDectUnitPrecenses()) {
    if (unit.baseNum != board_) continue;
    unitIds_.push_back(id);
    menu_.AddItem(wstring_format(L"PP_IPEI: %ls", id.c_str()), WindowID::DectUnitRegList);
  }
}

void DectUnitRegListWindow::OnBack() {
  Forget();
  MenuWindow::OnBack();
}

void DectUnitRegListWindow::OnAccept() {
  // Nothing to delete: the list closes.
  if (!HasSelectedUnit()) {
    OnBack();
    return;
  }
  AskQuestion(wstring_format(L"Удалить %ls", unitIds_[selected_].c_str()));
}

void DectUnitRegListWindow::OnYes() {
  // Keeps the index in range if the list was refilled after the question was asked.
  if (!HasSelectedUnit()) return;
  if (ServerMessageController* const server = FindServer())
    server->SendDeleteRegistrationByIdToServer(unitIds_[selected_]);
}

}  // namespace VelClient
