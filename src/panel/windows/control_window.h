#pragma once
// The control page: one item, "Перезагрузка устройства", which after a
// yes/no question stops the program in order, as on SIGINT (the process
// supervisor starts it again).
//
// Thread contract: the event-queue thread.

#include <functional>

#include "panel/controls/confirmation_ctrl.h"
#include "panel/controls/menu.h"
#include "panel/windows/window.h"

namespace VelClient {

class ControlWindow : public IWindow {
 public:
  static constexpr wchar_t kTitle[] = L"Управление";
  static constexpr wchar_t kRestartItem[] = L"Перезагрузка устройства";
  static constexpr wchar_t kRestartQuestion[] = L"Перезагрузить устройство?";

  // What "Да" runs; the program's is SelfShutdown (SIGINT to the thread
  // waiting for the end).
  using Shutdown = std::function<void()>;

  explicit ControlWindow(IGuiController& gui, Shutdown shutdown = DefaultShutdown());
  ~ControlWindow() override;

  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  ConfirmationCtrl const& GetConfirmation() const { return confirm_; }
  static Shutdown DefaultShutdown();

 private:
  void OnQuestionKey(Contact contact);
  void Draw();

  Menu menu_;
  unsigned selected_ = 0;
  ConfirmationCtrl confirm_;
  Shutdown const shutdown_;
};

}  // namespace VelClient
