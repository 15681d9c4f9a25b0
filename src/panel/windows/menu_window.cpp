/*
 * Routes each pressed key either to the open question or to the menu, and leaves the meaning of
 * accept and yes to the derived page through virtual calls. The menu and its selection live across
 * Show() calls, so a page that comes back is redrawn where it was.
 */
#include "panel/windows/menu_window.h"

#include "panel/windows/menu_navigation.h"

namespace VelClient {

MenuWindow::MenuWindow(IGuiController& gui, std::wstring const& title, Question question)
    : IWindow(gui), menu_(gui.GetScreen(), title) {
  if (question == Question::YesNo)
    question_ =
        std::make_unique<ConfirmationCtrl>(gui.GetScreen(), gui.GetScreen().screenRect, L" ");
}

MenuWindow::~MenuWindow() = default;

void MenuWindow::Show() {
  // Refilling comes first because it can shorten the menu: a selection of 4 with three items left
  // falls back to 0.
  Refill();
  // A refilled menu keeps the selection in sight.
  if (selected_ >= menu_.GetItemsCount()) selected_ = 0;
  menu_.SelectItem(selected_);
  menu_.Redraw();
  // A page shown again (after the screen saver, or a page over it) keeps
  // its open question.
  if (question_ && question_->IsShown()) question_->Show();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void MenuWindow::SendScreen() { SendIfActive(gui_, *this, gui_.GetScreen().screenRect); }

void MenuWindow::OnBack() { static_cast<void>(gui_.CloseWindow()); }

void MenuWindow::OpenSelected() {
  if (menu_.GetRelWindow() != WindowID{0}) static_cast<void>(gui_.OpenWindow(menu_.GetRelWindow()));
}

// Only for pages built with Question::YesNo, as question_ is null otherwise.
void MenuWindow::AskQuestion(std::wstring const& text) {
  question_->SetTitle(text);
  question_->Show();
  question_->SetShown(true);
  SendScreen();
}

void MenuWindow::OnButtonAction(Contact contact, Action action) {
  if (!IsPressed(action)) return;
  if (question_ && question_->IsShown()) {
    OnQuestionKey(contact);
  } else if (contact == Contact::Up || contact == Contact::Down) {
    MoveMenuSelection(gui_, *this, menu_, selected_, contact == Contact::Down);
  } else if (contact == Contact::Left) {
    OnBack();
  } else if (IsAccept(contact)) {
    OnAccept();
  }
}

void MenuWindow::OnQuestionKey(Contact contact) {
  if (contact == Contact::Up || contact == Contact::Down) {
    question_->OnEntrySelect(contact);
  } else if (contact == Contact::Left) {
    question_->ResetEntry();
    // Show() draws the question again while it is shown, so the entry has to be reset before it.
    Show();
    return;
  } else if (IsAccept(contact)) {
    // OnYes() runs before the entry state is set, and an accept on a locked entry skips it.
    if (question_->IsYesSelected() && !question_->IsLocked()) OnYes();
    question_->SetEntryState(true);
  } else {
    return;
  }
  SendScreen();
}

}  // namespace VelClient
