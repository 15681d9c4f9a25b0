#pragma once
// The stretch buffer between the network and the mixer: the RTP receiver
// pushes decoded audio at the pace packets arrive (socket thread), the mixer
// pulls fixed blocks at the pace of the audio hardware (DMA thread). The
// buffer absorbs the arrival jitter and, in the resampling kinds, follows
// the drift between the sender's clock and ours.
//
// Every push and pull answers whether it was served; a false result (not
// initialised, a block of the wrong shape, overflow, underflow) is counted by
// the owner as a push or pull error. Bare sample memory crossing the
// interface is 32-bit float, full scale +-1.0; whole-stream float data is
// planar (channel c starts c x frames floats in).
//
// Thread contract: one pushing thread and one pulling thread at a time;
// GetIoRatio and GetNumElems from any thread. Each kind serialises itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "dsp/convert/sample_types.h"
#include "media/buffer/sample_counter.h"

namespace media {
class AudioBuffer;
}

namespace Media {

// No buffer of this system raises an event; the type keeps the callback's
// place for the owners that install one.
enum class StretchBufEventTypes : std::uint32_t { None = 0 };

// Writes `frames` frames into the buffer's own memory at `destination`:
// the part of the pushed block that starts `offset` frames in. For a push
// of all channels the layout is interleaved and no channel is named; for one
// channel of a per-channel buffer it is planar and the channel is named.
using StretchBufferProducer = std::function<void(
    float* destination, const media::SampleCounter& frames, const media::SampleCounter& offset,
    dsp::AudioChannelPlacement placement, std::optional<unsigned int> channel)>;
using StretchBufEventCallback = std::function<void(StretchBufEventTypes)>;
using StretchBufLogCallback = std::function<void(const std::wstring&)>;

class ISyncStretchBuffer {
 public:
  virtual ~ISyncStretchBuffer();
  // `frames` frames of every channel, planar.
  virtual bool PushData(const float* src, const media::SampleCounter& frames) = 0;
  // The producer writes the frames straight into the buffer.
  virtual bool PushData(const StretchBufferProducer& producer,
                        const media::SampleCounter& frames) = 0;
  // Any PCM block of the stream's channel count; converted as needed.
  virtual bool PushData(const media::AudioBuffer& buffer) = 0;
  // Fills the whole buffer: its frame count is the request, its channel
  // count must be the stream's.
  virtual bool PullData(media::AudioBuffer& buffer) = 0;
  // `frames` frames of every channel, planar.
  virtual bool PullData(float* dst, const media::SampleCounter& frames) = 0;
  // Frames held now.
  virtual media::SampleCounter GetNumElems() const = 0;
  // Kept, never called by the kinds of this system.
  virtual void SetBufferEventCallback(const StretchBufEventCallback& callback) = 0;
  virtual void SetBufferLogCallback(const StretchBufLogCallback& callback) = 0;
  // The resampling ratio in force (input frames per output frame); 1.0 for
  // the kinds that do not resample.
  virtual double GetIoRatio() const = 0;
  // Stores a ratio; returns the ratio now in force.
  virtual double SetIoRatio(const double& ratio) = 0;
  // False when the ring for the buffer's delay could not be had (refused
  // by an address space too small for it, or larger than any ring may be):
  // the buffer then holds no jitter reserve, or refuses every block.
  virtual bool HasRing() const { return true; }
  // The owner's media clock lost synchronisation.
  virtual void OnSyncError() {}
  // Appends the buffer's statistics; false (nothing appended) for the
  // kinds without any.
  virtual bool CollectStatistics(std::wostringstream& /*out*/) { return false; }
};

// A stream whose channels may also be pushed and pulled one by one.
class IAsyncStretchBuffer : public ISyncStretchBuffer {
 public:
  double GetIoRatio() const override { return 1.0; }
  double SetIoRatio(const double& /*ratio*/) override { return 1.0; }
  // False for a channel that does not exist.
  virtual bool PushChannelData(unsigned int channel, const float* src,
                               const media::SampleCounter& frames) = 0;
  virtual bool PullChannelData(unsigned int channel, float* dst,
                               const media::SampleCounter& frames) = 0;
  // The smallest and the largest frame count held by any channel.
  virtual std::pair<std::uint32_t, std::uint32_t> GetMinMaxNumElems() const = 0;
};

}  // namespace Media
