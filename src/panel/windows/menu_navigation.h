#pragma once
// The key steps that every menu page shares: the selection moves one item
// up or down with wrap-around (up from the first item selects the last),
// and only the rows that changed are sent.
//
//   if (contact == Contact::Down) MoveMenuSelection(gui_, menu_, selected_, true);
//
// Thread contract: the event-queue thread.

#include "panel/controls/menu.h"
#include "panel/windows/window.h"

namespace VelClient {

// Windows act on a pressed key only.
inline bool IsPressed(IWindow::Action action) { return action == IWindow::Action::Pressed; }

// Right and Enter both accept.
inline bool IsAccept(IWindow::Contact contact) {
  return contact == IWindow::Contact::Right || contact == IWindow::Contact::Enter;
}

// Sends `area` when it is not empty and `window` is the page on top.
inline void SendIfActive(IGuiController& gui, IWindow const& window,
                         DotMatrix::Graphics::Rectangle const& area) {
  if (!area.Empty() && gui.GetActiveWindow() == &window) gui.UpdateScreenArea(area);
}

// Moves `selected` one item on (down) or back, wrapping; nothing for an
// empty menu.
inline void MoveMenuSelection(IGuiController& gui, IWindow const& window, Menu& menu,
                              unsigned& selected, bool down) {
  unsigned const count = menu.GetItemsCount();
  if (count == 0) return;
  if (selected >= count) selected = count - 1;
  selected = down ? (selected + 1) % count : (selected + count - 1) % count;
  auto const [first, second] = menu.SelectItem(selected);
  SendIfActive(gui, window, first);
  SendIfActive(gui, window, second);
}

}  // namespace VelClient
