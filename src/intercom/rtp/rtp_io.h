#pragma once
// The network audio path as the audio engine sees it, and the mapping
// between audio formats and RTP payload types by payload-plan generation.
// The transport implements the interface; the mapping is pure.
// Thread contract: the static functions from any thread; an implementation
// states its own.

#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

#include "base/core/err_info.h"
#include "intercom/rtp/payload_type_plan.h"
#include "intercom/rtp/rtp_io_info.h"
#include "media/buffer/sample_counter.h"
#include "media/format/audio_format.h"

namespace media {
class AudioBuffer;
}

namespace Network {

// The receiving side's input state.
enum class RtpInputEvent : std::uint32_t { StreamOk = 0, StreamLost = 1 };

class IRtpAudioStatsSource {
 public:
  virtual ~IRtpAudioStatsSource() = default;
  // Appends the statistics text; false when there was none.
  virtual bool CollectStatistics(std::wostringstream& out) = 0;
};

class IRtpIo : public IRtpAudioStatsSource {
 public:
  ~IRtpIo() override = default;

  // Builds a receiver and a sender as the description's enabled flags say
  // and keeps a copy of it.
  virtual ErrInfo Init(const RtpIoInfo& info) = 0;
  virtual void Deinit() = 0;
  virtual ErrInfo Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  // The description Init was given.
  virtual const RtpIoInfo& GetInfo() const = 0;
  virtual bool RecvAudio(media::AudioBuffer& buffer) = 0;
  // Fills one float array per channel with `frames` frames.
  virtual void RecvAudio(const std::vector<float*>& channels,
                         const media::SampleCounter& frames) = 0;
  // Fills one channel's float array.
  virtual void RecvAudioChan(float* samples, const media::SampleCounter& frames,
                             unsigned int channel) = 0;
  virtual bool SendAudio(const media::AudioBuffer& buffer) = 0;
  // Sends `frames` frames from one float array per channel.
  virtual void SendAudio(const std::vector<float*>& channels,
                         const media::SampleCounter& frames) = 0;
  // Sends one channel's float array.
  virtual void SendAudioChan(const float* samples, const media::SampleCounter& frames,
                             unsigned int channel) = 0;
  virtual bool IsStreamOk() const = 0;
  // False when the receiving side's buffer could not have the memory of
  // its ring (an address space too small for the receive delay): the
  // stream then plays without its jitter reserve, or not at all.
  virtual bool HasReceiveRing() const { return true; }
  virtual void SetRtpInputEventHandler(const std::function<void(RtpInputEvent)>& handler) = 0;
  virtual void OnSyncError() {}

  // The payload type a format travels as; None for a format that cannot
  // travel under that generation (6 and above refuse everything).
  static RtpPayloadType AudioFormatToPayloadType(const media::AudioFormat& format,
                                                 RtpPayloadProtocolVersion version);
  static RtpPayloadType AudioFormatToPayloadType(
      const std::shared_ptr<const media::AudioFormat>& format, RtpPayloadProtocolVersion version);
  static bool IsValidAudioFormat(const media::AudioFormat& format,
                                 RtpPayloadProtocolVersion version);
  static bool IsValidAudioFormat(const std::shared_ptr<const media::AudioFormat>& format,
                                 RtpPayloadProtocolVersion version);
  // A new format for a received payload type; a default (invalid) one for a
  // type that names no format.
  static std::shared_ptr<media::AudioFormat> PayloadTypeToAudioFormat(RtpPayloadType type);

  // The least-significant-byte-first PCM types (the odd numbers 3 to 21) and
  // their most-significant-byte-first twins (4 to 22).
  static bool IsIntelByteOrder(media::AudioCodecType type);
  static bool IsMotorolaByteOrder(media::AudioCodecType type);
  // To the twin of the other byte order; every other type passes unchanged.
  static media::AudioCodecType ToMotorolaByteOrder(media::AudioCodecType type);
  static media::AudioCodecType ToIntelByteOrder(media::AudioCodecType type);
};

}  // namespace Network
