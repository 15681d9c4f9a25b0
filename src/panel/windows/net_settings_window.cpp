/*
 * Lays out a title and three name/value rows and keeps one value framed as the selection. Derived
 * pages supply the texts through the protected setters, which store without drawing. Drawing
 * happens in Show() for the whole screen, or in Send() for one label while the page is on top, so
 * changes made while hidden appear at the next Show().
 */
#include "panel/windows/net_settings_window.h"

namespace VelClient {

namespace {

using DotMatrix::Graphics::Color;
using DotMatrix::Graphics::Rectangle;

constexpr int kNetPageTitleHeight = 12;
constexpr int kNetPageRowHeight = 16;
constexpr int kNetPageNameWidth = 24;
constexpr int kNetPageLabelHeight = 12;

// Rows stack directly below the title: index 1 starts at y 12 + 16 = 28. The row is inset by 4
// pixels on both sides.
Rectangle RowRect(int width, unsigned index) {
  return {4, kNetPageTitleHeight + kNetPageRowHeight * static_cast<int>(index), width - 8,
          kNetPageRowHeight};
}

SettingEntry MakeEntry(IScreen& screen, unsigned index, wchar_t const* name) {
  Rectangle const row = RowRect(screen.screenRect.width, index);
  // Centres the 12-pixel label in the 16-pixel row: row 0 starts at 12, so its labels start at 12
  // + 8 - 6 = 14.
  int const y = row.y + row.height / 2 - kNetPageLabelHeight / 2;
  SettingEntry entry{
      Label(screen, {row.x, y, kNetPageNameWidth, kNetPageLabelHeight}, name, Font::Type::Normal),
      Label(screen,
            {row.x + kNetPageNameWidth, y, row.width - kNetPageNameWidth, kNetPageLabelHeight}, L"",
            Font::Type::Normal)};
  entry.value.SetAlign(Font::Align::Center, Font::Align::Center);
  return entry;
}

}  // namespace

NetSettingsWindow::NetSettingsWindow(IGuiController& gui, WindowID id)
    : IWindow(gui),
      title_(gui.GetScreen(), {0, 0, gui.GetScreen().screenRect.width, kNetPageTitleHeight}, L"",
             Font::Type::Normal),
      entries_{MakeEntry(gui.GetScreen(), 0, L"Осн:"), MakeEntry(gui.GetScreen(), 1, L"Рез:"),
               MakeEntry(gui.GetScreen(), 2, L"Порт")},
      id_(id) {
  title_.SetAlign(Font::Align::Center, Font::Align::Center);
  // Sets the border without SelectEntry(), which would also try to send the label; the first
  // Show() draws it.
  entries_[selected_].value.SetBorderColor(Color::White);
}

NetSettingsWindow::~NetSettingsWindow() = default;

void NetSettingsWindow::Show() {
  // Only the labels are drawn: what lies between them must not be what
  // the page before left there.
  gui_.GetScreen().Clear();
  title_.Redraw();
  for (SettingEntry& entry : entries_) {
    entry.name.Redraw();
    entry.value.Redraw();
  }
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void NetSettingsWindow::OnButtonAction(Contact contact, Action action) {
  if (action != Action::Pressed) return;
  if (contact == Contact::Left)
    static_cast<void>(gui_.CloseWindow());
  else if (contact == Contact::Up || contact == Contact::Down)
    OnEntrySelect(contact);
}

void NetSettingsWindow::OnEntrySelect(Contact contact) {
  // The old frame is cleared while selected_ still names it. Down from row 2 gives 0, and Up from
  // row 0 gives 2, tested before subtracting because the index is unsigned.
  SelectEntry(selected_, false);
  if (contact == Contact::Down)
    selected_ = selected_ + 1 >= kEntries ? 0 : selected_ + 1;
  else
    selected_ = selected_ == 0 ? kEntries - 1 : selected_ - 1;
  SelectEntry(selected_, true);
}

void NetSettingsWindow::SelectEntry(unsigned index, bool on) {
  if (index >= kEntries) return;
  // A black border serves as no frame on the cleared screen. The colour is stored even when Send()
  // draws nothing.
  entries_[index].value.SetBorderColor(on ? Color::White : Color::Black);
  Send(entries_[index].value);
}

void NetSettingsWindow::Send(Label& label) {
  // A hidden page draws nothing: the screen holds the page on top.
  if (!IsActive()) return;
  label.Redraw();
  gui_.UpdateScreenArea(label.GetRectangle());
}

// The result lets a caller send only the rows that changed. The index is not checked here, so it
// must be below kEntries.
bool NetSettingsWindow::SetValue(unsigned index, std::wstring const& text) {
  if (entries_[index].value.GetText() == text) return false;
  entries_[index].value.SetText(text);
  return true;
}

}  // namespace VelClient
