#include "panel/windows/dect_unit_reg_list_window.h"

#include "base/text/string_format.h"
#include "device/server/server_message_controller.h"
#include "panel/windows/menu_navigation.h"

namespace VelClient {

DectUnitRegListWindow::DectUnitRegListWindow(IGuiController& gui, IDeviceBrain& brain)
    : IWindow(gui),
      brain_(brain),
      menu_(gui.GetScreen(), wstring_format(L"DECT плата %d", 1)),
      confirm_(gui.GetScreen(), gui.GetScreen().screenRect, L" ") {}

DectUnitRegListWindow::~DectUnitRegListWindow() = default;

ServerMessageController* DectUnitRegListWindow::FindServer() const {
  return dynamic_cast<ServerMessageController*>(
      brain_.FindController(ControllerId::ServerMessages));
}

void DectUnitRegListWindow::Forget() {
  unitIds_.clear();
  menu_.ResetItem();
}

void DectUnitRegListWindow::Show() {
  // The menu paints the whole screen.
  Forget();
  if (ServerMessageController const* const server = FindServer()) {
    DectUnitManager const& registry = server->GetDectUnits();
    auto const base = registry.GetDectBasePrecenses().find(board_);
    int const number = static_cast<int>(board_ + 1);
    if (base == registry.GetDectBasePrecenses().end()) {
      menu_.SetTitle(wstring_format(L"Плата %d не подключена", number));
    } else {
      menu_.SetTitle(wstring_format(L"RFPI_FP%d: %ls", number, base->second.c_str()));
      for (auto const& [id, unit] : registry.GetMapDectUnitPrecenses()) {
        if (unit.baseNum != board_) continue;
        unitIds_.push_back(id);
        menu_.AddItem(wstring_format(L"PP_IPEI: %ls", id.c_str()), WindowID::DectUnitRegList);
      }
    }
  }
  if (selected_ >= unitIds_.size()) selected_ = 0;
  menu_.SelectItem(selected_);
  menu_.Redraw();
  if (confirm_.IsShown()) confirm_.Show();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DectUnitRegListWindow::OnButtonAction(Contact contact, Action action) {
  if (!IsPressed(action)) return;
  if (confirm_.IsShown()) {
    OnQuestionKey(contact);
  } else if (contact == Contact::Up || contact == Contact::Down) {
    MoveMenuSelection(gui_, *this, menu_, selected_, contact == Contact::Down);
    return;
  } else if (contact == Contact::Left || (IsAccept(contact) && !HasSelectedUnit())) {
    Forget();
    static_cast<void>(gui_.CloseWindow());
    return;
  } else if (IsAccept(contact)) {
    confirm_.SetTitle(wstring_format(L"Удалить %ls", unitIds_[selected_].c_str()));
    confirm_.Show();
    confirm_.SetShown(true);
  } else {
    return;
  }
  if (gui_.GetActiveWindow() == this) gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DectUnitRegListWindow::OnQuestionKey(Contact contact) {
  if (contact == Contact::Up || contact == Contact::Down) {
    confirm_.OnEntrySelect(contact);
  } else if (contact == Contact::Left) {
    Forget();
    confirm_.ResetEntry();
    Show();
  } else if (IsAccept(contact)) {
    if (HasSelectedUnit() && confirm_.IsYesSelected() && !confirm_.IsLocked())
      if (ServerMessageController* const server = FindServer())
        server->SendDeleteRegistrationByIdToServer(unitIds_[selected_]);
    confirm_.SetEntryState(true);
  }
}

}  // namespace VelClient
