#include "panel/windows/dect_reg_mode_window.h"

#include <memory>

#include "core/brain/base_brain.h"
#include "device/records/device_values.h"
#include "device/server/server_message_controller.h"
#include "panel/manager/front_panel_events.h"
#include "panel/windows/menu_navigation.h"

namespace VelClient {

using VelmoraCommon::DectRegistrationModeType;

DectRegModeWindow::DectRegModeWindow(IGuiController& gui, IDeviceBrain& brain,
                                     IAudioManagerView& audio)
    : IWindow(gui),
      brain_(brain),
      audio_(audio),
      gatewayType_(brain.GetGatewayDevType()),
      menu_(gui.GetScreen(), kUnknownMode),
      confirm_(gui.GetScreen(), gui.GetScreen().screenRect, L" "),
      links_(brain.GetCore()) {
  links_.OnChange(IDeviceBrain::GetDeviceStateStorageKey(),
                  [this](auto const& changes) { OnDeviceStateChanged(changes); });
}

DectRegModeWindow::~DectRegModeWindow() = default;

std::wstring DectRegModeWindow::ConvDectRegModeToStr(DectRegistrationModeType mode) {
  switch (mode) {
    case DectRegistrationModeType::Roaming:
      return L"Роуминг";
    case DectRegistrationModeType::Direct:
      return L"Директ";
    default:
      return kUnknownMode;
  }
}

void DectRegModeWindow::OnDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes) {
  if (gui_.GetActiveWindow() != this) return;
  auto const before = PageLinks::OldValue<DeviceStateValue>(changes);
  auto const after = PageLinks::NewValue<DeviceStateValue>(changes);
  if (before && after && before->DectRegistrationMode != after->DectRegistrationMode) Show();
}

void DectRegModeWindow::Show() {
  gui_.GetScreen().Clear();
  auto const state = ReadStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey());
  menu_.ResetItem();
  if (state) {
    mode_ = state->DectRegistrationMode;
    menu_.SetTitle(ConvDectRegModeToStr(mode_));
    if (mode_ == DectRegistrationModeType::Direct)
      for (wchar_t const* item : kItems) menu_.AddItem(item, WindowID::DectRegMode);
  } else {
    // Drawn all the same: the panel must not keep the page before.
    menu_.SetTitle(kUnknownMode);
  }
  if (selected_ >= menu_.GetItemsCount()) selected_ = 0;
  menu_.SelectItem(selected_);
  menu_.Redraw();
  if (confirm_.IsShown()) confirm_.Show();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DectRegModeWindow::OpenQuestion() {
  confirm_.SetTitle(std::wstring(kItems[selected_]) + L"?");
  confirm_.Show();
  confirm_.SetShown(true);
}

void DectRegModeWindow::OnButtonAction(Contact contact, Action action) {
  if (!IsPressed(action)) return;
  if (confirm_.IsShown()) {
    OnQuestionKey(contact);
  } else if (contact == Contact::Up || contact == Contact::Down) {
    MoveMenuSelection(gui_, *this, menu_, selected_, contact == Contact::Down);
    return;
  } else if (contact == Contact::Left) {
    menu_.ResetItem();
    static_cast<void>(gui_.CloseWindow());
    return;
  } else if (IsAccept(contact)) {
    // Without items (outside Direct mode) there is nothing to confirm.
    if (menu_.GetItemsCount() == 0) return;
    OpenQuestion();
  } else {
    return;
  }
  if (gui_.GetActiveWindow() == this) gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DectRegModeWindow::OnQuestionKey(Contact contact) {
  if (contact == Contact::Up || contact == Contact::Down) {
    confirm_.OnEntrySelect(contact);
  } else if (contact == Contact::Left) {
    menu_.ResetItem();
    confirm_.ResetEntry();
    Show();
  } else if (IsAccept(contact)) {
    if (confirm_.IsYesSelected() && !confirm_.IsLocked()) {
      switch (selected_) {
        case 0:
          SendDectRegistrationCtrl(true);
          break;
        case 1:
          ResetBoards();
          // The reset drew the page again; the question goes back on it.
          OpenQuestion();
          break;
        case 2:
          SendDeleteAllRegistration();
          break;
        default:
          break;
      }
    }
    confirm_.SetEntryState(true);
  }
}

void DectRegModeWindow::SendDectRegistrationCtrl(bool on) {
  for (unsigned board = 0; board < brain_.GetNumOfDectBoards(); ++board) {
    DotMatrix::Message::DectByteData record{};
    record.id = static_cast<DotMatrix::Message::DectDataByteId>(kRegistrationCtrlId);
    record.value = static_cast<std::uint8_t>(board * 16);
    record.data[0] = on ? 1 : 0;
    brain_.GetCore().FireSyncEvent(std::make_shared<DectRegistrationCtrlEvent>(record));
  }
}

void DectRegModeWindow::ResetBoards() {
  if (gatewayType_ == Velmora::Core::DeviceType::QN27) {
    audio_.ResetDectPrg();
    audio_.ResetDectApp();
    return;
  }
  // The panel restarts with its DECT boards; the page is drawn again.
  audio_.ResetFrontPanel();
  gui_.OnFrontPanelConnect();
}

void DectRegModeWindow::SendDeleteAllRegistration() {
  if (auto* const server = dynamic_cast<ServerMessageController*>(
          brain_.FindController(ControllerId::ServerMessages)))
    server->SendDeleteAllRegistrationsToServer();
}

}  // namespace VelClient
