// The device records at every start: whatever is missing is created, the
// identity and data records follow a new build and the board's channel
// count, the connection state starts afresh, and the server ports follow
// the TLS switch. Runs inside Init on the main thread, before the event
// queue runs, so every write notifies on this thread.

#include "app/brain/brain.h"
#include "base/text/string_format.h"
#include "board/api/qn24_api.h"
#include "core/storage/operation_info.h"
#include "intercom/settings/storage_types.h"

namespace VelClient {

namespace {

using Velmora::Core::DeviceType;
using Velmora::Core::DeviceVersion;

// The stored version texts belong to an older build.
bool IsOtherBuild(DeviceVersion const& stored, DeviceVersion const& current) {
  // An empty stored version counts as another build even when the current one is empty too. The
  // hardware firmware is not compared, so a change in that text alone does not refresh the records
  // that use this check.
  return stored.BuildVersion.empty() || stored.BuildVersion != current.BuildVersion ||
         stored.BuildDate != current.BuildDate;
}

}  // namespace

// A null `tag` passes a null operation info to the store; any other tag becomes a system operation
// under that name.
void Brain::Write(wchar_t const* key, std::shared_ptr<Storage::ValueBase const> value,
                  wchar_t const* tag) {
  GetDirectStorage()->SetAnyTypeValue(key, std::move(value),
                                      tag ? Storage::OperationInfo::CreateSystem(tag) : nullptr);
}

void Brain::_InitDebugDataParams() {
  debugData_ = GetDirectStorage()->GetValue<DebugDataValue>(DebugDataStorageKey);
  if (debugData_) return;
  auto created = std::make_shared<DebugDataValue>();
  Write(DebugDataStorageKey, created, L"SetDefaultDebugData");
  // The store was handed its own reference above, so this one can be moved into the member that
  // GetDebugData returns.
  debugData_ = std::move(created);
}

// The order matters: the type choice reads the version record back from the store, the identity
// step reads the type set here, and the state record takes its channel count from the finished
// identity.
void Brain::_InitDeviceInfo() {
  DeviceVersion const version = WriteVersionRecord();
  SetGatewayDevType(InitGatewayDevType());
  DeviceInfoValue::ConstPtr const identity = InitIdentityRecord(version);
  InitStateRecord(identity->max_rtp_num_chans);
  InitDataRecord(version);
  Log(wstring_format(L"Init DeviceInfo: Id = %ls; NumChans = %u; Validity: %ls",
                     identity->unique_unit_id.c_str(), identity->max_rtp_num_chans,
                     identity->IsValid() ? L"OK" : L"ERROR"));
  InitConnectionState();
  ConnectionInfoValue::ConstPtr const connection = ApplyTlsPortRule(InitConnectionInfo());
  Log(wstring_format(
      L"Init ConnectionInfo: Device: IP-addr#1 = %ls, IP-addr#2 = %ls; RTP#1 = %u; "
      L"JSON-server: TCP#1 = %ls:%u TCP#2 = %ls:%u",
      connection->self_ip_addr.c_str(), connection->self_ip_addr2.c_str(),
      connection->self_rtp_port, connection->server_ip_addr.c_str(), connection->server_tcp_port,
      connection->server_ip_addr2.c_str(), connection->server_tcp_port));
}

// Built anew at every start without reading the stored record. ReadVersionInfo does not fill the
// front-panel firmware, so that field goes out as a new record holds it.
DeviceVersion Brain::WriteVersionRecord() {
  auto record = std::make_shared<Velmora::Core::DeviceVersionValue>();
  ReadVersionInfo(*record);
  Write(DeviceVersionStorageKey, record, L"UpdateVersionDeviceInfo");
  return *record;
}

DeviceType Brain::InitGatewayDevType() {
  auto const version =
      GetDirectStorage()->GetValue<Velmora::Core::DeviceVersionValue>(DeviceVersionStorageKey);
  if (!version) return DeviceType::QN24;
  // QN27 needs both conditions: firmware above 1.8 and board type 1. With older firmware the &&
  // ends early and the board is not asked for its type, so the result is QN24 whatever the board
  // is.
  bool const laterFirmware =
      DeviceVersion::CompareHardwareFirmwareVersionIsHigher(version->HwFirmware, L"1.8");
  return laterFirmware && qn24_get_board_type() == 1 ? DeviceType::QN27 : DeviceType::QN24;
}

// Never returns null, which the caller relies on. Stored values are const, so each correction is
// made on a clone and written as a whole.
DeviceInfoValue::ConstPtr Brain::InitIdentityRecord(DeviceVersion const& version) {
  DeviceType const type = GetGatewayDevType();
  DeviceInfoValue::ConstPtr current =
      GetDirectStorage()->GetValue<DeviceInfoValue>(DeviceInfoStorageKey);
  if (!current) {
    Log(L"Create new DeviceInfo");
    auto created = std::make_shared<DeviceInfoValue>();
    created->InitForNewDevice(type);
    created->device_version = version;
    Write(DeviceInfoStorageKey, created, L"CreatNewDeviceInfo");
    return created;
  }
  if (current->max_rtp_num_chans != GetGatewayDevChannelNumByType(type)) {
    DeviceInfoValue::Ptr corrected = current->Clone();
    corrected->UpdateNumChannels(type);
    Write(DeviceInfoStorageKey, corrected, L"CreatNewDeviceInfo");
    current = std::move(corrected);
  }
  // Tests the result of the channel correction, so a start that finds both a wrong count and
  // another build writes twice, and the second clone keeps the corrected count.
  if (IsOtherBuild(current->device_version, version)) {
    DeviceInfoValue::Ptr refreshed = current->Clone();
    refreshed->device_version = version;
    Write(DeviceInfoStorageKey, refreshed, L"CreateNewDeviceInfo");
    current = std::move(refreshed);
  }
  return current;
}

// The count is used only for a record created here; one already in the store is left as it is.
void Brain::InitStateRecord(std::uint32_t channelCount) {
  if (GetDirectStorage()->GetValue<DeviceStateValue>(DeviceStateStorageKey)) return;
  auto created = std::make_shared<DeviceStateValue>();
  created->Init(channelCount);
  Write(DeviceStateStorageKey, created, L"CreatNewDeviceState");
}

void Brain::InitDataRecord(DeviceVersion const& version) {
  DeviceDataValue::ConstPtr const current =
      GetDirectStorage()->GetValue<DeviceDataValue>(DeviceDataStorageKey);
  if (current && !IsOtherBuild(current->device_version, version)) return;
  // Cloning keeps the rest of the stored data, and only the version texts are replaced.
  DeviceDataValue::Ptr record = current ? current->Clone() : std::make_shared<DeviceDataValue>();
  record->device_version = version;
  Write(DeviceDataStorageKey, record, current ? L"CreateNewDeviceData" : L"CreatNewDeviceData");
}

void Brain::InitConnectionState() {
  ConnectionStateValue::ConstPtr const found =
      GetDirectStorage()->GetValue<ConnectionStateValue>(ConnectionStateStorageKey);
  // Starts from a new record instead of a clone, so of the earlier connection only the redundancy
  // role is carried over.
  auto record = std::make_shared<ConnectionStateValue>();
  if (found) {
    record->redu_role = found->redu_role;
    record->server_rtp_port = 0;
    record->connected_to_server = false;
  } else {
    record->InitForNewConnection();
  }
  Write(ConnectionStateStorageKey, record, L"CreatNewConnectionState");
}

// Never returns null; ApplyTlsPortRule dereferences the result unchecked.
ConnectionInfoValue::ConstPtr Brain::InitConnectionInfo() {
  ConnectionInfoValue::ConstPtr current =
      GetDirectStorage()->GetValue<ConnectionInfoValue>(ConnectionInfoStorageKey);
  if (current) return current;
  auto created = std::make_shared<ConnectionInfoValue>();
  created->InitForNewConnection();
  Write(ConnectionInfoStorageKey, created, L"CreatNewConnectionInfo");
  return created;
}

ConnectionInfoValue::ConstPtr Brain::ApplyTlsPortRule(ConnectionInfoValue::ConstPtr info) {
  bool const secure = info->server_secure_tcp;
  // The "wrong" port is the default of the opposite mode: with TLS on, that is kPlainJsonPort.
  std::uint32_t const wrong =
      secure ? ConnectionInfo::kPlainJsonPort : ConnectionInfo::kSecureJsonPort;
  std::uint32_t const right =
      secure ? ConnectionInfo::kSecureJsonPort : ConnectionInfo::kPlainJsonPort;
  // Ports that are neither default are taken as set on purpose and kept. One match is enough to
  // reset both: with TLS on, a custom first port and kPlainJsonPort as the second both become
  // kSecureJsonPort. The next start then finds no wrong port and writes nothing.
  if (info->server_tcp_port != wrong && info->server_b_tcp_port != wrong) return info;
  ConnectionInfoValue::Ptr updated = info->Clone();
  updated->server_tcp_port = right;
  updated->server_b_tcp_port = right;
  Write(ConnectionInfoStorageKey, updated, L"UpdateConnectionInfo_TLS_Settings");
  Log(wstring_format(
      L" Set server JSON TCP protocol to %ls; reset server ports to default value %u.",
      secure ? L"TLS" : L"non-TLS", right));
  return updated;
}

void Brain::_InitLocalAudioMetersData() {
  if (GetDirectStorage()->GetValue<LocalAudioMetersDataValue>(LocalAudioMetersDataStorageKey))
    return;
  Write(LocalAudioMetersDataStorageKey, std::make_shared<LocalAudioMetersDataValue>(), nullptr);
}

// Must run after _InitDeviceInfo has set the device type and before InitFrontPanel, which opens
// the link with these settings.
void Brain::InitGatewayDevUartSettings() {
  panelLink_ = PanelLinkForDeviceType(GetGatewayDevType());
}

}  // namespace VelClient
