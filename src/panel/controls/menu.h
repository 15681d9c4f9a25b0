#pragma once
// A full-screen menu: a title line and three visible rows of items, each
// leading to a window. The window that owns it moves the selection (with
// wrap-around) and opens the selected item's target; the menu scrolls its
// visible range to follow, redraws what changed and returns the areas to
// send.
//
// ResetItem keeps the selected index, so a window that refills its menu
// with the same items keeps its cursor. When the menu is refilled with
// fewer items than that index, the selection counts as the last item until
// another is selected: no index past the item list is ever read, and a row
// outside the visible range is never drawn.
//
// Thread contract: owner thread (the event-queue thread).

#include <string>
#include <utility>
#include <vector>

#include "panel/controls/label.h"
#include "panel/controls/window_id.h"

namespace VelClient {

class Menu : public RectArea {
 public:
  struct Item {
    std::wstring text;
    WindowID target;
  };

  static constexpr int kItemWidth = 120;
  static constexpr int kItemHeight = 16;

  Menu(IScreen& screen, std::wstring const& title);
  ~Menu() override;

  void SetTitle(std::wstring const& title) { title_.SetText(title); }
  // Appended; the visible range grows while it has room. Nothing is drawn.
  void AddItem(std::wstring const& text, WindowID target);
  // Removes every item; the selected index stays.
  void ResetItem();
  unsigned GetItemsCount() const { return static_cast<unsigned>(items_.size()); }
  // The selected item's target; WindowID{0} without items.
  WindowID GetRelWindow() const;
  // Selects and redraws. Within the visible range: the old and the new
  // row; after a scroll: the items area and an empty rectangle; for an
  // index out of range: two empty rectangles and no change. The caller
  // sends each rectangle that is not Empty().
  std::pair<Rectangle, Rectangle> SelectItem(unsigned index);

  // The visible rows.
  void RedrawItems();
  // Item `index` on visible row `row`; nothing for an index past the items.
  void RedrawItem(unsigned index, unsigned row, bool selected);
  // The whole screen dark, the title, the visible rows.
  void Redraw() override;

  // The selection as shown: the selected index, or the last item when the
  // items no longer reach it (0 without items).
  unsigned GetSelectedIndex() const;
  unsigned GetFirstVisibleIndex() const { return first_; }
  // One past the last visible index.
  unsigned GetEndVisibleIndex() const { return end_; }
  Rectangle const& GetItemsRectangle() const { return itemsRect_; }
  std::wstring const& GetTitle() const { return title_.GetText(); }

 private:
  Rectangle RowRectangle(unsigned row) const;
  bool Visible(unsigned index) const { return first_ <= index && index < end_; }

  Label title_;
  Rectangle itemsRect_;
  std::vector<Item> items_;
  unsigned selected_ = 0;
  unsigned visibleRows_ = 0;
  unsigned first_ = 0;
  unsigned end_ = 0;
};

}  // namespace VelClient
