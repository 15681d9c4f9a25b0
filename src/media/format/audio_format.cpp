/*
 * Holds the codec type, rate, channel count and parameters of an audio stream, and derives sizes,
 * comparison, JSON and readable text from them. Type questions go to the functions and PCM table
 * of audio_codec_type, while the parameters are handled through the virtual methods of
 * CodecParameters. The constructor and Setup share the caller's parameter object, whereas copying
 * and Clone make a separate one. The constructor and setters check nothing, so IsValidAudioFormat
 * has to be asked before rate and channels are relied on.
 */
#include "media/format/audio_format.h"

#include <limits>
#include <utility>

#include "base/json/json_value.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/mpeg1_parameters.h"
#include "media/format/opus_parameters.h"
#include "media/internal/byte_sizes.h"
#include "media/internal/value_names.h"

namespace media {
namespace {

using impl::kMaxBufferBytes;
using impl::kvnm_CodecPars;
using impl::kvnm_CodecType;

constexpr wchar_t kvnm_SampleFreq[] = L"SampleFreq";
constexpr wchar_t kvnm_NumChans[] = L"NumChans";

std::shared_ptr<CodecParameters> CloneOf(const std::shared_ptr<CodecParameters>& pars) {
  return pars ? pars->Clone() : nullptr;
}

// Bytes per sample × channels, without wrapping.
std::uint64_t FrameBytes(const AudioFormat& format) {
  // The left factor is widened first, so the product is 64-bit; at most 8 × (2^32 − 1), it cannot
  // overflow. PCM24Fixed with 6 channels gives 3 × 6 = 18.
  return std::uint64_t{GetPcmFormatInfo(format.GetCodecType()).BytesPerSample} *
         format.GetNumberOfChannels();
}

}  // namespace

AudioFormat::AudioFormat() : MediaFormat(MediaType::Audio) {}

AudioFormat::AudioFormat(AudioCodecType type, unsigned int rate, unsigned int channels,
                         std::shared_ptr<CodecParameters> pars)
    : MediaFormat(MediaType::Audio),
      _CodecType(type),
      _SampleFrequency(rate),
      _NumberOfChannels(channels),
      _CodecPars(std::move(pars)) {}

AudioFormat::AudioFormat(const AudioFormat& other)
    : MediaFormat(other),
      _CodecType(other._CodecType),
      _SampleFrequency(other._SampleFrequency),
      _NumberOfChannels(other._NumberOfChannels),
      _CodecPars(CloneOf(other._CodecPars)) {}

AudioFormat& AudioFormat::operator=(const AudioFormat& other) {
  if (this == &other) return *this;
  _MediaType = other._MediaType;
  _CodecType = other._CodecType;
  _SampleFrequency = other._SampleFrequency;
  _NumberOfChannels = other._NumberOfChannels;
  // Cloned, so a later change to this object's parameters does not reach those of `other`.
  _CodecPars = CloneOf(other._CodecPars);
  return *this;
}

AudioFormat::~AudioFormat() = default;

std::shared_ptr<AudioFormat> AudioFormat::Clone() const {
  return std::make_shared<AudioFormat>(*this);
}

void AudioFormat::Setup(AudioCodecType type, unsigned int rate, unsigned int channels,
                        std::shared_ptr<CodecParameters> pars) {
  _CodecType = type;
  _SampleFrequency = rate;
  _NumberOfChannels = channels;
  _CodecPars = std::move(pars);
}

bool AudioFormat::IsValidAudioFormat() const {
  return _MediaType == MediaType::Audio && IsValidAudioType(_CodecType) && _SampleFrequency != 0 &&
         _NumberOfChannels != 0;
}

bool AudioFormat::IsPcmAudioFormat() const {
  return _MediaType == MediaType::Audio && IsPcmAudioType(_CodecType);
}
bool AudioFormat::IsPcmFixedAudioFormat() const {
  return _MediaType == MediaType::Audio && IsPcmFixedAudioType(_CodecType);
}
bool AudioFormat::IsPcmFloatAudioFormat() const {
  return _MediaType == MediaType::Audio && IsPcmFloatAudioType(_CodecType);
}
bool AudioFormat::IsPcmInterleavedAudioFormat() const {
  return _MediaType == MediaType::Audio && IsPcmInterleavedAudioType(_CodecType);
}
bool AudioFormat::IsPcmPlanarAudioFormat() const {
  return _MediaType == MediaType::Audio && IsPcmPlanarAudioType(_CodecType);
}
bool AudioFormat::IsCompressedAudioFormat() const {
  return _MediaType == MediaType::Audio && IsCompressedAudioType(_CodecType);
}

// Saturates rather than wraps: a frame larger than 32 bits can hold sizes
// nothing, and a wrapped size would look small.
unsigned int AudioFormat::GetPcmFrameSize() const {
  const std::uint64_t bytes = FrameBytes(*this);
  return static_cast<unsigned int>(bytes > kMaxBufferBytes ? kMaxBufferBytes : bytes);
}

unsigned int AudioFormat::GetPcmFrameAlignment() const {
  // 0 also comes out for a type that is not PCM and for zero channels, so it does not by itself
  // mean planar.
  return IsPcmPlanarAudioType(_CodecType) ? 0 : GetPcmFrameSize();
}

bool AudioFormat::operator==(const AudioFormat& other) const {
  if (!MediaFormat::operator==(other) || _CodecType != other._CodecType ||
      _SampleFrequency != other._SampleFrequency || _NumberOfChannels != other._NumberOfChannels)
    return false;
  // With at least one side null, the formats are equal only if both are, and this also guards the
  // dereferences below.
  if (!_CodecPars || !other._CodecPars) return !_CodecPars && !other._CodecPars;
  return _CodecPars->IsEqualTo(*other._CodecPars);
}

void AudioFormat::GetToJson(JSON::Value& v) const {
  v[kvnm_CodecType] = AudioCodecTypeToName(_CodecType);
  v[kvnm_SampleFreq] = _SampleFrequency;
  v[kvnm_NumChans] = _NumberOfChannels;
  if (_CodecPars) _CodecPars->GetToJson(v[kvnm_CodecPars]);
}

bool AudioFormat::SetFromJson(const JSON::Value& v) {
  const auto [key, type] = v.FindEx(kvnm_CodecType);
  // The string check has to come before the cast to a text reference. An unknown name gives
  // Undefined, the same as a missing key.
  _CodecType = type != nullptr && type->Type() == JSON::ObjectType_String
                   ? AudioCodecNameToType(static_cast<const std::wstring&>(*type))
                   : AudioCodecType::Undefined;
  _SampleFrequency = v.TryGet<unsigned int>(kvnm_SampleFreq, 0);
  _NumberOfChannels = v.TryGet<unsigned int>(kvnm_NumChans, 0);
  _CodecPars.reset();
  const JSON::Value* pars = v.Find(kvnm_CodecPars);
  if (pars == nullptr) return true;
  // Needs _CodecType from above, since the type alone picks the class that reads `pars`. For PCM
  // or an unknown type the key is ignored and the result is still true, so success does not mean a
  // valid format.
  _CodecPars = CreateCodecParameters(_CodecType);
  if (!_CodecPars) return true;
  return _CodecPars->SetFromJson(*pars);
}

std::wstring AudioFormat::GetCodecDecriptionString() const {
  if (!IsValidAudioType(_CodecType)) return {};
  std::wstring text;
  if (IsPcmAudioType(_CodecType)) {
    const PcmFormatInfo& info = GetPcmFormatInfo(_CodecType);
    text = L"PCM " + std::to_wstring(info.BitsPerSample) + L"bit " +
           (info.IsFloat ? L"float" : L"fixed") + L" " +
           (info.IsMsbFirst ? L"MSB-first" : L"LSB-first") + L" " +
           (info.IsPlanar ? L"planar" : L"interleaved");
  } else {
    text = AudioCodecTypeToName(_CodecType) + L" ";
  }
  text += L" " + std::to_wstring(_SampleFrequency) + L"Hz ";
  if (_NumberOfChannels == 1)
    text += L"mono";
  else if (_NumberOfChannels == 2)
    text += L"stereo";
  else
    text += std::to_wstring(_NumberOfChannels) + L" chans";
  if (_CodecPars) {
    const std::wstring pars = _CodecPars->GetCodecParamsDecriptionString();
    // The base class gives the empty text, and the separator is then left out.
    if (!pars.empty()) text += L": " + pars;
  }
  return text;
}

std::shared_ptr<CodecParameters> AudioFormat::CreateCodecParameters(AudioCodecType type) {
  switch (type) {
    case AudioCodecType::MP2:
      return std::make_shared<Mp2AudioCodecParameters>();
    case AudioCodecType::MP3:
      return std::make_shared<Mp3AudioCodecParameters>();
    case AudioCodecType::OPUS:
      return std::make_shared<OpusAudioCodecParameters>();
    case AudioCodecType::CompressedPCM:
      return std::make_shared<CompressedPcmAudioCodecParameters>();
    case AudioCodecType::G726:
      return std::make_shared<G726AudioCodecParameters>();
    // A type that gains a parameter class needs its own case above, or SetFromJson ignores its
    // "CodecPars".
    default:
      return nullptr;
  }
}

// Saturates at the largest 32-bit size instead of wrapping to a small one.
unsigned int ByteSizeFromMilliseconds(const AudioFormat& format, unsigned int ms) {
  if (!IsPcmAudioType(format.GetCodecType())) return 0;
  // Two 32-bit factors fit in 64 bits, so this first product needs no overflow test.
  std::uint64_t bytes = std::uint64_t{format.GetSampleFrequency()} * format.GetNumberOfChannels();
  // Any product past 64 bits is far past 32 bits after the division too.
  if (__builtin_mul_overflow(bytes, std::uint64_t{ms}, &bytes) ||
      __builtin_mul_overflow(bytes, GetPcmFormatInfo(format.GetCodecType()).BytesPerSample, &bytes))
    return static_cast<unsigned int>(kMaxBufferBytes);
  // Dividing last keeps the fraction until the end: 44100 Hz, stereo, PCM16Fixed and 7 ms give
  // 88200 × 7 × 2 / 1000 = 1234. That is 308 frames of 4 bytes and 2 bytes more, so the result
  // need not be whole frames.
  bytes /= 1000;
  return static_cast<unsigned int>(bytes > kMaxBufferBytes ? kMaxBufferBytes : bytes);
}

unsigned int CheckDataSizeForPcmFormat(const AudioFormat& format, unsigned int bytes) {
  // Takes the full 64-bit frame, not the saturated GetPcmFrameSize, so a `bytes` equal to the
  // limit is not taken for one whole oversized frame.
  const std::uint64_t frame = FrameBytes(format);
  // Avoids a division by zero; 1 stands in for an empty buffer so that the answer cannot be read
  // as whole frames.
  if (frame == 0) return bytes != 0 ? bytes : 1;
  return static_cast<unsigned int>(bytes % frame);
}

}  // namespace media
