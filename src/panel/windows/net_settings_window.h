#pragma once
// The common page of the network views: a title and three rows, each a
// name and a value, with a frame round the selected value that Up and Down
// move round the rows; Left goes back. The pages of the device's own
// addresses and of servers A and B fill it from "ConnectionInfo0".
//
// Thread contract: the event-queue thread.

#include <array>
#include <cstdint>
#include <string>

#include "panel/controls/label.h"
#include "panel/windows/window.h"

namespace VelClient {

// One row: its name and its value.
struct SettingEntry {
  Label name;
  Label value;
};

class NetSettingsWindow : public IWindow {
 public:
  static constexpr unsigned kEntries = 3;

  NetSettingsWindow(IGuiController& gui, WindowID id);
  ~NetSettingsWindow() override;

  // The screen cleared, the title and the rows drawn, the screen sent.
  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;
  // The selection frame one row down (Down) or up (any other), round the
  // rows.
  void OnEntrySelect(Contact contact);
  // Sets or clears the frame of row `index`, drawn and sent.
  void SelectEntry(unsigned index, bool on);

  WindowID GetWindowId() const { return id_; }
  std::uint32_t GetSelectedEntry() const { return selected_; }
  Label const& GetTitle() const { return title_; }
  SettingEntry const& GetEntry(unsigned index) const { return entries_[index]; }

 protected:
  bool IsActive() const { return gui_.GetActiveWindow() == this; }
  // Redraws the label and sends it, only while the page is on top.
  void Send(Label& label);
  // Sets the value of row `index`; true when it changed (nothing is drawn).
  bool SetValue(unsigned index, std::wstring const& text);
  void SetTitle(std::wstring const& text) { title_.SetText(text); }
  Label& Name(unsigned index) { return entries_[index].name; }
  Label& Value(unsigned index) { return entries_[index].value; }

 private:
  Label title_;
  std::array<SettingEntry, kEntries> entries_;
  WindowID const id_;
  std::uint32_t selected_ = 0;
};

}  // namespace VelClient
