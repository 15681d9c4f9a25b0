/*
 * Supplies the defaults for codec parameter classes; the typeid check in IsEqualTo is what lets
 * CodecParametersOf cast `other` to its own class before comparing records.
 */
#include "media/format/codec_parameters.h"

#include <typeinfo>

namespace media {

bool CodecParameters::IsEqualTo(const CodecParameters& other) const {
  return typeid(*this) == typeid(other);
}

bool CodecParameters::IsValid(const AudioFormat&) const { return true; }

void CodecParameters::GetToJson(JSON::Value&) const {}

bool CodecParameters::SetFromJson(const JSON::Value&) { return true; }

std::wstring CodecParameters::GetCodecParamsDecriptionString() const { return {}; }

}  // namespace media
