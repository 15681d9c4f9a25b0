// The matrix and commutator messages: lists that must be arrays, lists
// replaced whole on every reading, and the commutator's optional parts read
// as far as they go.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "messages/matrix/commutator_action.h"
#include "messages/matrix/matrix_msgs.h"
#include "read_write_table.h"

namespace {

using namespace Network::Velmora;
using messages_test::ReadInto;
using messages_test::WrittenBody;
using VelmoraCommon::IntercomAbonentRef;
using VelmoraCommon::IntercomAbonentTypes;

TEST(MatrixMessages, ListsAreArraysOrTheMessageIsRefused) {
  messages_test::RunReadWriteCases({
      {L"matrix-state", nullptr,
       L"{\"MatrixAbonents\":[],\"MatrixConnections\":[],\"MatrixId\":\"\"}"},
      {L"matrix-state", L"{\"MatrixId\":\"m\"}",
       L"{\"MatrixAbonents\":[],\"MatrixConnections\":[],\"MatrixId\":\"m\"}"},
      {L"matrix-state-update", nullptr,
       L"{\"DeletedMatrixConnections\":[],\"MatrixAbonents\":[],\"MatrixConnections\":[],"
       L"\"MatrixId\":\"\",\"UnboundMatrixAbonents\":[]}"},
      {L"matrix-state-update",
       L"{\"MatrixConnections\":[{\"First\":\"b\",\"Second\":\"a\"}],"
       L"\"DeletedMatrixConnections\":[{\"First\":\"c\",\"Second\":\"a\",\"ConnectionInfo\":{}}],"
       L"\"UnboundMatrixAbonents\":[5,{\"Type\":\"Group\",\"Id\":\"g\"}]}",
       L"{\"DeletedMatrixConnections\":[{\"First\":\"c\",\"Second\":\"a\"}],\"MatrixAbonents\":[],"
       L"\"MatrixConnections\":[{\"ConnectionInfo\":{\"IsBlocked\":false,\"UserCreated\":\"\"},"
       L"\"First\":\"b\",\"Second\":\"a\"}],\"MatrixId\":\"\",\"UnboundMatrixAbonents\":["
       L"{\"Id\":\"\",\"Type\":\"Abonent\"},{\"Id\":\"g\",\"Type\":\"Group\"}]}"},
  });
  struct Refusal {
    const wchar_t* name;
    const wchar_t* in;
    const wchar_t* text;
  };
  const Refusal refusals[] = {
      {L"matrix-state", L"{\"MatrixAbonents\":{}}", L"Wrong 'matrix-state' message!"},
      {L"matrix-state", L"{\"MatrixConnections\":\"x\"}", L"Wrong 'matrix-state' message!"},
      {L"matrix-state-update", L"{\"MatrixConnections\":1}", L"Wrong 'matrix-state' message!"},
      {L"matrix-state-update", L"{\"DeletedMatrixConnections\":{}}",
       L"Wrong 'matrix-state-update' message!"},
      {L"matrix-state-update", L"{\"UnboundMatrixAbonents\":null}",
       L"Wrong 'matrix-state-update' message!"},
  };
  for (const Refusal& r : refusals) {
    std::unique_ptr<Network::JsonMsg> msg = messages_test::MakeCatalogueMessage(r.name);
    EXPECT_NE(ReadInto(*msg, r.in).find(r.text), std::wstring::npos) << messages_test::Narrow(r.in);
  }
}

TEST(MatrixMessages, EveryReadingInstallsNewListsAndHoldersKeepTheFormer) {
  JsonMsgMatrixStateUpdate msg;
  ASSERT_EQ(
      ReadInto(msg,
               L"{\"MatrixId\":\"m\",\"MatrixAbonents\":[{\"Ref\":{\"Id\":\"a\"},\"Name\":\"A\"}],"
               L"\"UnboundMatrixAbonents\":[{\"Id\":\"u\"}],"
               L"\"DeletedMatrixConnections\":[{\"First\":\"a\",\"Second\":\"b\"}]}"),
      L"");
  const auto abonents = msg.matrixAbonents;
  const auto unbound = msg.unboundMatrixAbonents;

  // Written and read back: the same lists, each apart from the others.
  JsonMsgMatrixStateUpdate again;
  ErrInfo read = again.Deserialize(messages_test::WrittenTree(msg));
  ASSERT_TRUE(read.IsOk());
  ASSERT_EQ(again.matrixAbonents->size(), 1u);
  EXPECT_EQ((*again.matrixAbonents)[0].Name, L"A");
  ASSERT_EQ(again.unboundMatrixAbonents->size(), 1u);
  EXPECT_EQ((*again.unboundMatrixAbonents)[0].Id, L"u");
  ASSERT_EQ(again.deletedMatrixConnections->size(), 1u);
  EXPECT_EQ((*again.deletedMatrixConnections)[0].Second, L"b");
  EXPECT_TRUE(again.matrixConnections->empty());

  // A refused reading replaced the base's lists, both of them, and stopped
  // before the update's own; holders of the former lists keep them.
  EXPECT_NE(ReadInto(msg, L"{\"MatrixAbonents\":5,\"MatrixConnections\":[{}]}"), L"");
  EXPECT_TRUE(msg.matrixAbonents->empty());
  EXPECT_TRUE(msg.matrixConnections->empty());
  EXPECT_EQ(msg.unboundMatrixAbonents, unbound);
  EXPECT_EQ(abonents->size(), 1u);
}

TEST(CommutatorAction, PartsAreReadAsFarAsTheyGo) {
  messages_test::RunReadWriteCases({
      {L"commutator-action", nullptr, L"{}"},
      {L"commutator-action", L"{\"AbonentsRowStates\":5}", L"{\"AbonentsRowStates\":[]}"},
      // A row that is no object ends the rows there.
      {L"commutator-action",
       L"{\"AbonentsRowStates\":[{\"SlotType\":\"Destination\"},3,{}],"
       L"\"AbonentSlotStates\":[{\"AbonentId\":\"a\",\"NewSlot\":-1}]}",
       L"{\"AbonentSlotStates\":[{\"AbonentId\":\"a\",\"SlotType\":\"Source\"}],"
       L"\"AbonentsRowStates\":[{\"SlotType\":\"Destination\"}]}"},
      // A pair list ends at a pair without both references.
      {L"commutator-action",
       L"{\"DisconnectedAbonents\":[{\"Source\":{\"Id\":\"a\"},\"Destination\":{\"Id\":\"b\"}},"
       L"{\"Source\":{\"Id\":\"c\"}},{\"Source\":{},\"Destination\":{}}],\"BlockedAbonents\":7}",
       L"{\"BlockedAbonents\":[],\"DisconnectedAbonents\":[{\"Destination\":{\"Id\":\"b\","
       L"\"Type\":\"Abonent\"},\"Source\":{\"Id\":\"a\",\"Type\":\"Abonent\"}}]}"},
      // The connected pair is there with its key, a reference not given
      // cleared; the tapped abonent only with both its parts.
      {L"commutator-action",
       L"{\"ConnectedAbonents\":{\"Source\":{\"Type\":\"Group\",\"Id\":\"g\"}},"
       L"\"TappedAbonentInfo\":{\"Ref\":{\"Id\":\"t\"}}}",
       L"{\"ConnectedAbonents\":{\"Destination\":{\"Id\":\"\",\"Type\":\"Abonent\"},"
       L"\"Source\":{\"Id\":\"g\",\"Type\":\"Group\"}}}"},
      {L"commutator-action", L"{\"ConnectedAbonents\":3}",
       L"{\"ConnectedAbonents\":{\"Destination\":{\"Id\":\"\",\"Type\":\"Abonent\"},"
       L"\"Source\":{\"Id\":\"\",\"Type\":\"Abonent\"}}}"},
  });
}

TEST(CommutatorAction, WrittenPartsReadBackTheSame) {
  JsonMsgCommutatorAction msg;
  msg.tappedAbonentInfo = TappedAbonentInfo{IntercomAbonentRef{IntercomAbonentTypes::Group, L"g"},
                                            {VelmoraCommon::IntercomConnectionState::Tap, 0.25f}};
  msg.blockedAbonents.emplace();
  msg.blockedAbonents->emplace_back(IntercomAbonentRef{IntercomAbonentTypes::Abonent, L"a"},
                                    IntercomAbonentRef{IntercomAbonentTypes::Group, L"g"});
  msg.abonentsRowStates.emplace();
  msg.abonentsRowStates->push_back(VelmoraCommon::CommutatorAbonentsRowState::CreateDefault(
      VelmoraCommon::CommutatorSlotType::Destination));

  JsonMsgCommutatorAction again;
  ErrInfo read = again.Deserialize(messages_test::WrittenTree(msg));
  ASSERT_TRUE(read.IsOk());
  EXPECT_EQ(again.tappedAbonentInfo, msg.tappedAbonentInfo);
  EXPECT_EQ(again.blockedAbonents, msg.blockedAbonents);
  EXPECT_EQ(again.abonentsRowStates, msg.abonentsRowStates);
  EXPECT_FALSE(again.connectedAbonents || again.disconnectedAbonents || again.abonentSlotStates);

  // Every part is absent again after a reading without it.
  ASSERT_EQ(ReadInto(again, L"{}"), L"");
  EXPECT_EQ(WrittenBody(again), L"{}");
}

}  // namespace
