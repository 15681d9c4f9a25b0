#pragma once
// The makers of the panel's pages, by window id, as the GUI controller
// makes them when the core starts.
//
//   brain.AddController<GuiController>(ControllerId::Gui, brain, manager, view,
//                                      MakePanelWindows(brain, view));
//
// Thread contract: the makers run on the event-queue thread (OnInit); the
// brain and the view must outlive the pages.

#include "device/brain/audio_manager_view.h"
#include "device/brain/device_brain.h"
#include "panel/gui/gui_controller.h"

namespace VelClient {

GuiController::WindowMakers MakePanelWindows(IDeviceBrain& brain, IAudioManagerView& audio);

}  // namespace VelClient
