#pragma once
// The conversations of an abonent: the request for them
// ("req-conversations-list"), the whole list ("conversations-list") and a
// change of it ("conversations-list-update", which adds the conversations
// deleted). The lists are held through shared pointers, so that a receiver
// passes them on without a copy: every reading installs new lists and
// holders of the former ones keep them as they were. The device decodes and
// drops these messages.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <memory>
#include <string>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/partner/conversation_info.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

// A message whose body is one abonent reference, "Abonent" (cleared when
// the key is missing): the request for an abonent's conversations here, and
// the request that it stop talking to every partner.
class JsonMsgWithAbonent : public Network::JsonMsg {
 public:
  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef abonent;

 protected:
  explicit JsonMsgWithAbonent(const std::wstring& name) : JsonMsg(name) {}
};

class JsonMsgReqConversationsList : public JsonMsgWithAbonent {
 public:
  static const std::wstring NameString;

  JsonMsgReqConversationsList() : JsonMsgWithAbonent(NameString) {}
};

class JsonMsgConversationsList : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgConversationsList() : JsonMsgConversationsList(NameString) {}
  // The same body under another wire name.
  explicit JsonMsgConversationsList(const std::wstring& name) : JsonMsg(name) {}

  // A list not there is written as [].
  ErrInfo Serialize(JSON::Value& out) const override;
  // Fails with "wrong 'conversations-list' message!" when "Conversations"
  // holds no array. A conversation whose reader raises JSON::Exception ends
  // the reading with it, the conversations before it read.
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef abonent;
  std::shared_ptr<std::vector<VelmoraCommon::ConversationInfo>> conversations;
};

class JsonMsgConversationsListUpdate : public JsonMsgConversationsList {
 public:
  static const std::wstring NameString;

  JsonMsgConversationsListUpdate() : JsonMsgConversationsList(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // The base's reading, then "DeletedConversations", which fails with
  // "wrong 'conversations-list-update' message!" when it holds no array.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::shared_ptr<std::vector<VelmoraCommon::IntercomAbonentRef>> deletedConversations;
};

}  // namespace Network::Velmora
