/*
 * Writes and reads the matrix records as JSON and compares connections without regard to the order
 * of their two ends. Derived records share one JSON object with their base: the base part and the
 * added members are written side by side. Only the abonent record empties `out` first; the
 * connection records add to what is there.
 */
#include "intercom/matrix/matrix_records.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::EmptyText;
using intercom::detail::MemberAt;
using intercom::detail::TextOr;

void MatrixAbonentInfo::GetToJson(JSON::Value& out) const {
  // Has to precede the base writer, whose keys go into the same object and would be wiped by a
  // later clear.
  out.Clear();
  IntercomAbonentInfo::GetToJson(out);
  out[L"NetworkStatus"] = IntercomNetworkStatusToStr(NetworkStatus);
  out[L"Enabled"] = Enabled;
  if (TappingCommutators.empty()) return;
  JSON::Value& taps = out[L"TappingCommutators"];
  for (const auto& [commutator, state] : TappingCommutators) state.ToJson(taps[commutator]);
}

bool MatrixAbonentInfo::SetFromJson(const JSON::Value& in) {
  static const std::wstring disconnected = L"NetDisconnected";
  // Comes first so that a throw for an `in` that is no object leaves the matrix members untouched.
  IntercomAbonentInfo::SetFromJson(in);
  NetworkStatus = StrToIntercomNetworkStatus(TextOr(in, L"NetworkStatus", disconnected));
  Enabled = in.TryGet(L"Enabled", false);
  // Cleared before the lookup, so a missing or mistyped key leaves no tap states from an earlier
  // read.
  TappingCommutators.clear();
  const JSON::Value* taps = MemberAt(in, L"TappingCommutators");
  if (taps == nullptr || taps->Type() != JSON::ObjectType_Object) return true;
  taps->EnumSubObjects([this](const std::wstring& commutator, const JSON::Value& value) {
    if (commutator.empty() || value.Type() != JSON::ObjectType_Object) return;
    CommutatorTapState state;
    state.FromJson(value);
    TappingCommutators.emplace(commutator, state);
  });
  return true;
}

// SetFromJson leaves Roles alone, so two records read from the same JSON can still differ here.
bool MatrixAbonentInfo::AreRolesEqual(const MatrixAbonentInfo& other) const {
  return Roles[0] == other.Roles[0] && Roles[1] == other.Roles[1];
}

void MatrixConnectionInfo::GetToJson(JSON::Value& out) const {
  out[L"IsBlocked"] = IsBlocked;
  out[L"UserCreated"] = UserCreated;
}

bool MatrixConnectionInfo::SetFromJson(const JSON::Value& in) {
  IsBlocked = in.TryGet(L"IsBlocked", false);
  UserCreated = TextOr(in, L"UserCreated", EmptyText());
  return true;
}

void MatrixConnectionAbonentsPair::GetToJson(JSON::Value& out) const {
  out[L"First"] = First;
  out[L"Second"] = Second;
}

bool MatrixConnectionAbonentsPair::SetFromJson(const JSON::Value& in) {
  First = TextOr(in, L"First", EmptyText());
  Second = TextOr(in, L"Second", EmptyText());
  return true;
}

// First "1" with Second "2" equals First "2" with Second "1". An order or hash used beside this
// must treat both spellings alike.
bool MatrixConnectionAbonentsPair::operator==(const MatrixConnectionAbonentsPair& other) const {
  return (First == other.First && Second == other.Second) ||
         (First == other.Second && Second == other.First);
}

void MatrixExistingConnectionAbonentsPair::GetToJson(JSON::Value& out) const {
  MatrixConnectionAbonentsPair::GetToJson(out);
  ConnectionInfo.GetToJson(out[L"ConnectionInfo"]);
}

bool MatrixExistingConnectionAbonentsPair::SetFromJson(const JSON::Value& in) {
  // A value that is present but no object resets the data to false and the empty text; only a
  // missing key keeps them.
  if (const JSON::Value* info = in.Find(L"ConnectionInfo")) ConnectionInfo.SetFromJson(*info);
  return MatrixConnectionAbonentsPair::SetFromJson(in);
}

bool MatrixExistingConnectionAbonentsPair::operator==(
    const MatrixExistingConnectionAbonentsPair& other) const {
  return CompareWithoutConnectionInfo(other) && ConnectionInfo == other.ConnectionInfo;
}

bool MatrixExistingConnectionAbonentsPair::CompareWithoutConnectionInfo(
    const MatrixExistingConnectionAbonentsPair& other) const {
  // The qualified name picks the base comparison. A plain == would choose this class's own
  // operator, which calls back here, and never end.
  return MatrixConnectionAbonentsPair::operator==(other);
}

void MatrixDeletedConnectionAbonentsPair::GetToJson(JSON::Value& out) const {
  MatrixConnectionAbonentsPair::GetToJson(out);
}

bool MatrixDeletedConnectionAbonentsPair::SetFromJson(const JSON::Value& in) {
  return MatrixConnectionAbonentsPair::SetFromJson(in);
}

}  // namespace VelmoraCommon
