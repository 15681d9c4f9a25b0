// The device brain over a bare event core: controllers entered once per id
// (a refused one is never built, so it leaves no handler behind) and found
// again by id; the channel count of each device type.

#include "device/brain/core_device_brain.h"

#include <gtest/gtest.h>

#include "core/brain/controller.h"
#include "core/events/framework_events.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wide_text.h"

namespace {

using VelClient::ControllerId;
using VelClient::CoreDeviceBrain;

int g_built = 0;
int g_setUps = 0;

class CountingController : public Core::Controller<Core::BaseBrain, unsigned int> {
 public:
  CountingController(Core::BaseBrain& brain, ControllerId id)
      : Controller(brain, static_cast<unsigned int>(id), Sync::kCoreStartedEventId,
                   Sync::kCoreStoppingEventId) {
    ++g_built;
  }
  void _Setup() override { ++g_setUps; }
};

TEST(CoreDeviceBrain, AControllerIsEnteredOncePerIdAndFoundByIt) {
  test_support::TempDir folder;
  ScopedTestEnvironment env(ScopedTestEnvironment::WithLog::Yes, test_support::W(folder.path()));
  Core::BaseBrainInfo info;
  info.storageRootFolder = test_support::W(folder.path());
  info.suppressTicks = true;
  CoreDeviceBrain brain(info);
  ASSERT_TRUE(brain.Init().IsOk());
  g_built = 0;
  g_setUps = 0;

  VelClient::IDeviceBrain& device = brain;
  EXPECT_EQ(device.FindController(ControllerId::Audio), nullptr);
  CountingController* const first =
      brain.AddController<CountingController>(ControllerId::Audio, brain, ControllerId::Audio);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(
      brain.AddController<CountingController>(ControllerId::Audio, brain, ControllerId::Audio),
      nullptr);
  EXPECT_EQ(g_built, 1);
  EXPECT_EQ(device.FindController(ControllerId::Audio), first);
  EXPECT_EQ(device.FindController(ControllerId::Gui), nullptr);
  EXPECT_EQ(&device.GetCore(), &brain);

  // Only the controller that was kept answers the started event.
  brain.FireSyncEvent(Sync::kCoreStartedEventId);
  EXPECT_EQ(g_setUps, 1);
  brain.Deinit();
  EXPECT_EQ(device.FindController(ControllerId::Audio), nullptr);
}

TEST(CoreDeviceBrain, TheChannelCountFollowsTheDeviceType) {
  using Velmora::Core::DeviceType;
  struct Case {
    DeviceType type;
    std::uint32_t channels;
  };
  Case const cases[] = {{DeviceType::QN27, 8},
                        {DeviceType::QN24, 17},
                        {DeviceType::None, 17},
                        {static_cast<DeviceType>(5), 17}};
  for (Case const& c : cases)
    EXPECT_EQ(VelClient::IDeviceBrain::GetGatewayDevChannelNumByType(c.type), c.channels)
        << static_cast<unsigned>(c.type);
}

}  // namespace
