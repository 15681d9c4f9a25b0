#pragma once
// The curve type of a fade or of one gain-envelope point, with its names.
// The type is carried, converted and stored; the gains the element model
// applies ramp linearly in the gain factor whatever the type says.
//
// The stored forms carry it as a code of 32 bits: 0 Linear, 1 DBLinear, any
// other None; the writers put the type minus 1 (so None is written as
// 4294967295, the 32 bits of -1, and reads back as None).
// Thread contract: any thread. The names exist while the media library is
// initialised (media/format/library_init_term.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace JSON {
class Value;
}

namespace media {

enum class FadeType : std::uint32_t {
  None = 0,
  Linear = 1,
  DBLinear = 2,
};

// The value's name; the empty text for a value without one, and "None" for
// every value while the library is not initialised.
const std::wstring& FadeTypeToName(FadeType type);
// The value of an exactly equal name (case counts); None for any other text
// and while the library is not initialised.
FadeType FadeTypeNameToEnum(const std::wstring& name);

// The type of a stored code.
FadeType FadeTypeFromCode(std::int32_t code);
// The type of the code under `key` of an object, an integer of the signed or
// the unsigned 32-bit range taken as its 32 bits; Linear when the member is
// missing or not such an integer, and for a value that is not an object.
FadeType FadeTypeFromJson(const JSON::Value& object, std::wstring_view key);
// The code a writer stores: the type minus 1, as 32 bits.
std::uint32_t FadeTypeToCode(FadeType type);

}  // namespace media
