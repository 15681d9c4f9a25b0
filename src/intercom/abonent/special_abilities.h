#pragma once
// The special abilities a connection grants, held as a pair of sets, with
// their JSON form: an array of two arrays of texts.
// Thread contract: any thread (pure functions over the caller's values).

#include <array>
#include <cstdint>
#include <set>

#include "intercom/common/abonent_names.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

using ConnectionSpecialAbilities = std::set<EConnectionSpecialAbility>;
// Two sets, equal when both sets are equal.
using ConnectionSpecialAbilitiesPair = std::array<ConnectionSpecialAbilities, 2>;

// How a telephone hybrid's air is switched; under Automatic nobody switches
// it by hand. Other values have no meaning here.
enum class TelephoneHybridAirSwitchMode : std::uint32_t { Automatic = 1 };

// `out` becomes an array of the texts in ascending order; an empty set is
// written as one empty text (the text of None), so it reads back as {None}.
void ToJson(JSON::Value& out, const ConnectionSpecialAbilities& abilities);
// `out` becomes [first set, second set].
void ToJson(JSON::Value& out, const ConnectionSpecialAbilitiesPair& abilities);

// Adds to `abilities` the known texts of the array `in`, up to its first
// element that is no text; unknown texts are skipped. Never throws.
void FromJson(ConnectionSpecialAbilities& abilities, const JSON::Value& in);
// Empties both sets, then fills the first from element 0 and the second from
// element 1 of the array `in`; anything but an array leaves both empty.
void FromJson(ConnectionSpecialAbilitiesPair& abilities, const JSON::Value& in);

// Under Automatic removes OnAir and OffAir from both sets.
void FilterByTelephoneHybridAirSwitchMode(ConnectionSpecialAbilitiesPair& abilities,
                                          TelephoneHybridAirSwitchMode mode);

}  // namespace VelmoraCommon
