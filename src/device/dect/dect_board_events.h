#pragma once
// The events that carry the DECT base boards' traffic across the event
// queue: the boards' reports as the front-panel manager posts them (29, 30,
// 37) and the frames for the boards (31 to 36, 38), which their producers,
// chiefly the server-message controller, fire synchronously and the panel
// side sends over the serial line before the firing call returns.
//
//   brain.FireSyncEvent(std::make_shared<VelClient::DectAbonentOwnNameEvent>(frame));
//
// Thread contract: any thread (immutable once built).

#include <cstdint>
#include <optional>

#include "core/events/event.h"
#include "device/dect/dect_board_data.h"

namespace Sync {

// A DECT partner's information changed (event 31, from the server-message
// controller): the command byte, the unit's address (base in the high,
// unit in the low nibble) and a value for the DECT controller, and up to
// two byte records for the panel.
struct DectPartnerInfoChangedEventData {
  DotMatrix::DectBoardData::SetDectByteId id{};
  std::uint8_t address = 0;
  std::uint8_t value = 0;
  std::optional<DotMatrix::DectBoardData::DectByteData> first;
  std::optional<DotMatrix::DectBoardData::DectByteData> second;
};

}  // namespace Sync

namespace VelClient {

using FrontPanelDectClientEvent = Sync::EventData<29u, DotMatrix::DectBoardData::DectClientData>;
using FrontPanelDect26MClientEvent =
    Sync::EventData<30u, DotMatrix::DectBoardData::Dect26MClientData>;
using DectPartnerInfoChangedEvent = Sync::EventData<31u, Sync::DectPartnerInfoChangedEventData>;
// DECT byte data for the panel.
using DectAbonentOwnNameEvent = Sync::EventData<32u, DotMatrix::DectBoardData::DectByteData>;
using DectAbonentRoamingParamEvent = Sync::EventData<33u, DotMatrix::DectBoardData::DectByteData>;
using DectUnitUnregistrationEvent = Sync::EventData<34u, DotMatrix::DectBoardData::DectByteData>;
using DectRegistrationModeEvent = Sync::EventData<35u, DotMatrix::DectBoardData::DectByteData>;
using DectRegistrationCtrlEvent = Sync::EventData<36u, DotMatrix::DectBoardData::DectByteData>;
// A DECT board's version (answer id 0x10 | slot).
using FrontPanelDectVersionEvent =
    Sync::EventData<37u, DotMatrix::DectBoardData::VersionAnswerData>;
using DectAudioPresenceEvent = Sync::EventData<38u, DotMatrix::DectBoardData::DectByteData>;

}  // namespace VelClient
