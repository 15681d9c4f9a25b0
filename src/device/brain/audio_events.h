#pragma once
// Events the audio engine posts to the event queue about the board's local
// audio: the headset being plugged or pulled (VelClient::HeadsetStateEvent,
// with the panel's view; the panel follows it), and a local level meter
// finding signal or silence on a channel (the server controller reports it
// for the DECT units on that channel).
//
//   brain.FireAsyncEvent(std::make_shared<Sync::AudioPresenceStateEvent>(L"3", false, 0));
//
// Thread contract: value types.

#include <cstdint>
#include <string>
#include <utility>

#include "core/events/event.h"
#include "device/brain/audio_manager_view.h"

namespace Sync {

// One local meter's change. The flag is true while the channel is silent,
// as the meter reports it and as the DECT presence report reads it.
class AudioPresenceStateEvent : public EventBase<43u> {
 public:
  AudioPresenceStateEvent(std::wstring name, bool silent, std::int32_t source)
      : name_(std::move(name)), silent_(silent), source_(source) {}

  // The channel number in decimal.
  std::wstring const& GetName() const { return name_; }
  bool IsSilent() const { return silent_; }
  // 0 for the audio manager's meters.
  std::int32_t GetSource() const { return source_; }

 private:
  std::wstring const name_;
  bool const silent_;
  std::int32_t const source_;
};

}  // namespace Sync
