#pragma once
// The settings menu that "Н" of the home page opens: the device id, the
// software versions, the three network pages, the DECT menu and the
// control page. Up and Down move the selection round the list, Right or
// Enter open the selected page, Left goes back.
//
//   auto settings = std::make_unique<VelClient::SettingsWindow>(gui);
//
// Thread contract: the event-queue thread.

#include <cstdint>

#include "panel/controls/menu.h"
#include "panel/windows/window.h"

namespace VelClient {

class SettingsWindow : public IWindow {
 public:
  static constexpr wchar_t kTitle[] = L"Настройки";

  explicit SettingsWindow(IGuiController& gui);
  ~SettingsWindow() override;

  void Show() override;
  void OnButtonAction(Contact contact, Action action) override;
  // The selection one item down (or up), round the list; sends the rows
  // that changed.
  void ItemSelect(bool down);
  // Opens the selected item's page.
  void ItemAccept();

  Menu const& GetMenu() const { return menu_; }
  std::uint32_t GetSelected() const { return selected_; }

 private:
  Menu menu_;
  std::uint32_t selected_ = 0;
};

}  // namespace VelClient
