#pragma once
// The device's pages by window id: what the GUI controller makes when the
// core starts.
//
//   brain.AddController<VelClient::GuiController>(VelClient::ControllerId::Gui, brain, manager,
//                                                 audio, VelClient::DeviceWindowMakers(brain,
//                                                 audio));
//
// Thread contract: the makers run where the controller runs them (the
// event-queue thread); the brain and the view must outlive the pages.

#include "panel/gui/gui_controller.h"

namespace VelClient {

GuiController::WindowMakers DeviceWindowMakers(IDeviceBrain& brain, IAudioManagerView& audio);

}  // namespace VelClient
