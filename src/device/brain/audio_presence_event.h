#pragma once
// A channel's local level meter found its signal present or silent (event
// 43): the audio manager's meters post it, and the server-message
// controller lights the DECT unit on that channel accordingly.
//
//   brain.FireAsyncEvent(std::make_shared<Sync::AudioPresenceStateEvent>(L"5", true, 0));
//
// Thread contract: any thread (immutable once built).

#include <cstdint>
#include <string>
#include <utility>

#include "core/events/event.h"

namespace Sync {

class AudioPresenceStateEvent : public EventBase<43u> {
 public:
  // `channelId` is the channel number in decimal; the local meters post
  // source 0.
  AudioPresenceStateEvent(std::wstring channelId, bool isSilent, std::uint32_t source)
      : channelId_(std::move(channelId)), isSilent_(isSilent), source_(source) {}

  std::wstring const& GetChannelId() const { return channelId_; }
  bool IsSilent() const { return isSilent_; }
  std::uint32_t GetSource() const { return source_; }

 private:
  std::wstring const channelId_;
  bool const isSilent_;
  std::uint32_t const source_;
};

}  // namespace Sync
