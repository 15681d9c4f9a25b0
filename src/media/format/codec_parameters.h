#pragma once
// The interface of the codec-parameter objects an audio format carries for
// a compressed coding (MPEG layers II and III, Opus, compressed PCM, G.726):
// comparison, validation against a format, cloning, the JSON form, a
// readable text, and casts that reach the concrete class without run-time
// type information. Parameter objects are held by
// std::shared_ptr<CodecParameters>; every object is a registered user of the
// media library, so the name tables its texts use exist while it lives.
// Thread contract: any thread; a shared object is not changed.

#include <memory>
#include <string>

#include "media/format/library_init_term.h"

namespace JSON {
class Value;
}

namespace media {

class AudioFormat;
class Mp2AudioCodecParameters;
class Mp3AudioCodecParameters;
class LavxAudioCodecParameters;
class AacAudioCodecParameters;
class AC3AudioCodecParameters;
class OpusAudioCodecParameters;
class CompressedPcmAudioCodecParameters;
class G726AudioCodecParameters;
class LavxVideoCodecParameters;
class Mpeg2VideoCodecParameters;
class Mpeg4VideoCodecParameters;
class H264VideoCodecParameters;
class H265VideoCodecParameters;

class CodecParameters : private impl::LibraryInitTerm {
 public:
  virtual ~CodecParameters() = default;

  // Base rule: the same concrete class; the values are not compared.
  virtual bool IsEqualTo(const CodecParameters& other) const;
  // Base rule: every format.
  virtual bool IsValid(const AudioFormat& format) const;
  virtual std::shared_ptr<CodecParameters> Clone() const = 0;
  // Base: writes nothing.
  virtual void GetToJson(JSON::Value& v) const;
  // Base: reads nothing and succeeds.
  virtual bool SetFromJson(const JSON::Value& v);
  // Base: the empty text.
  virtual std::wstring GetCodecParamsDecriptionString() const;

  // Each concrete class answers itself from its own cast; every other cast
  // gives null.
  virtual operator Mp2AudioCodecParameters*() { return nullptr; }
  virtual operator Mp3AudioCodecParameters*() { return nullptr; }
  virtual operator LavxAudioCodecParameters*() { return nullptr; }
  virtual operator AacAudioCodecParameters*() { return nullptr; }
  virtual operator AC3AudioCodecParameters*() { return nullptr; }
  virtual operator OpusAudioCodecParameters*() { return nullptr; }
  virtual operator CompressedPcmAudioCodecParameters*() { return nullptr; }
  virtual operator G726AudioCodecParameters*() { return nullptr; }
  virtual operator LavxVideoCodecParameters*() { return nullptr; }
  virtual operator Mpeg2VideoCodecParameters*() { return nullptr; }
  virtual operator Mpeg4VideoCodecParameters*() { return nullptr; }
  virtual operator H264VideoCodecParameters*() { return nullptr; }
  virtual operator H265VideoCodecParameters*() { return nullptr; }

 protected:
  CodecParameters() = default;
  CodecParameters(const CodecParameters&) = default;
  CodecParameters& operator=(const CodecParameters&) = default;
};

// A concrete parameter class `Self` made of its value record `Data`: the JSON
// form and text are the record's, a clone copies the record, and equal
// objects hold equal records (with `kCompareValues`) or are merely of the
// same class.
template <class Self, class Data, bool kCompareValues>
class CodecParametersOf : public CodecParameters, public Data {
 public:
  bool IsEqualTo(const CodecParameters& other) const override {
    if (!CodecParameters::IsEqualTo(other)) return false;
    if constexpr (kCompareValues) {
      return static_cast<const Data&>(*this) ==
             static_cast<const Data&>(static_cast<const Self&>(other));
    } else {
      return true;
    }
  }
  std::shared_ptr<CodecParameters> Clone() const override {
    return std::make_shared<Self>(static_cast<const Self&>(*this));
  }
  void GetToJson(JSON::Value& v) const override { Data::GetToJson(v); }
  bool SetFromJson(const JSON::Value& v) override { return Data::SetFromJson(v); }
  std::wstring GetCodecParamsDecriptionString() const override {
    return Data::GetDecriptionString();
  }
};

}  // namespace media
