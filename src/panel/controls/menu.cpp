/*
 * Shows a list of items through a range, first_ up to but not including end_, that slides to keep
 * a newly selected item visible. AddItem grows the range, and SelectItem either repaints two rows
 * inside it or shifts it and repaints them all. A row number is the item index minus first_.
 * Drawing asks GetSelectedIndex for the selection, since selected_ itself may lie past a shortened
 * list.
 */
#include "panel/controls/menu.h"

#include <algorithm>

namespace VelClient {

namespace {

constexpr int kTitleHeight = 12;

}  // namespace

// On a 128 x 64 screen, for example, the items area starts at x = 64 - 60 = 4 and is 52 high,
// which holds 52 / 16 = 3 whole rows.
Menu::Menu(IScreen& screen, std::wstring const& title)
    : RectArea(screen, screen.screenRect),
      title_(screen, {0, 0, screen.screenRect.width, kTitleHeight}, title, Font::Type::Normal),
      itemsRect_(screen.screenRect.width / 2 - kItemWidth / 2, kTitleHeight, kItemWidth,
                 screen.screenRect.height - kTitleHeight),
      visibleRows_(static_cast<unsigned>(itemsRect_.height / kItemHeight)) {
  title_.SetAlign(Font::Align::Center, Font::Align::Center);
}

Menu::~Menu() = default;

void Menu::AddItem(std::wstring const& text, WindowID target) {
  items_.push_back({text, target});
  if (end_ >= visibleRows_) return;
  // With room left first_ is still 0, so end_ grows by one per item until it reaches visibleRows_.
  end_ = end_ == first_ ? end_ + 1 : std::min(end_ + 1 - first_, visibleRows_);
}

void Menu::ResetItem() {
  items_.clear();
  first_ = end_ = 0;
}

unsigned Menu::GetSelectedIndex() const {
  if (items_.empty()) return 0;
  return std::min(selected_, GetItemsCount() - 1);
}

WindowID Menu::GetRelWindow() const {
  return items_.empty() ? WindowID{0} : items_[GetSelectedIndex()].target;
}

Menu::Rectangle Menu::RowRectangle(unsigned row) const {
  return {itemsRect_.x, itemsRect_.y + static_cast<int>(row) * kItemHeight, kItemWidth,
          kItemHeight};
}

void Menu::RedrawItem(unsigned index, unsigned row, bool selected) {
  if (index >= items_.size()) return;
  Rectangle const rect = RowRectangle(row);
  screen_.DrawRect(rect, selected ? Color::White : Color::Black, true, false);
  screen_.DrawText(items_[index].text, {rect.x + 2, rect.y, rect.width - 4, rect.height},
                   Font::Type::Normal, selected ? Color::Black : Color::White, Font::Align::Start,
                   Font::Align::Center);
}

void Menu::RedrawItems() {
  unsigned const selected = GetSelectedIndex();
  for (unsigned i = first_; i < end_; ++i) RedrawItem(i, i - first_, i == selected);
}

void Menu::Redraw() {
  RectArea::Redraw();
  title_.Redraw();
  RedrawItems();
}

std::pair<Menu::Rectangle, Menu::Rectangle> Menu::SelectItem(unsigned index) {
  if (index >= items_.size()) return {};
  if (Visible(index)) {
    unsigned const old = GetSelectedIndex();
    Rectangle oldRow;
    // After a refill the kept selection can lie below the range, such as index 4 with rows 0 to 2
    // shown; then there is no old row to clear.
    if (Visible(old)) {
      RedrawItem(old, old - first_, false);
      oldRow = RowRectangle(old - first_);
    }
    selected_ = index;
    RedrawItem(index, index - first_, true);
    return {oldRow, RowRectangle(index - first_)};
  }
  if (index < first_) {
    // end_ is computed while first_ still holds its old value, which keeps the range's length:
    // first_ 2, end_ 5 and index 1 give 1 and 4.
    end_ = index + end_ - first_;
    first_ = index;
  } else {
    // Here first_ goes first, as it needs the old end_: first_ 0, end_ 3 and index 3 give 1 and 4.
    first_ = index + first_ - end_ + 1;
    end_ = index + 1;
  }
  selected_ = index;
  RedrawItems();
  return {itemsRect_, Rectangle()};
}

}  // namespace VelClient
