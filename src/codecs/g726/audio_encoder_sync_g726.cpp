/*
 * Encodes the PCM input of one stream into G.726 packets. Setup makes the conversion buffer and
 * the coder state; Encode then runs Preprocess itself, takes the samples in place or through the
 * conversion buffer, codes them into the packet and calls the callback. Preprocess changes
 * nothing, so a caller may also use it alone to test its arguments.
 */
#include "codecs/g726/audio_encoder_sync_g726.h"

#include "codecs/internal/pcm_output.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/format/audio_format.h"

namespace media {

namespace {

// The closing Undefined marks the end for readers of the bare pointer.
const AudioCodecType kG726EncoderTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                            AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed,
                                            AudioCodecType::Undefined};

// Input of this shape is already laid out as the coder reads it, so Encode can skip the
// conversion.
bool IsMono16(const AudioBuffer& in) {
  return in.GetAudioCodecType() == AudioCodecType::PCM16Fixed && in.GetNumChannels() == 1;
}

}  // namespace

AudioEncoderSyncG726::AudioEncoderSyncG726() = default;
AudioEncoderSyncG726::~AudioEncoderSyncG726() = default;

// Afterwards the object answers as it did before Setup: encoding and the length estimate give 0,
// the bit rate calls -1 and the frame size no value.
void AudioEncoderSyncG726::Cleanup() {
  impl_.reset();
  conversion_.reset();
}

bool AudioEncoderSyncG726::Setup(const AudioFormat& format) {
  if (!g726::IsG726StreamFormat(format)) return false;
  // The earlier coder is gone from here on, so a later failure leaves no usable state to fall back
  // on.
  impl_ = std::make_unique<g726::CodecImplG7XX>();
  const G726AudioCodecParameters* pars = g726::G726ParametersOf(format);
  if (pars == nullptr) return false;
  const AudioFormat conversionFormat(AudioCodecType::PCM16Fixed, 8000, 1, nullptr);
  conversion_ = AudioBuffer::Allocate(conversionFormat, SampleCounter{pars->GetFrameSizeSamples()});
  // Because Init depends on the buffer, the HasState test in Preprocess also vouches for
  // conversion_ in Encode.
  return conversion_ && impl_->Init(*pars);
}

const AudioCodecType* AudioEncoderSyncG726::GetSupportedSampleFormatList() const {
  return kG726EncoderTypes;
}

bool AudioEncoderSyncG726::Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& out,
                                      const AudioBuffer& in, const SampleCounter& offset) {
  if (!impl_ || !impl_->HasState() || !out || offset < 0 || !codecs_internal::IsValidPcm(in))
    return false;
  const SampleCounter n = in.GetNumPcmSamples() - offset;
  // An offset past the end of the input makes n negative and fails the first test. The upper bound
  // keeps the casts to unsigned int from dropping high bits.
  if (n < SampleCounter{impl_->GetFrameSamples()} || n > 0xFFFFFFFF) return false;
  // Every frame of the call is coded into one packet: all of it must fit.
  const unsigned int bytes = impl_->EstimateEncodedLength(static_cast<unsigned int>(n));
  // Zero bytes means the code words would not fill whole bytes: packed at 24 kbit/s, 164 samples
  // make 492 bits and are refused, while 160 make 480 bits, or 60 bytes.
  return bytes != 0 && out->GetMemorySize() >= bytes;
}

SampleCounter AudioEncoderSyncG726::Encode(const std::shared_ptr<AlignedMemoryBuffer>& out,
                                           const AudioBuffer& in, const SampleCounter& offset) {
  if (!Preprocess(out, in, offset)) return 0;
  const SampleCounter n = in.GetNumPcmSamples() - offset;
  const std::int16_t* samples = nullptr;
  if (IsMono16(in)) {
    samples = reinterpret_cast<const std::int16_t*>(in.GetSampleMemoryPtrByOffset(offset));
  } else {
    // The samples from `offset` land at the start of the conversion buffer, which is where the
    // coder reads. A short copy ends the call before the ADPCM history moves.
    if (conversion_->CopyAudio(in, 0, offset, n) != n) return 0;
    samples = reinterpret_cast<const std::int16_t*>(conversion_->GetMemoryPtr());
  }
  const unsigned int bytes =
      impl_->Encode(out->GetMemoryPtr(), samples, static_cast<unsigned int>(n));
  if (bytes > 0) {
    [[maybe_unused]] const bool sized = out->SetDataSize(bytes);  // within its memory
  }
  // The callback runs before Encode returns and gets a pointer into out's own memory, so the bytes
  // last only until out is reused.
  if (EncodedFrameCallback) EncodedFrameCallback(out->GetMemoryPtr(), bytes, n);
  return n;
}

std::optional<SampleCounter> AudioEncoderSyncG726::GetFrameSize() const {
  if (!impl_) return std::nullopt;
  return impl_->GetFrameSamples();
}

// A new rate also changes the packet size: 160 packed samples take 80 bytes at 32 kbit/s but 40 at
// 16 kbit/s, so ask EstimateEncodedLength again.
int AudioEncoderSyncG726::SetBitrate(int bitsPerSecond) {
  return impl_ ? impl_->SetBitrate(bitsPerSecond) : -1;
}

int AudioEncoderSyncG726::GetCurrentBitrate() const {
  return impl_ ? impl_->GetCurrentBitrate() : -1;
}

unsigned int AudioEncoderSyncG726::EstimateEncodedLength() const {
  return impl_ ? impl_->EstimateEncodedLength() : 0;
}

}  // namespace media
