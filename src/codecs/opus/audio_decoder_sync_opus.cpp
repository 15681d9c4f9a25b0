/*
 * Decodes Opus packets, or conceals lost ones, into a caller's PCM buffer at a given offset. Setup
 * builds the libopus decoder, and each Decode first runs Preprocess, which fixes the sample type
 * that DecodeInto then relies on. For output types libopus cannot write, the samples pass through
 * a float scratch buffer and are converted by the copy into the output. Setup and Reset both drop
 * that buffer and the chosen type, so the next Decode picks them afresh.
 */
#include "codecs/opus/audio_decoder_sync_opus.h"

#include <algorithm>

#include "codecs/internal/pcm_output.h"
#include "codecs/opus/opus_stream_layout.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/format/opus_parameters.h"

namespace media {

namespace {

// Undefined marks the end, since the list is handed out without a count.
const AudioCodecType kOpusDecoderTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                            AudioCodecType::Undefined};

// The longest packet libopus makes: 120 ms.
constexpr unsigned int kMaxPacketMs = 120;

}  // namespace

AudioDecoderSyncOpus::AudioDecoderSyncOpus() = default;
AudioDecoderSyncOpus::~AudioDecoderSyncOpus() = default;

bool AudioDecoderSyncOpus::Setup(const AudioFormat& format) {
  if (!format.IsValidAudioFormat() || format.GetCodecType() != AudioCodecType::OPUS) return false;
  const OpusAudioCodecParameters* pars = CompletedOpusParameters(format);
  if (pars == nullptr) return false;
  // Built aside and moved into place only once every libopus object exists; an exception on the
  // way frees the partial state and leaves the members untouched.
  auto state = std::make_unique<State>();
  state->rate = format.GetSampleFrequency();
  state->channels = format.GetNumberOfChannels();
  try {
    const int rate = static_cast<int>(state->rate);
    const int channels = static_cast<int>(state->channels);
    if (state->channels <= 2) {
      state->single = opus::CreateDecoder(rate, channels);
    } else {
      state->multi = opus::CreateMultistreamDecoder(rate, channels, static_cast<int>(pars->Streams),
                                                    static_cast<int>(pars->CoupledStreams),
                                                    pars->ChannelMapping.data());
      state->repacketizer = opus::CreateRepacketizer();
      opus_repacketizer_init(state->repacketizer.get());
    }
  } catch (const opus::ErrorException&) {
    return false;
  }
  state->frameSamples = OpusFramesPerPacket(state->rate, *pars);
  state_ = std::move(state);
  format_ = format;
  decodeType_ = AudioCodecType::Undefined;
  // The old buffer was made for the previous stream's sample rate and channel count.
  scratch_.reset();
  return true;
}

void AudioDecoderSyncOpus::Reset() {
  // Allowed before any Setup; there is then no decoder to reset.
  if (state_) {
    if (state_->single) opus_decoder_ctl(state_->single.get(), OPUS_RESET_STATE);
    if (state_->multi) opus_multistream_decoder_ctl(state_->multi.get(), OPUS_RESET_STATE);
    if (state_->repacketizer) opus_repacketizer_init(state_->repacketizer.get());
  }
  scratch_.reset();
  decodeType_ = AudioCodecType::Undefined;
}

const AudioCodecType* AudioDecoderSyncOpus::GetSupportedSampleFormatList() const {
  return kOpusDecoderTypes;
}

SampleCounter AudioDecoderSyncOpus::GetNumEncodedSamples(const unsigned char* data,
                                                         unsigned int size) const {
  if (!state_) return 0;
  if (data == nullptr || size == 0) return state_->frameSamples;
  // Negative when libopus finds the packet malformed.
  const int frames = opus_packet_get_nb_frames(data, static_cast<opus_int32>(size));
  if (frames < 0) return 0;
  const SampleCounter samples =
      SampleCounter{frames} *
      opus_packet_get_samples_per_frame(data, static_cast<opus_int32>(state_->rate));
  // At 48000 Hz the limit is 5760 samples: two frames of 60 ms just pass, three make 8640 and
  // count as invalid.
  return samples > SampleCounter{state_->rate} * kMaxPacketMs / 1000 ? 0 : samples;
}

unsigned int AudioDecoderSyncOpus::GetNumEncodedChannels(const unsigned char* data,
                                                         unsigned int size) const {
  if (!state_) return 0;
  if (data == nullptr || size == 0 || state_->multi) return state_->channels;
  // Looks only at the packet's first byte, which the size test above has made sure exists.
  const int channels = opus_packet_get_nb_channels(data);
  return channels < 0 ? 0 : static_cast<unsigned int>(channels);
}

SampleCounter AudioDecoderSyncOpus::GetNumSamplesPerFrame() const {
  return state_ ? state_->frameSamples : 0;
}

bool AudioDecoderSyncOpus::Preprocess(const std::shared_ptr<AlignedMemoryBuffer>&, AudioBuffer& out,
                                      const SampleCounter& offset) {
  // libopus writes interleaved frames of the stream's channel count: an
  // output of another count would be overrun or misread.
  if (!state_ || !codecs_internal::IsValidPcm(out) || offset < 0 ||
      out.GetNumChannels() != state_->channels)
    return false;
  const AudioCodecType type = out.GetAudioCodecType();
  if (IsOpusPcmType(type)) {
    decodeType_ = type;
    return true;
  }
  decodeType_ = AudioCodecType::PCM32Float;
  // Kept from call to call and not enlarged for a later output with more room; Decode then limits
  // itself to what the scratch buffer holds.
  if (!scratch_) {
    // Made once: large enough for the output's frames after the offset and
    // for one packet of the configured length.
    const SampleCounter frames = std::max(out.GetNumPcmSamples() - offset, state_->frameSamples);
    // Takes rate and channels from the output, so the later copy has only the sample type to
    // convert.
    AudioFormat scratchFormat(AudioCodecType::PCM32Float, out.GetSampleFrequency(),
                              out.GetNumChannels(), nullptr);
    scratch_ = AudioBuffer::Allocate(scratchFormat, frames);
    if (!scratch_) return false;
  }
  return true;
}

// Needs a successful Preprocess before it, because decodeType_ decides how pcm is cast and must
// match the memory behind it. Null data with size 0 asks libopus for loss concealment. The frame
// count is per channel, and the closing 0 in each call turns forward error correction off.
int AudioDecoderSyncOpus::DecodeInto(const unsigned char* data, unsigned int size, void* pcm,
                                     int frames) {
  const auto length = static_cast<opus_int32>(size);
  if (decodeType_ == AudioCodecType::PCM16Fixed) {
    auto* samples = static_cast<opus_int16*>(pcm);
    return state_->single
               ? opus_decode(state_->single.get(), data, length, samples, frames, 0)
               : opus_multistream_decode(state_->multi.get(), data, length, samples, frames, 0);
  }
  auto* samples = static_cast<float*>(pcm);
  return state_->single
             ? opus_decode_float(state_->single.get(), data, length, samples, frames, 0)
             : opus_multistream_decode_float(state_->multi.get(), data, length, samples, frames, 0);
}

SampleCounter AudioDecoderSyncOpus::Decode(const std::shared_ptr<AlignedMemoryBuffer>& packet,
                                           AudioBuffer& out, const SampleCounter& offset) {
  if (!Preprocess(packet, out, offset)) return 0;
  // An empty packet is treated like a missing one and leads to concealment.
  const bool hasData = packet && packet->GetDataSize() > 0 && packet->GetMemoryPtr() != nullptr;
  // Must be the same test as in Preprocess: it selects the memory, while decodeType_ selects the
  // sample type written there.
  const bool direct = IsOpusPcmType(out.GetAudioCodecType());
  const codecs_internal::InterleavedRoom room =
      direct ? codecs_internal::RoomAfter(out, offset) : codecs_internal::RoomAfter(*scratch_, 0);
  // Nothing is decoded here, so the decoder's state does not advance and the output keeps its
  // length.
  if (room.frames == 0) return 0;
  // Never more than the room: a packet longer than the caller planned for
  // fails instead of writing past the output.
  const SampleCounter wanted =
      hasData ? SampleCounter{state_->rate / 1000} * kMaxPacketMs : state_->frameSamples;
  // At 48000 Hz a packet may ask for 48 * 120 = 5760 frames. With room for 960, a 20 ms packet
  // fits exactly and a 40 ms one makes libopus return an error. A lost packet asks for the
  // configured frame length, or less when the room is smaller.
  const auto limit = static_cast<int>(std::min(wanted, room.frames));
  const int decoded =
      hasData ? DecodeInto(packet->GetMemoryPtr(), packet->GetDataSize(), room.first, limit)
              : DecodeInto(nullptr, 0, room.first, limit);
  // Zero decoded frames count as a failure too, so the caller can tell them from the 0 of a
  // refused call. Audio before the offset stays.
  if (decoded <= 0) {
    codecs_internal::SetPcmLength(out, offset);
    return -1;
  }
  if (!direct) {
    // The scratch length has to cover the new frames before they are copied from it; it is raised
    // when needed and never lowered. A copy of fewer frames than were decoded is a failure.
    if (!scratch_->SetPcmSampleSize(std::max(scratch_->GetNumPcmSamples(), SampleCounter{decoded}),
                                    false) ||
        out.CopyAudio(*scratch_, offset, 0, decoded) != decoded) {
      codecs_internal::SetPcmLength(out, offset);
      return -1;
    }
  }
  // The output now ends right after this packet, so a caller can pass offset plus the result as
  // the next offset.
  codecs_internal::SetPcmLength(out, offset + decoded);
  return decoded;
}

}  // namespace media
