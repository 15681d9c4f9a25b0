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

#include <optional>

#include "core/events/event.h"
#include "panel/link/message.h"

namespace Sync {

// A DECT partner's information changed (event 31, from the server-message
// controller): the command byte, the unit's address (base in the high,
// unit in the low nibble) and a value for the DECT controller, and up to
// two byte records for the panel.
struct DectPartnerInfoChangedEventData {
  DotMatrix::Message::SetDectByteId id{};
  std::uint8_t address = 0;
  std::uint8_t value = 0;
  std::optional<DotMatrix::Message::DectByteData> first;
  std::optional<DotMatrix::Message::DectByteData> second;
};

}  // namespace Sync

namespace VelClient {

// The serial line to the panel is open / is not open (edges only).
using FrontPanelConnectedEvent = Sync::EventBase<22u>;
using FrontPanelDisconnectedEvent = Sync::EventBase<23u>;
using FrontPanelButtonEvent = Sync::EventData<24u, DotMatrix::Message::ButtonData>;
// The panel's own version (answer id 0).
using FrontPanelVersionEvent = Sync::EventData<25u, DotMatrix::Message::VersionAnswerData>;
using FrontPanelGpiEvent = Sync::EventData<26u, DotMatrix::Message::GPI>;
using FrontPanelDectClientEvent = Sync::EventData<29u, DotMatrix::Message::DectClientData>;
using FrontPanelDect26MClientEvent = Sync::EventData<30u, DotMatrix::Message::Dect26MClientData>;
using DectPartnerInfoChangedEvent = Sync::EventData<31u, Sync::DectPartnerInfoChangedEventData>;
// DECT byte data for the panel.
using DectAbonentOwnNameEvent = Sync::EventData<32u, DotMatrix::Message::DectByteData>;
using DectAbonentRoamingParamEvent = Sync::EventData<33u, DotMatrix::Message::DectByteData>;
using DectUnitUnregistrationEvent = Sync::EventData<34u, DotMatrix::Message::DectByteData>;
using DectRegistrationModeEvent = Sync::EventData<35u, DotMatrix::Message::DectByteData>;
using DectRegistrationCtrlEvent = Sync::EventData<36u, DotMatrix::Message::DectByteData>;
// A DECT board's version (answer id 0x10 | slot).
using FrontPanelDectVersionEvent = Sync::EventData<37u, DotMatrix::Message::VersionAnswerData>;
using DectAudioPresenceEvent = Sync::EventData<38u, DotMatrix::Message::DectByteData>;
using FrontPanelTappedChannelEvent = Sync::EventData<39u, DotMatrix::Message::TappedChannel>;
using FrontPanelBoardTypesEvent = Sync::EventData<40u, DotMatrix::Message::BoardTypes>;

}  // namespace VelClient
