// What the server's "connect", "setup" and "server_mode" change in the
// stored device records: each is a read-modify-write of the whole record,
// written only when a field changed.

#include <exception>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "core/brain/base_brain.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "device/records/device_values.h"
#include "device/server/server_message_controller.h"
#include "intercom/rtp/rtp_params_manager.h"
#include "messages/core/link_state_msgs.h"
#include "messages/settings/device_messages.h"

namespace VelClient {

namespace {

// Copies `from` into `to` when it is there and differs; true when it did.
template <class T, class U>
bool ApplyIfDifferent(std::optional<U> const& from, T& to) {
  if (!from || static_cast<T>(*from) == to) return false;
  to = static_cast<T>(*from);
  return true;
}

// Entry i of a per-channel list, when the list has one and it is present.
template <class T>
std::optional<T> Entry(std::vector<std::optional<T>> const& list, std::size_t i) {
  return i < list.size() ? list[i] : std::nullopt;
}

// Clears the flag on every way out of the write, a throwing one included.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(FlagScope const&) = delete;
  FlagScope& operator=(FlagScope const&) = delete;

 private:
  bool& flag_;
};

constexpr std::uint64_t kLow32Bits = 0xFFFFFFFFull;

// A new value holding the record of `stored`, or a fresh record when there
// is none; built directly, so it needs no registered builder.
template <class Record, class V>
typename V::Ptr CopyOrNew(std::shared_ptr<V const> const& stored) {
  auto copy = std::make_shared<V>();
  if (stored) static_cast<Record&>(*copy) = static_cast<Record const&>(*stored);
  return copy;
}

}  // namespace

void ServerMessageController::WriteOwnChange(wchar_t const* key,
                                             std::shared_ptr<Storage::ValueBase const> value,
                                             wchar_t const* tag) {
  FlagScope const writing(setupWriteInProgress_);
  StoreRecord(key, std::move(value), tag);
}

void ServerMessageController::StoreRecord(wchar_t const* key,
                                          std::shared_ptr<Storage::ValueBase const> value,
                                          wchar_t const* tag) {
  // A "connect" writes the device state, the device data and the admission
  // in turn: a subscriber that throws while the state is notified (on the
  // device a std::bad_alloc will do) must not leave the admission behind it.
  std::wstring failure;
  try {
    Store().SetAnyTypeValue(key, std::move(value), Storage::OperationInfo::CreateSystem(tag));
    return;
  } catch (std::exception const& e) {
    failure = text::UTF8_UTF16(e.what());
  } catch (...) {
    failure = L"an exception of unknown type";
  }
  if (log_)
    log_->LogRecord(std::wstring(kLogPrefix) + L"Writing \"" + key +
                        L"\" failed in a subscriber: " + failure +
                        L"; the message's other records are written all the same",
                    0);
}

void ServerMessageController::_HandleServerMsgConnect(Network::Velmora::JsonMsgConnect const& msg) {
  Log(wstring_format(L"Message \"connect\" from JSON server: server RTP port = %u", msg.rtpPort),
      1);
  _UpdateDeviceState(msg, msg, msg.samplingRate);
  _UpdateDeviceData(msg);
  _SetConnectionState(msg.rtpPort, msg.redundRole);
  _SendDeviceErrorsToServer();
}

void ServerMessageController::_HandleServerMsgSetup(Network::Velmora::JsonMsgSetup const& msg) {
  _UpdateDeviceState(msg, msg, 0);
  _UpdateDeviceData(msg);
}

void ServerMessageController::_UpdateDeviceState(
    Network::Velmora::Core::JsonMsgBasicSetup const& body,
    Network::Velmora::DeviceSpecificSetupData const& block, std::uint32_t samplingRate) {
  Storage::IKeyStorage& store = Store();
  DeviceStateValue::Ptr record;
  bool changed = false;
  if (auto const stored =
          store.GetValue<DeviceStateValue>(IDeviceBrain::GetDeviceStateStorageKey())) {
    record = CopyOrNew<DeviceState>(stored);
  } else {
    auto const info = store.GetValue<DeviceInfoValue>(IDeviceBrain::GetDeviceInfoStorageKey());
    if (!info) {
      Log(L"No device info stored: the server's settings are not applied", 0);
      return;
    }
    record = std::make_shared<DeviceStateValue>();
    record->Init(info->max_rtp_num_chans);
    changed = true;
  }
  if (!body.deviceName.empty() && body.deviceName != record->unit_name) {
    record->unit_name = body.deviceName;
    changed = true;
  }
  for (std::size_t i = 0; i < record->abonents_data.size(); ++i) {
    AbonentData& channel = record->abonents_data[i];
    changed |= ApplyIfDifferent(Entry(body.chanName, i), channel.name);
    changed |= ApplyIfDifferent(Entry(body.gainIn, i), channel.input_gain);
    changed |= ApplyIfDifferent(Entry(body.gainOut, i), channel.output_gain);
    changed |= ApplyIfDifferent(Entry(body.testMode, i), channel.test_mode);
  }
  DeviceAudioParams& audio = record->audio_params;
  changed |= ApplyIfDifferent(body.nominalLevel, audio.NominalLevel);
  changed |= ApplyIfDifferent(body.levelOverflow, audio.LevelOverflow);
  changed |= ApplyIfDifferent(body.silenceAudioThr, audio.SilenceAudioThreshold);
  changed |= ApplyIfDifferent(body.silenceCountThr, audio.SilenceCountThreshold);
  Velmora::Core::RtpQueueData& queue = record->rtp_queue_params;
  changed |= ApplyRtpDelays(body, queue);
  changed |= ApplyIfDifferent(body.stretchBufferType, queue.StretchBufferParams.Type);
  changed |= ApplyIfDifferent(body.rtpIoSyncProfile, record->rtp_io_sync_params);
  if (samplingRate != 0 && samplingRate != record->audio_sampling_rate) {
    record->audio_sampling_rate = samplingRate;
    changed = true;
  }
  changed |= ApplyIfDifferent(body.rtpAudioCodecType, record->rtp_audio_codec_type);
  if (body.rtpAudioCodecParams) {
    // A new copy counts as a change even with equal values.
    record->RtpAudioCodecParams = body.rtpAudioCodecParams->Clone();
    changed = true;
  }
  changed |= ApplyIfDifferent(body.streamingProtocol, record->StreamingProtocol);
  changed |= ApplyIfDifferent(body.enabled, record->Enabled);
  if (body.enabled == true) SendDectPresences();
  for (auto const& [channel, setup] : block.boardTypeSpecific) {
    if (channel >= record->abonents_data.size()) continue;
    if (auto const* mic = std::get_if<VelmoraCommon::Qn24MicBoardSpecificConfig>(&setup)) {
      record->abonents_data[channel].mic_specifics = *mic;
      changed = true;
    }
  }
  if (block.gpo && record->gpo != (*block.gpo & kLow32Bits)) {
    record->gpo = *block.gpo & kLow32Bits;
    changed = true;
  }
  changed |= ApplyIfDifferent(block.registrationMode, record->DectRegistrationMode);
  if (changed)
    WriteOwnChange(IDeviceBrain::GetDeviceStateStorageKey(), std::move(record),
                   L"SetupDeviceParams");
}

bool ServerMessageController::ApplyRtpDelays(Network::Velmora::Core::JsonMsgBasicSetup const& body,
                                             Velmora::Core::RtpQueueData& queue) {
  if (!body.rtpDelay && !body.rtpDelayMax) return false;
  Velmora::Core::RtpQueueData wanted = queue;
  wanted.RecvDelayMax = body.rtpDelayMax.value_or(queue.RecvDelayMax);
  wanted.RecvDelay = body.rtpDelay.value_or(queue.RecvDelay);
  // The receive buffer is sized by these delays: a pair the device type's
  // queue cannot take would have the audio path build it all the same.
  // The shortest packet the type sends is the least a delay must hold.
  unsigned int const packet = VelmoraCommon::GetMinRtpAudioDataLengthByDeviceType(deviceType_);
  auto const refused = VelmoraCommon::ValidateRtpQueueParams(wanted, packet, deviceType_);
  Core::BaseBrain& core = brain_.GetCore();
  if (!refused) {
    core.RemoveError(kRtpQueueErrorId);
    if (wanted == queue) return false;
    queue = wanted;
    return true;
  }
  std::wstring const errors = refused->second.GetErrorsString();
  if (log_)
    log_->LogRecord(
        kLogPrefix +
            wstring_format(L"Refused \"rtp-delay\" %u and \"rtp-delay-max\" %u (the queue of "
                           L"this device takes %u ms at most): %ls; kept %u and %u",
                           wanted.RecvDelay, wanted.RecvDelayMax,
                           VelmoraCommon::GetMaxRtpQueueLengthByDeviceType(deviceType_),
                           errors.c_str(), queue.RecvDelay, queue.RecvDelayMax),
        0);
  // A refusal of another kind replaces the text of the one before.
  core.ReplaceError(kRtpQueueErrorId, errors);
  return false;
}

void ServerMessageController::_UpdateDeviceData(
    Network::Velmora::DeviceSpecificSetupData const& block) {
  auto const stored = Store().GetValue<DeviceDataValue>(IDeviceBrain::GetDeviceDataStorageKey());
  DeviceDataValue::Ptr record = CopyOrNew<DeviceData>(stored);
  bool changed = !stored;
  VelmoraCommon::DeviceScreensaverConfig& saver = record->ScreensaverConfig;
  changed |= ApplyIfDifferent(block.useScreensaver, saver.UseScreensaver);
  changed |= ApplyIfDifferent(block.screensaverOnTimeS, saver.ScreensaverOnTimeS);
  changed |= ApplyIfDifferent(block.screensaverText, saver.ScreensaverText);
  if (changed)
    WriteOwnChange(IDeviceBrain::GetDeviceDataStorageKey(), std::move(record), L"UpdateDeviceData");
}

void ServerMessageController::_HandleServerMsgServerMode(
    Network::Velmora::Core::JsonMsgServerMode const& msg) {
  if (msg.mode != Redundancy::ServicesControl::Active) return;
  // The active server's role is the controller's own from now on, so that a
  // later connection-state write keeps it.
  activeRole_ = msg.redundancyRole;
  auto const stored =
      Store().GetValue<ConnectionStateValue>(IDeviceBrain::GetConnectionStateStorageKey());
  if (!stored) {
    Log(L"No connection state stored: \"server_mode\" changes only the active role", 0);
    return;
  }
  if (stored->redu_role == msg.redundancyRole) return;
  auto record = std::make_shared<ConnectionStateValue>();
  record->server_rtp_port = stored->server_rtp_port;
  record->connected_to_server = stored->connected_to_server;
  record->redu_role = msg.redundancyRole;
  StoreRecord(IDeviceBrain::GetConnectionStateStorageKey(), std::move(record),
              L"SetConnectionState::ServerMsgServerMode");
}

}  // namespace VelClient
