/*
 * Turns PCM blocks into the RTP packets of a compressed stream. Init opens the transport through
 * the base, builds the encoder and the partitioner, and starts the per-channel renderer last. A
 * send then pushes samples into the partitioner, whose callback encodes each full frame under the
 * encode mutex; the encoder's callback sends the result whole or in fragments and moves the
 * timestamp on. Both callbacks hold a raw `this`, so they must not run once the sender is gone.
 * The count of packets at the length limit reaches the statistics through an atomic.
 */
#include "rtp/send/rtp_audio_sender_compressed.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "base/text/string_format.h"
#include "codecs/factory/audio_stream_codec_factory.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/opus_parameters.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/packet/rtp_packet.h"

namespace Network {

// Done here and not left to the base destructor: the renderer's clock thread calls this class's
// overrides, so it has to stop while they still exist.
RtpAudioSenderCompressed::~RtpAudioSenderCompressed() { RtpAudioSenderCompressed::Deinit(); }

ErrInfo RtpAudioSenderCompressed::Init(const RtpAudioSenderInfo& info) {
  ErrInfo err("RtpAudioSenderCompressed::Init", __FILE__, __LINE__);
  const media::AudioFormat& format = info.audioFormat;
  // Both codec checks come before the base Init, so a refused codec leaves the transport and the
  // stored description as they were.
  if (!media::IsValidAudioType(format.GetCodecType()))
    return err.StrError("Can't initialize RtpAudioSender: audio format is invalid");
  if (!media::IsCompressedAudioType(format.GetCodecType())) {
    return err.StrError(
        wstring_format(L"Can't init RtpAudioSenderCompressed with the following codec: %ls",
                       format.GetCodecDecriptionString().c_str()));
  }
  ErrInfo base = RtpAudioSenderBase::Init(info);
  if (!base.IsOk()) return base;
  const RtpPayloadType planned =
      IRtpIo::AudioFormatToPayloadType(info_.audioFormat, info_.payloadProtocolVersion);
  payloadType_ = planned;
  // A codec without a planned payload type takes it from the transport option when the protocol
  // version is above 4. The mask keeps the header field's 7 bits, so 224 becomes 96; a missing
  // option gives 0.
  if (planned == RtpPayloadType::None && ToNumber(info_.payloadProtocolVersion) > 4)
    payloadType_ = static_cast<RtpPayloadType>(info_.transportOption.value_or(0) & 0x7F);
  // Has to precede the sizing of the packets: without an encoder the estimate is 0, which would
  // ask for room for the header alone.
  ErrInfo encoder = _initEncoder(info_.audioFormat);
  if (!encoder.IsOk()) return encoder;
  // Over the link a frame goes as one packet, however long the encoder
  // makes it.
  MakeRoomForPackets(_estimateEncodedLength() + RtpHeader::kSize);
  return StartChannelsRenderer();
}

void RtpAudioSenderCompressed::Deinit() {
  DropChannelsRenderer();
  {
    os::MutexLock lock(encodeMutex_);
    encodeBuffer_.reset();
  }
  // The partitioner goes before the encoder that its callback feeds. A null partitioner is also
  // what makes later sends return early.
  partitioner_.reset();
  encoder_.reset();
}

unsigned int RtpAudioSenderCompressed::_estimateEncodedLength() const {
  if (!encoder_) return 0;
  // With a block limit of 1400, an encoder estimate of 1000 gives 1500 and one of 800 gives 1400.
  // Multiplying before dividing matters for odd estimates: 1001 gives 1501, not 1500.
  return std::max(info_.GetMaxRtpBlockLengthBytes(), 3 * encoder_->EstimateEncodedLength() / 2);
}

ErrInfo RtpAudioSenderCompressed::_initEncoder(const media::AudioFormat& format) {
  ErrInfo err("RtpAudioSenderCompressed::_initEncoder", __FILE__, __LINE__);
  if (!format.IsValidAudioFormat() || !format.IsCompressedAudioFormat())
    return err.StrError("Can't initialize encoder with non-compressed format");
  if (!format.GetCodecSpecificParameters())
    return err.StrError("Can't get codec parameters from compressed audio format.");
  const media::AudioCodecType type = format.GetCodecType();
  const std::wstring& typeName = media::AudioCodecTypeToName(type);
  std::shared_ptr<media::AudioFormat> clone;
  try {
    if (encoder_) encoder_->Reset();
    encoder_ = media::CreateAudioStreamEncoderSync(type);
    // The length limit is set on a clone because the format passed in is const; encoder, encode
    // buffer and partitioner are all set up from this clone.
    clone = format.Clone();
    media::CodecParameters& pars = *clone->GetCodecSpecificParameters();
    const std::uint32_t block = info_.GetMaxRtpBlockLengthBytes();
    if (auto* opus = static_cast<media::OpusAudioCodecParameters*>(pars))
      opus->MaxEncodedLength = block;
    if (auto* pcm = static_cast<media::CompressedPcmAudioCodecParameters*>(pars))
      pcm->MaxEncodedLength = block;
    if (!encoder_) return err.StrError(L"Encoder of requested type was not created: " + typeName);
    if (!encoder_->Setup(*clone)) {
      if (log_) {
        log_->LogRecord(wstring_format(L"RtpAudioSender \"%ls\": Init: Encoder %ls setup failed",
                                       GetName().c_str(), typeName.c_str()),
                        0);
      }
      return err.StrError(wstring_format(L"Init: Encoder %ls setup failed", typeName.c_str()));
    }
  } catch (const std::exception& e) {
    return err.StrError(std::string_view(e.what()));
  }
  // Runs inside Encode, with encodeMutex_ already held, so the handler and all it calls must not
  // lock that mutex again.
  encoder_->EncodedFrameCallback = [this](unsigned char* data, unsigned int size,
                                          const media::SampleCounter& frames) {
    _onEncryptedDataReady(data, size, frames);
  };
  {
    os::MutexLock lock(encodeMutex_);
    // The baseline restarts with the new encoder's own count, while packetsAtLimit_ keeps the
    // total over all encoders.
    encoderAtLimit_ = 0;
    encodeBuffer_ = media::AudioBuffer::Allocate(*clone, _estimateEncodedLength());
  }
  const std::optional<media::SampleCounter> frameLength = encoder_->GetFrameSize();
  if (!frameLength || *frameLength <= 0) {
    return err.StrError(
        wstring_format(L"Init: Encoder %ls gives no frame length", typeName.c_str()));
  }
  media::AudioFormat pcm = *clone;
  // The partitioner holds audio that is not yet encoded, so its format is the stream's with 32-bit
  // float samples in place of the codec.
  pcm.SetCodecType(media::AudioCodecType::PCM32Float);
  partitioner_ = std::make_unique<media::AudioPartitionerPcm>(pcm, *frameLength);
  partitioner_->OnFrameReady = [this](const media::AudioBuffer& frame,
                                      const media::SampleCounter& offset) {
    _onFrameReadyToEncrypt(frame, offset);
  };
  return err;
}

// Reported here, off the sending thread: a packet that filled the largest
// encoded length may have cost the last channels of its frame.
bool RtpAudioSenderCompressed::CollectStatistics(std::wostringstream& out) {
  // Relaxed order is enough, as the number stands alone and publishes no other data. With 5
  // counted and 3 already reported, 2 are logged.
  const std::uint64_t atLimit = packetsAtLimit_.load(std::memory_order_relaxed);
  if (atLimit != reportedAtLimit_ && log_) {
    log_->LogRecord(
        wstring_format(L"RtpAudioSender \"%ls\": %llu encoded frames filled the limit of %u "
                       L"bytes: the last channels of those frames may be silent; the encoder "
                       L"lowered its bit rate",
                       GetName().c_str(),
                       static_cast<unsigned long long>(atLimit - reportedAtLimit_),
                       info_.GetMaxRtpBlockLengthBytes()),
        0);
  }
  reportedAtLimit_ = atLimit;
  return RtpAudioSenderBase::CollectStatistics(out);
}

std::shared_ptr<Packet> RtpAudioSenderCompressed::_prepareZeroPacket(unsigned int size) {
  std::shared_ptr<Packet> packet = TakeZeroPacket(size);
  if (size >= RtpHeader::kSize) RtpHeader::Over(packet->GetDataPtr()).SetPayloadType(payloadType_);
  return packet;
}

void RtpAudioSenderCompressed::_sendAudio(const media::AudioBuffer& buffer) {
  if (!partitioner_) return;
  // Comes after the early return so that a skipped block leaves no measurement open. A push may
  // complete no frame: with frames of 960 samples, blocks of 480 would send on every second push.
  OnMetricsSendAudioStarted();
  partitioner_->Push(buffer);
  OnMetricsSendAudioCompleted(BlockMicroseconds(buffer.GetNumPcmSamples()));
}

void RtpAudioSenderCompressed::_sendAudio(const std::vector<float*>& channels,
                                          const media::SampleCounter& frames) {
  if (!partitioner_) return;
  // The partitioner reads one array per channel of the stream.
  if (channels.size() != info_.audioFormat.GetNumberOfChannels()) return;
  OnMetricsSendAudioStarted();
  partitioner_->Push(channels.data(), frames);
  OnMetricsSendAudioCompleted(BlockMicroseconds(frames));
}

void RtpAudioSenderCompressed::_onFrameReadyToEncrypt(const media::AudioBuffer& frame,
                                                      const media::SampleCounter& offset) {
  if (!encoder_) return;
  OnMetricsEncodingStarted();
  {
    os::MutexLock lock(encodeMutex_);
    const unsigned int needed = _estimateEncodedLength();
    if (!encodeBuffer_ || encodeBuffer_->GetMemorySize() < needed)
      encodeBuffer_ = media::AudioBuffer::Allocate(info_.audioFormat, needed);
    if (encodeBuffer_) (void)encoder_->Encode(encodeBuffer_->GetBufferPtr(), frame, offset);
    // The encoder's count is cumulative, so just the difference is added: going from 5 to 7 adds
    // 2.
    const std::uint64_t atLimit = encoder_->GetPacketsAtLimit();
    if (atLimit != encoderAtLimit_) {
      packetsAtLimit_.fetch_add(atLimit - encoderAtLimit_, std::memory_order_relaxed);
      encoderAtLimit_ = atLimit;
    }
  }
  OnMetricsEncodingCompleted();
}

void RtpAudioSenderCompressed::_onEncryptedDataReady(unsigned char* data, unsigned int size,
                                                     const media::SampleCounter& frames) {
  // An empty result sends nothing and leaves the timestamp where it was.
  if (data == nullptr || size == 0) return;
  // Each packet, every fragment too, is counted by its send, as sent or as
  // dropped: not again here.
  if (size + RtpHeader::kSize <= RtpPacket::kMaxDatagramBytes ||
      info_.transport.pipeManager != nullptr) {
    // With the 12-byte header, up to 1460 encoded bytes fit a 1472-byte datagram; 1461 are
    // fragmented unless the pipe carries them.
    _sendAsSinglePacket(data, size);
  } else {
    _sendAsFragmentedPackets(data, size);
  }
  // Stays after the sends, since each packet is stamped as it goes out and all fragments of a
  // frame must share one timestamp.
  AdvanceTimestamp(frames);
}

void RtpAudioSenderCompressed::_sendAsSinglePacket(unsigned char* data, unsigned int size) {
  std::shared_ptr<Packet> packet = _prepareZeroPacket(size + RtpHeader::kSize);
  RtpHeader::Over(packet->GetDataPtr()).SetExt(false);
  std::memcpy(packet->GetDataPtr() + RtpHeader::kSize, data, size);
  _sendPacket(std::move(packet));
}

void RtpAudioSenderCompressed::_sendAsFragmentedPackets(unsigned char* data, unsigned int size) {
  // 3000 bytes give 3 fragments of 1452, 1452 and 96. An exact multiple such as 2904 also gives 3,
  // the last without data.
  const auto count = static_cast<std::uint16_t>(size / kFragmentDataBytes + 1);
  unsigned int sent = 0;
  for (std::uint16_t index = 0; index < count; ++index) {
    std::shared_ptr<Packet> packet = _prepareZeroPacket(RtpPacket::kMaxDatagramBytes);
    std::uint8_t* bytes = packet->GetDataPtr();
    RtpHeader::Over(bytes).SetExt(true);
    // Index and count are written high byte first: index 300 becomes 0x01, 0x2C.
    const std::uint8_t fields[8] = {0x00,
                                    0x01,
                                    0x00,
                                    0x00,
                                    static_cast<std::uint8_t>(index >> 8),
                                    static_cast<std::uint8_t>(index),
                                    static_cast<std::uint8_t>(count >> 8),
                                    static_cast<std::uint8_t>(count)};
    std::memcpy(bytes + RtpHeader::kSize, fields, sizeof fields);
    const unsigned int part = std::min(kFragmentDataBytes, size - sent);
    std::memcpy(bytes + kFragmentHeaderBytes, data + sent, part);
    sent += part;
    // Trims the full-size packet to what was filled, 116 bytes for a last part of 96; otherwise
    // the zero padding would go out as data.
    packet->SetDataSize(kFragmentHeaderBytes + part);
    _sendPacket(std::move(packet));
  }
}

}  // namespace Network
