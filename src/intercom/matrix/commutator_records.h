#pragma once
// The commutator's records: one page of a row of abonent keys, the pages of a
// row, the change of one abonent's slot, and the tap state of a commutator.
// Thread contract: value types; one thread per object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "intercom/common/commutator_names.h"
#include "intercom/common/connection_states.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct QnxxPageInfo {
  std::uint32_t Number = 0;
  std::wstring Name;

  void GetToJson(JSON::Value& out) const;
  // "Number" is taken only within the signed 32-bit range (else 0), "Name"
  // only as a text (else empty). Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const QnxxPageInfo&) const = default;
};

struct CommutatorAbonentsRowState {
  CommutatorSlotType SlotType = CommutatorSlotType::Source;
  std::optional<std::uint32_t> SelectedPageNumber;
  std::optional<std::vector<QnxxPageInfo>> Pages;

  // Page 0 selected and five pages numbered 0 to 4, named "Страница " and the
  // number.
  static CommutatorAbonentsRowState CreateDefault(CommutatorSlotType slotType);

  // The optionals are written only when they hold a value (an empty page
  // list as an empty array).
  void GetToJson(JSON::Value& out) const;
  // A selected page that is no unsigned 32-bit integer reads as none; a
  // present "Pages" gives a list (empty unless it is an array), a missing one
  // none. Always true; throws JSON::Exception when `in` is no object.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const CommutatorAbonentsRowState&) const = default;
};

struct CommutatorAbonentSlotState {
  CommutatorSlotType SlotType = CommutatorSlotType::Source;
  std::wstring AbonentId;
  std::optional<std::uint32_t> NewSlot;
  std::optional<std::uint32_t> RemovedSlot;

  void GetToJson(JSON::Value& out) const;
  // A slot that is no unsigned 32-bit integer reads as none. Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const CommutatorAbonentSlotState&) const = default;
};

struct CommutatorTapState {
  IntercomConnectionState IcomState = IntercomConnectionState::Off;
  float OutGain = 0.0f;

  // "IcomState" as the state's text, "OutGain" as a double.
  void ToJson(JSON::Value& out) const;
  // Off and 0.0 for a missing or mistyped key. Always true.
  bool FromJson(const JSON::Value& in);

  bool operator==(const CommutatorTapState&) const = default;
};

}  // namespace VelmoraCommon
