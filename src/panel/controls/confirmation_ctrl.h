#pragma once
// A yes/no question over the whole page: the question on the title line,
// "Нет" (framed, so preselected) and "Да" below it. The answer acts only
// once the selection has been moved: enter marks the chosen answer and
// locks the question until the owner resets it, so a held or repeated
// enter never acts twice.
//
//   confirm_.SetTitle(L"Перезагрузить устройство?");
//   confirm_.Show();                       // the owner sends the screen
//   ...
//   if (confirm_.IsYesSelected() && !confirm_.IsLocked()) Act();
//   confirm_.SetEntryState(true);
//
// Thread contract: owner thread (the event-queue thread).

#include <string>
#include <vector>

#include "panel/controls/label.h"
#include "panel/link/message.h"

namespace VelClient {

class ConfirmationCtrl : public RectArea {
 public:
  static constexpr wchar_t kNo[] = L"Нет";
  static constexpr wchar_t kYes[] = L"Да";

  ConfirmationCtrl(IScreen& screen, Rectangle const& rect, std::wstring const& title);
  ~ConfirmationCtrl() override;

  // Drawn by the next Show().
  void SetTitle(std::wstring const& title) { title_.SetText(title); }
  // The area dark, the question and both answers; nothing is sent.
  virtual void Show();
  // Moves the selection to the other answer (Down forward, any other
  // contact back) and unlocks; nothing once answered.
  void OnEntrySelect(DotMatrix::Message::ButtonContactId contact);
  // The selected answer inverted (on) or plain; answered = on; locked.
  void SetEntryState(bool on);
  // Back to "Нет" selected, not answered, not shown, locked.
  void ResetEntry();
  // Switches the frame of one answer and redraws it.
  void SelectEntry(unsigned index, bool on);

  void SetShown(bool shown) { shown_ = shown; }
  bool IsShown() const { return shown_; }
  bool IsLocked() const { return locked_; }
  bool IsAnswered() const { return answered_; }
  unsigned GetSelectedEntry() const { return selected_; }
  bool IsYesSelected() const { return selected_ == 1; }
  std::wstring const& GetTitle() const { return title_.GetText(); }
  Label const& GetEntry(unsigned index) const { return entries_[index]; }

 private:
  Label title_;
  // 0 "Нет", 1 "Да".
  std::vector<Label> entries_;
  bool answered_ = false;
  unsigned selected_ = 0;
  bool shown_ = false;
  bool locked_ = false;
};

}  // namespace VelClient
