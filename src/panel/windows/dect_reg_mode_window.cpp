/*
 * Shows the stored registration mode as the title and, in Direct mode, runs one of three confirmed
 * actions. Refill reads the device state into the title and items, OnAccept asks the question for
 * the selected item, and OnYes switches on the same index, so the order of kItems and the cases
 * there must match. A change of the stored mode redraws the page.
 */
#include "panel/windows/dect_reg_mode_window.h"

#include <memory>

#include "core/brain/base_brain.h"
#include "device/records/device_values.h"
#include "device/server/server_message_controller.h"
#include "panel/manager/front_panel_events.h"

namespace VelClient {

using VelmoraCommon::DectRegistrationModeType;

DectRegModeWindow::DectRegModeWindow(IGuiController& gui, IDeviceBrain& brain,
                                     IAudioManagerView& audio)
    : MenuWindow(gui, kUnknownMode, Question::YesNo),
      brain_(brain),
      audio_(audio),
      gatewayType_(brain.GetGatewayDevType()),
      links_(brain.GetCore()) {
  // The callback uses this page; links_ is the last member declared, so it is destroyed before the
  // members the callback relies on.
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
  // Show would paint this page over whichever other one is active.
  if (gui_.GetActiveWindow() != this) return;
  auto const before = PageLinks::OldValue<DeviceStateValue>(changes);
  auto const after = PageLinks::NewValue<DeviceStateValue>(changes);
  // Changes to other fields of the record cause no redraw, nor does a change that lacks its old or
  // new value.
  if (before && after && before->DectRegistrationMode != after->DectRegistrationMode) Show();
}

void DectRegModeWindow::Refill() {
  auto const state = ReadStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey());
  menu_.ResetItem();
  if (!state) {
    // Drawn all the same: the panel must not keep the page before.
    menu_.SetTitle(kUnknownMode);
    // mode_ keeps its former value here; with the menu empty, OnAccept asks nothing.
    return;
  }
  mode_ = state->DectRegistrationMode;
  menu_.SetTitle(ConvDectRegModeToStr(mode_));
  if (mode_ == DectRegistrationModeType::Direct)
    for (wchar_t const* item : kItems) menu_.AddItem(item, WindowID::DectRegMode);
}

void DectRegModeWindow::OpenQuestion() { AskQuestion(std::wstring(kItems[selected_]) + L"?"); }

void DectRegModeWindow::OnAccept() {
  // Without items (outside Direct mode) there is nothing to confirm.
  if (menu_.GetItemsCount() != 0) OpenQuestion();
}

void DectRegModeWindow::OnBack() {
  menu_.ResetItem();
  MenuWindow::OnBack();
}

void DectRegModeWindow::OnYes() {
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

void DectRegModeWindow::SendDectRegistrationCtrl(bool on) {
  for (unsigned board = 0; board < brain_.GetNumOfDectBoards(); ++board) {
    DotMatrix::Message::DectByteData record{};
    record.id = static_cast<DotMatrix::Message::DectDataByteId>(kRegistrationCtrlId);
    // The board number sits in the upper four bits: boards 0, 1, 2 and 3 give 0, 16, 32 and 48.
    record.value = static_cast<std::uint8_t>(board * 16);
    record.data[0] = on ? 1 : 0;
    brain_.GetCore().FireSyncEvent(std::make_shared<DectRegistrationCtrlEvent>(record));
  }
}

void DectRegModeWindow::ResetBoards() {
  // On this device type the DECT boards are reset by two calls of their own and the page is left
  // as it is.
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
  // The cast gives null when the controller is not found or is of another type, and the confirmed
  // action then does nothing.
  if (auto* const server = dynamic_cast<ServerMessageController*>(
          brain_.FindController(ControllerId::ServerMessages)))
    server->SendDeleteAllRegistrationsToServer();
}

}  // namespace VelClient
