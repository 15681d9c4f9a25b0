/*
 * Turns interleaved PCM into Opus packets and keeps multistream bit rates within what a packet can
 * hold. Setup builds the libopus encoder, applies the requests, derives the frame size and only
 * then limits the rate. Encode has Preprocess check the input and size the buffers, then codes one
 * packet per pass and feeds each length to CheckPacketLength, which may lower the rate for later
 * packets. Setup fills impl_ and frameSamples_, Cleanup drops both, and other methods test them to
 * learn whether an encoder exists.
 */
#include "codecs/opus/audio_encoder_sync_opus.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "codecs/internal/pcm_output.h"
#include "codecs/opus/opus_stream_layout.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/opus_parameters.h"

namespace media {

namespace {

const AudioCodecType kOpusEncoderTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                            AudioCodecType::Undefined};

constexpr int kSignalAuto = -1000;  // OPUS_AUTO

}  // namespace

// ---- EncoderImpl ----------------------------------------------------------

AudioEncoderSyncOpus::EncoderImpl::EncoderImpl(unsigned int rateHz, unsigned int channelCount,
                                               const OpusAudioCodecParameters& pars)
    : rate(rateHz), channels(channelCount) {
  const int application = static_cast<int>(pars.Application);
  // Exactly one of single_ and multi_ is set after construction, since the create functions throw
  // rather than return null. Encode relies on this when it takes multi_ wherever single_ is empty.
  if (channels <= 2) {
    single_ = opus::CreateEncoder(static_cast<int>(rate), static_cast<int>(channels), application);
  } else {
    streams = pars.Streams;
    coupledStreams = pars.CoupledStreams;
    multi_ = opus::CreateMultistreamEncoder(
        static_cast<int>(rate), static_cast<int>(channels), static_cast<int>(pars.Streams),
        static_cast<int>(pars.CoupledStreams), pars.ChannelMapping.data(), application);
  }
}

int AudioEncoderSyncOpus::EncoderImpl::Ctl(int request, int value) {
  // OPUS_RESET_STATE takes no argument in libopus's variadic ctl, so it is sent alone and value is
  // ignored.
  if (request == OPUS_RESET_STATE) {
    if (single_) return opus_encoder_ctl(single_.get(), request);
    if (multi_) return opus_multistream_encoder_ctl(multi_.get(), request);
    return -1;
  }
  const auto argument = static_cast<opus_int32>(value);
  if (single_) return opus_encoder_ctl(single_.get(), request, argument);
  if (multi_) return opus_multistream_encoder_ctl(multi_.get(), request, argument);
  return -1;
}

int AudioEncoderSyncOpus::EncoderImpl::Get(int request, int& value) const {
  opus_int32 answer = 0;
  int result = -1;
  if (single_) result = opus_encoder_ctl(single_.get(), request, &answer);
  if (multi_) result = opus_multistream_encoder_ctl(multi_.get(), request, &answer);
  if (result == OPUS_OK) value = static_cast<int>(answer);
  return result;
}

int AudioEncoderSyncOpus::EncoderImpl::Encode(const void* pcm, bool isFloat, int frames,
                                              unsigned char* out, int maxBytes) {
  const auto limit = static_cast<opus_int32>(maxBytes);
  if (isFloat) {
    const auto* samples = static_cast<const float*>(pcm);
    return single_ ? opus_encode_float(single_.get(), samples, frames, out, limit)
                   : opus_multistream_encode_float(multi_.get(), samples, frames, out, limit);
  }
  const auto* samples = static_cast<const opus_int16*>(pcm);
  return single_ ? opus_encode(single_.get(), samples, frames, out, limit)
                 : opus_multistream_encode(multi_.get(), samples, frames, out, limit);
}

// ---- AudioEncoderSyncOpus -------------------------------------------------

AudioEncoderSyncOpus::AudioEncoderSyncOpus() = default;
AudioEncoderSyncOpus::~AudioEncoderSyncOpus() = default;

void AudioEncoderSyncOpus::Cleanup() {
  impl_.reset();
  frameSamples_ = 0;
}

// vbr_ and atLimit_ are left alone: the count of full packets stays readable until the next
// successful Setup clears it.
void AudioEncoderSyncOpus::Reset() {
  Cleanup();
  inputType_ = AudioCodecType::Undefined;
  conversion_.reset();
  encoded_ = 0;
}

void AudioEncoderSyncOpus::ResetEncoderState() {
  if (impl_) impl_->Ctl(OPUS_RESET_STATE, 0);
}

void AudioEncoderSyncOpus::ClearProcessingState() {
  ResetEncoderState();
  encoded_ = 0;
  conversion_.reset();
}

const AudioCodecType* AudioEncoderSyncOpus::GetSupportedSampleFormatList() const {
  return kOpusEncoderTypes;
}

bool AudioEncoderSyncOpus::Setup(const AudioFormat& format) {
  if (!format.IsValidAudioFormat() || format.GetCodecType() != AudioCodecType::OPUS ||
      !format.GetCodecSpecificParameters())
    return false;
  // The old encoder goes before the parameters are examined, so a refusal from here on leaves
  // none, while a format refused by the test above leaves the old one in place.
  Cleanup();
  const OpusAudioCodecParameters* pars = CompletedOpusParameters(format);
  if (pars == nullptr) return false;
  try {
    impl_ = std::make_unique<EncoderImpl>(format.GetSampleFrequency(), format.GetNumberOfChannels(),
                                          *pars);
  } catch (const opus::ErrorException&) {
    return false;
  }
  impl_->maxPacketBytes = pars->MaxEncodedLength;
  if (!ApplyRequests(*pars)) {
    Cleanup();
    return false;
  }
  // LimitRate reads the packet size, the frame size and vbr_, so it must come after all three are
  // set.
  frameSamples_ = OpusFramesPerPacket(impl_->rate, *pars);
  vbr_ = pars->VBR;
  atLimit_ = 0;
  LimitRate(pars->Bitrate);
  return true;
}

int AudioEncoderSyncOpus::RateLimit() const {
  if (!impl_ || frameSamples_ <= 0) return 0;
  // With 6 streams, 1472 bytes and 960 frames at 48 kHz, 1460 bytes remain, which carry 1460 * 8 *
  // 48000 / 960 = 584000 bit/s; VBR is held to half, 292000.
  const std::int64_t reserved = 2 * std::int64_t{impl_->streams};
  const std::int64_t bytes = std::max<std::int64_t>(impl_->maxPacketBytes - reserved, 1);
  const std::int64_t carried = bytes * 8 * impl_->rate / frameSamples_;
  const std::int64_t share = vbr_ ? carried * kVbrSharePercent / 100 : carried;
  // The floor is capped by what fits: 6 streams in 60 bytes at 50 packets a second carry 19200
  // bit/s, so that is the result, not 36000.
  const std::int64_t lowest =
      std::min<std::int64_t>(std::int64_t{kLowestStreamRate} * impl_->streams, carried);
  return static_cast<int>(
      std::min<std::int64_t>(std::max(share, lowest), std::numeric_limits<int>::max()));
}

std::int64_t AudioEncoderSyncOpus::RequestedRate(int request) const {
  if (request > 0) return request;
  // Coupled streams code two channels.
  const std::int64_t coded = std::int64_t{impl_->streams} + impl_->coupledStreams;
  if (request == OPUS_BITRATE_MAX) return coded * 300000;
  // LimitRate has already ruled out a frame size of 0. For 6 uncoupled streams at 48 kHz and 960
  // frames, automatic comes to 6 * (40 * 50 + 48000 + 10000) = 360000 bit/s; packets longer than
  // 20 ms still count as 50 a second.
  const std::int64_t framesPerSecond = impl_->rate / frameSamples_;
  return coded * (40 * std::max<std::int64_t>(50, framesPerSecond) + impl_->rate + 10000);
}

void AudioEncoderSyncOpus::LimitRate(int request) {
  if (!impl_ || !impl_->IsMultistream() || frameSamples_ <= 0) return;
  const int limit = RateLimit();
  // A request within the limit is not replaced, so OPUS_AUTO stays automatic instead of becoming a
  // fixed number.
  if (RequestedRate(request) > limit) impl_->Ctl(OPUS_SET_BITRATE_REQUEST, limit);
}

void AudioEncoderSyncOpus::CheckPacketLength(int length) {
  // With 1472 bytes and 6 streams, a packet of 1466 bytes counts as full and one of 1465 does not.
  if (!impl_->IsMultistream() ||
      std::int64_t{length} + impl_->streams < impl_->maxPacketBytes)
    return;
  ++atLimit_;
  int current = 0;
  if (impl_->Get(OPUS_GET_BITRATE_REQUEST, current) != OPUS_OK) return;
  const int lowest = std::min(RateLimit(), kLowestStreamRate * static_cast<int>(impl_->streams));
  // A rate of 292000 drops to 219000, and 40000 stops at a floor of 36000 for 6 streams. At the
  // floor no request is sent, though full packets are still counted.
  const int lowered = std::max(current - current / 4, lowest);
  if (lowered < current) impl_->Ctl(OPUS_SET_BITRATE_REQUEST, lowered);
}

bool AudioEncoderSyncOpus::ApplyRequests(const OpusAudioCodecParameters& pars) {
  // FEC, loss and the signal type are wishes: libopus may refuse them
  // without the stream being unusable.
  impl_->Ctl(OPUS_SET_INBAND_FEC_REQUEST, pars.PacketsLossPercents > 0 ? 1 : 0);
  impl_->Ctl(OPUS_SET_PACKET_LOSS_PERC_REQUEST, pars.PacketsLossPercents);
  // DTX only with the signal type it was chosen for.
  if (impl_->Ctl(OPUS_SET_SIGNAL_REQUEST, pars.DTX ? OPUS_SIGNAL_VOICE : kSignalAuto) == OPUS_OK)
    impl_->Ctl(OPUS_SET_DTX_REQUEST, pars.DTX ? 1 : 0);
  if (impl_->Ctl(OPUS_SET_COMPLEXITY_REQUEST, pars.Complexity) != OPUS_OK) return false;
  if (impl_->Ctl(OPUS_SET_BITRATE_REQUEST, pars.Bitrate) != OPUS_OK) return false;
  if (impl_->Ctl(OPUS_SET_VBR_REQUEST, pars.VBR ? 1 : 0) != OPUS_OK) return false;
  if (pars.VBR &&
      impl_->Ctl(OPUS_SET_VBR_CONSTRAINT_REQUEST, pars.VbrConstraint ? 1 : 0) != OPUS_OK)
    return false;
  return true;
}

bool AudioEncoderSyncOpus::Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& out,
                                      const AudioBuffer& in, const SampleCounter& offset) {
  // libopus reads interleaved frames of the stream's channel count: input
  // of another count would be overrun or misread.
  if (!impl_ || frameSamples_ <= 0 || !codecs_internal::IsValidPcm(in) || offset < 0 ||
      in.GetNumChannels() != impl_->channels)
    return false;
  const SampleCounter held = in.GetNumPcmSamples();
  // At least one packet must remain after offset, and no partial one: with 960 frames a packet,
  // 2400 frames from offset 480 leave 1920, which is two packets.
  if (held < offset + frameSamples_) return false;
  const SampleCounter n = held - offset;
  if (n % frameSamples_ != 0) return false;
  const AudioCodecType type = in.GetAudioCodecType();
  // Encode takes a set conversion_ as the sign that input needs converting, so a buffer left from
  // another input type must go here.
  if (IsOpusPcmType(type)) {
    inputType_ = type;
    conversion_.reset();
  } else {
    inputType_ = AudioCodecType::PCM32Float;
    // The buffer is reused while the frame count stays the same; Encode fills it later, one packet
    // at a time.
    if (!conversion_ || conversion_->GetNumPcmSamples() != n) {
      AudioFormat floatFormat(AudioCodecType::PCM32Float, in.GetSampleFrequency(),
                              in.GetNumChannels(), nullptr);
      conversion_ = AudioBuffer::Allocate(floatFormat, n);
      if (!conversion_) return false;
    }
  }
  if (!out) return false;
  // Without a callback the packets lie one after the other, so each gets room for the largest
  // size: two packets of 1472 bytes need 2944.
  const std::uint64_t needed = std::uint64_t(n / frameSamples_) * impl_->maxPacketBytes;
  if (needed > std::numeric_limits<unsigned int>::max()) return false;
  if (out->GetMemorySize() < needed) {
    // The old packets are not wanted: nothing is copied over.
    if (!out->SetDataSize(0) || !out->SetMemorySize(static_cast<unsigned int>(needed), false))
      return false;
  }
  return true;
}

SampleCounter AudioEncoderSyncOpus::Fail(const std::shared_ptr<AlignedMemoryBuffer>& out,
                                         unsigned char* position, SampleCounter code) {
  // Packets already handed over in this call stay delivered, although Encode then returns 0;
  // packets gathered in out are discarded.
  if (EncodedFrameCallback) EncodedFrameCallback(position, 0, code);
  [[maybe_unused]] const bool emptied = out->SetDataSize(0);
  return 0;
}

SampleCounter AudioEncoderSyncOpus::Encode(const std::shared_ptr<AlignedMemoryBuffer>& out,
                                           const AudioBuffer& in, const SampleCounter& offset) {
  if (!Preprocess(out, in, offset)) return 0;
  [[maybe_unused]] const bool emptied = out->SetDataSize(0);
  const SampleCounter n = in.GetNumPcmSamples() - offset;
  const bool isFloat = inputType_ == AudioCodecType::PCM32Float;
  unsigned char* position = out->GetMemoryPtr();
  encoded_ = 0;
  while (encoded_ < n) {
    const unsigned char* source = nullptr;
    if (conversion_) {
      // The conversion buffer counts from frame 0 whatever the offset, so only the read position
      // in the input includes offset.
      if (conversion_->CopyAudio(in, encoded_, offset + encoded_, frameSamples_) != frameSamples_)
        return Fail(out, position, 0);
      source = conversion_->GetSampleMemoryPtrByOffset(encoded_);
    } else {
      source = in.GetSampleMemoryPtrByOffset(offset + encoded_);
    }
    // With a callback, position stays at the start and the next packet overwrites this one, so a
    // handler has to use or copy the bytes before it returns.
    if (!EncodedFrameCallback) position = out->GetMemoryPtr() + out->GetDataSize();
    const int length = impl_->Encode(source, isFloat, static_cast<int>(frameSamples_), position,
                                     static_cast<int>(impl_->maxPacketBytes));
    if (length < 0) return Fail(out, position, length);
    CheckPacketLength(length);
    // The duration is read back from the packet's own header: one 20 ms frame at 48 kHz gives 1 *
    // 960. In a multistream packet this is the first stream's header, which serves for all because
    // its streams share one duration.
    const SampleCounter duration =
        SampleCounter{opus_packet_get_nb_frames(position, length)} *
        opus_packet_get_samples_per_frame(position, static_cast<opus_int32>(impl_->rate));
    if (duration <= 0) return Fail(out, position, duration);
    if (length > 0) {
      const auto bytes = static_cast<unsigned int>(length);
      if (EncodedFrameCallback) {
        // The data size is set first, so out describes just this packet while the handler runs.
        [[maybe_unused]] const bool sized = out->SetDataSize(bytes);
        EncodedFrameCallback(position, bytes, duration);
      } else {
        [[maybe_unused]] const bool sized = out->SetDataSize(out->GetDataSize() + bytes);
      }
    }
    encoded_ += duration;
  }
  return encoded_;
}

std::optional<SampleCounter> AudioEncoderSyncOpus::GetLookAhead() const {
  if (!impl_) return 0;
  int value = 0;
  if (impl_->Get(OPUS_GET_LOOKAHEAD_REQUEST, value) != OPUS_OK) return -1;
  return value;
}

int AudioEncoderSyncOpus::SetBitrate(int bitsPerSecond) {
  if (!impl_) return -1;
  const int result = impl_->Ctl(OPUS_SET_BITRATE_REQUEST, bitsPerSecond);
  // The request goes to libopus as asked and its result is the one returned, so a rate cut by
  // LimitRate still reports success; GetCurrentBitrate tells the rate in force.
  if (result == OPUS_OK) LimitRate(bitsPerSecond);
  return result;
}

int AudioEncoderSyncOpus::GetCurrentBitrate() const {
  int value = 0;
  if (!impl_ || impl_->Get(OPUS_GET_BITRATE_REQUEST, value) != OPUS_OK) return -1;
  return value;
}

unsigned int AudioEncoderSyncOpus::EstimateEncodedLength() const {
  if (!impl_ || impl_->rate == 0) return 0;
  int bitrate = 0;
  // Without the bit rate the largest packet is the only bound known.
  if (impl_->Get(OPUS_GET_BITRATE_REQUEST, bitrate) != OPUS_OK || bitrate < 0)
    return impl_->maxPacketBytes;
  // This is an average, not an upper bound, since VBR packets can be longer: 292000 bit/s with 960
  // frames at 48 kHz gives 36500 * 960 / 48000 = 730 bytes.
  const std::uint64_t bytes =
      std::uint64_t(bitrate / 8) * std::uint64_t(frameSamples_) / impl_->rate;
  return static_cast<unsigned int>(
      std::min<std::uint64_t>(bytes, std::numeric_limits<unsigned int>::max()));
}

}  // namespace media
