// The device settings block: SIP account lists and their count, the lists
// of records, the board-specific entries, and how the block's "max-chans"
// meets the core message's in one object.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>

#include "messages/settings/device_messages.h"
#include "messages/settings/device_setup_data.h"
#include "msg_test_util.h"

namespace {

using namespace Network::Velmora;
using messages_test::Body;
using messages_test::ReadInto;
using messages_test::WrittenTree;

std::wstring ReadBlock(DeviceSpecificSetupData& block, const std::wstring& text) {
  ErrInfo err = block.Deserialize(messages_test::Parse(text));
  err.Silent();
  return err.IsOk() ? std::wstring() : err.GetErrorStr();
}

TEST(SettingsBlock, AccountsAreReadOnlyUpToMaxChans) {
  DeviceSpecificSetupData block;
  ASSERT_EQ(ReadBlock(block, L"{\"sip-dom-2\":\"x\",\"sip-lgn-2\":\"y\"}"), L"");
  EXPECT_TRUE(block.sipDom.empty() && block.sipLgn.empty());

  ASSERT_EQ(ReadBlock(block,
                      L"{\"max-chans\":3,\"sip-dom-1\":\"example.org\","
                      L"\"sip-proxy-list-0\":[\"p1\",5,\"p2\"],\"sip-proxy-list-1\":\"p\","
                      L"\"sip-assist-nums-2\":[\"100\",\"101\"],"
                      L"\"sip-auto-join-enabled-0\":1,\"sip-pwd-2\":7}"),
            L"");
  using Texts = std::vector<std::wstring>;
  EXPECT_EQ(block.sipDom,
            (std::vector<std::optional<std::wstring>>{std::nullopt, L"example.org", std::nullopt}));
  EXPECT_EQ(block.sipProxyList[0], Texts{L"p1"});
  EXPECT_EQ(block.sipProxyList[1], Texts{});
  EXPECT_FALSE(block.sipProxyList[2]);
  EXPECT_EQ(block.sipAssistNums[2], (Texts{L"100", L"101"}));
  EXPECT_EQ(block.sipAutoJoinEnabled[0], true);
  EXPECT_FALSE(block.sipPwd[2]);
  for (std::size_t size : {block.sipLgn.size(), block.sipUsrn.size(), block.sipPwd.size(),
                           block.sipAbonTransport.size(), block.sipAutoJoinEnabled.size()})
    EXPECT_EQ(size, 3u);

  // Without a count the accounts stay as they were.
  ASSERT_EQ(ReadBlock(block, L"{\"sip-dom-0\":\"other\"}"), L"");
  EXPECT_EQ(block.sipDom.size(), 3u);
  EXPECT_EQ(block.sipDom[1], L"example.org");
}

// When the core part and the block both count channels, the larger count
// is written, so that no channel of either part is dropped on the wire.
TEST(SettingsBlock, MaxChansIsTheLargerOfTheCoreAndTheBlockCounts) {
  struct Case {
    unsigned coreChannels;  // mute bits written by the core part
    unsigned accountIndex;  // the one SIP password written by the block
    int expected;
  };
  const Case cases[] = {{0, 4, 5}, {2, 4, 5}, {7, 4, 7}, {5, 4, 5}, {17, 0, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.coreChannels) + " " + std::to_string(c.accountIndex));
    JsonMsgSetup setup;
    setup.muteIn.assign(c.coreChannels, true);
    setup.sipPwd.assign(c.accountIndex + 1, std::nullopt);
    setup.sipPwd[c.accountIndex] = L"secret";
    const JSON::Value written = WrittenTree(setup);
    EXPECT_EQ(static_cast<int>(written[L"max-chans"]), c.expected);
    const std::wstring passwordKey = NameJ(L"sip-pwd-", c.accountIndex);
    EXPECT_EQ(static_cast<const std::wstring&>(written[std::wstring_view(passwordKey)]), L"secret");

    // Read back, every mute bit and the password are there again.
    JsonMsgSetup again;
    ErrInfo read = again.Deserialize(written);
    ASSERT_TRUE(read.IsOk());
    EXPECT_EQ(again.sipPwd[c.accountIndex], L"secret");
    EXPECT_EQ(std::count(again.muteIn.begin(), again.muteIn.end(), true),
              static_cast<long>(c.coreChannels));
  }
}

TEST(SettingsBlock, RecordListsArePresentWhenTheirKeyIs) {
  DeviceSpecificSetupData block;
  block.sipTransportList.emplace();
  block.boardInfoExtended.emplace(1);
  block.boardInfoExtended->front().Serial = L"S-1";
  block.boardInfoExtended->front().Type = VelmoraCommon::Qn24BoardType::DECT;
  JSON::Value written;
  ASSERT_TRUE(block.Serialize(written).IsOk());
  EXPECT_EQ(written[L"sip-transport-list"].GetString(), L"[]");

  DeviceSpecificSetupData read;
  ASSERT_EQ(ReadBlock(read, written.GetString()), L"");
  ASSERT_TRUE(read.sipTransportList);
  EXPECT_TRUE(read.sipTransportList->empty());
  EXPECT_EQ(read.boardInfoExtended, block.boardInfoExtended);

  ASSERT_EQ(ReadBlock(read, L"{\"sip-transport-list\":{\"Port\":1},\"board-info-extended\":3}"),
            L"");
  EXPECT_TRUE(read.sipTransportList && read.sipTransportList->empty());
  EXPECT_TRUE(read.boardInfoExtended && read.boardInfoExtended->empty());
  ASSERT_EQ(ReadBlock(read, L"{}"), L"");
  EXPECT_FALSE(read.sipTransportList || read.boardInfoExtended);
}

TEST(SettingsBlock, BoardSpecificEntries) {
  constexpr wchar_t kWhole[] = L"Cannot deserialize board-type-specific";
  constexpr wchar_t kKey[] = L"Cannot deserialize map_key of board-type-specific";
  struct Case {
    const wchar_t* list;
    const wchar_t* failure;
    std::vector<std::pair<std::uint32_t, std::int32_t>> gains;  // key and gain of each entry
  };
  const Case cases[] = {
      {L"{\"map_key\":2,\"Name\":\"Qn24MicBoardSpecific\",\"Gain\":7}", kWhole, {}},
      {L"[{\"map_key\":2,\"Name\":\"Qn24MicBoardSpecific\",\"Gain\":7}]", L"", {{2, 7}}},
      {L"[{\"map_key\":-1,\"Name\":\"Qn24MicBoardSpecific\"}]", kKey, {}},
      {L"[{\"map_key\":\"2\",\"Name\":\"Qn24MicBoardSpecific\"},{\"Name\":\"Qn24MicBoardSpecific\"}"
       L"]",
       L"",
       {}},
      {L"[{\"map_key\":3,\"Name\":\"Other\",\"Gain\":1}]", L"", {}},
      {L"[{\"map_key\":1,\"Name\":\"Qn24MicBoardSpecific\",\"Gain\":1},"
       L"{\"map_key\":1,\"Name\":\"Qn24MicBoardSpecific\",\"Gain\":9}]",
       L"",
       {{1, 1}}},
      // What was read before a failing element stays.
      {L"[{\"map_key\":4,\"Name\":\"Qn24MicBoardSpecific\",\"Gain\":3},5]", kKey, {{4, 3}}},
      {L"[{\"map_key\":4294967296,\"Name\":\"Qn24MicBoardSpecific\"},"
       L"{\"map_key\":4294967295,\"Name\":\"Qn24MicBoardSpecific\",\"Gain\":2}]",
       L"",
       {{4294967295u, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(messages_test::Narrow(c.list));
    JsonMsgSetup setup;
    EXPECT_EQ(ReadInto(setup, std::wstring(L"{\"board-type-specific\":") + c.list + L"}"),
              c.failure);
    std::vector<std::pair<std::uint32_t, std::int32_t>> gains;
    for (const auto& [key, config] : setup.boardTypeSpecific) {
      const auto* mic = std::get_if<VelmoraCommon::Qn24MicBoardSpecificConfig>(&config);
      ASSERT_NE(mic, nullptr);
      gains.emplace_back(key, mic->Gain);
    }
    EXPECT_EQ(gains, c.gains);
    // Never written.
    EXPECT_EQ(WrittenTree(setup).Find(L"board-type-specific"), nullptr);
  }
}

// A SIP transport with a malformed "PortRangeStart" makes its reader throw:
// the message does not catch it, and what it holds then is whole (the
// transports before it) and destroyed cleanly.
TEST(SettingsBlock, AReaderThatThrowsLeavesAWholeMessage) {
  auto setup = std::make_unique<JsonMsgSetup>();
  setup->sipTransportList.emplace(3);
  const JSON::Value in = Body(
      L"{\"max-chans\":2,\"sip-dom-1\":\"d\",\"sip-transport-list\":[{\"Port\":5070},"
      L"{\"PortRangeStart\":\"x\"},{\"Port\":5090}]}");
  EXPECT_THROW(static_cast<void>(setup->Deserialize(in)), JSON::Exception);
  ASSERT_TRUE(setup->sipTransportList);
  ASSERT_EQ(setup->sipTransportList->size(), 1u);
  EXPECT_EQ(setup->sipTransportList->front().Port, 5070);
  // Written again it is a message like any other.
  const JSON::Value written = WrittenTree(*setup);
  EXPECT_EQ(written[L"sip-transport-list"].ArraySize(), 1u);
  setup.reset();
}

}  // namespace
