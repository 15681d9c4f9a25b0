#pragma once
// The DECT registration mode: the device's mode as the title ("Роуминг",
// "Директ", "Неизвестный") and, in Direct mode only, three actions behind
// a yes/no question: switch registration on at every DECT board, switch it
// off (by restarting the boards), and delete every registration on the
// servers. Outside Direct mode the page offers nothing.
//
// Thread contract: the event-queue thread.

#include <string>

#include "device/brain/audio_manager_view.h"
#include "device/brain/device_brain.h"
#include "intercom/board/dect_registration_mode.h"
#include "intercom/device/device_type.h"
#include "panel/windows/menu_window.h"
#include "panel/windows/page_links.h"
#include "panel/windows/window_store.h"

namespace VelClient {

class DectRegModeWindow : public MenuWindow {
 public:
  static constexpr wchar_t kUnknownMode[] = L"Неизвестный";
  static constexpr wchar_t const* kItems[] = {L"Вкл. регистрацию", L"Выкл. регистрацию",
                                              L"Удал. все регистр."};
  // The DECT command byte of the registration switch.
  static constexpr std::uint8_t kRegistrationCtrlId = 5;

  DectRegModeWindow(IGuiController& gui, IDeviceBrain& brain, IAudioManagerView& audio);
  ~DectRegModeWindow() override;

  static std::wstring ConvDectRegModeToStr(VelmoraCommon::DectRegistrationModeType mode);

 private:
  void Refill() override;
  void OnAccept() override;
  void OnBack() override;
  void OnYes() override;
  void OpenQuestion();
  void SendDectRegistrationCtrl(bool on);
  void ResetBoards();
  void SendDeleteAllRegistration();
  void OnDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes);

  IDeviceBrain& brain_;
  IAudioManagerView& audio_;
  Velmora::Core::DeviceType const gatewayType_;
  VelmoraCommon::DectRegistrationModeType mode_ = VelmoraCommon::DectRegistrationModeType::Direct;
  PageLinks links_;
};

}  // namespace VelClient
