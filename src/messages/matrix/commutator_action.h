#pragma once
// "commutator-action": what a commutator did, every part optional: the
// states of rows and of slots, a pair of abonents connected, pairs
// disconnected and blocked, and an abonent tapped. Malformed parts are read
// as far as they go or left absent; only the envelope can fail the reading.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <optional>
#include <utility>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/matrix/commutator_records.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

// A source and a destination abonent, {"Source", "Destination"}.
struct AbonentRefPair
    : std::pair<VelmoraCommon::IntercomAbonentRef, VelmoraCommon::IntercomAbonentRef> {
  using pair::pair;

  void GetToJson(JSON::Value& out) const;
  // Both references cleared, then each read when its key is there; false
  // when one of the two keys is missing (or `in` is no object).
  bool SetFromJson(const JSON::Value& in);
};

// The abonent a commutator taps and the tap's state, {"Ref", "State"}.
struct TappedAbonentInfo {
  VelmoraCommon::IntercomAbonentRef ref;
  VelmoraCommon::CommutatorTapState state;

  void GetToJson(JSON::Value& out) const;
  // False, leaving the record as it was, unless both keys are there.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const TappedAbonentInfo&) const = default;
};

class JsonMsgCommutatorAction : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgCommutatorAction() : JsonMsg(NameString) {}

  // Only the parts that are there.
  ErrInfo Serialize(JSON::Value& out) const override;
  // Every part is made absent first. A row or slot list ends at an element
  // that cannot be read (and is empty for a value that is no array); a pair
  // list ends at a pair without both references; the connected pair is there
  // whenever its key is, each reference cleared unless given; the tapped
  // abonent only with both its reference and its state.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::optional<std::vector<VelmoraCommon::CommutatorAbonentsRowState>> abonentsRowStates;
  std::optional<std::vector<VelmoraCommon::CommutatorAbonentSlotState>> abonentSlotStates;
  std::optional<AbonentRefPair> connectedAbonents;
  std::optional<std::vector<AbonentRefPair>> disconnectedAbonents;
  std::optional<std::vector<AbonentRefPair>> blockedAbonents;
  std::optional<TappedAbonentInfo> tappedAbonentInfo;
};

}  // namespace Network::Velmora
