#pragma once
// The DECT menu: the registration mode, the list of DECT boards and their
// units, and the boards' software versions.
//
// Thread contract: the event-queue thread.

#include "panel/windows/menu_window.h"

namespace VelClient {

class DectWindow : public MenuWindow {
 public:
  static constexpr wchar_t kTitle[] = L"DECT";
  static constexpr wchar_t kRegModeItem[] = L"Режим регистрации";
  static constexpr wchar_t kRegListItem[] = L"Список регистраций";
  static constexpr wchar_t kVersionsItem[] = L"Версии ПО";

  explicit DectWindow(IGuiController& gui);
  ~DectWindow() override;

 private:
  void OnAccept() override { OpenSelected(); }
};

}  // namespace VelClient
