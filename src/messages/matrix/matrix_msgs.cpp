/*
 * Writes and reads the state of a switching matrix and its update by tables of keys and members.
 * The update derives from the state message, and its table lists only the two lists it adds;
 * naming the state class as the base of its body brings in the id, the abonents and the
 * connections.
 */
#include "messages/matrix/matrix_msgs.h"

#include <tuple>

#include "messages/common/body_lists.h"

namespace Network::Velmora {

namespace {

using MatrixState = JsonMsgMatrixState;
using MatrixUpdate = JsonMsgMatrixStateUpdate;

// The text belongs to the table and not to the message being read. An update whose
// "MatrixAbonents" is no array is therefore refused with the 'matrix-state' text, because the
// base's table reads that key.
constexpr wchar_t kStateRefused[] = L"Wrong 'matrix-state' message!";
constexpr wchar_t kUpdateRefused[] = L"Wrong 'matrix-state-update' message!";

// The decltype takes each list's type from the member itself, so a change of element type in the
// header needs no change here.
constexpr auto kMatrixStateFields = std::tuple{
    body::Text<MatrixState>{L"MatrixId", &MatrixState::matrixId},
    body::CheckedList<MatrixState, decltype(MatrixState::matrixAbonents)>{
        L"MatrixAbonents", &MatrixState::matrixAbonents, kStateRefused},
    body::CheckedList<MatrixState, decltype(MatrixState::matrixConnections)>{
        L"MatrixConnections", &MatrixState::matrixConnections, kStateRefused},
};

constexpr auto kMatrixUpdateFields = std::tuple{
    body::CheckedList<MatrixUpdate, decltype(MatrixUpdate::unboundMatrixAbonents)>{
        L"UnboundMatrixAbonents", &MatrixUpdate::unboundMatrixAbonents, kUpdateRefused},
    body::CheckedList<MatrixUpdate, decltype(MatrixUpdate::deletedMatrixConnections)>{
        L"DeletedMatrixConnections", &MatrixUpdate::deletedMatrixConnections, kUpdateRefused},
};

}  // namespace

const std::wstring JsonMsgMatrixState::NameString = L"matrix-state";
const std::wstring JsonMsgMatrixStateUpdate::NameString = L"matrix-state-update";

ErrInfo JsonMsgMatrixState::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kMatrixStateFields, out);
}

ErrInfo JsonMsgMatrixState::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kMatrixStateFields, in);
}

// The template argument has to be JsonMsgMatrixState: with JsonMsg in its place the inherited id
// and lists would be left out of the body.
ErrInfo JsonMsgMatrixStateUpdate::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsgMatrixState>(*this, kMatrixUpdateFields, out);
}

ErrInfo JsonMsgMatrixStateUpdate::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsgMatrixState>(*this, kMatrixUpdateFields, in);
}

}  // namespace Network::Velmora
