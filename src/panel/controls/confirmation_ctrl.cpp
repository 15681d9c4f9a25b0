/*
 * Draws a question above two stacked answers and tracks which one is chosen, leaving any reaction
 * to the owner. OnEntrySelect moves the White frame, SetEntryState inverts the chosen answer and
 * can freeze the choice, and ResetEntry returns to the starting state. They share selected_, an
 * index into entries_ that the frame has to follow.
 */
#include "panel/controls/confirmation_ctrl.h"

namespace VelClient {

namespace {
constexpr int kQuestionHeight = 12;
constexpr int kAnswerHeight = 12;
// The first answer covers rows 14 to 25 and the second rows 30 to 41, so their frames never touch.
constexpr int kAnswerTop[] = {14, 30};
}  // namespace

ConfirmationCtrl::ConfirmationCtrl(IScreen& screen, Rectangle const& rect,
                                   std::wstring const& title)
    : RectArea(screen, rect),
      title_(screen, {0, 0, rect.width, kQuestionHeight}, title, Font::Type::Normal) {
  title_.SetAlign(Font::Align::Center, Font::Align::Center);
  wchar_t const* const texts[] = {kNo, kYes};
  entries_.reserve(2);
  for (unsigned i = 0; i < 2; ++i) {
    entries_.emplace_back(screen, Rectangle{0, kAnswerTop[i], rect.width, kAnswerHeight}, texts[i],
                          Font::Type::Normal);
    entries_.back().SetAlign(Font::Align::Start, Font::Align::Center);
  }
  // Matches the initial selected_ of 0, so frame and index agree before the first Show().
  entries_[0].SetBorderColor(Color::White);
}

ConfirmationCtrl::~ConfirmationCtrl() = default;

void ConfirmationCtrl::Show() {
  RectArea::Redraw();
  title_.Redraw();
  for (Label& entry : entries_) entry.Redraw();
}

void ConfirmationCtrl::SelectEntry(unsigned index, bool on) {
  if (index >= entries_.size()) return;
  entries_[index].SetBorderColor(on ? Color::White : Color::Black);
  entries_[index].Redraw();
}

void ConfirmationCtrl::OnEntrySelect(DotMatrix::Message::ButtonContactId contact) {
  // Keeping the selection still while answered lets SetEntryState(false) and ResetEntry find the
  // same answer that was inverted.
  if (answered_) return;
  SelectEntry(selected_, false);
  // Two answers: forward and back both land on the other one.
  unsigned const count = static_cast<unsigned>(entries_.size());
  // Adding count before subtracting 1 keeps the unsigned value from wrapping: from 0, (0 + 2 - 1)
  // % 2 gives 1.
  selected_ = contact == DotMatrix::Message::ButtonContactId::Down
                  ? (selected_ + 1) % count
                  : (selected_ + count - 1) % count;
  SelectEntry(selected_, true);
  locked_ = false;
}

void ConfirmationCtrl::SetEntryState(bool on) {
  Label& entry = entries_[selected_];
  entry.SetBackgroundColor(on ? Color::White : Color::Black);
  entry.SetTextColor(on ? Color::Black : Color::White);
  entry.Redraw();
  answered_ = on;
  locked_ = true;
}

void ConfirmationCtrl::ResetEntry() {
  // Taken before selected_ returns to 0, so the colours restored are those of the answer that was
  // inverted.
  Label& entry = entries_[selected_];
  entry.SetDefaultColors();
  entry.Redraw();
  answered_ = false;
  shown_ = false;
  selected_ = 0;
  // Only the stored borders change here; they reach the screen when the entries are next redrawn.
  entries_[0].SetBorderColor(Color::White);
  entries_[1].SetBorderColor(Color::Black);
  locked_ = true;
}

}  // namespace VelClient
