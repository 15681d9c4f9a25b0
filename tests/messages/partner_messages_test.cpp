// The conversation and partner messages: lists that must be arrays, lists
// replaced whole on every reading, element readers that throw, and the
// conversation record's documented asymmetries seen through the message.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "messages/factory/json_msg_factory.h"
#include "messages/partner/conversation_msgs.h"
#include "messages/partner/partner_msgs.h"
#include "read_write_table.h"

namespace {

using namespace Network::Velmora;
using messages_test::ReadInto;
using messages_test::WrittenBody;
using VelmoraCommon::ConversationInfo;
using VelmoraCommon::EConnectionSpecialAbility;

// What an abonent writes when the body gave no object for it: an empty id and the type "Abonent".
// It is a bare member without the enclosing braces, so that a case can join further keys behind
// it.
constexpr wchar_t kClearedAbonent[] = L"\"Abonent\":{\"Id\":\"\",\"Type\":\"Abonent\"}";

TEST(PartnerMessages, ReadersFallBackAndRefuseListsThatAreNoArrays) {
  // The table holds bare pointers, so this string must outlive the call that takes its c_str().
  const std::wstring newList = std::wstring(L"{") + kClearedAbonent + L",\"Conversations\":[]}";
  // A flag takes numbers by whether they are zero, so 2 reads as true and 0.0 as false, while the
  // text "true" is no flag and reads as false. A new conversations message, whose list pointer is
  // still null, writes the same empty array as one read without the key.
  messages_test::RunReadWriteCases({
      {L"conversations-list", nullptr, newList.c_str()},
      {L"conversations-list", L"{\"Abonent\":\"A1\"}", newList.c_str()},
      {L"req-conversations-list", L"{\"Abonent\":{\"Type\":\"Group\",\"Id\":\"g\"}}",
       L"{\"Abonent\":{\"Id\":\"g\",\"Type\":\"Group\"}}"},
      {L"req-conversations-list", L"{}", L"{\"Abonent\":{\"Id\":\"\",\"Type\":\"Abonent\"}}"},
      // An element that is no object still adds a record.
      {L"aggr-partner-info-list",
       L"{\"PartnerInfos\":[[1],{\"Self\":{\"Id\":\"p\"},\"PartnerAggrState\":\"Dialog\"}]}",
       L"{\"PartnerInfos\":[{\"PartnerAggrNetStatus\":\"NetDisconnected\",\"PartnerAggrState\":"
       L"\"Off\",\"Self\":{\"Id\":\"\",\"Type\":\"Abonent\"}},{\"PartnerAggrNetStatus\":"
       L"\"NetDisconnected\",\"PartnerAggrState\":\"Dialog\",\"Self\":{\"Id\":\"p\","
       L"\"Type\":\"Abonent\"}}]}"},
      {L"aggr-partner-info-list", nullptr, L"{\"PartnerInfos\":[]}"},
      // An empty query writes no key, and reads back empty.
      {L"req-aggr-partner-info-list", nullptr, L"{}"},
      {L"req-aggr-partner-info-list", L"{}", L"{}"},
      {L"req-aggr-partner-info-list", L"{\"QueriedAbonents\":[7]}",
       L"{\"QueriedAbonents\":[{\"Id\":\"\",\"Type\":\"Abonent\"}]}"},
      {L"self-signal-presence-state", nullptr, L"{\"HasSignal\":false}"},
      {L"self-signal-presence-state", L"{\"HasSignal\":2}", L"{\"HasSignal\":true}"},
      {L"self-signal-presence-state", L"{\"HasSignal\":0.0}", L"{\"HasSignal\":false}"},
      {L"self-signal-presence-state", L"{\"HasSignal\":\"true\"}", L"{\"HasSignal\":false}"},
      {L"partner-signal-presence-state", L"{\"ConnectionId\":\"c\",\"HasSignal\":true}",
       L"{\"ConnectionId\":\"c\",\"HasSignal\":true,\"PartnerAbonentId\":\"\"}"},
  });
  // The third member is only a part of the failure text, so whatever else the error string holds
  // does not matter.
  struct Refusal {
    const wchar_t* name;
    const wchar_t* in;
    const wchar_t* text;
  };
  // A missing list is accepted, but a present one must be an array; even an empty object is
  // refused. The update with both lists wrong fails under the base's name 'conversations-list',
  // which shows the base reading first. Without "Conversations" the base passes and the update's
  // own name appears.
  const Refusal refusals[] = {
      {L"conversations-list", L"{\"Conversations\":{}}", L"wrong 'conversations-list' message!"},
      {L"conversations-list", L"{\"Conversations\":3}", L"wrong 'conversations-list' message!"},
      {L"conversations-list-update", L"{\"Conversations\":{},\"DeletedConversations\":5}",
       L"wrong 'conversations-list' message!"},
      {L"conversations-list-update", L"{\"DeletedConversations\":\"a\"}",
       L"wrong 'conversations-list-update' message!"},
      {L"aggr-partner-info-list", L"{\"PartnerInfos\":{}}",
       L"wrong 'aggr-partner-info-list' message!"},
      {L"req-aggr-partner-info-list", L"{\"QueriedAbonents\":\"x\"}",
       L"JsonMsgReqAggrPartnerInfoList::Deserialize() error"},
  };
  for (const Refusal& r : refusals) {
    std::unique_ptr<Network::JsonMsg> msg = messages_test::MakeCatalogueMessage(r.name);
    // An accepted body fails here too: ReadInto then returns an empty text, in which nothing is
    // found.
    EXPECT_NE(ReadInto(*msg, r.in).find(r.text), std::wstring::npos) << messages_test::Narrow(r.in);
  }
}

// The update's own list is not read when the base refused the body.
TEST(PartnerMessages, UpdateReadsItsDeletedListOnlyAfterTheBase) {
  JsonMsgConversationsListUpdate msg;
  ASSERT_EQ(ReadInto(msg, L"{\"DeletedConversations\":[{\"Id\":\"d\"}]}"), L"");
  // Kept for comparison after the refused reading. That body carries an empty deleted list, so
  // reading it by mistake would break the equality below.
  const auto deleted = msg.deletedConversations;
  ASSERT_EQ(deleted->size(), 1u);
  EXPECT_NE(ReadInto(msg, L"{\"Conversations\":1,\"DeletedConversations\":[]}"), L"");
  EXPECT_EQ(msg.deletedConversations, deleted);
  EXPECT_TRUE(msg.conversations->empty());
}

// The list pointer is null until the first reading, so code that handles a new message must test
// it before use. Each reading then points the message at another list instead of clearing the one
// it has.
TEST(PartnerMessages, EveryReadingInstallsNewListsAndHoldersKeepTheFormer) {
  JsonMsgConversationsList msg;
  EXPECT_EQ(msg.conversations, nullptr);
  ASSERT_EQ(
      ReadInto(msg, L"{\"Conversations\":[{\"ConnectionId\":\"c1\"},{\"ConnectionId\":\"c2\"}]}"),
      L"");
  // This copy is a second owner. Were the vector cleared in place, the reading of "{}" below would
  // empty it here as well, and the later size check would find 0 instead of 2.
  const std::shared_ptr<std::vector<ConversationInfo>> first = msg.conversations;
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[1].ConnectionId, L"c2");

  ASSERT_EQ(ReadInto(msg, L"{}"), L"");
  ASSERT_NE(msg.conversations, nullptr);
  EXPECT_TRUE(msg.conversations->empty());
  EXPECT_EQ(first->size(), 2u);
  EXPECT_EQ(WrittenBody(msg), std::wstring(L"{") + kClearedAbonent + L",\"Conversations\":[]}");
}

// A conversation or partner record whose reader throws leaves the message
// with the elements before it; the JSON layer drops such a message whole.
TEST(PartnerMessages, ElementReadersThatThrowEndTheReading) {
  JsonMsgConversationsList list;
  EXPECT_THROW(static_cast<void>(list.Deserialize(messages_test::Body(
                   L"{\"Conversations\":[{\"ConnectionId\":\"c1\"},{\"PartnerInfo\":5}]}"))),
               JSON::Exception);
  // The list is already in the message when the second element throws, and nothing is rolled back.
  // Whoever catches the exception holds a partly filled message.
  ASSERT_EQ(list.conversations->size(), 1u);

  JsonMsgAggrPartnerInfoList partners;
  EXPECT_THROW(static_cast<void>(partners.Deserialize(
                   messages_test::Body(L"{\"PartnerInfos\":[{},{\"PartnerAggrState\":5},{}]}"))),
               JSON::Exception);
  // Only the first "{}" is kept: the number given as a state ends the loop, so the valid third
  // element is never reached.
  EXPECT_EQ(partners.partnerInfos.size(), 1u);

  // Through Create the caller gets a null pointer and no exception. The number 7 as a conversation
  // yields no message, whereas a partner list takes a non-object element as a default record.
  for (const wchar_t* text :
       {L"{\"msg\":\"conversations-list\",\"Conversations\":[7]}",
        L"{\"msg\":\"aggr-partner-info-list\",\"PartnerInfos\":[{\"PartnerAggrNetStatus\":1}]}"}) {
    std::unique_ptr<Network::JsonMsg> msg(
        Network::JsonMsg::Create(messages_test::Body(text), &_globalJsonMsgFactory, nullptr));
    EXPECT_EQ(msg, nullptr) << messages_test::Narrow(text);
  }
}

// The conversation record reads back what it writes: the abilities, which
// travel as "SelfSpecialAbilities" (a server's "SpecialAbilities" counts
// first), and the call-state indicator as it is, false too.
TEST(PartnerMessages, ConversationRoundTripKeepsTheIndicatorAndTheAbilities) {
  JsonMsgConversationsList msg;
  // A message filled by hand has to make its own list first, since a new one holds none.
  msg.conversations = std::make_shared<std::vector<ConversationInfo>>(1);
  ConversationInfo& sent = (*msg.conversations)[0];
  sent.ConnectionId = L"c";
  // False is the telling value: a record without this key reads as true, so a writer that dropped
  // it would be noticed.
  sent.DoShowCallStateIndicator = false;
  sent.SpecialAbilities[0] = {EConnectionSpecialAbility::EditInGain};
  sent.SpecialAbilities[1] = {EConnectionSpecialAbility::OnAir, EConnectionSpecialAbility::HangUp};

  JsonMsgConversationsList again;
  ASSERT_TRUE(again.Deserialize(messages_test::WrittenTree(msg)).IsOk());
  ASSERT_EQ(again.conversations->size(), 1u);
  const ConversationInfo& read = (*again.conversations)[0];
  EXPECT_EQ(read.ConnectionId, L"c");
  EXPECT_FALSE(read.DoShowCallStateIndicator);
  EXPECT_EQ(read.SpecialAbilities, sent.SpecialAbilities);

  // Both keys are given with different second sets, HangUp and OnAir. Only HangUp comes out, so
  // the two are not merged.
  ASSERT_EQ(ReadInto(again,
                     L"{\"Conversations\":[{\"SpecialAbilities\":[[\"EditInGain\"],[\"HangUp\"]],"
                     L"\"SelfSpecialAbilities\":[[],[\"OnAir\"]]}]}"),
            L"");
  // Taken anew because this reading replaced the list; `read` refers to a record of the former one
  // and must not be used from here on.
  const ConversationInfo& withAbilities = (*again.conversations)[0];
  EXPECT_EQ(withAbilities.SpecialAbilities[1],
            std::set<EConnectionSpecialAbility>{EConnectionSpecialAbility::HangUp});
  // The body lacks the indicator, so it is true again although the previous record held false:
  // nothing carries over between readings.
  EXPECT_TRUE(withAbilities.DoShowCallStateIndicator);
}

}  // namespace
