// The device's pages behind the real GUI controller, driven by panel keys
// only: every page of the home page and the settings menu is reached and
// left again, and a page shown a second time looks exactly as it did the
// first time (nothing of the page before stays on the screen).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/events/framework_events.h"
#include "panel/gui/gui_controller.h"
#include "panel/gui/window_table.h"
#include "panel/manager/front_panel_events.h"
#include "panel_test_support.h"
#include "window_test_support.h"

namespace {

using panel_test::PageFixture;
using VelClient::GuiController;
using VelClient::WindowID;

class WindowNavigationTest : public testing::Test {
 protected:
  WindowNavigationTest() {
    gui_ = f_.brain->AddController<GuiController>(VelClient::ControllerId::Gui, *f_.brain, nullptr,
                                                  view_,
                                                  VelClient::DeviceWindowMakers(*f_.brain, view_));
    f_.brain->FireSyncEvent(Sync::kCoreStartedEventId);
    f_.Fire(std::make_shared<VelClient::FrontPanelConnectedEvent>());
  }
  void Key(char key) { f_.Fire(panel_test::KeyPress(key)); }

  WindowID Active() const {
    for (WindowID id : GuiController::kWindowOrder)
      if (gui_->FindWindow(id) != nullptr && gui_->FindWindow(id) == gui_->GetActiveWindow())
        return id;
    return WindowID{0};
  }

  PageFixture f_;
  VelClient::SilentAudioManagerView view_;
  GuiController* gui_ = nullptr;
};

TEST_F(WindowNavigationTest, KeysReachEveryNetworkPageAndComeBackToTheSamePictures) {
  struct Step {
    char const* keys;
    WindowID page;
    char const* picture;  // a page in the same state looks the same
  };
  std::map<std::string, std::vector<std::string>> seen;
  for (Step const& step :
       {Step{"L", WindowID::Main, "main on Н"}, Step{"E", WindowID::Settings, "menu at 0"},
        Step{"DD", WindowID::Settings, "menu at 2"},
        Step{"E", WindowID::DevNetSettings, "own page at 0"},
        Step{"D", WindowID::DevNetSettings, "own page at 1"},
        Step{"L", WindowID::Settings, "menu at 2"}, Step{"D", WindowID::Settings, "menu at 3"},
        Step{"R", WindowID::ServerNetSettingsA, "server A"},
        Step{"L", WindowID::Settings, "menu at 3"},
        Step{"DE", WindowID::ServerNetSettingsB, "server B"},
        Step{"L", WindowID::Settings, "menu at 4"}, Step{"UUUU", WindowID::Settings, "menu at 0"},
        Step{"L", WindowID::Main, "main on Н"}, Step{"R", WindowID::Settings, "menu at 0"},
        Step{"L", WindowID::Main, "main on Н"}}) {
    SCOPED_TRACE(step.keys);
    for (char const* key = step.keys; *key != '\0'; ++key) Key(*key);
    EXPECT_EQ(Active(), step.page);
    auto const now = panel_test::Picture(gui_->GetScreen(), {0, 0, 128, 64});
    auto const [at, first] = seen.emplace(step.picture, now);
    if (!first) {
      EXPECT_EQ(now, at->second) << step.picture << " looks different";
    }
  }
  EXPECT_EQ(gui_->GetStackDepth(), 1u);
  EXPECT_EQ(seen.size(), 9u);
}

}  // namespace
