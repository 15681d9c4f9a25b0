#pragma once
// A page that is a menu, with for some pages a yes/no question over it:
// up and down move the selection (wrapping), back closes the page, enter
// or right is the page's own (open a page, or ask); while the question is
// open the keys go to it, "Да" acts once after the selection moved, and
// back removes the question and shows the page again.
//
//   class DectWindow : public MenuWindow {
//     void OnAccept() override { OpenSelected(); }
//   };
//
// Thread contract: the event-queue thread.

#include <memory>
#include <string>

#include "panel/controls/confirmation_ctrl.h"
#include "panel/controls/menu.h"
#include "panel/windows/window.h"

namespace VelClient {

class MenuWindow : public IWindow {
 public:
  enum class Question { None, YesNo };

  ~MenuWindow() override;

  // Refills the items where the page follows the store, draws the menu
  // (and the open question over it) and sends the whole screen.
  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;

  Menu const& GetMenu() const { return menu_; }
  // Null on a page without a question.
  ConfirmationCtrl const* GetConfirmation() const { return question_.get(); }

 protected:
  MenuWindow(IGuiController& gui, std::wstring const& title, Question question);

  // Before the menu is drawn.
  virtual void Refill() {}
  // Enter or right while no question is open.
  virtual void OnAccept() = 0;
  // Back while no question is open: the page closes.
  virtual void OnBack();
  // "Да" was chosen after the selection moved.
  virtual void OnYes() {}

  // Opens the selected item's target page, when it has one.
  void OpenSelected();
  // Puts the question on the page and sends the screen.
  void AskQuestion(std::wstring const& text);
  // The whole screen, while the page is on top.
  void SendScreen();

  Menu menu_;
  unsigned selected_ = 0;

 private:
  void OnQuestionKey(Contact contact);

  std::unique_ptr<ConfirmationCtrl> question_;
};

}  // namespace VelClient
