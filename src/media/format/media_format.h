#pragma once
// The common base of audio and video formats: the media type with its name
// dictionary, and the casts that reach the derived format without run-time
// type information. Every format object is a registered user of the media
// library for its whole lifetime.
// Thread contract: any thread; one object is not changed by two threads at
// once.

#include <cstdint>
#include <string>

#include "media/format/library_init_term.h"

namespace JSON {
class Value;
}

namespace media {

class AudioFormat;
class VideoFormat;

enum class MediaType : std::uint32_t { Undefined = 0, Audio = 1, Video = 2 };

// The name of the type; the empty text for a value without one, "Undefined"
// while the library is not initialised.
const std::wstring& MediaTypeToName(MediaType type);
// The type of an exactly equal name; 0 for any other text or without library.
MediaType MediaTypeByName(const std::wstring& name);

class MediaFormat : private impl::LibraryInitTerm {
 public:
  virtual ~MediaFormat() = default;

  // Writes "MediaType".
  virtual void GetToJson(JSON::Value& v) const;
  // True when the document's "MediaType" is this format's; changes nothing.
  virtual bool SetFromJson(const JSON::Value& v);
  virtual operator AudioFormat*() { return nullptr; }
  virtual operator VideoFormat*() { return nullptr; }

  // "MediaType" of the document as text ("Undefined" when it is missing or
  // unreadable) converted by MediaTypeByName.
  static MediaType TypeFromJson(const JSON::Value& v);

  bool operator==(const MediaFormat& other) const { return _MediaType == other._MediaType; }
  MediaType GetMediaType() const { return _MediaType; }

 protected:
  explicit MediaFormat(MediaType type) : _MediaType(type) {}
  MediaFormat(const MediaFormat&) = default;
  MediaFormat& operator=(const MediaFormat&) = default;

  MediaType _MediaType;
};

}  // namespace media
