/*
 * These tests check a media block through its JSON form and its list calls. Most of them parse a
 * text with Doc, feed it to SetFromJson, then look at the getters or at what GetToJson writes;
 * comparing whole written texts stands in for an equality check on blocks. Each test that builds a
 * block first holds a LibraryUser for its own scope. The last test depends on that scoping,
 * because it starts by requiring that the library is no longer initialised.
 */
#include "mediafiles/playout/media_elems_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "playout_test_support.h"

namespace media {
namespace {

using elements_test::Doc;
using elements_test::LibraryUser;
using playout_test::ElemText;

// Two blocks count as equal here when these texts match, so a difference shows only if it is in
// something GetToJson writes. An empty slot, for example, does not appear in the text.
std::wstring BlockText(const MediaElemsBlock& block) {
  JSON::Value json;
  block.GetToJson(json);
  return json.GetString();
}

// A phono element object of size `size`, as a JSON text.
std::wstring ElemObject(int size) {
  return L"{\"PhonoType\": 4, \"Size\": " + std::to_wstring(size) + L", \"FONO_INFO\": {}}";
}

// The in-block id is left alone here, because the block gives it out when the element is added.
MediaElemPtr Elem(std::uint32_t size) {
  auto e = CreateMediaElemObject();
  e->SetElemType(MediaElemType::Phono);
  e->SetSize(size);
  return e;
}

// Reads a block's list in order. An empty slot becomes 0xFFFFFFFF, so tests can compare the
// positions of gaps as well as sizes; no test element may use that value as its real size.
std::vector<std::uint32_t> Sizes(const MediaElemsBlock& block) {
  std::vector<std::uint32_t> sizes;
  for (std::size_t i = 0; i < block.GetMediaElemsSize(); ++i) {
    const MediaElemPtr e = block.GetMediaElem(i);
    sizes.push_back(e ? e->GetSize() : 0xFFFFFFFFu);
  }
  return sizes;
}

// Must stay equal to the literal used in Sizes, or the comparisons with empty slots fail.
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

TEST(MediaElemsBlock, ANewBlock) {
  LibraryUser user;
  MediaElemsBlock block;
  EXPECT_EQ(block.GetBlockType(), MediaElemBlockType::Invalid);
  EXPECT_EQ(block.GetBlockBehaviour(), MediaElemBlockBehaviour::Unknown);
  EXPECT_FALSE(block.GetValStorage());
  EXPECT_EQ(block.GetFillerOwnerId(), L"");
  // The whole text is compared, so a new field that is written by default, or a changed key order,
  // breaks this check. Behaviour 4294967295 is Unknown written as an unsigned 32-bit number, and
  // CurId 1 is the first id the block will give out.
  EXPECT_EQ(BlockText(block),
            LR"({"Behaviour":4294967295,"BlockID":0,"BlockTimestamp":0,"BlockVersion":0,)"
            LR"("CurId":1,"DateTime":0,"DeltaTimeMax":0,"DeltaTimeMin":0,"FileName":"",)"
            LR"("Flags":0,"LastOperId":"","Name":"","PListType":1,"RealBlockSize":0,)"
            LR"("RetrChanNum":0,"RetrFlags":0,"ScheduleID":0,"Size":0,"Time":0,"Type":0})");
  // A missing "Behaviour" reads as 0, not as the constructor's Unknown.
  EXPECT_FALSE(block.SetFromJson(Doc(L"{}")));
  // The read above returned false and still changed the block: false does not mean that nothing
  // was taken over.
  EXPECT_EQ(block.GetBlockBehaviour(), MediaElemBlockBehaviour::BroadCast);
  EXPECT_FALSE(block.SetFromJson(Doc(L"[]")));
}

TEST(MediaElemsBlock, ScalarsAndTimes) {
  LibraryUser user;
  MediaElemsBlock block;
  ASSERT_TRUE(block.SetFromJson(
      Doc(LR"({"Type": 16, "Behaviour": 4294967295, "Time": 1500, "Size": 1.5, "RealBlockSize": -20,
          "DateTime": -1, "Flags": 5, "CurId": -1, "PListType": 3, "Name": "n", "Media": 1,
          "RepeatIntervalBegin": 4294967291, "JnglBtn": 2})")));
  // Returned values are in seconds while the JSON holds milliseconds: Time 1500 gives 1.5 and
  // RealBlockSize -20 gives -0.02. A Size of 1.5 is dropped to 0 without making the read fail.
  EXPECT_EQ(block.GetBlockType(), MediaElemBlockType::Music);
  EXPECT_EQ(block.GetBlockBehaviour(), MediaElemBlockBehaviour::Unknown);
  EXPECT_EQ(block.GetPlannedBlockBeginSec(), 1.5);
  EXPECT_EQ(block.GetPlannedBlockDurationSec(), 0.0);  // not a whole number of ms
  EXPECT_EQ(block.GetRealBlockSizeSec(), -0.02);
  EXPECT_EQ(block.GetDateTime(), 0xFFFFFFFFFFFFFFFFull);
  // Flags is 5, binary 101. A mask counts as set only when all its bits are: 6 is binary 110, and
  // bit 2 is missing from 5, so the answer is false. Mask 0 asks for no bits and is therefore set.
  EXPECT_TRUE(block.BlockFlagIsSet(5));
  EXPECT_TRUE(block.BlockFlagIsSet(0));
  EXPECT_FALSE(block.BlockFlagIsSet(6));
  // Bit 2 is absent from 5, so it is clear; bit 4 is present, so it is not.
  EXPECT_TRUE(block.BlockFlagIsClr(2));
  EXPECT_FALSE(block.BlockFlagIsClr(4));
  EXPECT_EQ(block.GetName(), L"n");
  JSON::Value json;
  block.GetToJson(json);
  EXPECT_EQ(json[L"CurId"].GetString(), L"1");  // -1 is no counter
  EXPECT_EQ(json[L"PListType"].GetString(), L"3");
  EXPECT_FALSE(json.Find(L"Media"));
  EXPECT_EQ(json[L"JnglBtn"].GetString(), L"2");
  // A negative repeat interval is written unsigned and reads back.
  EXPECT_EQ(json[L"RepeatIntervalBegin"].GetString(), L"4294967291");
  // Reading the written form into a fresh block and writing it again must give the same text, so
  // the normalised values above are stable.
  MediaElemsBlock back;
  ASSERT_TRUE(back.SetFromJson(json));
  EXPECT_EQ(BlockText(back), json.GetString());
  back.SetBlockBehaviour(MediaElemBlockBehaviour::Repeat);
  // Fractions of a millisecond are cut towards zero, not rounded: 1.9999 s is 1999.9 ms and is
  // written as 1999, and -0.0015 s is -1.5 ms and is written as -1. The next test limits this: a
  // tiny floating-point error just below a whole count must not lose a millisecond.
  back.SetPlannedBlockDurationSec(1.9999);
  back.SetDeltaTimeMinSec(-0.0015);
  back.GetToJson(json);
  EXPECT_EQ(json[L"Size"].GetString(), L"1999");
  EXPECT_EQ(json[L"DeltaTimeMin"].GetString(), L"-1");
  EXPECT_EQ(json[L"Behaviour"].GetString(), L"2");
  // "Behaviour" -1 is no unsigned number.
  ASSERT_TRUE(back.SetFromJson(Doc(LR"({"Type": 1, "Behaviour": -1})")));
  // Compare with 4294967295 above, which does read as Unknown; -1 falls back to 0, the same as a
  // missing key.
  EXPECT_EQ(back.GetBlockBehaviour(), MediaElemBlockBehaviour::BroadCast);
}

// Times are kept in seconds but stored in milliseconds: a stored count
// comes back as the same count (4007 x 0.001 x 1000 is 4006.9999999999995).
TEST(MediaElemsBlock, MillisecondsSurviveBeingSavedAgain) {
  LibraryUser user;
  for (const wchar_t* ms : {L"4007", L"-4015", L"99999", L"1"}) {
    SCOPED_TRACE(ms);
    const std::wstring n = ms;
    MediaElemsBlock block;
    // One count goes into all five time fields, so each field's conversion is exercised in both
    // directions.
    ASSERT_TRUE(block.SetFromJson(Doc(L"{\"Type\": 1, \"Time\": " + n + L", \"Size\": " + n +
                                      L", \"RealBlockSize\": " + n + L", \"DeltaTimeMin\": " + n +
                                      L", \"DeltaTimeMax\": " + n + L"}")));
    JSON::Value json;
    block.GetToJson(json);
    for (const wchar_t* key :
         {L"Time", L"Size", L"RealBlockSize", L"DeltaTimeMin", L"DeltaTimeMax"})
      EXPECT_EQ(json[key].GetString(), n) << key;
  }
}

// The four values written under other names than older writers used read
// back from either spelling.
TEST(MediaElemsBlock, BothSpellingsOfTheDatabaseFields) {
  LibraryUser user;
  struct Case {
    const wchar_t* older;
    const wchar_t* written;
    // This is JSON text, so strings carry their own quotes. GetString gives JSON text too, which
    // is why the two can be compared directly.
    const wchar_t* value;
  };
  const Case cases[] = {{L"DdbFileID", L"DDB_FileID", L"7"},
                        {L"DdbID", L"DDB_ID", L"4294967295"},
                        {L"DdbOwner", L"DDB_Owner", L"\"x\""},
                        {L"TemplateName", L"Template", L"\"t\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(elements_test::Utf8(c.older));
    MediaElemsBlock block;
    // The raw string ends with the opening quote of the key, and the piece after the name closes
    // it. For the second case the result is {"Type": 2, "DdbID": 4294967295}.
    ASSERT_TRUE(block.SetFromJson(
        Doc(std::wstring(LR"({"Type": 2, ")") + c.older + L"\": " + c.value + L"}")));
    JSON::Value json;
    block.GetToJson(json);
    ASSERT_TRUE(json.Find(c.written));
    EXPECT_EQ(json[c.written].GetString(), c.value);
    // The older spelling is only read; a block saved again moves to the written one.
    EXPECT_FALSE(json.Find(c.older));
    MediaElemsBlock back;
    ASSERT_TRUE(back.SetFromJson(json));
    EXPECT_EQ(BlockText(back), json.GetString());
    // With both, the written spelling counts.
    ASSERT_TRUE(back.SetFromJson(Doc(std::wstring(LR"({"Type": 2, ")") + c.older + L"\": " +
                                     c.value + L", \"" + c.written + L"\": " +
                                     (c.value[0] == L'"' ? L"\"w\"" : L"9") + L"}")));
    // The competing value was of the same kind as the first, a string for a string and 9 for a
    // number, so the result shows which key wins and not a refused type.
    back.GetToJson(json);
    EXPECT_EQ(json[c.written].GetString(), c.value[0] == L'"' ? L"\"w\"" : L"9");
  }
}

// The ELEM value has two shapes: a lone element is a plain object, several are an array. The
// reader takes both, and the writer chooses by the number of elements and leaves the key out when
// there are none.
TEST(MediaElemsBlock, ElementsInTheJsonForm) {
  LibraryUser user;
  MediaElemsBlock block;
  ASSERT_TRUE(block.SetFromJson(Doc(L"{\"Type\": 1, \"ELEM\": " + ElemObject(5) + L"}")));
  EXPECT_EQ(Sizes(block), std::vector<std::uint32_t>{5});
  JSON::Value json;
  block.GetToJson(json);
  EXPECT_EQ(json[L"ELEM"].Type(), JSON::ObjectType_Object);
  // A read replaces the elements held before: the block already had one, and ends with two, not
  // three.
  ASSERT_TRUE(block.SetFromJson(
      Doc(L"{\"Type\": 1, \"ELEM\": [" + ElemObject(5) + L", " + ElemObject(6) + L"]}")));
  block.GetToJson(json);
  EXPECT_EQ(json[L"ELEM"].ArraySize(), 2u);
  ASSERT_TRUE(block.SetFromJson(Doc(LR"({"Type": 1, "ELEM": []})")));
  block.GetToJson(json);
  EXPECT_FALSE(json.Find(L"ELEM"));
  // Another kind is refused, the rest still read.
  EXPECT_FALSE(block.SetFromJson(Doc(LR"({"Type": 1, "ELEM": "e", "Name": "n"})")));
  // The two elements read earlier were dropped before the refusal, so no old ones remain.
  EXPECT_EQ(block.GetMediaElemsSize(), 0u);
  EXPECT_EQ(block.GetName(), L"n");
  // The elements keep their in-block ids; the counter comes from "CurId".
  ASSERT_TRUE(
      block.SetFromJson(Doc(LR"({"Type": 1, "CurId": 9, "ELEM": {"PhonoType": 4,
      "ID": 5, "FONO_INFO": {}}})")));
  EXPECT_EQ(block.GetMediaElem(0)->GetInBlockId(), 5u);
  // The next id is taken from CurId as read, 9, and not worked out from the highest id in the
  // list, which would give 6.
  block.AddMediaElem(Elem(1));
  EXPECT_EQ(block.GetMediaElem(1)->GetInBlockId(), 9u);
}

TEST(MediaElemsBlock, CommandsAndRemoteCommands) {
  LibraryUser user;
  MediaElemsBlock block;
  ASSERT_TRUE(
      block.SetFromJson(Doc(LR"({"Type": 1, "CmdArr": {"BlkCmd": {"Chan": 2,
      "Type": -1, "Cmd": "go"}}, "RMT": {"ELEM": [{"Name": "a"}, {"Name": "b"}]}})")));
  ASSERT_EQ(block.GetBlockCmds().size(), 1u);
  EXPECT_EQ(block.GetBlockCmds()[0]->GetChannel(), 2u);
  // A Type of -1 becomes 0 and the read still succeeds.
  EXPECT_EQ(block.GetBlockCmds()[0]->GetType(), 0u);
  EXPECT_EQ(block.GetBlockCmds()[0]->GetCmd(), L"go");
  EXPECT_EQ(block.GetRmtList().size(), 2u);
  EXPECT_NE(BlockText(block).find(LR"("CmdArr":{"BlkCmd":{"Chan":2,"Cmd":"go","Type":0}})"),
            std::wstring::npos);

  // A command item that is not an object ends the reading: the first
  // command and an empty slot, and no remote commands.
  EXPECT_FALSE(
      block.SetFromJson(Doc(LR"({"Type": 1, "CmdArr": {"BlkCmd": [{"Chan": 1}, 2,
      {"Chan": 3}]}, "RMT": {"ELEM": {"Name": "a"}}})")));
  // The list has a slot for each of the three items even though reading stopped at the second, so
  // callers must test a slot before using it.
  ASSERT_EQ(block.GetBlockCmds().size(), 3u);
  EXPECT_TRUE(block.GetBlockCmds()[0]);
  EXPECT_FALSE(block.GetBlockCmds()[1]);
  // The first read left two remote commands here, so an empty list shows that the old ones were
  // cleared and not merely that the new one was skipped.
  EXPECT_TRUE(block.GetRmtList().empty());
  // A BlkCmd that is neither object nor array gives no commands and is no failure, while a wrong
  // kind one level up, in CmdArr or RMT itself, throws as the next checks show.
  ASSERT_TRUE(block.SetFromJson(Doc(LR"({"Type": 1, "CmdArr": {"BlkCmd": "x"}})")));
  EXPECT_TRUE(block.GetBlockCmds().empty());
  EXPECT_THROW(block.SetFromJson(Doc(LR"({"Type": 1, "CmdArr": []})")), JSON::Exception);
  EXPECT_THROW(block.SetFromJson(Doc(LR"({"Type": 1, "RMT": 1})")), JSON::Exception);

  BlockCmd cmd;
  // A single command is lenient: a value that is not an object still succeeds and leaves the
  // defaults. It is the block's list reading that refuses such items.
  EXPECT_TRUE(cmd.SetFromJson(Doc(L"3")));
  EXPECT_EQ(cmd.GetChannel(), 0u);
  ASSERT_TRUE(CreateBlockCmdObject(Doc(LR"({"Chan": 4294967295, "Cmd": 1})")));
  EXPECT_EQ(CreateBlockCmdObject(Doc(LR"({"Chan": 4294967295})"))->GetChannel(), 4294967295u);
}

TEST(MediaElemsBlock, ElementListOperations) {
  LibraryUser user;
  MediaElemsBlock block;
  for (std::uint32_t size : {1, 2, 3}) block.AddMediaElem(Elem(size));
  block.AddMediaElem(nullptr);  // refused
  EXPECT_EQ(Sizes(block), (std::vector<std::uint32_t>{1, 2, 3}));
  // Ids start at 1 and follow the order of adding, and the refused null used none up.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(block.GetMediaElem(i)->GetInBlockId(), i + 1);
  block.InsertMediaElem(0, Elem(4));
  // An index past the end appends. Ids follow the order of arrival, not position: the element put
  // in front gets 4, this one gets 5, and the counter stands at 6.
  block.InsertMediaElem(99, Elem(5));
  EXPECT_EQ(Sizes(block), (std::vector<std::uint32_t>{4, 1, 2, 3, 5}));
  EXPECT_EQ(block.GetMediaElem(0)->GetInBlockId(), 4u);
  JSON::Value json;
  block.GetToJson(json);
  EXPECT_EQ(json[L"CurId"].GetString(), L"6");

  // The search goes by id, not position: after the insertion at the front, the element with id 2
  // sits at index 2 of 4, 1, 2, 3, 5.
  const MediaElemInBlock found = block.FindMediaElemByInBlockId(2);
  EXPECT_EQ(found.block, &block);
  EXPECT_EQ(found.index, 2u);
  ASSERT_TRUE(found.elem);
  EXPECT_EQ(found.elem->GetSize(), 2u);
  const MediaElemInBlock absent = block.FindMediaElemByInBlockId(77);
  EXPECT_FALSE(absent.elem);
  // When nothing is found the index equals the list size, 5 here, so it must not be used before
  // elem has been tested.
  EXPECT_EQ(absent.index, 5u);

  block.RemoveMediaElem(0);
  // An index past the end is ignored. From 1, 2, 3, 5 the predicate below then removes the odd
  // sizes and leaves 2.
  block.RemoveMediaElem(17);
  block.RemoveAll([](const MediaElemPtr& e) { return e->GetSize() % 2 == 1; });
  EXPECT_EQ(Sizes(block), (std::vector<std::uint32_t>{2}));
  EXPECT_FALSE(block.GetMediaElem(1));
  block.ClearMediaElems();
  EXPECT_EQ(block.GetMediaElemsSize(), 0u);
}

// A JSON read can leave empty slots; nothing dereferences them, and a clone
// keeps them empty.
TEST(MediaElemsBlock, EmptySlotsArePassedOver) {
  LibraryUser user;
  JSON::Value json =
      Doc(L"{\"Type\": 1, \"ELEM\": [" + ElemObject(1) + L", 3, " + ElemObject(2) + L"]}");
  // An undefined command item (one a caller's tree can hold) is an empty slot.
  json[L"CmdArr"][L"BlkCmd"][2u][L"Chan"] = 7u;
  // Filling items 2 and 0 makes a list of three whose middle item was never given a value. Unlike
  // the number in the commands test, such an item does not stop the reading.
  json[L"CmdArr"][L"BlkCmd"][0u][L"Chan"] = 5u;
  MediaElemsBlock block;
  EXPECT_FALSE(block.SetFromJson(json));  // the element that could not be made
  EXPECT_EQ(Sizes(block), (std::vector<std::uint32_t>{1, kEmptySlot, 2}));
  ASSERT_EQ(block.GetBlockCmds().size(), 3u);
  EXPECT_FALSE(block.GetBlockCmds()[1]);

  const std::unique_ptr<MediaElemsBlock> clone = block.Clone();
  EXPECT_EQ(Sizes(*clone), Sizes(block));
  EXPECT_FALSE(clone->GetBlockCmds()[1]);
  JSON::Value out;
  clone->GetToJson(out);
  // Three slots give two written items: the writer skips the gaps, so positions can shift when the
  // block is saved and read again.
  EXPECT_EQ(out[L"ELEM"].ArraySize(), 2u);
  EXPECT_EQ(out[L"CmdArr"][L"BlkCmd"].ArraySize(), 2u);
  EXPECT_FALSE(clone->FindMediaElemByInBlockId(12345).elem);
  // The elements came without an ID and so both hold 0; with equal ids the search returns the
  // first match.
  EXPECT_EQ(clone->FindMediaElemByInBlockId(0).index, 0u);
  int offered = 0;
  clone->RemoveAll([&offered](const MediaElemPtr& e) {
    ++offered;
    return e->GetSize() == 1;
  });
  // The predicate dereferences its argument without a test, which works because RemoveAll passes
  // over empty slots. It keeps them in the list too, as the next check shows.
  EXPECT_EQ(offered, 2);
  EXPECT_EQ(Sizes(*clone), (std::vector<std::uint32_t>{kEmptySlot, 2}));

  // A list whose only item is there writes it as an object; one with none
  // writes nothing.
  MediaElemsBlock one;
  EXPECT_FALSE(one.SetFromJson(Doc(L"{\"Type\": 1, \"ELEM\": [3, " + ElemObject(4) + L"]}")));
  one.GetToJson(out);
  EXPECT_EQ(out[L"ELEM"].Type(), JSON::ObjectType_Object);
  EXPECT_FALSE(one.SetFromJson(Doc(LR"({"Type": 1, "ELEM": [3]})")));
  one.GetToJson(out);
  EXPECT_FALSE(out.Find(L"ELEM"));
}

TEST(MediaElemsBlock, CloneSharesOnlyTheElementsUserAttributes) {
  LibraryUser user;
  MediaElemsBlock block;
  block.SetBlockType(MediaElemBlockType::News);
  MediaElemPtr e = Elem(1);
  e->SetMarking(CreateMediaElemMarkingObject());
  e->AddUserAttribute(CreateUserAttribute(1, L"Mood"));
  block.AddMediaElem(e);
  block.SetFillerOwnerId(L"owner");
  // The block's own JSON is extended with a command and a remote command and read back, so that
  // the clone has something to copy in each of its lists.
  ASSERT_TRUE(block.SetFromJson([&] {
    JSON::Value json;
    block.GetToJson(json);
    json[L"CmdArr"][L"BlkCmd"][L"Cmd"] = L"c";
    json[L"RMT"][L"ELEM"][L"Name"] = L"r";
    return json;
  }()));
  const std::wstring before = BlockText(block);
  const std::unique_ptr<MediaElemsBlock> clone = block.Clone();
  EXPECT_EQ(BlockText(*clone), before);
  // Equal text with different pointers shows that the element, the storage and both kinds of
  // command were copied and not shared.
  EXPECT_NE(clone->GetMediaElem(0), block.GetMediaElem(0));
  EXPECT_NE(clone->GetValStorage(), block.GetValStorage());
  EXPECT_NE(clone->GetBlockCmds()[0], block.GetBlockCmds()[0]);
  EXPECT_NE(clone->GetRmtList()[0], block.GetRmtList()[0]);
  clone->GetMediaElem(0)->SetSize(9);
  clone->SetFillerOwnerId(L"other");
  clone->GetRmtList()[0]->SetName(L"s");
  clone->SetName(L"x");
  // The clone's element, storage, remote command and name have all been changed by now, and the
  // original still writes its old text.
  EXPECT_EQ(BlockText(block), before);
  // The element's user attributes stay shared.
  clone->GetMediaElem(0)->GetUserAttributes().at(L"Mood")->AddValue(L"calm");
  // The value was added through the clone and is seen through the original, so changing a user
  // attribute on a clone also changes the block it came from.
  EXPECT_EQ(block.GetMediaElem(0)->GetUserAttributes().at(L"Mood")->GetValues().size(), 1u);
}

TEST(MediaElemsBlock, FillerIdsInTheValueStorage) {
  LibraryUser user;
  MediaElemsBlock block;
  block.SetFillerBlockId(L"");
  // Setting an empty id on a block without storage does not create one; the first id that is not
  // empty does.
  EXPECT_FALSE(block.GetValStorage());
  block.SetFillerOwnerId(L"o");
  block.SetFillerBlockId(L"b");
  EXPECT_EQ(block.GetFillerOwnerId(), L"o");
  EXPECT_EQ(block.GetFillerBlockId(), L"b");
  const JsonObjectPtr storage = block.GetValStorage();
  block.SetFillerOwnerId(L"");
  block.SetFillerBlockId(L"");
  // Emptying both ids takes their keys out but keeps the same storage object, so pointers handed
  // out earlier stay connected to the block.
  EXPECT_EQ(block.GetValStorage(), storage);
  EXPECT_EQ(block.GetFillerOwnerId(), L"");
  JSON::Value json;
  block.GetToJson(json);
  EXPECT_EQ(json[L"ValStorage"].GetString(), L"{}");
  // The storage is shared, and kept as it comes, whatever its kind.
  (*storage)[L"FillerBlockId"] = 5;
  // The write went through the pointer taken earlier, and the getter throws on a value that is not
  // a string instead of returning an empty id.
  EXPECT_THROW(block.GetFillerBlockId(), JSON::Exception);
  ASSERT_FALSE(block.SetFromJson(Doc(LR"({"ValStorage": [1]})")));
  EXPECT_EQ(block.GetValStorage()->GetString(), L"[1]");
  EXPECT_THROW(block.GetFillerOwnerId(), JSON::Exception);
}

TEST(MediaElemsBlock, TypeAndBehaviourNames) {
  // The fallback answers can be seen only while the library is down, so a LibraryUser that
  // outlived an earlier test would spoil the checks below.
  ASSERT_FALSE(impl::LibraryInitTerm::IsLibraryInitialised())
      << "a test left a library user behind";
  // Without the library the name lookups return fixed answers. An unknown type name gives Regular
  // here, but Invalid once the library is up.
  const auto fallbacks = [] {
    EXPECT_EQ(MediaElemBlockTypeToName(MediaElemBlockType::Music), L"Invalid");
    EXPECT_EQ(MediaElemBlockBehaviourToName(MediaElemBlockBehaviour::Repeat), L"Unknown");
    EXPECT_EQ(MediaElemBlockTypeNameToEnum(L"Music"), MediaElemBlockType::Regular);
    EXPECT_EQ(MediaElemBlockBehaviourNameToEnum(L"Repeat"), MediaElemBlockBehaviour::Unknown);
  };
  fallbacks();
  {
    // The inner scope ends this user before the second fallbacks call, which checks that the names
    // go away again with the library.
    LibraryUser user;
    const std::pair<MediaElemBlockType, const wchar_t*> types[] = {
        {MediaElemBlockType::Invalid, L"Invalid"}, {MediaElemBlockType::Advert, L"Advert"},
        {MediaElemBlockType::News, L"News"},       {MediaElemBlockType::Program, L"Program"},
        {MediaElemBlockType::Music, L"Music"},     {MediaElemBlockType::Regular, L"Regular"}};
    for (auto [type, name] : types) {
      EXPECT_EQ(MediaElemBlockTypeToName(type), name);
      EXPECT_EQ(MediaElemBlockTypeNameToEnum(name), type);
    }
    const std::pair<MediaElemBlockBehaviour, const wchar_t*> behaviours[] = {
        {MediaElemBlockBehaviour::Unknown, L"Unknown"},
        {MediaElemBlockBehaviour::BroadCast, L"BroadCast"},
        {MediaElemBlockBehaviour::Retranslation, L"Retranslation"},
        {MediaElemBlockBehaviour::Repeat, L"Repeat"}};
    for (auto [behaviour, name] : behaviours) {
      EXPECT_EQ(MediaElemBlockBehaviourToName(behaviour), name);
      EXPECT_EQ(MediaElemBlockBehaviourNameToEnum(name), behaviour);
    }
    // With the library up, a value that has no name gives an empty string, not Invalid. Names are
    // case-sensitive, and one that does not match gives Invalid for types and BroadCast for
    // behaviours.
    EXPECT_EQ(MediaElemBlockTypeToName(static_cast<MediaElemBlockType>(3)), L"");
    EXPECT_EQ(MediaElemBlockTypeNameToEnum(L"music"), MediaElemBlockType::Invalid);
    EXPECT_EQ(MediaElemBlockBehaviourNameToEnum(L"repeat"), MediaElemBlockBehaviour::BroadCast);
  }
  fallbacks();
}

}  // namespace
}  // namespace media
