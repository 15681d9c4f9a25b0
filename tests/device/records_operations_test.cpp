// The operations of the device records beside their JSON forms: resetting
// the working state, the active-channel mask from the boards, a new identity
// and its channel count, new connection settings and their checks, and the
// built-in filter set.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/records/audio_filters_data.h"
#include "device/records/connection_info.h"
#include "device/records/connection_state.h"
#include "device/records/device_info.h"
#include "device/records/device_state.h"
#include "record_catalog.h"

namespace {

using device_test::Narrow;
using VelClient::AbonentData;
using VelClient::DeviceState;
using VelmoraCommon::DeviceBoardInfo;

// Keeps the channel order, so one comparison checks the count, the names and their order.
std::vector<std::wstring> Names(const DeviceState& state) {
  std::vector<std::wstring> names;
  for (const AbonentData& channel : state.abonents_data) names.push_back(channel.name);
  return names;
}

TEST(DeviceStateInit, MakesSeventeenChannelsForZeroAndKeepsMicSettingsOfThoseThatStay) {
  DeviceState state;
  state.Init(0);
  // Fatal, because elements are read by position below.
  ASSERT_EQ(state.abonents_data.size(), 17u);
  EXPECT_EQ(state.abonents_data.front().name, L"ABON#00");
  // The number after # is the channel's index as two hexadecimal digits: index 10 gives 0A, and
  // index 16, the last of the seventeen, gives 10.
  EXPECT_EQ(state.abonents_data[10].name, L"ABON#0A");
  EXPECT_EQ(state.abonents_data.back().name, L"ABON#10");
  EXPECT_EQ(state.guid.size(), 35u);

  // A state that was set up, with channels the server named and tuned.
  state.unit_name = L"Шлюз";
  // The values from here on differ from those Init sets, so a field that Init passed over cannot
  // look as if it had been reset.
  state.Enabled = true;
  state.pfl_channel_in = 2;
  state.pfl_channel_out = 3;
  state.rtp_act_chan_mask = 0x10;
  state.audio_sampling_rate = 48000;
  state.gpi = 3;
  state.gpo = 5;
  state.gpi_amount = 8;
  state.EnableDialWithServFromMenu = state.EnableDialWithAboFromMenu = true;
  state.CurNumOfChanForDialWithServ = state.CurNumOfChanForDialWithAbo = 4;
  state.StreamingProtocol = Velmora::Core::StreamingProtocol::RtpOverTcp;
  state.audio_board_info.resize(2);
  for (std::size_t i = 0; i < state.abonents_data.size(); ++i) {
    AbonentData& channel = state.abonents_data[i];
    channel.name = L"Пост " + std::to_wstring(i);
    channel.input_gain = -6.0f;
    channel.output_gain = 3.0f;
    channel.test_mode = 2;
    // The gain equals the channel's index, so after Init it tells which old channel an entry came
    // from and whether any were shifted.
    channel.mic_specifics.gain = static_cast<std::int32_t>(i);
  }
  const std::wstring oldGuid = state.guid;

  // Shrinks from 17 channels to 8: the first eight stay in place and the rest go. Names and both
  // gains are reset while test_mode and mic_specifics survive, a mix that rebuilding the list from
  // scratch would lose.
  state.Init(8);
  EXPECT_EQ(Names(state),
            (std::vector<std::wstring>{L"ABON#00", L"ABON#01", L"ABON#02", L"ABON#03", L"ABON#04",
                                       L"ABON#05", L"ABON#06", L"ABON#07"}));
  for (std::size_t i = 0; i < state.abonents_data.size(); ++i) {
    const AbonentData& channel = state.abonents_data[i];
    EXPECT_EQ(channel.input_gain, 0.0f) << i;
    EXPECT_EQ(channel.output_gain, 0.0f) << i;
    EXPECT_EQ(channel.test_mode, 2u) << i;
    EXPECT_EQ(channel.mic_specifics.gain, static_cast<std::int32_t>(i));
  }
  EXPECT_NE(state.guid, oldGuid);
  EXPECT_EQ(state.unit_name, L"");
  EXPECT_FALSE(state.Enabled);
  EXPECT_EQ(state.pfl_channel_in, -1);
  EXPECT_EQ(state.pfl_channel_out, -1);
  // Seventeen low bits, as many as the default channel count, although only eight channels were
  // asked for: the mask does not follow Init's argument.
  EXPECT_EQ(state.rtp_act_chan_mask, 0x1FFFFu);
  EXPECT_EQ(state.audio_sampling_rate, 16000u);
  EXPECT_EQ(state.gpi, 0u);
  EXPECT_EQ(state.gpo, 0u);
  EXPECT_EQ(state.gpi_amount, 4u);
  EXPECT_FALSE(state.EnableDialWithServFromMenu);
  EXPECT_FALSE(state.EnableDialWithAboFromMenu);
  EXPECT_EQ(state.CurNumOfChanForDialWithServ, 0u);
  EXPECT_EQ(state.CurNumOfChanForDialWithAbo, 0u);
  // What the servers and the boards set stays.
  EXPECT_EQ(state.StreamingProtocol, Velmora::Core::StreamingProtocol::RtpOverTcp);
  EXPECT_EQ(state.audio_board_info.size(), 2u);

  // Growing again adds fresh channels after the kept ones.
  state.Init(10);
  ASSERT_EQ(state.abonents_data.size(), 10u);
  EXPECT_EQ(state.abonents_data[7].mic_specifics.gain, 7);
  EXPECT_EQ(state.abonents_data[9].name, L"ABON#09");
  // Channel 9 had gain 9 before the shrink to eight. The 5 shows that it is newly made with
  // defaults and that the dropped channel did not come back.
  EXPECT_EQ(state.abonents_data[9].mic_specifics.gain, 5);
  EXPECT_EQ(state.abonents_data[9].mic_specifics.gpio, (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

DeviceBoardInfo Board(bool present) {
  DeviceBoardInfo board;
  board.Presence = present;
  return board;
}

TEST(DeviceStateChannelMask, FollowsTheBoardsPresentAndTellsWhenItChanged) {
  struct Case {
    std::vector<bool> boards;
    std::uint32_t mask;
  };
  // A board's position is its slot. Slot n gives four bits from bit 4n, and bit 16 is set even
  // without boards. Slots 0 and 2 make 0xF + 0xF00 + 0x10000 = 0x10F0F; four boards fill bits 0 to
  // 15, which with bit 16 gives 0x1FFFF.
  const Case cases[] = {
      {{true, false, true}, 0x10F0F},
      {{}, 0x10000},
      {{false, true}, 0x100F0},
      {{true, true, true, true}, 0x1FFFF},
      // Slot 7 owns the top bits; slots from 8 on have no channels in the mask.
      {{false, false, false, false, false, false, false, true, true, true}, 0xF0010000},
  };
  for (const Case& c : cases) {
    std::vector<DeviceBoardInfo> boards;
    for (bool present : c.boards) boards.push_back(Board(present));
    DeviceState state;
    // From the full mask, the first call must report a change in each case but the one with four
    // boards, whose result is the mask already there.
    state.rtp_act_chan_mask = 0x1FFFF;
    EXPECT_EQ(state.ChannelMaskSet(boards), c.mask != 0x1FFFF) << c.boards.size();
    EXPECT_EQ(state.rtp_act_chan_mask, c.mask) << c.boards.size();
    // The same boards again must leave the mask alone and report no change.
    EXPECT_FALSE(state.ChannelMaskSet(boards)) << c.boards.size();
    EXPECT_EQ(state.rtp_act_chan_mask, c.mask) << c.boards.size();
  }
}

TEST(DeviceInfoIdentity, ANewDeviceGetsAnIdAndTheChannelCountOfItsType) {
  using Velmora::Core::DeviceType;
  VelClient::DeviceInfo info;
  EXPECT_FALSE(info.IsValid());
  // A count that neither type below has, so it shows that InitForNewDevice sets the field itself.
  info.max_rtp_num_chans = 3;
  info.InitForNewDevice(DeviceType::QN27);
  EXPECT_TRUE(info.IsValid());
  EXPECT_EQ(info.unique_unit_id.size(), 9u);
  EXPECT_EQ(info.unique_unit_id.front(), L'#');
  EXPECT_EQ(info.max_rtp_num_chans, 8u);
  // Copied before the second call overwrites it, to show that a record which already has an id
  // still gets a new one.
  const std::wstring first = info.unique_unit_id;
  info.InitForNewDevice(DeviceType::QN24);
  EXPECT_NE(info.unique_unit_id, first);
  EXPECT_EQ(info.max_rtp_num_chans, 17u);

  // These types leave the count as it is. 5 differs from the 8 and 17 of the types above, so an
  // assignment of either would show.
  for (DeviceType other : {DeviceType::None, DeviceType::Desktop, DeviceType::QN26}) {
    info.max_rtp_num_chans = 5;
    info.UpdateNumChannels(other);
    EXPECT_EQ(info.max_rtp_num_chans, 5u) << static_cast<unsigned>(other);
  }
}

TEST(ConnectionRecords, ANewConnectionIsLocalAndPlainAndTheChecksHoldTheirBounds) {
  VelClient::ConnectionInfo info;
  // Set away from the defaults first; otherwise a freshly constructed record might already hold
  // them and prove nothing about InitForNewConnection.
  info.server_secure_tcp = true;
  info.self_ip_addr2 = info.server_ip_addr2 = info.server_b_ip_addr2 = L"10.0.0.1";
  info.front_panel_fwd_port = 7;
  info.InitForNewConnection();
  JSON::Value written;
  info.GetToJson(written);
  JSON::Value expected = device_test::Parse(
      LR"({"self_ip_addr":"127.0.0.1","self_ip_addr2":"","self_rtp_port":13000,
          "server_secure_tcp":false,"server_ip_addr":"127.0.0.1","server_ip_addr2":"",
          "server_tcp_port":15351,"server_b_ip_addr":"127.0.0.2","server_b_ip_addr2":"",
          "server_b_tcp_port":15351,"front_panel_emu_port":9070,"front_panel_fwd_port":0})");
  EXPECT_SAME_JSON(written, expected);
  // No forwarder is a valid setting.
  EXPECT_TRUE(info.IsValid());

  struct Change {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing and their
    // generic parameter is deduced from this signature.
    void (*apply)(VelClient::ConnectionInfo&);
    bool valid;
  };
  // One own address on either network is enough, and server B may be left empty with port 0. The
  // other ports tried here must lie in 1 to 65535, except the forwarder's, where 0 is accepted but
  // 70000 is not.
  const Change changes[] = {
      {"no own address", [](auto& i) { i.self_ip_addr.clear(); }, false},
      {"own address on the second network only",
       [](auto& i) { i.self_ip_addr.clear(), i.self_ip_addr2 = L"10.0.0.5"; }, true},
      {"no server A", [](auto& i) { i.server_ip_addr.clear(); }, false},
      {"server B takes no part",
       [](auto& i) { i.server_b_ip_addr.clear(), i.server_b_tcp_port = 0; }, true},
      {"RTP port 0", [](auto& i) { i.self_rtp_port = 0; }, false},
      {"JSON port 65536", [](auto& i) { i.server_tcp_port = 65536; }, false},
      {"JSON port 65535", [](auto& i) { i.server_tcp_port = 65535; }, true},
      {"emulator port 0", [](auto& i) { i.front_panel_emu_port = 0; }, false},
      {"forwarder port 70000", [](auto& i) { i.front_panel_fwd_port = 70000; }, false},
  };
  for (const Change& change : changes) {
    // A fresh copy for each row, so changes do not add up and a refusal comes from its own row.
    VelClient::ConnectionInfo changed = info;
    change.apply(changed);
    EXPECT_EQ(changed.IsValid(), change.valid) << change.what;
  }

  VelClient::ConnectionState state;
  // Set to B so that the last check can tell that InitForNewConnection leaves the role alone while
  // it clears the port and the connected flag.
  state.redu_role = Redundancy::RedundancyRole::B;
  state.connected_to_server = true;
  // Both sides of each bound: 0 and 65536 are refused, 1 and 65535 accepted.
  for (std::uint32_t port : {0u, 1u, 65535u, 65536u}) {
    state.server_rtp_port = port;
    EXPECT_EQ(state.IsValid(), port == 1 || port == 65535) << port;
  }
  state.InitForNewConnection();
  EXPECT_EQ(state.server_rtp_port, 0u);
  EXPECT_FALSE(state.connected_to_server);
  EXPECT_EQ(state.redu_role, Redundancy::RedundancyRole::B);
}

TEST(AudioFilters, InitNewMakesEveryListTheBuiltInSixWhateverItsLength) {
  VelClient::AudioFiltersData filters;
  // One list longer than the six filters and one shorter, so InitNew has to cut as well as grow,
  // and overwrite the entries it finds.
  filters.RtpFilters.resize(9);
  filters.DmaFilters.resize(2);
  filters.DmaFilters[0].Type = 9;
  filters.InitNew();
  JSON::Value written;
  filters.GetToJson(written);
  // The fractions are floats widened to double: 1.9500000476837158 is the float nearest to 1.95,
  // while 0.25 is exact and stays short.
  const wchar_t* builtIn =
      LR"([{"Type":1,"Rate":6200.0,"Amplif":1.0,"Quality":1.9500000476837158,"ShelfGain":0.0},
          {"Type":1,"Rate":6500.0,"Amplif":1.0,"Quality":1.9500000476837158,"ShelfGain":0.0},
          {"Type":1,"Rate":6700.0,"Amplif":1.0,"Quality":1.9500000476837158,"ShelfGain":0.0},
          {"Type":1,"Rate":7000.0,"Amplif":1.0,"Quality":1.9500000476837158,"ShelfGain":0.0},
          {"Type":6,"Rate":8000.0,"Amplif":1.0,"Quality":0.25,"ShelfGain":0.0},
          {"Type":6,"Rate":9000.0,"Amplif":1.0,"Quality":0.3499999940395355,"ShelfGain":0.0}])";
  for (const wchar_t* list : {L"DmaFilters", L"RtpFilters", L"DmaFilters32", L"RtpFilters32"}) {
    SCOPED_TRACE(Narrow(list));
    EXPECT_SAME_JSON(written[list], device_test::Parse(builtIn));
  }
}

TEST(MicBoardSettings, TheServersSetupIsTakenWhole) {
  VelmoraCommon::Qn24MicBoardSpecificConfig setup;
  setup.Gain = -7;
  setup.GainAdjustingMode = VelmoraCommon::Qn24MicBoardGainAdjustingMode::ZeroCrossingGainUpdate;
  // Six entries, where a new channel's list has four: the assignment must take over the length
  // along with the values.
  setup.GpoList = {1, 0, 1, 1, 0, 1};
  VelClient::BoardMicSpecificConfig config;
  // Kept apart from the declaration so that the assignment operator is used and not a constructor.
  config = setup;
  EXPECT_EQ(config.gain, -7);
  EXPECT_EQ(config.gain_adjusting_mode, setup.GainAdjustingMode);
  EXPECT_EQ(config.gpio, setup.GpoList);
}

}  // namespace
