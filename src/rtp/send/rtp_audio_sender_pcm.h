#pragma once
// The sender of a PCM stream: it cuts the audio handed to it into packets of
// a fixed number of frames (the stream's RTP frame length, else the length
// of the call, never more than a 1420-byte payload over UDP) and sends each
// packet as soon as it is full. A packet may be filled across calls: the
// caller's block length and the packet length are independent, and the
// frames of a call that do not complete a packet wait in it for the next
// call. Payload bytes follow the payload protocol version's order (see the
// PCM packetizer); the timestamp moves by a packet's frames once it is out.
// A call whose frames cannot be placed (a channel vector of the wrong
// size, a stream without channels) ends at once without sending.
// Thread contract: as RtpAudioSenderBase; the assembly mutex serialises
// the fill-and-send loop. A steady stream allocates nothing per call.

#include <optional>

#include "rtp/packet/rtp_audio_packetizer_pcm.h"
#include "rtp/send/rtp_audio_sender_base.h"

namespace Network {

class RtpAudioSenderPcm : public RtpAudioSenderBase {
 public:
  using RtpAudioSenderBase::RtpAudioSenderBase;
  ~RtpAudioSenderPcm() override;

  // Refuses a codec type that is not PCM; a packet still pending from the
  // previous stream is dropped.
  ErrInfo Init(const RtpAudioSenderInfo& info) override;

 protected:
  std::shared_ptr<Packet> _prepareZeroPacket(unsigned int size) override;
  void _sendAudio(const media::AudioBuffer& buffer) override;
  void _sendAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;

 private:
  // The packetizing loop over `frames` frames of the caller's audio; the
  // writer puts up to `count` frames from `offset` into the packetizer and
  // answers the frames it placed.
  template <class Writer>
  void DoSendAudio(const Writer& writer, media::SampleCounter frames) EXCLUDES(assemblyMutex_);
  // The packets of one block; `now` is the metrics' clock reading of the
  // last mark, kept up to date.
  template <class Writer>
  void SendPackets(const Writer& writer, media::SampleCounter frames, long long& now)
      EXCLUDES(assemblyMutex_);

  os::Mutex assemblyMutex_;
  std::shared_ptr<Packet> pending_ GUARDED_BY(assemblyMutex_);
  std::optional<RtpAudioPacketizerPcm> packetizer_ GUARDED_BY(assemblyMutex_);
  media::AudioBuffer::FormatPtr payloadFormat_;
  RtpPayloadType payloadType_ = RtpPayloadType::None;
};

}  // namespace Network
