#pragma once
// The DECT menu: the registration mode, the list of DECT boards and their
// units, and the boards' software versions.
//
// Thread contract: the event-queue thread.

#include "panel/controls/menu.h"
#include "panel/windows/window.h"

namespace VelClient {

class DectWindow : public IWindow {
 public:
  static constexpr wchar_t kTitle[] = L"DECT";
  static constexpr wchar_t kRegModeItem[] = L"Режим регистрации";
  static constexpr wchar_t kRegListItem[] = L"Список регистраций";
  static constexpr wchar_t kVersionsItem[] = L"Версии ПО";

  explicit DectWindow(IGuiController& gui);
  ~DectWindow() override;

  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  Menu const& GetMenu() const { return menu_; }

 private:
  Menu menu_;
  unsigned selected_ = 0;
};

}  // namespace VelClient
