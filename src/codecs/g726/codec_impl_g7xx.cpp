/*
 * Holds one spandsp G.726 state and keeps the sample and byte counts in step with it. Init checks
 * the parameters and creates the state; Encode and Decode first work out the count and stop at 0,
 * before spandsp can move its history. For companded encodings the samples pass through the
 * companded_ scratch on their way. A null state_ marks an unusable coder, for which the counts are
 * 0 and the bit rate calls give -1.
 */
#include "codecs/g726/codec_impl_g7xx.h"

#include <limits>

#include "media/format/audio_format.h"

// spandsp's headers build on its telephony.h, which must come first.
extern "C" {
#include <spandsp/telephony.h>

#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
#include <spandsp/g726.h>
}

namespace g726 {

namespace {

// The system numbers the encodings 1 to 3; spandsp has its own constants.
int LibraryEncoding(EncodingType encoding) {
  switch (encoding) {
    case EncodingType::Ulaw:
      return G726_ENCODING_ULAW;
    case EncodingType::Alow:
      return G726_ENCODING_ALAW;
    default:
      // Init admits just three encodings before this is called, so the default stands for Linear.
      return G726_ENCODING_LINEAR;
  }
}

// Init has refused any other value by then, so the default is reached for Undefined alone, which
// puts one code word in each byte.
int LibraryPacking(PackingType packing) {
  switch (packing) {
    case PackingType::Left:
      return G726_PACKING_LEFT;
    case PackingType::Right:
      return G726_PACKING_RIGHT;
    default:
      return G726_PACKING_NONE;
  }
}

// INT_MAX / 8 is 268435455, so neither bytes * 8 nor samples times at most 5 bits can overflow,
// and counts up to it fit the int that spandsp takes.
constexpr unsigned int kMaxCount = std::numeric_limits<int>::max() / 8;

}  // namespace

bool IsG726StreamFormat(const media::AudioFormat& format) {
  return format.IsValidAudioFormat() && format.GetCodecType() == media::AudioCodecType::G726 &&
         format.GetSampleFrequency() == 8000 && format.GetNumberOfChannels() == 1;
}

// The static_cast checks nothing at run time, so the format must pass IsG726StreamFormat first, as
// both Setup methods ensure. Null covers missing parameters as well as an unfit frame length.
const media::G726AudioCodecParameters* G726ParametersOf(const media::AudioFormat& format) {
  const auto shared = format.GetCodecSpecificParameters();
  const media::G726AudioCodecParameters* pars =
      shared ? static_cast<media::G726AudioCodecParameters*>(*shared) : nullptr;
  return pars != nullptr && pars->IsValidFrameSize(pars->GetFrameSizeSamples()) ? pars : nullptr;
}

CodecImplG7XX::~CodecImplG7XX() { Cleanup(); }

void CodecImplG7XX::Cleanup() {
  if (state_ != nullptr) g726_free(state_);
  // Cleared so that a second Cleanup, such as the destructor's after a failed Init, does not free
  // the state twice.
  state_ = nullptr;
}

bool CodecImplG7XX::Init(const media::G726AudioCodecParametersData& params) {
  // With the old state gone first, each refusal below leaves state_ null and HasState tells the
  // truth.
  Cleanup();
  frameSamples_ = params.GetFrameSizeSamples();
  if (!params.IsValidFrameSize(frameSamples_)) return false;
  encoding_ = params.GetEncoding();
  packing_ = params.GetPacking();
  if (encoding_ != EncodingType::Linear && encoding_ != EncodingType::Ulaw &&
      encoding_ != EncodingType::Alow)
    return false;
  // The byte counts follow the packing: a value the coder would take as
  // "none" while they count packed code words would overrun the output.
  if (packing_ != PackingType::Undefined && packing_ != PackingType::Left &&
      packing_ != PackingType::Right)
    return false;
  const unsigned int bitrate = params.GetBitrate();
  // Given a null state, spandsp allocates one, which this object then owns and Cleanup frees.
  state_ = g726_init(nullptr, static_cast<int>(bitrate), LibraryEncoding(encoding_),
                     LibraryPacking(packing_));
  if (state_ == nullptr) return false;
  // 32000 / 8000 gives 4 bits. spandsp has accepted the rate by now, so the result is 2 to 5 and
  // the remainder in GetNumEncodedSamples cannot divide by zero.
  bitsPerSample_ = bitrate / 8000;
  // Sized up front so that calls of up to one frame length find room; Companded grows it for
  // longer ones.
  if (encoding_ != EncodingType::Linear) companded_.resize(frameSamples_);
  return true;
}

unsigned int CodecImplG7XX::EstimateEncodedLength(unsigned int samples) const {
  if (state_ == nullptr || samples > kMaxCount) return 0;
  if (packing_ == PackingType::Undefined) return samples;  // a byte per code word
  const unsigned int bits = samples * bitsPerSample_;
  // At 40 kbit/s, 160 samples are 800 bits and give 100 bytes; 161 samples are 805 bits and give
  // 0.
  return bits % 8 == 0 ? bits / 8 : 0;
}

unsigned int CodecImplG7XX::GetNumEncodedSamples(unsigned int bytes) const {
  if (state_ == nullptr || bytes > kMaxCount) return 0;
  if (packing_ == PackingType::Undefined) return bytes;
  const unsigned int bits = bytes * 8;
  // At 24 kbit/s, 60 bytes are 480 bits and give 160 samples; 61 bytes are 488 bits, no multiple
  // of 3, and give 0.
  return bits % bitsPerSample_ == 0 ? bits / bitsPerSample_ : 0;
}

int CodecImplG7XX::GetCurrentBitrate() const {
  return state_ == nullptr ? -1 : static_cast<int>(bitsPerSample_ * 8000);
}

int CodecImplG7XX::SetBitrate(int bitsPerSecond) {
  if (state_ == nullptr) return -1;
  // Given the existing state, spandsp sets it up again in place. On a refusal it returns null
  // without freeing it, so Cleanup must do that.
  if (g726_init(state_, bitsPerSecond, LibraryEncoding(encoding_), LibraryPacking(packing_)) ==
      nullptr) {
    Cleanup();
    return -1;
  }
  bitsPerSample_ = static_cast<unsigned int>(bitsPerSecond) / 8000;
  return bitsPerSecond;
}

// Growing may move the buffer, so Encode and Decode fetch the pointer anew on each call.
std::uint8_t* CodecImplG7XX::Companded(unsigned int count) {
  if (companded_.size() < count) companded_.resize(count);
  return companded_.data();
}

unsigned int CodecImplG7XX::Encode(std::uint8_t* out, const std::int16_t* samples,
                                   unsigned int count) {
  // This refuses a missing state, an oversized count and split bytes together, before anything is
  // written.
  if (EstimateEncodedLength(count) == 0) return 0;
  const int n = static_cast<int>(count);
  if (encoding_ == EncodingType::Linear)
    return static_cast<unsigned int>(g726_encode(state_, out, samples, n));
  // spandsp reads companded bytes through its sample pointer here.
  std::uint8_t* bytes = Companded(count);
  if (encoding_ == EncodingType::Ulaw) {
    for (unsigned int i = 0; i < count; ++i) bytes[i] = linear_to_ulaw(samples[i]);
  } else {
    // Linear has returned above and Init admits no fourth encoding, so this branch is A-law.
    for (unsigned int i = 0; i < count; ++i) bytes[i] = linear_to_alaw(samples[i]);
  }
  // n still counts samples: 160 samples are 160 bytes in the scratch, not 320.
  return static_cast<unsigned int>(
      g726_encode(state_, out, reinterpret_cast<const std::int16_t*>(bytes), n));
}

unsigned int CodecImplG7XX::Decode(std::int16_t* samples, const std::uint8_t* data,
                                   unsigned int bytes) {
  // Taken before decoding because it sets how much room the companded scratch needs.
  const unsigned int count = GetNumEncodedSamples(bytes);
  if (count == 0) return 0;
  const int n = static_cast<int>(bytes);
  if (encoding_ == EncodingType::Linear)
    return static_cast<unsigned int>(g726_decode(state_, samples, data, n));
  // spandsp writes companded bytes through its sample pointer here.
  std::uint8_t* companded = Companded(count);
  const int decoded = g726_decode(state_, reinterpret_cast<std::int16_t*>(companded), data, n);
  // A negative result must stop here, or the cast below would turn it into a huge loop count.
  if (decoded <= 0) return 0;
  const auto made = static_cast<unsigned int>(decoded);
  if (encoding_ == EncodingType::Ulaw) {
    // Expands as many samples as the coder reports, so stale scratch bytes beyond them never reach
    // the caller.
    for (unsigned int i = 0; i < made; ++i) samples[i] = ulaw_to_linear(companded[i]);
  } else {
    for (unsigned int i = 0; i < made; ++i) samples[i] = alaw_to_linear(companded[i]);
  }
  return made;
}

}  // namespace g726
