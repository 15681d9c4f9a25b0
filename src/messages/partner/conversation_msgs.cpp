/*
 * Writes and reads the messages about an abonent's conversations by tables of keys and members.
 * The request takes its whole body from JsonMsgWithAbonent, while the list message stands on
 * JsonMsg directly and has its own row for the abonent. The update builds on the list message and
 * its table holds only the deleted conversations.
 */
#include "messages/partner/conversation_msgs.h"

#include <tuple>

#include "messages/common/body_lists.h"
#include "messages/common/reference_fields.h"

namespace Network::Velmora {

namespace {

using ConversationsMsg = JsonMsgConversationsList;
using ConversationsUpdate = JsonMsgConversationsListUpdate;

// Shared by two tables, since the request and the list message have separate abonent members under
// the same key.
constexpr wchar_t kvnm_Abonent[] = L"Abonent";

constexpr auto kWithAbonentFields = std::tuple{
    body::Reference<JsonMsgWithAbonent>{kvnm_Abonent, &JsonMsgWithAbonent::abonent},
};

constexpr auto kConversationsFields = std::tuple{
    body::Reference<ConversationsMsg>{kvnm_Abonent, &ConversationsMsg::abonent},
    body::CheckedList<ConversationsMsg, decltype(ConversationsMsg::conversations)>{
        L"Conversations", &ConversationsMsg::conversations, L"wrong 'conversations-list' message!"},
};

// Has its own refusal text, so an error tells which table failed: a bad "Conversations" inside an
// update is still reported with the 'conversations-list' text of the base's table.
constexpr auto kConversationsUpdateFields = std::tuple{
    body::CheckedList<ConversationsUpdate, decltype(ConversationsUpdate::deletedConversations)>{
        L"DeletedConversations", &ConversationsUpdate::deletedConversations,
        L"wrong 'conversations-list-update' message!"},
};

}  // namespace

const std::wstring JsonMsgReqConversationsList::NameString = L"req-conversations-list";
const std::wstring JsonMsgConversationsList::NameString = L"conversations-list";
const std::wstring JsonMsgConversationsListUpdate::NameString = L"conversations-list-update";

// The wire name was given to the constructor by the derived class, so this one body serves any
// such class without an override.
ErrInfo JsonMsgWithAbonent::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kWithAbonentFields, out);
}

ErrInfo JsonMsgWithAbonent::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kWithAbonentFields, in);
}

ErrInfo JsonMsgConversationsList::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kConversationsFields, out);
}

ErrInfo JsonMsgConversationsList::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kConversationsFields, in);
}

// Naming JsonMsgConversationsList as the base puts the abonent and the current conversations into
// the update as well; with JsonMsg only the deleted ones would follow the envelope.
ErrInfo JsonMsgConversationsListUpdate::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsgConversationsList>(*this, kConversationsUpdateFields, out);
}

ErrInfo JsonMsgConversationsListUpdate::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsgConversationsList>(*this, kConversationsUpdateFields, in);
}

}  // namespace Network::Velmora
