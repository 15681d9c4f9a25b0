#pragma once
// The sender of a compressed stream (Opus, compressed PCM, G.726; the MPEG
// types have only stand-in encoders): a PCM partitioner cuts the audio into
// codec frames, the stream's encoder turns each frame into packets, and
// every packet goes out as one RTP packet when it fits a 1472-byte datagram
// or travels over the packet pipe, otherwise as a train of fragments:
//
//   byte 0 0x90 (extension bit set), bytes 1-11 as any packet of the stream,
//   bytes 12-13 0x0001, 14-15 0x0000, 16-17 the fragment index from 0,
//   18-19 the count N = size / 1452 + 1, then 1452 data bytes (the last
//   fragment carries the rest, possibly none).
//
// All fragments of one encoded frame carry its timestamp; the timestamp
// moves by the frames a packet covers once it is out, so it counts only
// frames that produced packets. Frames collected but not complete are
// dropped at Deinit.
// An encoder that packs several streams into one packet (Opus with more
// than two channels) keeps its rate within the largest encoded length;
// packets that filled that length all the same (their last channels may be
// silent) are written to the log as an error when the statistics are
// collected.
// Thread contract: as RtpAudioSenderBase; lock order: the partitioner's
// lock, the encode mutex, the send mutex. After Init a steady stream
// allocates nothing per block (the encode buffer grows only when the
// encoder's estimate needs more room).

#include <atomic>
#include <cstdint>
#include <memory>

#include "codecs/sync/audio_stream_encoder_sync.h"
#include "media/transfer/audio_partitioner_pcm.h"
#include "rtp/send/rtp_audio_sender_base.h"

namespace Network {

class RtpAudioSenderCompressed : public RtpAudioSenderBase {
 public:
  // Data bytes of one fragment, and the datagram above which a packet is
  // fragmented.
  static constexpr unsigned int kFragmentDataBytes = 1452;
  static constexpr unsigned int kFragmentHeaderBytes = 20;

  using RtpAudioSenderBase::RtpAudioSenderBase;
  ~RtpAudioSenderCompressed() override;

  ErrInfo Init(const RtpAudioSenderInfo& info) override;
  bool CollectStatistics(std::wostringstream& out) override;
  // Releases the codec objects; later sends do nothing. The sockets close
  // when the sender goes.
  void Deinit() override;

 protected:
  std::shared_ptr<Packet> _prepareZeroPacket(unsigned int size) override;
  void _sendAudio(const media::AudioBuffer& buffer) override;
  void _sendAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;

  ErrInfo _initEncoder(const media::AudioFormat& format);
  void _onFrameReadyToEncrypt(const media::AudioBuffer& frame, const media::SampleCounter& offset)
      EXCLUDES(encodeMutex_);
  void _onEncryptedDataReady(unsigned char* data, unsigned int size,
                             const media::SampleCounter& frames);
  void _sendAsSinglePacket(unsigned char* data, unsigned int size);
  void _sendAsFragmentedPackets(unsigned char* data, unsigned int size);
  // The encode buffer's size rule; 0 without an encoder.
  unsigned int _estimateEncodedLength() const;

 private:
  std::shared_ptr<media::IAudioStreamEncoderSync> encoder_;
  std::unique_ptr<media::AudioPartitionerPcm> partitioner_;
  media::AudioBufferPtr encodeBuffer_ GUARDED_BY(encodeMutex_);
  os::Mutex encodeMutex_;
  RtpPayloadType payloadType_ = RtpPayloadType::None;
  // Packets that filled the largest encoded length, over every encoder
  // (any thread), the encoder's own count as last added, and the total as
  // last reported (the statistics' thread).
  std::atomic<std::uint64_t> packetsAtLimit_{0};
  std::uint64_t encoderAtLimit_ GUARDED_BY(encodeMutex_) = 0;
  std::uint64_t reportedAtLimit_ = 0;
};

}  // namespace Network
