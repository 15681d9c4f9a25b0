// The board's discrete lines through the board API: outputs, pulses with
// their timing, inputs, revisions and the clock board's calls.

#include "board/chips/gpio.h"

#include <functional>
#include <vector>

#include "board_fixture.h"

namespace board_test {
namespace {

using board::sim::LineEvent;
using std::uint32_t;

// The output word that bring-up leaves: power hold (bit 0) and the two lines the board reset
// pulses (bits 1 and 2), all high.
constexpr uint32_t kAtStart = 0x00000007;
constexpr std::uint64_t kMs = 1000000;

// An output event carries the whole word, not the changed bit, so a comparison also catches a call
// that disturbs another line.
LineEvent Out(uint32_t word) { return {LineEvent::Kind::Outputs, word}; }
LineEvent Pause(std::uint64_t ns) { return {LineEvent::Kind::Sleep, ns}; }

using GpioTest = BoardTest;

TEST_F(GpioTest, OutputCallsSetTheirLine) {
  board::sim::SimBoard& sim = InstallAndInit();
  struct Case {
    char const* call;
    std::function<int()> run;
    uint32_t outputs;
  };
  // General output n is bit 7 + n and DECT LED n is bit 15 + n. The arguments 5 and 2 check that a
  // nonzero value sets just the one bit: qn24_gpo(3, 5) gives bit 10 alone.
  Case const cases[] = {
      {"general output 0", [] { return qn24_gpo(0, 1); }, kAtStart | 1u << 7},
      {"general output 3", [] { return qn24_gpo(3, 5); }, kAtStart | 1u << 10},
      {"DECT LED 0", [] { return qn24_dect_led(0, 1); }, kAtStart | 1u << 15},
      {"DECT LED 1", [] { return qn24_dect_led(1, 1); }, kAtStart | 1u << 16},
      {"DECT programmer reset released", [] { return qn24_set_dect_rst_prg(1); },
       kAtStart | 1u << 17},
      {"DECT application reset released", [] { return qn24_set_dect_rst_app(2); },
       kAtStart | 1u << 18},
      {"phantom power", [] { return qn24_mic_phantom(1); }, kAtStart | 1u << 3},
      {"power off", [] { return qn24_power_off(); }, kAtStart & ~1u},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.call);
    sim.ClearLineLog();
    EXPECT_EQ(test.run(), 0);
    EXPECT_EQ(sim.Outputs(), test.outputs);
    EXPECT_EQ(sim.LineLog(), (std::vector<LineEvent>{Out(test.outputs)}));
    sim.ClearLineLog();
    // Each line goes back by its own call (power hold included).
    gpio_write(0, 1);
    // The loop starts at 3 to leave the reset lines in bits 1 and 2 high; the next case's expected
    // word is built on kAtStart.
    for (unsigned bit = 3; bit < 32; ++bit) gpio_write(bit, 0);
    ASSERT_EQ(sim.Outputs(), kAtStart);
  }
}

TEST_F(GpioTest, ResetsPulseTheirLine) {
  board::sim::SimBoard& sim = InstallAndInit();
  // Both DECT resets are released first, otherwise their lines would already be low and the pulse
  // would not show. The idle word is then 0x00060007.
  qn24_set_dect_rst_prg(1);
  qn24_set_dect_rst_app(1);
  uint32_t const idle = kAtStart | 1u << 17 | 1u << 18;
  struct Case {
    char const* call;
    int (*run)();
    std::vector<LineEvent> events;
  };
  // The board reset takes two lines down, bit 1 before bit 2, and after 100 ms brings them back in
  // the same order: the low three bits go 7, 5, 1, 3, 7. Bit 2 is also the front panel's line.
  Case const cases[] = {
      {"front panel",
       qn24_reset_front_panel,
       {Out(idle & ~(1u << 2)), Pause(100 * kMs), Out(idle)}},
      {"DECT programmer",
       qn24_reset_dect_prg,
       {Out(idle & ~(1u << 17)), Pause(10 * kMs), Out(idle)}},
      {"DECT application",
       qn24_reset_dect_app,
       {Out(idle & ~(1u << 18)), Pause(10 * kMs), Out(idle)}},
      {"board",
       qn24_gpio_reset,
       {Out(idle & ~2u), Out(idle & ~6u), Pause(100 * kMs), Out(idle & ~4u), Out(idle)}},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.call);
    sim.ClearLineLog();
    EXPECT_EQ(test.run(), 0);
    EXPECT_EQ(sim.LineLog(), test.events);
  }
}

// The amplifier's lines switch in order, with their settling times.
TEST_F(GpioTest, SpeakerLinesSwitchInOrder) {
  board::sim::SimBoard& sim = InstallAndInit();
  // Unmuting raises bit 5 and then bit 4, muting drops them in reverse, so bit 4 is high only
  // while bit 5 is: 0x27, 0x37, then 0x27, 0x07. The log is not cleared before this call, so
  // InstallAndInit() has to return with an empty one.
  gpio_spk_mute(0);
  EXPECT_EQ(sim.LineLog(), (std::vector<LineEvent>{Out(kAtStart | 0x20), Pause(200 * kMs),
                                                   Out(kAtStart | 0x30), Pause(1 * kMs)}));
  sim.ClearLineLog();
  gpio_spk_mute(1);
  EXPECT_EQ(sim.LineLog(),
            (std::vector<LineEvent>{Out(kAtStart | 0x20), Pause(100 * kMs), Out(kAtStart)}));
}

TEST_F(GpioTest, ClockModeClearsBothBitsFirst) {
  board::sim::SimBoard& sim = InstallAndInit();
  struct Case {
    int mode;
    uint32_t bits;
  };
  // The order matters: mode 2 must drop the bit 14 that mode 1 set, and mode 3 the bit 13 of mode
  // 2. Modes 3 and 0 leave both bits clear, so only the stored mode tells them apart.
  for (Case const& test : {Case{1, 1u << 14}, Case{2, 1u << 13}, Case{3, 0}, Case{0, 0}}) {
    SCOPED_TRACE(test.mode);
    EXPECT_EQ(gpio_set_master_slave_mode(test.mode), test.mode);
    EXPECT_EQ(sim.Outputs() & (3u << 13), test.bits);
    EXPECT_EQ(qn24_get_master_slave_mode(), test.mode);
  }
}

TEST_F(GpioTest, InputCallsReadTheirBits) {
  board::sim::SimBoard& sim = InstallAndInit();
  struct Case {
    char const* call;
    std::function<int()> run;
    uint32_t word;
    int result;
  };
  // General input n is bit 2 + n, so bit 4 must not show as input 3. The clock board's revision is
  // the field from bit 10 plus one, 5 giving 6, and counts only while presence bit 13 is set. Bit
  // 40 lies outside the 32-bit word and reads 0 even with every input high.
  Case const cases[] = {
      {"power button", qn24_get_pwr_btn, 1u << 0, 1},
      {"headset", qn24_get_hs_status, 1u << 1, 1},
      {"general input 0", [] { return qn24_gpi(0); }, 1u << 2, 1},
      {"general input 3", [] { return qn24_gpi(3); }, 1u << 5, 1},
      {"general input 3 of another", [] { return qn24_gpi(3); }, 1u << 4, 0},
      {"board type", qn24_get_board_type, 1u << 14, 1},
      {"clock board", qn24_get_sync_present, 1u << 13, 1},
      {"no clock board", qn24_get_sync_present, 0x1C00, 0},
      {"clock board revision", qn24_get_sync_pcb_rev, 1u << 13 | 5u << 10, 6},
      {"clock board revision without it", qn24_get_sync_pcb_rev, 5u << 10, 0},
      {"bit 40", [] { return static_cast<int>(gpio_read(40)); }, 0xFFFFFFFF, 0},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.call);
    sim.SetInputs(test.word);
    EXPECT_EQ(test.run(), test.result);
  }
}

TEST_F(GpioTest, RevisionText) {
  board::sim::SimBoard& sim = InstallAndInit();
  struct Case {
    unsigned revision, boardType;
    char const* text;
  };
  // The text depends on both fields: revision 1 is 1.3 on board type 0 but 1.0 on type 1, where
  // 1.3 is revision 4.
  Case const cases[] = {
      {0, 0, "<1.3"}, {0, 1, "<1.3"}, {1, 0, "1.3"}, {1, 1, "1.0"}, {2, 0, "1.4"}, {4, 1, "1.3"},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.text);
    sim.SetInputs(test.revision << 6 | test.boardType << 14);
    EXPECT_STREQ(qn24_get_pcb_revision(), test.text);
  }
}

TEST_F(GpioTest, SettingsGiveTheInputWord) {
  board::sim::Settings settings = QuietSettings();
  settings.boardType = 1;
  settings.pcbRevision = 9;
  settings.clockBoard = true;
  settings.clockBoardRevision = 3;
  settings.headset = true;
  settings.gpi = 0x0A;
  settings.powerButton = true;
  board::sim::SimBoard& sim = InstallAndInit(settings);
  // The word is 0x6E6B. The gpi value 0x0A is binary 1010, so general inputs 1 and 3 are on and 0
  // is off; the clock board's 3 is reported as 4.
  EXPECT_EQ(sim.Inputs(), 1u | 1u << 1 | 0x0Au << 2 | 9u << 6 | 3u << 10 | 1u << 13 | 1u << 14);
  EXPECT_EQ(qn24_get_board_type(), 1);
  EXPECT_EQ(qn24_get_sync_pcb_rev(), 4);
  EXPECT_EQ(qn24_get_hs_status(), 1);
  EXPECT_EQ(qn24_gpi(1), 1);
  EXPECT_EQ(qn24_gpi(0), 0);
}

TEST_F(GpioTest, ClockBoardCallsDoNothingWithoutIt) {
  board::sim::Settings settings = QuietSettings();
  settings.clockBoard = false;
  board::sim::SimBoard& sim = InstallAndInit(settings);
  EXPECT_EQ(qn24_sample_counter(), 0u);
  EXPECT_EQ(qn24_set_sync_freq(4095), 0);
  // The call reports success though nothing was sent, so its result does not tell a caller that
  // the clock board is absent.
  EXPECT_TRUE(sim.I2cLog().empty());
}

TEST_F(GpioTest, TrimDacCodes) {
  board::sim::SimBoard& sim = InstallAndInit();
  struct Case {
    unsigned code;
    std::vector<std::uint8_t> bytes;
  };
  // The code goes out high byte first, cut to 12 bits rather than clamped: 0x1234 becomes 0x0234,
  // not 0x0FFF.
  for (Case const& test : {Case{4095, {0x0F, 0xFF}}, Case{2048, {0x08, 0x00}},
                           Case{0, {0x00, 0x00}}, Case{0x1234, {0x02, 0x34}}}) {
    SCOPED_TRACE(test.code);
    sim.ClearI2cLog();
    EXPECT_EQ(qn24_set_sync_freq(test.code), 0);
    EXPECT_EQ(AcknowledgedOps(sim), (std::vector<I2cOp>{W(1, 0x60, test.bytes)}));
    EXPECT_EQ(sim.TrimCode(), test.code & 0x0FFFu);
  }
}

// Before bring-up (or when the registers could not be mapped) the lines do
// nothing and read as 0.
TEST_F(GpioTest, UnmappedLinesAreInert) {
  board::sim::SimBoard& sim = Install();
  // All inputs are high, so a 0 from qn24_get_board_type() shows that the word was not read.
  sim.SetInputs(0xFFFFFFFF);
  EXPECT_EQ(qn24_get_board_type(), 0);
  EXPECT_EQ(qn24_dect_led(0, 1), 0);
  EXPECT_EQ(qn24_reset_front_panel(), 0);
  EXPECT_EQ(sim.Outputs(), 0u);
  EXPECT_EQ(qn24_sample_counter(), 0u);
}

}  // namespace
}  // namespace board_test
