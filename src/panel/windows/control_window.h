#pragma once
// The control page: one item, "Перезагрузка устройства", which after a
// yes/no question stops the program in order, as on SIGINT (the process
// supervisor starts it again).
//
// Thread contract: the event-queue thread.

#include <functional>

#include "panel/windows/menu_window.h"

namespace VelClient {

class ControlWindow : public MenuWindow {
 public:
  static constexpr wchar_t kTitle[] = L"Управление";
  static constexpr wchar_t kRestartItem[] = L"Перезагрузка устройства";
  static constexpr wchar_t kRestartQuestion[] = L"Перезагрузить устройство?";

  // What "Да" runs; the program's is SelfShutdown (SIGINT to the thread
  // waiting for the end).
  using Shutdown = std::function<void()>;

  explicit ControlWindow(IGuiController& gui, Shutdown shutdown = DefaultShutdown());
  ~ControlWindow() override;

  static Shutdown DefaultShutdown();

 private:
  void OnAccept() override { AskQuestion(kRestartQuestion); }
  void OnYes() override;

  Shutdown const shutdown_;
};

}  // namespace VelClient
