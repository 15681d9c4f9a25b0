#pragma once
// The state of a switching matrix: "matrix-state" (its abonents and existing
// connections) and "matrix-state-update" (the same plus abonents unbound and
// connections deleted). The factory makes neither; a tool of the intercom
// network uses them. The lists are held through shared pointers, so that a
// receiver passes them on without a copy: every reading installs new lists
// and holders of the former ones keep them as they were.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <memory>
#include <string>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/matrix/matrix_records.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgMatrixState : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgMatrixState() : JsonMsgMatrixState(NameString) {}
  // The same body under another wire name.
  explicit JsonMsgMatrixState(const std::wstring& name) : JsonMsg(name) {}

  // A list not there is written as [].
  ErrInfo Serialize(JSON::Value& out) const override;
  // Fails with "Wrong 'matrix-state' message!" when a list key holds no
  // array; an element that is no object raises JSON::Exception.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring matrixId;
  std::shared_ptr<std::vector<VelmoraCommon::MatrixAbonentInfo>> matrixAbonents;
  std::shared_ptr<std::vector<VelmoraCommon::MatrixExistingConnectionAbonentsPair>>
      matrixConnections;
};

class JsonMsgMatrixStateUpdate : public JsonMsgMatrixState {
 public:
  static const std::wstring NameString;

  JsonMsgMatrixStateUpdate() : JsonMsgMatrixState(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // The base's reading, then the two lists of the update, which fail with
  // "Wrong 'matrix-state-update' message!" when their key holds no array.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::shared_ptr<std::vector<VelmoraCommon::IntercomAbonentRef>> unboundMatrixAbonents;
  std::shared_ptr<std::vector<VelmoraCommon::MatrixDeletedConnectionAbonentsPair>>
      deletedMatrixConnections;
};

}  // namespace Network::Velmora
