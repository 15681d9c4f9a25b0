// The device's own "setup" report: the first reading of the stored records
// into the controller's copies, the storage notifications that make a
// report due, and the report's content (versions, channels, boards, GPI
// state and the error list).

#include "base/text/string_format.h"
#include "core/brain/base_brain.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "device/jsonclient/abonent_json_client_interface.h"
#include "device/records/device_values.h"
#include "device/server/server_message_controller.h"
#include "intercom/board/board_types.h"
#include "intercom/settings/storage_types.h"
#include "messages/settings/device_messages.h"

namespace VelClient {

namespace {

// The reported fields of a device state differ: names, GPI, boards, the
// active channels, and per channel its name, gains and test mode.
bool ReportedFieldsDiffer(DeviceState const& before, DeviceState const& after) {
  // DectRegistrationMode is not compared here, so a change of that field alone makes no report
  // due; _NotificationDeviceStateChanged compares it separately.
  if (before.unit_name != after.unit_name || before.gpi != after.gpi ||
      before.gpi_amount != after.gpi_amount || before.audio_board_info != after.audio_board_info ||
      before.rtp_act_chan_mask != after.rtp_act_chan_mask)
    return true;
  for (std::size_t i = 0; i < after.abonents_data.size(); ++i) {
    // This test must come before the index below: when the list goes from 2 channels to 3, the
    // entry at index 2 has no earlier one to compare with and counts as a difference.
    if (i >= before.abonents_data.size()) return true;
    AbonentData const& old = before.abonents_data[i];
    AbonentData const& now = after.abonents_data[i];
    if (old.name != now.name || old.input_gain != now.input_gain ||
        old.output_gain != now.output_gain || old.test_mode != now.test_mode)
      return true;
  }
  return false;
}

std::wstring OrPlaceholder(std::wstring const& text, wchar_t const* placeholder) {
  return text.empty() ? std::wstring(placeholder) : text;
}

}  // namespace

// Without a device info record nothing further is read or written: the members keep their earlier
// values and no connection record is created. The device state is optional, while a missing
// connection record is made and stored on the spot, so the address members are set either way.
void ServerMessageController::_InitDataFromStorage() {
  Storage::IKeyStorage& store = Store();
  auto const info = store.GetValue<DeviceInfoValue>(IDeviceBrain::GetDeviceInfoStorageKey());
  if (!info) {
    Log(L"No device info stored: the server connections start without an identity", 0);
    return;
  }
  unitId_ = info->unique_unit_id;
  rtpNumChans_ = info->max_rtp_num_chans;
  if (auto const state =
          store.GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey())) {
    unitName_ = state->unit_name;
    activeChanMask_ = state->rtp_act_chan_mask;
  }
  auto connection =
      store.GetValue<ConnectionInfoValue>(IDeviceBrain::GetConnectionInfoStorageKey());
  if (!connection) {
    Log(L"Create new connection info", 1);
    auto created = std::make_shared<ConnectionInfoValue>();
    created->InitForNewConnection();
    // The store gets the record before the pointer is moved from, as the move leaves created
    // empty. The copies below then read a found and a new record alike through connection.
    store.SetAnyTypeValue(IDeviceBrain::GetConnectionInfoStorageKey(), created,
                          Storage::OperationInfo::CreateSystem(L"InitDataFromStorage"));
    connection = std::move(created);
  }
  secure_ = connection->server_secure_tcp;
  selfAddr_ = connection->self_ip_addr;
  selfAddr2_ = connection->self_ip_addr2;
  selfRtpPort_ = connection->self_rtp_port;
  serverAddrA_ = connection->server_ip_addr;
  serverAddrA2_ = connection->server_ip_addr2;
  serverPortA_ = connection->server_tcp_port;
  serverAddrB_ = connection->server_b_ip_addr;
  serverAddrB2_ = connection->server_b_ip_addr2;
  serverPortB_ = connection->server_b_tcp_port;
}

void ServerMessageController::_NotificationDeviceInfoChanged(
    std::vector<Storage::NotifyStruct> const& changes) {
  // Notifications that carry no change or several at once are ignored; past this check front() is
  // valid.
  if (changes.size() != 1) return;
  auto const info = DeviceInfoValue::Cast(changes.front().newValue);
  if (!info) return;
  Log(wstring_format(L"KVS notification: 'DeviceInfo' changed: client = \"%ls\"; RTP channels = %u",
                     info->unique_unit_id.c_str(), info->max_rtp_num_chans),
      1);
  if (info->max_rtp_num_chans == rtpNumChans_) return;
  // Taken over before the reconnect, and also when there is no client, so that a repeated
  // notification with this count stops at the check above and does not drop the connections again.
  rtpNumChans_ = info->max_rtp_num_chans;
  Log(L"Reconnect JSON clients", 2);
  // Every server then sees a new login with the new channel count.
  if (client_) client_->Reconnect();
}

void ServerMessageController::_NotificationDeviceStateChanged(
    std::vector<Storage::NotifyStruct> const& changes) {
  if (changes.size() != 1) return;
  auto const state = DeviceStateValue::Cast(changes.front().newValue);
  if (!state) return;
  Log(wstring_format(L"KVS notification: 'DeviceState' changed: client name = \"%ls\"; active "
                     L"channels mask = %08X",
                     state->unit_name.c_str(), state->rtp_act_chan_mask),
      1);
  if (state->unit_name != unitName_) unitName_ = state->unit_name;
  // A first write of the state has no earlier record. A connected server then gets a report
  // without any comparison, but no registration mode change is sent, as there is no mode to
  // compare with.
  auto const old = DeviceStateValue::Cast(changes.front().oldValue);
  auto const link =
      Store().GetValue<ConnectionStateValue>(IDeviceBrain::GetConnectionStateStorageKey());
  // The test of old has to precede the comparison, which dereferences it.
  if (link && link->connected_to_server && (!old || ReportedFieldsDiffer(*old, *state))) {
    Log(L"Send device setup to server", 2);
    _SendSetupMessageToServer();
  }
  // The bases follow the stored mode whether or not a server listens.
  if (old && old->DectRegistrationMode != state->DectRegistrationMode)
    _SendAllDectRegistrationModeChanged(state->DectRegistrationMode);
}

// The report is built anew from the store at the time of sending, not from the record in the
// notification, so it carries the whole setup rather than only the changed fields.
void ServerMessageController::_SendSetupMessageToServer() {
  // The server has just set these values itself.
  if (setupWriteInProgress_ || !client_) return;
  Network::Velmora::JsonMsgSetup msg;
  _PutDataToSetupMessage(msg);
  client_->SendSetup(msg);
}

// The channel lists are appended to, so msg must come in freshly constructed, as
// _SendSetupMessageToServer passes it. Versions are filled in even when there is no device state;
// boards, channels, errors and GPI then stay as they came.
void ServerMessageController::_PutDataToSetupMessage(Network::Velmora::JsonMsgSetup& msg) {
  Storage::IKeyStorage& store = Store();
  if (auto const version = store.GetValue<Velmora::Core::DeviceVersionValue>(
          IDeviceBrain::GetDeviceVersionStorageKey())) {
    msg.buildVer = version->BuildVersion;
    msg.buildDate = version->BuildDate;
    msg.hwFirmware = version->HwFirmware;
    msg.fpFirmware = version->FpFirmware;
  }
  auto const state = store.GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey());
  if (!state) return;
  msg.boardInfo = _MakeBoardInfo();
  msg.boardInfoExtended = state->audio_board_info;
  msg.deviceName = state->unit_name;
  msg.chanMask = state->rtp_act_chan_mask;
  // The four lists run in parallel: entry i of each belongs to channel i of the stored state, so a
  // channel must be added to all four or to none.
  for (AbonentData const& channel : state->abonents_data) {
    msg.chanName.emplace_back(channel.name);
    msg.gainOut.emplace_back(channel.output_gain);
    msg.gainIn.emplace_back(channel.input_gain);
    msg.testMode.emplace_back(static_cast<Velmora::Core::ETestMode>(channel.test_mode));
  }
  _PutErrorsToSetupMessage(msg);
  msg.gpi = state->gpi;
}

// Replaces msg.errors with one line per entry, such as "5: text"; an empty error list gives an
// empty string. The text is joined on after the formatting, so a percent sign in it is not taken
// as a format directive.
void ServerMessageController::_PutErrorsToSetupMessage(Network::Velmora::JsonMsgSetup& msg) {
  std::wstring errors;
  for (auto const& [code, text] : brain_.GetCore().GetErrorList())
    errors += wstring_format(L"%d: ", static_cast<int>(code)) + text + L"\n";
  msg.errors = std::move(errors);
}

std::wstring ServerMessageController::_MakeBoardInfo() const {
  auto const state = Store().GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey());
  if (!state) return {};
  std::wstring text;
  int number = 0;
  for (VelmoraCommon::DeviceBoardInfo const& board : state->audio_board_info) {
    // The number is the position in the stored list counted from 1, boards that are not present
    // included. The temporary strings behind the c_str() pointers live until the end of this full
    // expression, past the formatting.
    text += wstring_format(
        L"Board: %d \nSerial: %ls \nType: %ls \nPresent: %ls \nFirmware version: %ls \nRFPI: "
        L"%ls \n",
        ++number, OrPlaceholder(board.Serial, L"-").c_str(),
        VelmoraCommon::ToWstring(board.Type).c_str(), board.Presence ? L"Yes" : L"No",
        OrPlaceholder(board.FirmwareVersion, L"Undefined").c_str(),
        OrPlaceholder(board.RFPI, L"Undefined").c_str());
    if (board.Type == VelmoraCommon::Qn24BoardType::DECT)
      text +=
          wstring_format(L"DECT mode: %ls \n", VelmoraCommon::ToWstring(board.DectRegMode).c_str());
    text += L"\n";
  }
  return text;
}

// Leaves dectUnits_ alone unless a device data record exists and its dect_active_control is set.
void ServerMessageController::_ClearConnectedDectUnits() {
  auto const data = Store().GetValue<DeviceDataValue>(IDeviceBrain::GetDeviceDataStorageKey());
  if (data && data->dect_active_control) dectUnits_.Reset();
}

}  // namespace VelClient
