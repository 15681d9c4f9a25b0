#pragma once
// The description of a stream of audio: codec type, sample rate, channel
// count and, for a compressed coding, shared codec parameters; with its JSON
// form ("CodecType", "SampleFreq", "NumChans", "CodecPars"), comparison,
// validity rules and readable text, and the factory of default codec
// parameters by codec type.
// Thread contract: any thread; one object is not changed by two threads at
// once (formats shared between threads are held as
// std::shared_ptr<const AudioFormat>).

#include <cstdint>
#include <memory>
#include <string>

#include "media/format/audio_codec_type.h"
#include "media/format/codec_parameters.h"
#include "media/format/media_format.h"

namespace media {

class AudioFormat : public MediaFormat {
 public:
  AudioFormat();
  // Shares `pars`; nothing is validated.
  AudioFormat(AudioCodecType type, unsigned int rate, unsigned int channels,
              std::shared_ptr<CodecParameters> pars);
  // A copy holds a clone of the source's parameters.
  AudioFormat(const AudioFormat& other);
  AudioFormat& operator=(const AudioFormat& other);
  ~AudioFormat() override;

  std::shared_ptr<AudioFormat> Clone() const;

  AudioCodecType GetCodecType() const { return _CodecType; }
  unsigned int GetSampleFrequency() const { return _SampleFrequency; }
  unsigned int GetNumberOfChannels() const { return _NumberOfChannels; }
  // The shared object itself, not a clone.
  std::shared_ptr<CodecParameters> GetCodecSpecificParameters() const { return _CodecPars; }
  void SetCodecType(AudioCodecType type) { _CodecType = type; }
  void SetSampleFrequency(unsigned int rate) { _SampleFrequency = rate; }
  void SetNumberOfChannels(unsigned int channels) { _NumberOfChannels = channels; }
  void SetCodecSpecificPars(std::shared_ptr<CodecParameters> pars) { _CodecPars = std::move(pars); }
  void Setup(AudioCodecType type, unsigned int rate, unsigned int channels,
             std::shared_ptr<CodecParameters> pars);

  // Codec type 1 to 30, rate and channels not 0.
  bool IsValidAudioFormat() const;
  // Membership of the codec type's class; rate and channels are not looked at.
  bool IsPcmAudioFormat() const;
  bool IsPcmFixedAudioFormat() const;
  bool IsPcmFloatAudioFormat() const;
  bool IsPcmInterleavedAudioFormat() const;
  bool IsPcmPlanarAudioFormat() const;
  bool IsCompressedAudioFormat() const;

  // Bytes per sample × channels (0 for a type that is not PCM).
  unsigned int GetPcmFrameSize() const;
  // 0 for a planar type, else the frame size.
  unsigned int GetPcmFrameAlignment() const;

  // Equal media and codec types, rates and channel counts, and parameters
  // both absent or equal by IsEqualTo.
  bool operator==(const AudioFormat& other) const;
  bool operator!=(const AudioFormat& other) const { return !(*this == other); }

  // Writes the four keys into `v` ("CodecPars" only with parameters); other
  // members stay. Not "MediaType".
  void GetToJson(JSON::Value& v) const override;
  // Reads the three scalar keys (each with its own default), drops the
  // parameters, and when "CodecPars" is present and the codec type has a
  // parameter class, reads fresh default parameters from it and returns
  // their reader's result. Raises JSON::Exception when `v` is not an object
  // (after the scalars were reset), and lets the parameters' exceptions pass.
  bool SetFromJson(const JSON::Value& v) override;
  operator AudioFormat*() override { return this; }

  // For example "PCM 16bit fixed LSB-first interleaved 48000Hz stereo"; empty
  // for a codec type outside 1 to 30.
  std::wstring GetCodecDecriptionString() const;

  // The default parameters of the codec type's class; null for a type
  // without one (PCM, AAC, AC3, AC_OTHER, anything else).
  static std::shared_ptr<CodecParameters> CreateCodecParameters(AudioCodecType type);

 private:
  AudioCodecType _CodecType = AudioCodecType::Undefined;
  std::uint32_t _SampleFrequency = 0;
  std::uint32_t _NumberOfChannels = 0;
  std::shared_ptr<CodecParameters> _CodecPars;
};

// The bytes `ms` milliseconds of PCM audio of `format` take (rate × channels
// × ms × bytes per sample / 1000, truncated); 0 for a type that is not PCM.
unsigned int ByteSizeFromMilliseconds(const AudioFormat& format, unsigned int ms);
// `bytes` modulo the PCM frame size; 0 means whole frames. A format without
// a frame size (not PCM, or no channels) holds no whole frame: the answer is
// then never 0.
unsigned int CheckDataSizeForPcmFormat(const AudioFormat& format, unsigned int bytes);

}  // namespace media
