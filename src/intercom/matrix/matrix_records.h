#pragma once
// The state of an intercom matrix: one record per abonent of the matrix, and
// the connections between two abonents, existing (with their data) or
// deleted. A connection is an unordered pair: (A, B) and (B, A) name the
// same connection.
// Thread contract: value types; one thread per object.

#include <cstdint>
#include <map>
#include <string>

#include "intercom/abonent/abonent_info.h"
#include "intercom/matrix/commutator_records.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

// The abonent information and the matrix members share one JSON object.
struct MatrixAbonentInfo : IntercomAbonentInfo {
  IntercomNetworkStatus NetworkStatus = IntercomNetworkStatus::NetDisconnected;
  bool Enabled = false;
  // Two role codes that travel with the record but not in JSON.
  std::uint8_t Roles[2] = {0, 0};
  // Tap states by commutator identifier.
  std::map<std::wstring, CommutatorTapState> TappingCommutators;

  // Clears `out` first; no "TappingCommutators" key when there is none.
  void GetToJson(JSON::Value& out) const;
  // Reads the abonent information (a missing "Ref" leaves it as it was),
  // then the matrix members; tap states are taken only from members of
  // "TappingCommutators" with a name and an object value. Always true;
  // throws JSON::Exception when `in` is no object.
  bool SetFromJson(const JSON::Value& in);

  bool AreRolesEqual(const MatrixAbonentInfo& other) const;
};

class MatrixConnectionInfo {
 public:
  bool IsBlocked = false;
  std::wstring UserCreated;

  virtual void GetToJson(JSON::Value& out) const;
  // False and the empty text for missing or mistyped keys. Always true.
  virtual bool SetFromJson(const JSON::Value& in);

  bool operator==(const MatrixConnectionInfo&) const = default;
};

class MatrixConnectionAbonentsPair {
 public:
  std::wstring First;
  std::wstring Second;

  virtual void GetToJson(JSON::Value& out) const;
  // The empty text for a missing or mistyped key. Always true.
  virtual bool SetFromJson(const JSON::Value& in);

  // Equal as unordered pairs.
  bool operator==(const MatrixConnectionAbonentsPair& other) const;
};

class MatrixExistingConnectionAbonentsPair : public MatrixConnectionAbonentsPair {
 public:
  MatrixConnectionInfo ConnectionInfo;

  void GetToJson(JSON::Value& out) const override;
  // Reads "ConnectionInfo" when present (the connection data stay otherwise),
  // then the pair. Always true; throws JSON::Exception when `in` is no
  // object.
  bool SetFromJson(const JSON::Value& in) override;

  // The same unordered pair and the same connection data.
  bool operator==(const MatrixExistingConnectionAbonentsPair& other) const;
  // The same unordered pair, whatever the connection data.
  bool CompareWithoutConnectionInfo(const MatrixExistingConnectionAbonentsPair& other) const;
};

class MatrixDeletedConnectionAbonentsPair : public MatrixConnectionAbonentsPair {
 public:
  void GetToJson(JSON::Value& out) const override;
  bool SetFromJson(const JSON::Value& in) override;
};

}  // namespace VelmoraCommon
