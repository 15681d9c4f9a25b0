#pragma once
// The panel's pages under the real GUI controller over a bare device
// brain, drawn with the synthetic font sheets so that texts can be read
// back off the screen. The controller keeps a mirror of the panel: every
// area it sends is packed as for the panel and unpacked again here, so a
// test can check after any key that the panel shows exactly the screen
// (nothing stale, nothing half drawn) and read texts off either.
//
//   PanelPageTest: Start(); Open(WindowID::Control); Key(Contact::Enter);
//   EXPECT_TRUE(Shows(L"Перезагрузить устройство?"));
//   ExpectPanelIsScreen();

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "core/events/framework_events.h"
#include "core/storage/operation_info.h"
#include "device/brain/core_device_brain.h"
#include "device/records/device_values.h"
#include "intercom/settings/storage_types.h"
#include "panel/gui/gui_controller.h"
#include "panel/gui/window_table.h"
#include "panel/manager/front_panel_events.h"
#include "panel_test_support.h"
#include "support/temp_dir.h"
#include "support/wide_text.h"

namespace panel_test {

using VelClient::WindowID;
using Contact = DotMatrix::Message::ButtonContactId;

// The GUI controller whose sent areas also land in a mirror of the panel.
class MirroringGuiController : public VelClient::GuiController {
 public:
  using GuiController::GuiController;

  void UpdateScreenArea(Rectangle const& area) override {
    GuiController::UpdateScreenArea(area);
    Rectangle const clipped = GetScreen().ClipToScreen(area);
    if (clipped.Empty()) return;
    std::vector<std::uint8_t> bytes;
    GetScreen().GetData(bytes, clipped);
    // The panel's own unpacking: pages of 8 rows, bit 0 the top row.
    Rectangle const r = clipped.GetRoundRect();
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      int const x = r.x + static_cast<int>(k % static_cast<std::size_t>(r.width));
      int const top = r.y + 8 * static_cast<int>(k / static_cast<std::size_t>(r.width));
      for (int bit = 0; bit < 8; ++bit) {
        int const y = top + bit;
        if (x < 128 && y < 64) panel[static_cast<std::size_t>(y * 128 + x)] = (bytes[k] >> bit) & 1;
      }
    }
    sent.push_back(clipped);
  }

  std::array<std::uint8_t, 128 * 64> panel{};
  std::vector<Rectangle> sent;
};

// A storage write as the subscribers saw it.
struct TaggedWrite {
  std::wstring key;
  std::wstring tag;
  bool operator==(TaggedWrite const&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, TaggedWrite const& write) {
  return out << text::UTF16_UTF8(write.key) << "/" << text::UTF16_UTF8(write.tag);
}

class PanelPageTest : public testing::Test {
 protected:
  PanelPageTest() {
    Core::BaseBrainInfo info;
    info.storageRootFolder = test_support::W(storage_.path());
    info.suppressTicks = true;
    VelClient::RegisterDeviceValueTypes();
    brain_ = std::make_unique<VelClient::CoreDeviceBrain>(info);
    EXPECT_TRUE(brain_->Init().IsOk());
    brain_->SetNumOfDectBoards(4);
    auto& store = Store();
    auto state = std::make_shared<VelClient::DeviceStateValue>();
    state->Init(17);
    store->SetAnyTypeValue(VelClient::DeviceStateStorageKey, state, nullptr);
    store->SetAnyTypeValue(VelClient::DeviceDataStorageKey,
                           std::make_shared<VelClient::DeviceDataValue>(), nullptr);
    store->SetAnyTypeValue(VelClient::ConnectionStateStorageKey,
                           std::make_shared<VelClient::ConnectionStateValue>(), nullptr);
    store->SetAnyTypeValue(VelClient::ConnectionInfoStorageKey,
                           std::make_shared<VelClient::ConnectionInfoValue>(), nullptr);
    store->SetAnyTypeValue(VelClient::DeviceVersionStorageKey,
                           std::make_shared<Velmora::Core::DeviceVersionValue>(), nullptr);
    store->SetAnyTypeValue(VelClient::DeviceInfoStorageKey,
                           std::make_shared<VelClient::DeviceInfoValue>(), nullptr);
    store->SubscribeAnyValueChanged([this](std::vector<Storage::NotifyStruct> const& changes) {
      for (auto const& change : changes)
        if (change.operationInfo)
          writes_.push_back({change.key, change.operationInfo->operationName});
    });
  }
  ~PanelPageTest() override {
    brain_->Deinit();
    brain_.reset();
  }

  std::shared_ptr<Storage::IKeyStorage> const& Store() { return brain_->GetDirectStorage(); }

  // Builds the controller with every page and starts the core's side; the
  // panel's line is up.
  MirroringGuiController& Start(VelClient::GuiController::WindowMakers makers = {}) {
    if (makers.empty()) makers = VelClient::DeviceWindowMakers(*brain_, audio_);
    gui_ = brain_->AddController<MirroringGuiController>(VelClient::ControllerId::Gui, *brain_,
                                                         nullptr, audio_, std::move(makers));
    brain_->FireSyncEvent(Sync::kCoreStartedEventId);
    gui_->OnFrontPanelConnect();
    return *gui_;
  }
  void Open(WindowID id) { ASSERT_TRUE(gui_->OpenWindow(id).IsOk()); }
  void Key(Contact contact) {
    brain_->FireSyncEvent(std::make_shared<VelClient::FrontPanelButtonEvent>(
        DotMatrix::Message::ButtonData{0, contact, DotMatrix::Message::ButtonActionId::Pressed}));
  }
  void Keys(std::initializer_list<Contact> contacts) {
    for (Contact contact : contacts) Key(contact);
  }
  void Second() { brain_->FireSyncEvent(std::make_shared<Sync::NewSecondEvent>(0, 0)); }
  template <class T>
  T* Page(WindowID id) {
    return dynamic_cast<T*>(gui_->FindWindow(id));
  }
  bool OnTop(WindowID id) { return gui_->GetActiveWindow() == gui_->FindWindow(id); }

  // Changes the stored record of the type V under `key` without a tag.
  template <class V, class Change>
  void Edit(std::wstring const& key, Change&& change) {
    auto copy = V::Cast(Store()->GetAnyTypeValue(key))->Clone();
    change(*copy);
    Store()->SetAnyTypeValue(key, copy, nullptr);
  }

  bool PanelLit(int x, int y) const {
    return gui_->panel[static_cast<std::size_t>(y * 128 + x)] != 0;
  }

  // The panel shows exactly what the screen holds.
  void ExpectPanelIsScreen() const {
    int differ = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x) differ += PanelLit(x, y) != Lit(gui_->GetScreen(), x, y);
    EXPECT_EQ(differ, 0) << "pixels of the panel differ from the screen";
  }

  // Whether the text is on the panel in the synthetic font (Normal), lit
  // on dark or, with `inverted`, dark on lit.
  bool Shows(std::wstring const& text, bool inverted = false) const {
    std::string const codes = text::UTF16_W1251(text);
    int const n = static_cast<int>(codes.size());
    for (int y = 0; y + kNormal.charHeight <= 64; ++y)
      for (int x = 0; x + n * kNormal.charWidth <= 128; ++x)
        if (GlyphsAt(codes, x, y, inverted)) return true;
    return false;
  }

 private:
  bool GlyphsAt(std::string const& codes, int x, int y, bool inverted) const {
    for (std::size_t k = 0; k < codes.size(); ++k) {
      int const code = static_cast<std::uint8_t>(codes[k]);
      int const left = x + static_cast<int>(k) * kNormal.charWidth;
      for (int column = 0; column < kNormal.charWidth; ++column)
        for (int row = 0; row < kNormal.charHeight; ++row)
          if ((PanelLit(left + column, y + row) != inverted) !=
              SyntheticLit(kNormal, code, column, row))
            return false;
    }
    return true;
  }

 protected:
  SyntheticFonts fonts_;
  test_support::TempDir storage_;
  std::unique_ptr<VelClient::CoreDeviceBrain> brain_;
  VelClient::SilentAudioManagerView audio_;
  MirroringGuiController* gui_ = nullptr;
  std::vector<TaggedWrite> writes_;
};

}  // namespace panel_test
