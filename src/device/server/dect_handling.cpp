// The DECT side of the server conversation: the base boards' reports keep
// the unit registry and reach the servers as presence lists and key
// events; the servers' partner lists, names, roaming parameters and
// unregistrations become frames for the boards; the stored registration
// mode and the channels' audio presence are passed on to the boards too.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "core/brain/base_brain.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "device/brain/audio_events.h"
#include "device/dect/dect_board_events.h"
#include "device/jsonclient/abonent_json_client_interface.h"
#include "device/records/device_values.h"
#include "device/server/server_message_controller.h"
#include "messages/dect/dect_server_msgs.h"

namespace VelClient {

namespace {

using DectByteData = DotMatrix::DectBoardData::DectByteData;

// The boards' command bytes of the frames the device sends them.
constexpr std::uint8_t kOwnNameCommand = 1;
constexpr std::uint8_t kPartnerFrameCommand = 2;
constexpr std::uint8_t kUnregistrationCommand = 3;
constexpr std::uint8_t kRegistrationModeCommand = 4;
constexpr std::uint8_t kRoamingCommand = 6;
constexpr std::uint8_t kAudioPresenceCommand = 7;

// What a base board reports in event 30.
enum class BoardReport : std::uint8_t {
  KeyReleased = 0,
  KeyPressed = 1,
  UnitUp = 2,
  UnitGone = 3,
  BaseInit = 4,
  UnitRegistered = 5,
  BaseReset = 6,
  None = 7,
  RegistrationMode = 8,
  Firmware = 9,
};

// A handset shows at most this many partners.
constexpr std::size_t kMaxDectPartners = 4;
// Bytes of a partner's name on the handset's second frame.
constexpr std::size_t kPartnerNameBytes = 8;
// The unit id a board sends for an empty IPEI field.
constexpr wchar_t kEmptyUnitId[] = L"0000000000";
// The fill of a QN26M2 unit's own-name frame after the name (';').
constexpr std::uint8_t kOwnNameFill = 59;

// Packs a base and a unit into the one-byte address that board reports also use: base 2, unit 5
// gives 0x25. The unit is masked to 0-15; of the base, the cast keeps the low four bits.
std::uint8_t DectAddress(std::uint32_t base, std::uint32_t unit) {
  return static_cast<std::uint8_t>((unit & 0x0F) | (base << 4));
}

// The frame starts out zeroed, so data bytes that a caller does not fill go out as 0.
DectByteData Frame(std::uint8_t command, std::uint8_t address) {
  DectByteData frame{};
  frame.id = DotMatrix::DectBoardData::DectDataByteId{command};
  frame.value = address;
  return frame;
}

// Up to `limit` bytes of `text` in the boards' code page; the number copied.
std::size_t CopyW1251(std::wstring const& text, std::uint8_t* out, std::size_t limit) {
  // The text is converted before it is measured, so the limit counts the board's bytes. The code
  // page has one byte per character, so a cut cannot split one. No terminator is written, and
  // bytes after the copied ones keep what the caller put there.
  std::string const bytes = text::UTF16_W1251(text);
  std::size_t const n = std::min(bytes.size(), limit);
  std::memcpy(out, bytes.data(), n);
  return n;
}

// A channel id of the audio meters: decimal digits only, within 32 bits.
std::optional<std::uint32_t> DecimalChannel(std::wstring const& text) {
  // Nine digits reach at most 999999999, which fits 32 bits, so the loop needs no overflow check.
  // A longer text is refused even if its value would be small, such as one with leading zeros.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - L'0');
  }
  return value;
}

// The consistency-check record of a failed condition in a DECT handler.
void LogFailedCheck(wchar_t const* condition, wchar_t const* method, int line) {
  if (std::shared_ptr<IDebugLog> log = ProcessDebugLog())
    log->LogRecord(std::wstring(L"ASSERT(") + condition + L") Method=" + method + L" File='" +
                       text::UTF8_UTF16(__FILE__) + L"' Line=" + std::to_wstring(line),
                   0);
}

}  // namespace

// The old report is only logged; it changes neither the registry nor what the servers know.
void ServerMessageController::_HandleDectStateChanged(Sync::Event const&) {
  LogDect(L"GET_DECT message received! Old protocol!", 4);
}

// Takes a board's report apart and acts on its code. The address 0x25 means base 2, unit 5. The
// byte after the IPEI is a parameter whose meaning depends on the code: the button for key
// reports, the controller type when a unit comes up, the mode when a base starts.
void ServerMessageController::_HandleDect26MStateChanged(Sync::Event const& event) {
  auto const& report = static_cast<FrontPanelDect26MClientEvent const&>(event).GetData();
  std::uint32_t const base = report.address >> 4;
  std::uint32_t const unit = report.address & 0x0F;
  std::uint8_t const parameter = report.data[DectUnitManager::kIpeiSize];
  std::wstring const unitId = DectUnitManager::GetUnitIdFromIpei(report.data);
  // A usable id has two characters for each IPEI byte. The test stands before the switch, so a
  // report with an empty id is dropped whatever its code is, including those that concern a base
  // and not a unit.
  if (unitId.size() != 2 * DectUnitManager::kIpeiSize || unitId == kEmptyUnitId) {
    LogDect(wstring_format(L"Ignoring DECT unit #%d with empty ID \"%ls\" connected to base %d",
                           static_cast<int>(unit), unitId.c_str(), static_cast<int>(base)),
            0);
    return;
  }
  // The enumeration has a fixed one-byte type, so casting an unknown code is well defined; without
  // a default branch, a code above 9 does nothing.
  switch (static_cast<BoardReport>(report.code)) {
    case BoardReport::KeyReleased:
    case BoardReport::KeyPressed: {
      bool const pressed = report.code == static_cast<std::uint8_t>(BoardReport::KeyPressed);
      LogDect(wstring_format(L"DECT unit \"%ls\" (%d) %ls button %d at base %d", unitId.c_str(),
                             static_cast<int>(unit), pressed ? L"pressed" : L"released",
                             static_cast<int>(parameter), static_cast<int>(base)),
              4);
      if (client_) client_->SendDectUnitButtonEvent(unitId, parameter, pressed ? 1 : 0);
      break;
    }
    case BoardReport::UnitUp:
      // The servers get a new presence list only when the registry answers true, so a report it
      // answers with false causes no traffic.
      if (dectUnits_.AddUnit(unitId, VelmoraCommon::NumToDectCtrlType(parameter), base, unit))
        SendDectPresences();
      break;
    case BoardReport::UnitGone:
      if (dectUnits_.RemoveUnit(unitId, base, unit)) SendDectPresences();
      break;
    case BoardReport::BaseInit:
      // The registry is reset first, so that the presence list sent next reflects the reset and
      // the base added afterwards is not wiped by it.
      dectUnits_.Reset();
      SendDectPresences();
      // A base reports its radio identity (RFPI) in the IPEI field.
      dectUnits_.AddBase(unitId, base, parameter);
      LogDect(wstring_format(L"DECT base number %d with ID: \"%ls\" init", static_cast<int>(base),
                             unitId.c_str()),
              4);
      // Here the parameter is the mode the base came up with; it is compared with the stored one
      // and corrected if they differ.
      _SendDectRegistrationModeChanged(base, parameter);
      break;
    case BoardReport::UnitRegistered:
      LogDect(wstring_format(L"Base %d registered DECT unit %d", static_cast<int>(base),
                             static_cast<int>(unit)),
              4);
      break;
    case BoardReport::BaseReset:
      dectUnits_.Reset();
      SendDectPresences();
      LogDect(wstring_format(L"DECT base %d reset", static_cast<int>(base)), 4);
      break;
    case BoardReport::None:
      break;
    case BoardReport::RegistrationMode:
      LogDect(wstring_format(L"DECT base %d has changed the registration mode to %ls",
                             static_cast<int>(base), parameter != 0 ? L"Direct" : L"Roaming"),
              4);
      break;
    case BoardReport::Firmware: {
      auto const state =
          Store().GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey());
      // The address allows bases 0 to 15, while the board list may be shorter. Leaving here also
      // skips the log line for a board that has no entry. Base numbers count from 0 and serve as
      // the index directly.
      if (!state || base >= state->audio_board_info.size()) break;
      std::wstring const version = DectUnitManager::GetFirmwareVerFromIpei(report.data);
      StoreDectBoardFirmware(base, version);
      LogDect(wstring_format(L"DECT board number %d, firmware version: \"%ls\"",
                             static_cast<int>(base), version.c_str()),
              4);
      break;
    }
  }
}

// Writes a board's firmware version into the stored device state. Both firmware handlers end here.
// A missing state, an index beyond the board list or an unchanged version leaves the store
// untouched, so repeated reports do not cause repeated writes.
void ServerMessageController::StoreDectBoardFirmware(std::size_t index,
                                                     std::wstring const& version) {
  Storage::IKeyStorage& store = Store();
  auto const state = store.GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey());
  if (!state || index >= state->audio_board_info.size() ||
      state->audio_board_info[index].FirmwareVersion == version)
    return;
  // The value from the store is shared with its other readers, so the version is changed in a new
  // object, which then replaces the stored one. The casts copy just the record part.
  auto copy = std::make_shared<DeviceStateValue>();
  static_cast<DeviceState&>(*copy) = static_cast<DeviceState const&>(*state);
  copy->audio_board_info[index].FirmwareVersion = version;
  store.SetValue(IDeviceBrain::GetDeviceStateStorageKey(), copy,
                 Storage::OperationInfo::CreateSystem(L"UpdateDeviceHardwareState"));
}

// Handles the version answer that carries its slot in the id byte: the high half must be 1, the
// low half is the slot counted from 1. So 0x13 means slot 3, which is entry 2 of the board list.
void ServerMessageController::_HandleDectFirmwareVersion(Sync::Event const& event) {
  auto const& answer = static_cast<FrontPanelDectVersionEvent const&>(event).GetData();
  if ((answer.id >> 4) != 1) {
    LogDect(L"Invalid INFO subcode.");
    return;
  }
  unsigned const slot = answer.id & 0x0F;
  std::wstring version;
  // Zero bytes are left out wherever they stand and do not end the text; the others are widened
  // one by one.
  for (std::uint8_t c : answer.version)
    if (c != 0) version += static_cast<wchar_t>(c);
  LogDect(L"DECT _INFO received: slot [" + std::to_wstring(slot) + L"] version [" + version + L"]");
  auto const state = Store().GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey());
  // Slot 0 has to leave before the subtraction below: the slot is unsigned, and 0 - 1 would wrap
  // round to a huge index.
  if (!state || slot == 0) return;
  LogDect(version);
  if (slot - 1 >= state->audio_board_info.size()) return;
  StoreDectBoardFirmware(slot - 1, version);
  LogDect(wstring_format(L"DECT board number %d, firmware version: \"%ls\"",
                         static_cast<int>(slot - 1), version.c_str()),
          4);
}

// Tells a base board whether the audio of one of its units is silent. The event's name must be a
// channel number and a registered unit must hold that channel; otherwise nothing is sent.
void ServerMessageController::_HandleAudioPresenceState(Sync::Event const& event) {
  auto const& presence = static_cast<Sync::AudioPresenceStateEvent const&>(event);
  if (presence.GetSource() != 0) return;
  // Only the meters' own decimal channel numbers name a unit.
  std::optional<std::uint32_t> const channel = DecimalChannel(presence.GetName());
  if (!channel) return;
  std::uint32_t base = 0;
  std::uint32_t unit = 0;
  DectUnitManager::GetBaseAndDectNumFromChannel(*channel, base, unit);
  std::wstring const line = wstring_format(L"HAPS1: base_num=%u, dect_num=%u, is_silent=%u", base,
                                           unit, presence.IsSilent() ? 1u : 0u);
  // The same line is logged again after the registry search, so a channel that appears twice in
  // the log was passed on and one that appears once was not.
  Log(line, 4);
  // Splitting the channel reports no failure, so the numbers alone do not prove that a unit is
  // there; the registry's entries are searched for the channel instead.
  auto const& units = dectUnits_.GetMapDectUnitPrecenses();
  if (std::none_of(units.begin(), units.end(),
                   [&](auto const& entry) { return entry.second.channel == *channel; }))
    return;
  Log(line, 4);
  DectByteData frame = Frame(kAudioPresenceCommand, DectAddress(base, unit));
  frame.data[0] = presence.IsSilent() ? 1 : 0;
  brain_.GetCore().FireSyncEvent(std::make_shared<DectAudioPresenceEvent>(frame));
}

// Sends a handset its own name, cut to the size of the frame's data. A unit that is not in the
// registry has no address to send to, so its message is dropped.
void ServerMessageController::_HandleServerMsgDectAbonentOwnName(
    Network::Velmora::JsonMsgDectAbonentOwnName const& msg) {
  if (!dectUnits_.DoesDectUnitExist(msg.dectUnitId)) return;
  DectUnitManager::DectInfo const info = dectUnits_.GetDectInfoById(msg.dectUnitId);
  DectByteData frame = Frame(kOwnNameCommand, DectAddress(info.baseNum, info.unitNum));
  std::size_t const length = CopyW1251(msg.dectAbonentName, frame.data, sizeof(frame.data));
  // For this type the fill replaces the zeros after the name: a name of 5 bytes is filled from
  // byte 5 to the end. A name that takes the whole frame leaves a length of 0 to fill.
  if (info.ctrlType == VelmoraCommon::DectCtrlType::QN26M2)
    std::memset(frame.data + length, kOwnNameFill, sizeof(frame.data) - length);
  brain_.GetCore().FireSyncEvent(std::make_shared<DectAbonentOwnNameEvent>(frame));
}

// Passes a unit's roaming parameter to its board only when it differs from the last one recorded,
// so a server may repeat the message without a new frame each time.
void ServerMessageController::_HandleServerMsgDectAbonentRoamingParam(
    Network::Velmora::JsonMsgDectAbonentRoamingParam const& msg) {
  if (!dectUnits_.DoesDectUnitExist(msg.dectUnitId)) return;
  // The existence test comes first because at() needs an entry to be there.
  if (dectUnits_.DectUnitRoamingParamExist(msg.dectUnitId) &&
      dectUnits_.GetDectUnitsRoamingParam().at(msg.dectUnitId) == msg.roamingParam)
    return;
  // Recording the parameter is what lets the comparison above stop the next identical message.
  dectUnits_.AddDectUnitRoamingParam(msg.dectUnitId, msg.roamingParam);
  DectUnitManager::DectInfo const info = dectUnits_.GetDectInfoById(msg.dectUnitId);
  DectByteData frame = Frame(kRoamingCommand, DectAddress(info.baseNum, info.unitNum));
  msg.roamingParam.CopyParamToArr(frame.data, sizeof(frame.data), msg.roamingParam);
  brain_.GetCore().FireSyncEvent(std::make_shared<DectAbonentRoamingParamEvent>(frame));
}

// Asks the boards to drop the listed units. The frame's address comes from the entry's channel and
// its data from the unit id, without asking the registry. Nor is the registry changed here; a unit
// leaves it when a board reports it gone.
void ServerMessageController::_HandleServerMsgDectUnregistration(
    Network::Velmora::JsonMsgDectUnregistration const& msg) {
  auto const state = Store().GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey());
  if (!state) {
    Log(L"No device state stored: DECT unregistration skipped", 0);
    return;
  }
  // The stored mode decides for the whole message: outside Direct mode no entry is sent, whatever
  // the entries hold.
  if (state->DectRegistrationMode != VelmoraCommon::DectRegistrationModeType::Direct) {
    LogDect(
        L"HandleServerMsgDectUnregistration(): sending unregistration request only allowed in "
        L"'Direct' mode",
        4);
    return;
  }
  constexpr std::uint32_t kLastChannel = 15;
  for (VelmoraCommon::DectUnregistrationInfo const& entry : msg.infos) {
    // A channel above 15 is logged and skipped, and the entries after it are still handled.
    if (entry.ChannelNum > kLastChannel) {
      LogFailedCheck(L"!L\"Invalid channel number\"", L"_HandleServerMsgDectUnregistration",
                     __LINE__);
      continue;
    }
    std::uint32_t base = 0;
    std::uint32_t unit = 0;
    DectUnitManager::GetBaseAndDectNumFromChannel(entry.ChannelNum, base, unit);
    DectByteData frame = Frame(kUnregistrationCommand, DectAddress(base, unit));
    DectUnitManager::GetIpeiFromUnitId(entry.UnitId, frame.data);
    brain_.GetCore().FireSyncEvent(std::make_shared<DectUnitUnregistrationEvent>(frame));
  }
}

// Turns a unit's partner list into one event with up to three parts: a byte with the unit's own
// speaking bits, a first frame with the partners' speaking bits and, for types that show names, a
// second frame with the names. Partners after the fourth are ignored.
void ServerMessageController::_HandleServerMsgDectPartnerInfoList(
    Network::Velmora::JsonMsgDectPartnerInfoList const& msg) {
  if (!dectUnits_.DoesDectUnitExist(msg.dectUnitId)) return;
  DectUnitManager::DectInfo const info = dectUnits_.GetDectInfoById(msg.dectUnitId);
  auto const type = info.ctrlType;
  bool const namesShown = type != VelmoraCommon::DectCtrlType::QN26;
  std::uint8_t const address = DectAddress(info.baseNum, info.unitNum);
  Sync::DectPartnerInfoChangedEventData changed;
  changed.address = address;
  DectByteData first = Frame(kPartnerFrameCommand, address);
  DectByteData second = Frame(0, address);
  // The whole name area is filled beforehand because CopyW1251 does not pad: a 3-byte name leaves
  // 5 fill bytes in its field of 8. Four fields take 4 * 8 = 32 bytes, so raising either constant
  // needs a look at the frame's size.
  std::memset(second.data, type == VelmoraCommon::DectCtrlType::QN26M ? 0x98 : 0x3B,
              sizeof(second.data));
  std::size_t const count = std::min(msg.partnerInfos.size(), kMaxDectPartners);
  for (std::size_t i = 0; i < count; ++i) {
    VelmoraCommon::DectPartnerInfo const& partner = msg.partnerInfos[i];
    // A QN26 handset has one indicator for all partners.
    unsigned const shift = namesShown ? static_cast<unsigned>(i) : 0;
    // Bit i stands for partner i, so talking to partners 0 and 2 gives 0x05. On a QN26 the shift
    // stays 0 and every partner shares bit 0.
    if (partner.SelfIntercomState.IsSpeaking()) changed.value |= 1u << shift;
    // A speaking partner counts only while its network state is connected. Bit 0x10 is set along
    // with the partner's own bit: partner 2 alone gives 0x14, partners 0 and 2 give 0x15, and a
    // QN26 gets 0x11 for any of them.
    if (partner.PartnerIntercomState.IsSpeaking() &&
        partner.NetworkState == VelmoraCommon::IntercomNetworkStatus::NetConnected)
      first.data[0] |= static_cast<std::uint8_t>(0x10u | (1u << shift));
    if (!namesShown) continue;
    // An entry without an id is an empty place: its own-speaking bit is taken back and its name
    // field keeps the fill. For i = 1 the mask is 0xFD.
    if (partner.PartnerInfo.Ref.Id.empty())
      changed.value &= static_cast<std::uint8_t>(~(1u << i));
    else
      CopyW1251(partner.PartnerInfo.Name, second.data + kPartnerNameBytes * i, kPartnerNameBytes);
  }
  changed.first = first;
  // For a QN26 the second part keeps its initial state, since the names were never copied.
  if (namesShown) changed.second = second;
  brain_.GetCore().FireSyncEvent(std::make_shared<DectPartnerInfoChangedEvent>(changed));
}

// Sends a registration mode to all boards with a single frame. The address stays 0, and the boards
// meant are given by a mask in the data byte.
void ServerMessageController::_SendAllDectRegistrationModeChanged(
    VelmoraCommon::DectRegistrationModeType const& mode) {
  bool const twoBoards = brain_.GetGatewayDevType() == Velmora::Core::DeviceType::QN27;
  LogDect(wstring_format(L"Number of DECT boards %d", twoBoards ? 2 : 4), 0);
  std::uint8_t const baseMask = twoBoards ? 0x3 : 0xF;
  DectByteData frame = Frame(kRegistrationModeCommand, 0);
  // The low half holds the mode and the high half one bit per base. A mode value of 1 gives 0x31
  // with two boards and 0xF1 with four.
  frame.data[0] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(mode) & 0x0F) |
                                            static_cast<std::uint32_t>(baseMask << 4));
  brain_.GetCore().FireSyncEvent(std::make_shared<DectRegistrationModeEvent>(frame));
}

// Compares the mode a base reported at its start with the stored one and sends the stored mode to
// that base if they disagree. Without a stored state there is nothing to compare, and the base is
// left alone.
void ServerMessageController::_SendDectRegistrationModeChanged(unsigned base, unsigned char mode) {
  auto const state = Store().GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey());
  if (!state) {
    Log(L"No device state stored: the base's registration mode is left as it is", 0);
    return;
  }
  auto const stored = static_cast<std::uint32_t>(state->DectRegistrationMode);
  LogDect(wstring_format(L"Registration mode 1 %d", static_cast<int>(stored)), 2);
  LogDect(wstring_format(L"Registration mode 2 %d", static_cast<int>(mode)), 2);
  bool const storedDirect =
      state->DectRegistrationMode == VelmoraCommon::DectRegistrationModeType::Direct;
  // Both sides are reduced to "is it Direct" before comparing; on the report's side only 1 counts
  // as Direct. A report of 0 with Direct stored compares false with true, so the frame is sent.
  if ((mode == 1) == storedDirect) {
    LogDect(wstring_format(L"Confirmed registration mode on base %d", static_cast<int>(base)), 2);
    return;
  }
  LogDect(wstring_format(L"Switch registration mode on base %d", static_cast<int>(base)), 2);
  constexpr unsigned kAddressableBases = 5;
  // Bases 0 to 4 are addressed in the high half, so base 3 gives 0x30; a higher number falls back
  // to address 0.
  DectByteData frame = Frame(kRegistrationModeCommand,
                             base < kAddressableBases ? static_cast<std::uint8_t>(base << 4) : 0);
  // The mode goes in without a base mask, because here the address selects the base.
  frame.data[0] = static_cast<std::uint8_t>(stored);
  brain_.GetCore().FireSyncEvent(std::make_shared<DectRegistrationModeEvent>(frame));
}

}  // namespace VelClient
