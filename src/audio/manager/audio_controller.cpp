/*
 * Turns the core's start and the store's change notices into calls on the audio manager. The
 * constructor registers the handlers; those for connection and device-state changes end in
 * ReconfigureAudioMan, which gathers four stored records and hands them to the manager in one
 * call. The subscription numbers are kept so that the destructor can end each of them.
 */
#include "audio/manager/audio_controller.h"

#include "audio/manager/audio_manager.h"
#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"
#include "device/brain/device_brain.h"

namespace VelClient {

AudioController::AudioController(Core::BaseBrain& brain, AudioManager& manager,
                                 Network::PacketPipeManager* pipes)
    : Core::BaseController(static_cast<unsigned int>(ControllerId::Audio)),
      brain_(brain),
      manager_(manager),
      pipes_(pipes) {
  // The stored state is passed as the previous one, so at the start the manager compares the
  // device state with itself.
  brain_.AddEventHandler(Sync::kCoreStartedEventId, [this](Sync::Event const&) {
    static_cast<void>(ReconfigureAudioMan(
        brain_.GetDirectStorage()->GetValue<DeviceStateValue>(DeviceStateStorageKey)));
  });
  auto const& store = brain_.GetDirectStorage();
  // A connection change leaves the device state alone, so the stored state serves as both sides of
  // the comparison here too.
  auto const reconfigure = [this](std::vector<Storage::NotifyStruct> const& changes) {
    if (changes.empty()) return;
    static_cast<void>(ReconfigureAudioMan(
        brain_.GetDirectStorage()->GetValue<DeviceStateValue>(DeviceStateStorageKey)));
  };
  subscriptions_.push_back(
      store->SubscribeValueChangedByKey(ConnectionStateStorageKey, reconfigure));
  subscriptions_.push_back(
      store->SubscribeValueChangedByKey(ConnectionInfoStorageKey, reconfigure));
  subscriptions_.push_back(store->SubscribeValueChangedByKey(
      DeviceDataStorageKey,
      [this](std::vector<Storage::NotifyStruct> const&) { manager_.ReadIntercomChannelData(); }));
  subscriptions_.push_back(store->SubscribeValueChangedByKey(
      DeviceStateStorageKey, [this](std::vector<Storage::NotifyStruct> const& changes) {
        OnDeviceStateChanged(changes);
      }));
}

// The store outlives the controllers; its notifications must not reach a
// controller that is gone.
AudioController::~AudioController() {
  if (auto const& store = brain_.GetDirectStorage())
    for (unsigned int subscription : subscriptions_) store->UnsubscribeValueChanged(subscription);
}

void AudioController::OnDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes) {
  if (changes.empty()) return;
  manager_.ReadAbonentChannelsData();
  manager_.ReadAudioDetectData();
  // Only the first change of the notice is looked at. Without an old value, ReconfigureAudioMan
  // falls back to the stored state.
  auto const previous = DeviceStateValue::Cast(changes.front().oldValue);
  auto const next = DeviceStateValue::Cast(changes.front().newValue);
  manager_.UpdateGPO(previous, next);
  static_cast<void>(ReconfigureAudioMan(previous));
}

ErrInfo AudioController::ReconfigureAudioMan(DeviceStateValue::ConstPtr const& given) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  auto const& store = *brain_.GetDirectStorage();
  auto const state = store.GetValue<ConnectionStateValue>(ConnectionStateStorageKey);
  auto const device = store.GetValue<DeviceInfoValue>(DeviceInfoStorageKey);
  // The state to reach comes from the store, so `given` supplies only the side it is compared
  // with.
  auto const stored = store.GetValue<DeviceStateValue>(DeviceStateStorageKey);
  auto const info = store.GetValue<ConnectionInfoValue>(ConnectionInfoStorageKey);
  // All four records are needed: if one is missing, the manager is not called at all.
  if (!state || !device || !stored || !info) return err.StrError(kMissingRecords);
  // A first device state has nothing before it: it is compared with itself.
  DeviceState const& compare = given ? *given : *stored;
  return manager_.Reconfigure(*info, *state, *device, compare, *stored, pipes_);
}

}  // namespace VelClient
