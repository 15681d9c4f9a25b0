// Per-channel and on-board audio calls of the board API: which limits a
// channel has, what each call answers, and what it writes to which chip.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "board/chips/gd32f103c8t6.h"
#include "board/chips/src4382i2c.h"
#include "board_fixture.h"

namespace board_test {
namespace {

using board::sim::Card;

// The default board: slot 0 CS42448 card (channels 0-3), slot 1 PCM3168
// card (4-7), slot 2 digital card (8-11), slot 3 microphone board (12-15).
using ChannelTest = BoardTest;

// Exact comparison of floats is intended: the expected values are the same literals as the limits,
// not results of arithmetic, so no tolerance is needed.
bool SameLimits(ChannelLimits const& a, ChannelLimits const& b) {
  return a.inMin == b.inMin && a.inMax == b.inMax && a.inStep == b.inStep && a.outMin == b.outMin &&
         a.outMax == b.outMax && a.outStep == b.outStep;
}

TEST_F(ChannelTest, LimitsFollowTheChipOfTheChannel) {
  InstallAndInit();
  struct Case {
    int channel;
    ChannelLimits limits;
  };
  // Channels map to slots by division by 4, so 7 is the last channel of slot 1. Channel 16 is the
  // on-board audio, and numbers outside 0 to 16 give limits of zero.
  Case const defaultBoard[] = {
      {0, {-64, 24, 0.5f, -127.5f, 0, 0.5f}},
      {7, {-100, 20, 0.5f, -100, 0, 0.5f}},
      {8, {-127.5f, 0, 0.5f, 0, 0, 0}},
      {15, {5.6f, 68.6f, 1, 0, 0, 0}},
      {16, {-64, 24, 0.5f, -107.5f, 0, 0.5f}},
      {17, {0, 0, 0, 0, 0, 0}},
      {-1, {0, 0, 0, 0, 0, 0}},
  };
  for (Case const& test : defaultBoard) {
    SCOPED_TRACE(test.channel);
    // The result is dereferenced even for channels 17 and -1, so the call has to return a valid
    // record for them, not null.
    EXPECT_TRUE(SameLimits(*qn24_get_ch_limits(test.channel), test.limits));
  }
  // The first board is shut down before another one is installed, because TearDown runs only once,
  // at the end of the test.
  qn24_deinit();

  board::sim::Settings settings = QuietSettings();
  settings.slots[0].card = Card::Empty;
  settings.slots[1].card = Card::Dect;
  settings.slots[2].card = Card::DoubleWidth;  // and its copy in slot 3
  InstallAndInit(settings);
  // An empty slot has zero limits. The DECT board and the double-width board report the microphone
  // range, and channel 12 shows that the copy in slot 3 does so too.
  Case const otherBoard[] = {
      {0, {0, 0, 0, 0, 0, 0}}, {4, {5.6f, 68.6f, 1, 0, 0, 0}}, {12, {5.6f, 68.6f, 1, 0, 0, 0}}};
  for (Case const& test : otherBoard) {
    SCOPED_TRACE(test.channel);
    EXPECT_TRUE(SameLimits(*qn24_get_ch_limits(test.channel), test.limits));
  }
}

// Every refusal leaves the chips untouched.
TEST_F(ChannelTest, RefusalsAnswerTheirCodeAndWriteNothing) {
  board::sim::Settings settings = QuietSettings();
  // Puts a board without volume control at channels 4 to 7, which the DECT rows below rely on.
  settings.slots[1].card = Card::Dect;
  board::sim::SimBoard& sim = InstallAndInit(settings);
  // Comparisons with NaN are false, so a check for "below minimum or above maximum" would let it
  // through. These rows require that it is refused like any level out of range.
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    char const* call;
    std::function<int()> run;
    int result;
  };
  // -1 means an unknown channel or microphone number, -2 a value out of range and -3 a function
  // the board lacks. The DECT input row asks for 10 dB, which is inside the limits reported for
  // that board, so its -3 comes from the kind of board and not from the level.
  Case const cases[] = {
      {"input volume of channel 16", [] { return qn24_set_input_volume(16, 0); }, -1},
      {"output volume of channel 16", [] { return qn24_set_output_volume(16, 0); }, -1},
      {"input volume of channel 17", [] { return qn24_set_input_volume(17, 0); }, -1},
      {"input volume of channel -1", [] { return qn24_set_input_volume(-1, 0); }, -1},
      {"CS42448 input above 24 dB", [] { return qn24_set_input_volume(0, 24.5f); }, -2},
      {"CS42448 output below -127.5 dB", [] { return qn24_set_output_volume(0, -128); }, -2},
      {"input of NaN dB", [nan] { return qn24_set_input_volume(0, nan); }, -2},
      {"SRC4382 input above 0 dB", [] { return qn24_set_input_volume(8, 0.5f); }, -2},
      {"SRC4382 output", [] { return qn24_set_output_volume(8, 0); }, -3},
      {"microphone input below 5.6 dB", [] { return qn24_set_input_volume(12, 5.5f); }, -2},
      {"microphone input above 68.6 dB", [] { return qn24_set_input_volume(12, 68.7f); }, -2},
      {"microphone output", [] { return qn24_set_output_volume(12, 0); }, -3},
      {"DECT board input", [] { return qn24_set_input_volume(4, 10); }, -3},
      {"DECT board output", [] { return qn24_set_output_volume(4, 0); }, -3},
      {"invert on a digital card", [] { return qn24_set_input_invert(8, 1); }, -3},
      {"invert of channel 16", [] { return qn24_set_output_invert(16, 1); }, -1},
      {"mute of channel 16", [] { return qn24_set_output_mute(16, 1); }, -1},
      {"bypass of channel 16", [] { return qn24_channel_bypass(16, 1); }, -1},
      {"zero-crossing mode 2", [] { return qn24_set_zero_crossing_mode(12, 2); }, -2},
      {"microphone outputs 16", [] { return qn24_set_mic_board_gpo(12, 16); }, -2},
      {"microphone outputs of channel 16", [] { return qn24_set_mic_board_gpo(16, 1); }, -1},
      {"headset above 0 dB", [] { return qn24_hs_set_volume(0.5f); }, -2},
      {"headset below -107.5 dB", [] { return qn24_hs_set_volume(-108); }, -2},
      {"speaker above 0 dB", [] { return qn24_spk_set_volume(1); }, -2},
      {"speaker below -107.5 dB", [] { return qn24_spk_set_volume(-107.6f); }, -2},
      {"speaker of NaN dB", [nan] { return qn24_spk_set_volume(nan); }, -2},
      {"microphone 15", [] { return qn24_select_mic(15); }, -1},
      {"microphone 18", [] { return qn24_select_mic(18); }, -1},
      {"on-board microphone above 24 dB", [] { return qn24_mic_set_level(24.5f); }, -2},
      {"on-board microphone below -64 dB", [] { return qn24_mic_set_level(-64.5f); }, -2},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.call);
    EXPECT_EQ(test.run(), test.result);
    // The log is not cleared between rows. It was emptied after bring-up and must stay empty
    // throughout, including failed attempts, since those are logged too.
    EXPECT_TRUE(sim.I2cLog().empty());
  }
  // The rows above were checked for I2C traffic only. The line log starts afresh here for the GPIO
  // calls that follow.
  sim.ClearLineLog();
  EXPECT_EQ(qn24_gpo(4, 1), -1);
  EXPECT_EQ(qn24_gpo(-1, 1), -1);
  EXPECT_EQ(qn24_gpi(4), -1);
  EXPECT_EQ(qn24_dect_led(2, 1), -1);
  EXPECT_TRUE(sim.LineLog().empty());
}

// A volume call writes one register of the channel's chip with the chip's
// coding of the level.
TEST_F(ChannelTest, VolumesAreCodedForTheirChip) {
  board::sim::SimBoard& sim = InstallAndInit();
  struct Case {
    char const* call;
    std::function<int()> run;
    int bus;
    // Register numbers advance with the channel inside its card: channel 5 is the second of slot
    // 1, so its input level is 0x59 + 1 = 0x5A.
    unsigned address, reg;
    std::uint8_t value;
  };
  // Levels are in half-dB steps, coded differently per chip. CS42448 inputs are signed: -64 dB is
  // -128, stored as 0x80, and -0.7 dB is -1.4 steps, stored as -1 or 0xFF. Its outputs count
  // attenuation, so -10 dB is 20. PCM3168 inputs add 215, so -100 dB is 215 - 200 = 0x0F, and its
  // outputs add 255, giving 55 or 0x37 for the same level.
  Case const cases[] = {
      {"CS42448 input +24 dB", [] { return qn24_set_input_volume(1, 24); }, 1, 0x4B, 0x12, 0x30},
      {"CS42448 input -64 dB", [] { return qn24_set_input_volume(2, -64); }, 1, 0x4B, 0x13, 0x80},
      {"CS42448 input -0.7 dB", [] { return qn24_set_input_volume(0, -0.7f); }, 1, 0x4B, 0x11,
       0xFF},
      {"CS42448 output -127.5 dB", [] { return qn24_set_output_volume(3, -127.5f); }, 1, 0x4B, 0x0B,
       0xFF},
      {"CS42448 output -10 dB", [] { return qn24_set_output_volume(0, -10); }, 1, 0x4B, 0x08, 20},
      {"PCM3168 input 0 dB", [] { return qn24_set_input_volume(5, 0); }, 1, 0x46, 0x5A, 0xD7},
      {"PCM3168 input +20 dB", [] { return qn24_set_input_volume(4, 20); }, 1, 0x46, 0x59, 0xFF},
      {"PCM3168 input -100 dB", [] { return qn24_set_input_volume(7, -100); }, 1, 0x46, 0x5C, 0x0F},
      {"PCM3168 output 0 dB", [] { return qn24_set_output_volume(6, 0); }, 1, 0x46, 0x4A, 0xFF},
      {"PCM3168 output -0.2 dB", [] { return qn24_set_output_volume(6, -0.2f); }, 1, 0x46, 0x4A,
       0xFF},
      {"PCM3168 output -100 dB", [] { return qn24_set_output_volume(4, -100); }, 1, 0x46, 0x48,
       0x37},
      {"SRC4382 channel 9 -10 dB", [] { return qn24_set_input_volume(9, -10); }, 1, 0x72, 0x31, 20},
      {"speaker 0 dB", [] { return qn24_spk_set_volume(0); }, 0, 0x48, 0x0A, 40},
      {"speaker -87.5 dB", [] { return qn24_spk_set_volume(-87.5f); }, 0, 0x48, 0x0A, 215},
      {"speaker -90 dB", [] { return qn24_spk_set_volume(-90); }, 0, 0x48, 0x0A, 180},
      {"on-board microphone 10 dB", [] { return qn24_mic_set_level(10); }, 0, 0x48, 0x15, 20},
      {"on-board microphone -64 dB", [] { return qn24_mic_set_level(-64); }, 0, 0x48, 0x15, 0x80},
      {"microphone 16", [] { return qn24_select_mic(16); }, 0, 0x48, 0x05, 0x06},
      {"microphone 17", [] { return qn24_select_mic(17); }, 0, 0x48, 0x05, 0x04},
  };
  // The rows share one board and run in order. Microphone 16 comes before 17 because bring-up
  // already leaves 0x04 in the selection register, so only after the change to 0x06 does 17 show
  // an effect.
  for (Case const& test : cases) {
    SCOPED_TRACE(test.call);
    EXPECT_EQ(test.run(), 0);
    EXPECT_EQ(sim.ChipRegister(test.bus, test.address, test.reg), test.value);
  }
}

// The slot's expander bit 0 makes the pair visible for the one write.
TEST_F(ChannelTest, ConverterWritesRaiseTheirPairAroundThem) {
  board::sim::Settings settings = QuietSettings();
  // Gives the board two digital cards, in slots 1 and 2, whose converters share the addresses 0x72
  // and 0x73.
  settings.slots[1].card = Card::Digital;
  board::sim::SimBoard& sim = InstallAndInit(settings);
  // Channel 6 is the third of slot 1. The first chip of a pair holds two channels, so this one is
  // register 0x30 of the second chip, 0x73.
  EXPECT_EQ(qn24_set_input_volume(6, -127.5f), 0);
  // Slot 1's expander is 0x3A. Its bit must drop again after the write, or a later write meant for
  // slot 2 would reach both pairs. The value 0xFF is 127.5 dB of attenuation in half-dB steps.
  EXPECT_EQ(AcknowledgedOps(sim),
            (std::vector<I2cOp>{W(1, 0x3A, {0x01}), W(1, 0x73, {0x30, 0xFF}), W(1, 0x3A, {0x00})}));
  // Slot 2's pair, at the same addresses, was not touched.
  EXPECT_EQ(sim.ChipRegister(1, 0x73, 0x30), 0xFF);
  // A port at 0x00 means that slot 2's pair stayed hidden during the write.
  EXPECT_EQ(sim.ExpanderPort(2), 0x00);
}

TEST_F(ChannelTest, HeadsetSidesChangeTogether) {
  board::sim::SimBoard& sim = InstallAndInit();
  // Bit 7 of register 0x04 is set before the two level writes and cleared after them. Both changes
  // read the register first, so the start-up value 0x09 becomes 0x89 and then 0x09 again. The
  // level 20 is 10 dB in half-dB steps, once for each side.
  EXPECT_EQ(qn24_hs_set_volume(-10), 0);
  EXPECT_EQ(AcknowledgedOps(sim), (std::vector<I2cOp>{
                                      W(0, 0x48, {0x04}),
                                      R(0, 0x48, {0x09}),
                                      W(0, 0x48, {0x04, 0x89}),
                                      W(0, 0x48, {0x08, 20}),
                                      W(0, 0x48, {0x09, 20}),
                                      W(0, 0x48, {0x04}),
                                      R(0, 0x48, {0x89}),
                                      W(0, 0x48, {0x04, 0x09}),
                                  }));
}

// Phase and mute bits are read, changed and written back, so the other
// channels' bits of the register stay as they were.
TEST_F(ChannelTest, BitCallsKeepTheOtherChannelsBits) {
  board::sim::SimBoard& sim = InstallAndInit();
  struct Case {
    char const* call;
    // The three setters share this signature, channel first and then on or off, so one loop can
    // exercise them on both chips.
    int (*set)(int, int);
    int firstChannel;
    unsigned address, reg;
  };
  Case const cases[] = {
      {"CS42448 output phase", qn24_set_output_invert, 0, 0x4B, 0x10},
      {"CS42448 input phase", qn24_set_input_invert, 0, 0x4B, 0x17},
      {"CS42448 output mute", qn24_set_output_mute, 0, 0x4B, 0x07},
      {"PCM3168 output phase", qn24_set_output_invert, 4, 0x46, 0x43},
      {"PCM3168 input phase", qn24_set_input_invert, 4, 0x46, 0x54},
      {"PCM3168 output mute", qn24_set_output_mute, 4, 0x46, 0x44},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.call);
    int const base = test.firstChannel;
    // Clears the card's four channels first, so the low half of the register is known whatever
    // bring-up left there.
    for (int k = 0; k < 4; ++k) test.set(base + k, 0);
    // The mute registers start with every output muted, the chip's unused
    // ones too; those bits stay.
    std::uint8_t const unused = sim.ChipRegister(1, test.address, test.reg);
    EXPECT_EQ(unused & 0x0F, 0x00);
    // Channels 0, 3 and 1 are set in mixed order, so a call that overwrote the register instead of
    // changing one bit would lose an earlier one.
    EXPECT_EQ(test.set(base + 0, 1), 0);
    EXPECT_EQ(test.set(base + 3, 1), 0);
    EXPECT_EQ(test.set(base + 1, 1), 0);
    // Bits 0, 1 and 3 make 0x0B. For a mute register that started at 0xFF the upper half is still
    // 0xF0, so the whole value is 0xFB.
    EXPECT_EQ(sim.ChipRegister(1, test.address, test.reg), unused | 0x0B);
    EXPECT_EQ(test.set(base + 0, 0), 0);
    // Clearing channel 0 removes bit 0 only: 0x0B becomes 0x0A.
    EXPECT_EQ(sim.ChipRegister(1, test.address, test.reg), unused | 0x0A);
  }
}

TEST_F(ChannelTest, BypassKeepsTheOtherExpanderLines) {
  board::sim::SimBoard& sim = InstallAndInit();
  // The bypass line of a channel is bit 4 plus its position in the card. Channel 5 gives 0x20 and
  // channel 7 gives 0x80, together 0xA0. Bit 0 of the same port serves the converters on digital
  // cards, so the other lines must survive.
  EXPECT_EQ(qn24_channel_bypass(5, 1), 0);
  EXPECT_EQ(qn24_channel_bypass(7, 1), 0);
  EXPECT_EQ(sim.ExpanderPort(1), 0xA0);
  EXPECT_EQ(qn24_channel_bypass(5, 0), 0);
  EXPECT_EQ(sim.ExpanderPort(1), 0x80);
  // Slot 0's expander is a separate port and must not change with slot 1's channels.
  EXPECT_EQ(sim.ExpanderPort(0), 0x00);
}

TEST_F(ChannelTest, UnmutingReachesEveryChipAndTheSpeaker) {
  board::sim::SimBoard& sim = InstallAndInit();
  // The muted state after bring-up is confirmed first, so the zeros below can only come from the
  // unmute call.
  EXPECT_EQ(sim.ChipRegister(1, 0x4B, 0x07), 0xFF);
  EXPECT_EQ(sim.ChipRegister(0, 0x48, 0x07), 0xFF);
  EXPECT_EQ(sim.ChipRegister(1, 0x46, 0x44), 0xFF);
  EXPECT_EQ(sim.ChipRegister(1, 0x72, 0x08), 0x02);
  EXPECT_EQ(sim.ChipRegister(1, 0x73, 0x08), 0x02);
  EXPECT_EQ(qn24_unmute_all_outputs(), 0);
  EXPECT_EQ(sim.ChipRegister(1, 0x4B, 0x07), 0x00);
  EXPECT_EQ(sim.ChipRegister(0, 0x48, 0x07), 0x00);
  EXPECT_EQ(sim.ChipRegister(1, 0x46, 0x44), 0x00);
  EXPECT_EQ(sim.ChipRegister(1, 0x72, 0x08), 0x00);
  EXPECT_EQ(sim.ChipRegister(1, 0x73, 0x08), 0x00);
  // The on-board speaker needs more than its codec's mute bits: its two output lines, off after
  // bring-up, must be switched on too.
  EXPECT_EQ(sim.Outputs() & 0x30u, 0x30u);  // both speaker lines on
  // The converters can be muted again on their own through the driver call, which restores the
  // start-up value 0x02.
  src4382i2c_mute_all(1);
  EXPECT_EQ(sim.ChipRegister(1, 0x72, 0x08), 0x02);
}

// Microphone boards sit at 0x64 plus the slot, so this range covers the four slots and drops the
// traffic of other chips. Failed transfers are not included.
std::vector<I2cOp> MicMessages(board::sim::SimBoard const& sim) {
  std::vector<I2cOp> messages;
  for (I2cOp const& op : AcknowledgedOps(sim))
    if (op.address >= 0x64 && op.address <= 0x67) messages.push_back(op);
  return messages;
}

TEST_F(ChannelTest, MicrophoneGainsAreCodedAndSentOnce) {
  board::sim::SimBoard& sim = InstallAndInit();
  // The type is still the 0 read from the EEPROM. It is checked here because the first gain call
  // below changes it.
  EXPECT_EQ(qn24_get_brd_info()[3].type, 0);
  struct Case {
    float dB;
    std::uint8_t code;
  };
  // The code is the level minus 5.6, without its fraction: 40 dB gives 34.4 and so 34. Results
  // from 1 to 7 are not used and become 0, which is why 12.9 dB, at 7.3, gives 0 while 13.6 dB
  // gives 8.
  for (Case const& test :
       {Case{5.6f, 0}, Case{12.9f, 0}, Case{13.6f, 8}, Case{40.0f, 34}, Case{68.6f, 63}}) {
    SCOPED_TRACE(test.dB);
    // Cleared in each round, so the comparison proves that one call sends exactly one message.
    sim.ClearI2cLog();
    EXPECT_EQ(qn24_set_input_volume(14, test.dB), 0);
    EXPECT_EQ(MicMessages(sim), (std::vector<I2cOp>{W(1, 0x67, {0x33, 0x12, test.code})}));
  }
  // The first call re-marked the board.
  EXPECT_EQ(qn24_get_brd_info()[3].type, 5);
  sim.ClearI2cLog();
  // The driver call limits a level above the range instead of refusing it: 70 dB is sent as the
  // top code 63, whereas the board API answers -2 for such a level.
  gd32f103c8t6_volume5171(3, 1, 70);
  EXPECT_EQ(MicMessages(sim), (std::vector<I2cOp>{W(1, 0x67, {0x31, 0x12, 63})}));
}

// The module's chatter goes to the debug log at a verbose level, never to
// standard output.
TEST_F(ChannelTest, MicrophoneChatterGoesToTheDebugLog) {
  InstallAndInit();
  env_.Log().SetLogLevel(4);
  // Drops what bring-up logged, so the texts compared below come from the one volume call.
  env_.Log().Clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(qn24_set_input_volume(14, 20), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // 242 is the ready board's subtype 0xF2. Channel 14 is slot 3, third channel counted from 1, and
  // 20 dB gives 14.4, sent as 14.
  EXPECT_EQ(env_.Log().Texts(), (std::vector<std::wstring>{L"analog: 242", L"write: 3, 3, v=14"}));
  // The same call at a lower log level must leave no record, so the chatter is filtered by level
  // and not merely redirected.
  env_.Log().SetLogLevel(2);
  env_.Log().Clear();
  EXPECT_EQ(qn24_set_input_volume(14, 20), 0);
  EXPECT_TRUE(env_.Log().Texts().empty());
}

TEST_F(ChannelTest, RawAndTestGainCodes) {
  board::sim::SimBoard& sim = InstallAndInit();
  struct Case {
    char const* call;
    std::function<void()> run;
    int code;  // -1: nothing sent
  };
  // Raw codes are 0 or 8 to 63, and others are dropped without a message. Slots count from 0 and
  // channels from 1, so slot 4 and channel 5 are both just past the end. These calls return
  // nothing, so the bus traffic is the only evidence.
  Case const cases[] = {
      {"raw 0", [] { gd32f103c8t6_gain5171(3, 2, 0); }, 0},
      {"raw 5", [] { gd32f103c8t6_gain5171(3, 2, 5); }, -1},
      {"raw 8", [] { gd32f103c8t6_gain5171(3, 2, 8); }, 8},
      {"raw 63", [] { gd32f103c8t6_gain5171(3, 2, 63); }, 63},
      {"raw 64", [] { gd32f103c8t6_gain5171(3, 2, 64); }, -1},
      {"test -81 dB", [] { gd32f103c8t6_test_volume5171(3, 2, -81); }, 0},
      {"test -70 dB", [] { gd32f103c8t6_test_volume5171(3, 2, -70); }, 0},
      {"test -60 dB", [] { gd32f103c8t6_test_volume5171(3, 2, -60); }, 13},
      {"test 12 dB", [] { gd32f103c8t6_test_volume5171(3, 2, 12); }, 62},
      {"test 13 dB", [] { gd32f103c8t6_test_volume5171(3, 2, 13); }, 63},
      {"slot 4", [] { gd32f103c8t6_volume5171(4, 2, 20); }, -1},
      {"channel 5", [] { gd32f103c8t6_volume5171(3, 5, 20); }, -1},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.call);
    sim.ClearI2cLog();
    test.run();
    // Stays empty for rows with code -1, and the comparison then demands that no message was sent.
    std::vector<I2cOp> expected;
    if (test.code >= 0)
      expected.push_back(W(1, 0x67, {0x32, 0x12, static_cast<std::uint8_t>(test.code)}));
    EXPECT_EQ(MicMessages(sim), expected);
  }
}

TEST_F(ChannelTest, MicrophoneModeAndOutputs) {
  board::sim::SimBoard& sim = InstallAndInit();
  // The first byte is 0x30 plus the channel counted from 1, so channel 13 sends 0x32. The second
  // byte selects the function: 0x12 is the gain, 0x16 the mode and 0x14 the outputs.
  EXPECT_EQ(qn24_set_zero_crossing_mode(13, 1), 0);
  EXPECT_EQ(qn24_set_mic_board_gpo(15, 0x0F), 0);
  EXPECT_EQ(qn24_set_mic_board_gpo(12, 5), 0);
  EXPECT_EQ(MicMessages(sim),
            (std::vector<I2cOp>{W(1, 0x67, {0x32, 0x16, 1}), W(1, 0x67, {0x34, 0x14, 0x0F}),
                                W(1, 0x67, {0x31, 0x14, 0x05})}));
  // The simulated module is asked as well, which shows that it took the messages and did not just
  // acknowledge them.
  EXPECT_EQ(sim.MicChannel(3, 2).mode, 1);
  EXPECT_EQ(sim.MicChannel(3, 4).outputs, 0x0F);
  // Other boards take these calls without effect.
  sim.ClearI2cLog();
  // Answering 0 on a CS42448 or a digital card differs from the invert call, which answers -3
  // where the card lacks the function.
  EXPECT_EQ(qn24_set_zero_crossing_mode(0, 1), 0);
  EXPECT_EQ(qn24_set_mic_board_gpo(8, 3), 0);
  EXPECT_TRUE(AcknowledgedOps(sim).empty());
}

// With two ready boards, a channel's message goes to its own board, once.
TEST_F(ChannelTest, AMessageGoesOnlyToTheRequestedBoard) {
  board::sim::Settings settings = QuietSettings();
  // All four answers must be 0x84 for the board to count as ready. Slot 2 then holds a second
  // microphone board beside the default one in slot 3.
  settings.slots[2] = {Card::Microphone, "QN24A-MIC", {}, {0x84, 0x84, 0x84, 0x84}};
  board::sim::SimBoard& sim = InstallAndInit(settings);
  // Channel 9 is the second of slot 2, hence address 0x66 and first byte 0x32. The comparison
  // includes messages to 0x67, so a stray one to the other board would fail it.
  EXPECT_EQ(qn24_set_input_volume(9, 20), 0);
  EXPECT_EQ(qn24_set_zero_crossing_mode(9, 1), 0);
  EXPECT_EQ(qn24_set_mic_board_gpo(9, 3), 0);
  EXPECT_EQ(MicMessages(sim),
            (std::vector<I2cOp>{W(1, 0x66, {0x32, 0x12, 14}), W(1, 0x66, {0x32, 0x16, 1}),
                                W(1, 0x66, {0x32, 0x14, 3})}));
}

TEST_F(ChannelTest, ABoardThatIsNotReadyTakesCallsAndGetsNothing) {
  board::sim::Settings settings = QuietSettings();
  // One wrong answer is enough to make the whole board not ready, even for the channels that
  // answered properly.
  settings.slots[3].micAnswers = {0x84, 0x84, 0x84, 0x00};
  board::sim::SimBoard& sim = InstallAndInit(settings);
  // Kept as a reference into the board table, so the type read at the end reflects the calls made
  // in between.
  brd_info const& record = qn24_get_brd_info()[3];
  EXPECT_STREQ(record.name, "QN24A-MIC[84,84,84,00]");
  // 0xFF instead of 0xF2 is what marks the board as not ready, although its name still lists the
  // answers.
  EXPECT_EQ(record.subtype, 0xFF);
  EXPECT_EQ(sim.MicChannel(3, 1).gain, -1);  // no start-up gain either
  // Channel 12 is one of those that answered 0x84. Its calls still report success, so the return
  // value does not tell a caller that nothing was sent.
  EXPECT_EQ(qn24_set_input_volume(12, 20), 0);
  EXPECT_EQ(qn24_set_zero_crossing_mode(12, 1), 0);
  EXPECT_EQ(qn24_set_mic_board_gpo(12, 1), 0);
  // Uses the unfiltered log, so even an unacknowledged attempt would be noticed.
  EXPECT_TRUE(sim.I2cLog().empty());
  // The type stays 0, while a gain call on a ready board changes it to 5.
  EXPECT_EQ(record.type, 0);
}

TEST_F(ChannelTest, IdentificationTextOfSilentOrLongNamedBoards) {
  struct Case {
    std::string name;
    std::array<std::uint8_t, 4> answers;
    bool silent;
    char const* text;
  };
  // The text holds at most 31 characters, and the closing bracket is always kept. A 20-character
  // name with four answers would need 33, so the last answer is left out, giving 30. The
  // 30-character name loses its last letter to make room for the brackets: 29 + 2 = 31. A silent
  // channel adds a comma and a dash.
  Case const cases[] = {
      {"QN24A-MIC", {0x84, 0x84, 0x84, 0x84}, true, "QN24A-MIC[,-,-,-,-]"},
      {"QN24A-MIC-0123456789", {0x84, 0x84, 0x84, 0x84}, false, "QN24A-MIC-0123456789[84,84,84]"},
      {"QN24A-MIC-0123456789ABCDEFGHIJ",
       {0x84, 0x84, 0x84, 0x84},
       false,
       "QN24A-MIC-0123456789ABCDEFGHI[]"},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.text);
    board::sim::Settings settings = QuietSettings();
    settings.slots[3] = {Card::Microphone, test.name, {}, test.answers};
    // Plain Install is used because the fault has to be in place before bring-up asks the
    // channels.
    board::sim::SimBoard& sim = Install(settings);
    if (test.silent)
      sim.SetI2cFault([](board::sim::I2cTransfer const& transfer, std::uint64_t) {
        return transfer.address == 0x67;
      });
    qn24_init();
    EXPECT_STREQ(qn24_get_brd_info()[3].name, test.text);
    // States the length bound separately from the exact texts: 31 characters and the terminating
    // zero fill 32 bytes.
    EXPECT_LE(std::string(qn24_get_brd_info()[3].name).size(), 31u);
    qn24_deinit();
  }
}

}  // namespace
}  // namespace board_test
