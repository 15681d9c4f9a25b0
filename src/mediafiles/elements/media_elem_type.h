#pragma once
// What a playout element is (MediaElemType) and what kind of sound item it is
// (PhonoElemType), with their names. The stored forms carry both as numbers,
// gaps included; the names serve callers that show or read them as text.
// Thread contract: any thread. The names exist while the media library is
// initialised (media/format/library_init_term.h); the functions never build
// them themselves.

#include <cstdint>
#include <string>

namespace media {

enum class MediaElemType : std::uint32_t {
  Invalid = 0,
  Pause = 3,
  Phono = 4,
  Movie = 16,
};

enum class PhonoElemType : std::uint32_t {
  Undefined = 0,
  Commercials = 1,
  Jingles = 2,
  Music = 3,
  Program = 4,
  News = 5,
};

// The name of the value; the empty text for a value without one, and
// "Invalid" ("Undefined") for every value while the library is not
// initialised.
const std::wstring& MediaElemTypeToName(MediaElemType type);
const std::wstring& PhonoElemTypeToName(PhonoElemType type);
// The value of an exactly equal name (case and length count); 0 for any
// other text and while the library is not initialised.
MediaElemType MediaElemTypeNameToEnum(const std::wstring& name);
PhonoElemType PhonoElemTypeNameToEnum(const std::wstring& name);

}  // namespace media
