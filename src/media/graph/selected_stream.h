#pragma once
// The one stream a processor of the pull graph works on, with the graph's
// stream rule: a cleared id is never the processor's; while no stream is
// selected, the first id met becomes the selection (a private copy);
// afterwards an id is the processor's when it equals the selection.
//
// Thread contract: owner thread (as the processor holding it).

#include "media/video/media_buffer.h"
#include "media/video/media_stream_id.h"

namespace media {

class SelectedStream {
 public:
  const MediaStreamID& Id() const { return id_; }
  bool IsSet() const { return !id_.IsCleared(); }

  // Shares the caller's description (in-place changes reach it) or keeps a
  // private copy; a cleared id clears the selection either way.
  void SelectShared(const MediaStreamID& id) { id_ = id; }
  void SelectCopy(const MediaStreamID& id) { id_ = id.IsCleared() ? MediaStreamID() : id.Clone(); }
  void Clear() { id_.ClearStreamId(); }

  // The stream rule; an unselected processor adopts `id`.
  bool Owns(const MediaStreamID& id) {
    if (id.IsCleared()) return false;
    if (!IsSet()) {
      id_ = id.Clone();
      return true;
    }
    return id == id_;
  }
  // The stream rule for a pulled buffer that must carry audio.
  bool OwnsAudioOf(const MediaBuffer& buffer) { return buffer.audio && Owns(buffer.stream); }
  bool OwnsVideoOf(const MediaBuffer& buffer) { return buffer.video && Owns(buffer.stream); }
  // Whether `id` is the selection, without adopting (format questions).
  bool Is(const MediaStreamID& id) const { return IsSet() && id == id_; }

 private:
  MediaStreamID id_;
};

}  // namespace media
