#pragma once
// The two sides of a panel page: a window (IWindow), one page of the panel
// that draws itself into the shared screen and takes the keys while it is
// on top, and what a window may ask of the GUI controller
// (IGuiController): open another page, close itself, send a changed area.
//
//   void SettingsWindow::OnButtonAction(Contact contact, Action action) {
//     if (action != Action::Pressed) return;
//     if (contact == Contact::Left) static_cast<void>(gui_.CloseWindow());
//   }
//
// Thread contract: the event-queue thread.

#include "base/core/err_info.h"
#include "panel/controls/window_id.h"
#include "panel/graphics/rectangle.h"
#include "panel/graphics/screen.h"
#include "panel/link/message.h"

namespace VelClient {

class IWindow;

class IGuiController {
 public:
  // Hides the page on top and shows the page of `id` on it; "Window is
  // already open" when that page is on top already.
  virtual ErrInfo OpenWindow(WindowID id) = 0;
  // Hides and pops the page on top and shows the one below; "No active
  // windows present" when none is open.
  virtual ErrInfo CloseWindow() = 0;
  virtual IScreen& GetScreen() = 0;
  // The page on top; null when none is open.
  virtual IWindow* GetActiveWindow() const = 0;
  // The screen cleared and sent whole.
  virtual void ClearScreen() = 0;
  // Sends the area of the screen as it is now; a window calls it only while
  // it is on top.
  virtual void UpdateScreenArea(DotMatrix::Graphics::Rectangle const& area) = 0;
  // The signal-level page for the channel (mode 1 abonent view, 2 service view).
  virtual void SetActiveAbonent(unsigned int channel, int mode) = 0;
  // The panel's line is open: the screen cleared, the top page drawn, the
  // panel asked for its version.
  virtual void OnFrontPanelConnect() = 0;
  // The DECT unit list of that board.
  virtual void SetDectBoardNumber(unsigned int board) = 0;

 protected:
  ~IGuiController() = default;
};

class IWindow {
 public:
  using Contact = DotMatrix::Message::ButtonContactId;
  using Action = DotMatrix::Message::ButtonActionId;

  explicit IWindow(IGuiController& gui) : gui_(gui) {}
  virtual ~IWindow() = default;
  IWindow(IWindow const&) = delete;
  IWindow& operator=(IWindow const&) = delete;

  // Draws the whole page into the screen and sends it.
  virtual void Show() = 0;
  // By default clears the screen image; nothing is sent.
  virtual void Hide() { gui_.GetScreen().Clear(); }
  // A key while this page is on top.
  virtual void OnButtonAction(Contact contact, Action action) = 0;

 protected:
  IGuiController& gui_;
};

}  // namespace VelClient
