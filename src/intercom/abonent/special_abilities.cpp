/*
 * Converts sets of abilities to JSON arrays of texts and back, and strips the air-switching
 * abilities when the switching is automatic. The overloads for a pair handle the outer array and
 * hand each element to the overload for a single set.
 */
#include "intercom/abonent/special_abilities.h"

#include "base/json/json_value.h"

namespace VelmoraCommon {

void ToJson(JSON::Value& out, const ConnectionSpecialAbilities& abilities) {
  out.Clear();
  out.SetTypeArray();
  if (abilities.empty()) {
    out[0u] = EConnectionSpecialAbilityToStr(EConnectionSpecialAbility::None);
    return;
  }
  unsigned int index = 0;
  for (EConnectionSpecialAbility ability : abilities)
    out[index++] = EConnectionSpecialAbilityToStr(ability);
}

void ToJson(JSON::Value& out, const ConnectionSpecialAbilitiesPair& abilities) {
  out.Clear();
  out.SetTypeArray();
  ToJson(out[0u], abilities[0]);
  ToJson(out[1u], abilities[1]);
}

// Inserts without emptying the set first, so earlier abilities stay; the pair overload clears its
// sets before calling this.
void FromJson(ConnectionSpecialAbilities& abilities, const JSON::Value& in) {
  if (in.Type() != JSON::ObjectType_Array) return;
  const unsigned long long size = in.ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    const JSON::Value& item = in[i];
    // An element of another kind ends the reading, but what was inserted before it stays. An
    // unknown text only skips itself.
    if (item.Type() != JSON::ObjectType_String) return;
    if (auto ability = StrToEConnectionSpecialAbility(static_cast<const std::wstring&>(item)))
      abilities.insert(*ability);
  }
}

void FromJson(ConnectionSpecialAbilitiesPair& abilities, const JSON::Value& in) {
  abilities[0].clear();
  abilities[1].clear();
  if (in.Type() != JSON::ObjectType_Array) return;
  const unsigned long long size = in.ArraySize();
  // The size is tested per element, so an array of one fills the first set and leaves the second
  // empty.
  if (size >= 1) FromJson(abilities[0], in[0u]);
  if (size >= 2) FromJson(abilities[1], in[1u]);
}

void FilterByTelephoneHybridAirSwitchMode(ConnectionSpecialAbilitiesPair& abilities,
                                          TelephoneHybridAirSwitchMode mode) {
  if (mode != TelephoneHybridAirSwitchMode::Automatic) return;
  for (ConnectionSpecialAbilities& set : abilities) {
    set.erase(EConnectionSpecialAbility::OnAir);
    set.erase(EConnectionSpecialAbility::OffAir);
  }
}

}  // namespace VelmoraCommon
