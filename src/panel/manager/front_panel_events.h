#pragma once
// The application events that carry the front panel's data to the event
// queue, with the panel's payload records as their data. The front-panel
// manager posts the ones that come from the panel; the DECT byte events
// are posted by their producers and sent to the panel by the GUI.
//
//   brain.AddEventHandler(VelClient::FrontPanelButtonEvent::kEventId,
//       [](Sync::Event const& e) {
//         auto const& key = static_cast<VelClient::FrontPanelButtonEvent const&>(e).GetData();
//       });
//
// Thread contract: any thread (immutable once built).

#include "core/events/event.h"
#include "device/dect/dect_board_events.h"
#include "panel/link/message.h"

namespace VelClient {

// The serial line to the panel is open / is not open (edges only).
using FrontPanelConnectedEvent = Sync::EventBase<22u>;
using FrontPanelDisconnectedEvent = Sync::EventBase<23u>;
using FrontPanelButtonEvent = Sync::EventData<24u, DotMatrix::Message::ButtonData>;
// The panel's own version (answer id 0).
using FrontPanelVersionEvent = Sync::EventData<25u, DotMatrix::Message::VersionAnswerData>;
using FrontPanelGpiEvent = Sync::EventData<26u, DotMatrix::Message::GPI>;
using FrontPanelTappedChannelEvent = Sync::EventData<39u, DotMatrix::Message::TappedChannel>;
using FrontPanelBoardTypesEvent = Sync::EventData<40u, DotMatrix::Message::BoardTypes>;
// The panel was heard (an acknowledgement or a request) after frames sent
// to it were lost: dropped unacknowledged or cleared from the send queue.
// What it shows is then not known.
using FrontPanelFramesLostEvent = Sync::EventBase<41u>;

}  // namespace VelClient
