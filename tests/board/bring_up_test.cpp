// Bring-up and shutdown of the whole board on the simulated board: the
// register sequences in order, the board table they leave, what stays open,
// and what a failing transfer, open or mapping does to them.

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"

namespace board_test {
namespace {

using board::sim::Card;

// The clock generator's start-up pairs, in the order they are written.
constexpr std::uint8_t kSi5351Pairs[][2] = {
    {2, 0x33},   {3, 0x00},   {4, 0x10},   {7, 0x01},   {15, 0x00},  {16, 0x2F},  {17, 0x8C},
    {18, 0x8C},  {19, 0x8C},  {20, 0x8C},  {21, 0x8C},  {22, 0x8C},  {23, 0x8C},  {34, 0x42},
    {35, 0xBD},  {36, 0x00},  {37, 0x0E},  {38, 0x9C},  {39, 0xF8},  {40, 0x84},  {41, 0xD4},
    {42, 0x00},  {43, 0x02},  {44, 0x00},  {45, 0x10},  {46, 0x40},  {47, 0x00},  {48, 0x00},
    {49, 0x00},  {90, 0x00},  {91, 0x00},  {149, 0x00}, {150, 0x00}, {151, 0x00}, {152, 0x00},
    {153, 0x00}, {154, 0x00}, {155, 0x00}, {162, 0x2D}, {163, 0x47}, {164, 0x0D}, {165, 0x00},
    {183, 0xD2},
};

// The converters' start-up rows, register and value.
constexpr std::uint8_t kSrcRows[][2] = {
    {0x7F, 0x00}, {0x01, 0x80}, {0x01, 0x3F}, {0x03, 0x41}, {0x05, 0x31}, {0x07, 0x20},
    {0x08, 0x0A}, {0x09, 0x01}, {0x0D, 0x08}, {0x0E, 0x01}, {0x0F, 0x12}, {0x10, 0x00},
    {0x11, 0x00}, {0x2D, 0x02}, {0x2E, 0x00}, {0x2F, 0x00}, {0x30, 0x00}, {0x31, 0x00},
    {0x7F, 0x02}, {0x00, 0xA1}, {0x01, 0xA1}, {0x02, 0x40}, {0x03, 0x40}, {0x04, 0x34},
    {0x05, 0x34}, {0x7F, 0x00}, {0x08, 0x02},
};

// Length of the name must not exceed 32 bytes, because the copy goes straight into the fixed
// block. The zeros after it are part of the expected transfer, so a shorter name still compares as
// a full block.
std::vector<std::uint8_t> NameBlock(std::string const& name) {
  std::vector<std::uint8_t> block(32, 0);
  std::memcpy(block.data(), name.data(), name.size());
  return block;
}

// Only the first byte carries the board type. The other 31 are expected as 0xFF, so a bring-up
// that read fewer bytes would not match.
std::vector<std::uint8_t> TypeBlock(std::uint8_t type) {
  std::vector<std::uint8_t> block(32, 0xFF);
  block[0] = type;
  return block;
}

// The acknowledged transfers of a bring-up of the default board: slot 0 a
// CS42448 card, slot 1 a PCM3168 card, slot 2 a digital card, slot 3 a
// microphone board, with the clock board.
std::vector<I2cOp> DefaultBringUp() {
  std::vector<I2cOp> ops;
  // The pairs are expected twice, once at the very start and again after codec identification, so
  // the lambda appends to the same list at both points.
  auto const si5351 = [&] {
    for (auto const& pair : kSi5351Pairs) ops.push_back(W(0, 0x60, {pair[0], pair[1]}));
  };
  si5351();
  // Expander addresses fall as the slot rises, 0x3B minus the slot, so this order is slot 0 to
  // slot 3.
  for (unsigned expander : {0x3B, 0x3A, 0x39, 0x38}) ops.push_back(W(1, expander, {0x00}));
  char const* const names[] = {"QN24A-AN4", "QN24A-AN4P", "QN24A-AES4", "QN24A-MIC"};
  std::uint8_t const types[] = {0, 0, 1, 0};
  for (unsigned slot = 0; slot < 4; ++slot) {
    // EEPROM addresses also count down: slot 0 is 0x53 and slot 3 is 0x50.
    unsigned const eeprom = 0x53 - slot;
    // The two bytes written set the position to read from. The type block starts at 0x0000 and the
    // name block at 0x0020, which is 32, directly behind it.
    ops.push_back(W(1, eeprom, {0x00, 0x00}));
    ops.push_back(R(1, eeprom, TypeBlock(types[slot])));
    ops.push_back(W(1, eeprom, {0x00, 0x20}));
    ops.push_back(R(1, eeprom, NameBlock(names[slot])));
  }
  // Codec identification: the CS42448 answers in slot 0; the PCM3168 probe
  // asks only the slots still unidentified, and goes on past slot 3's silence.
  ops.push_back(W(1, 0x4B, {0x01}));
  ops.push_back(R(1, 0x4B, {0x01}));
  // PCM3168 addresses are 0x47 minus the slot, so slot 1 answers at 0x46. Slot 2 is missing from
  // both probes because its EEPROM already marked it as type 1.
  ops.push_back(W(1, 0x46, {0x40}));
  ops.push_back(R(1, 0x46, {0xC0}));
  si5351();
  // This has the same address as the clock generator but is on bus 1, so it is a different chip.
  // Only the bus field keeps the two apart in the comparison.
  ops.push_back(W(1, 0x60, {0x08, 0x00}));
  ops.push_back(W(1, 0x4B, {0x04, 0x09}));
  ops.push_back(W(1, 0x4B, {0x06, 0x63}));
  // Register 0x07 holds the output mutes. They are set before the levels below are written.
  ops.push_back(W(1, 0x4B, {0x07, 0xFF}));
  // Input levels sit at 0x11 to 0x14 and output levels at 0x08 to 0x0B. They are written
  // alternately, channel by channel, and 0x00 means 0 dB in both groups.
  for (std::uint8_t k = 0; k < 4; ++k) {
    ops.push_back(W(1, 0x4B, {static_cast<std::uint8_t>(0x11 + k), 0x00}));
    ops.push_back(W(1, 0x4B, {static_cast<std::uint8_t>(0x08 + k), 0x00}));
  }
  for (auto const& pair : std::vector<std::vector<std::uint8_t>>{{0x04, 0x09},
                                                                 {0x06, 0x63},
                                                                 {0x07, 0xFF},
                                                                 {0x15, 0x00},
                                                                 {0x08, 0x00},
                                                                 {0x09, 0x00},
                                                                 {0x0A, 0xD8},
                                                                 {0x05, 0x04}})
    ops.push_back(W(0, 0x48, pair));
  for (auto const& pair : std::vector<std::vector<std::uint8_t>>{
           {0x42, 0xC0}, {0x46, 0x80}, {0x47, 0xF9}, {0x52, 0x40}, {0x57, 0x80}, {0x58, 0xDD}})
    ops.push_back(W(1, 0x46, pair));
  // 0 dB is 0xD7 for an input but 0xFF for an output of this chip, since its inputs can go 20 dB
  // higher: 0xD7 is 215, and 40 half-dB steps more give 255.
  for (std::uint8_t k = 0; k < 4; ++k) {
    ops.push_back(W(1, 0x46, {static_cast<std::uint8_t>(0x59 + k), 0xD7}));
    ops.push_back(W(1, 0x46, {static_cast<std::uint8_t>(0x48 + k), 0xFF}));
  }
  // Here the mute register comes after the levels, unlike the CS42448 sequence. The comparison is
  // order-sensitive, so moving it would fail the test.
  ops.push_back(W(1, 0x46, {0x44, 0xFF}));
  // Both converters of slot 2 sit behind expander 0x39. Its bit 0 is raised and dropped around
  // every single row, so 27 rows cost 81 transfers per chip and 162 for the pair.
  for (unsigned chip : {0x72, 0x73}) {
    for (auto const& row : kSrcRows) {
      ops.push_back(W(1, 0x39, {0x01}));
      ops.push_back(W(1, chip, {row[0], row[1]}));
      ops.push_back(W(1, 0x39, {0x00}));
    }
  }
  ops.push_back(W(0, 0x48, {0x0A, 0x28}));  // the speaker at -20 dB
  // The microphone board is asked channel by channel, counted from 1. For channel 3 the messages
  // start with 0x23 and then 0xB0, which is 0x80 | 48, and a one-byte answer follows.
  for (std::uint8_t channel = 1; channel <= 4; ++channel) {
    ops.push_back(W(1, 0x67, {static_cast<std::uint8_t>(0x20 | channel), 0x00, 0x00}));
    ops.push_back(W(1, 0x67, {static_cast<std::uint8_t>(0x80 | channel * 16)}));
    ops.push_back(R(1, 0x67, {0x84}));
  }
  // Start-up gains form a second loop because they are sent only after all four channels have
  // answered. Code 8 is the one a request for 13.6 dB gives.
  for (std::uint8_t channel = 1; channel <= 4; ++channel)
    ops.push_back(W(1, 0x67, {static_cast<std::uint8_t>(0x30 | channel), 0x12, 0x08}));
  return ops;
}

using BringUpTest = BoardTest;

// Install is used without the initialising variant, because that one clears the transfer log this
// test has to examine.
TEST_F(BringUpTest, WritesTheRegisterSequencesInOrder) {
  board::sim::SimBoard& sim = Install();
  EXPECT_EQ(qn24_init(), 0);
  EXPECT_EQ(AcknowledgedOps(sim), DefaultBringUp());
  EXPECT_EQ(sim.Outputs(), 0x00000007u);
  // The transfers nobody answered are the probes of empty addresses.
  std::vector<unsigned> unanswered;
  for (board::sim::I2cTransfer const& transfer : sim.I2cLog())
    if (!transfer.ok) unanswered.push_back(transfer.address);
  // 0x4A and 0x48 are the CS42448 probes of slots 1 and 3, and 0x44 is the PCM3168 probe of slot
  // 3. Slot 2 is a digital card and is not probed.
  EXPECT_EQ(unanswered, (std::vector<unsigned>{0x4A, 0x48, 0x44}));
}

TEST_F(BringUpTest, LeavesTheBoardTable) {
  Install();
  qn24_init();
  brd_info const* const boards = qn24_get_brd_info();
  struct Expected {
    int present, type, subtype;
    char const* name;
  };
  // Subtype 0 stands for a CS42448 card, 1 for a PCM3168 card, 255 for the digital card and 0xF2
  // for a microphone board whose four channels answered. That board's name gets the answers
  // appended in hexadecimal.
  Expected const expected[] = {{1, 0, 0, "QN24A-AN4"},
                               {1, 0, 1, "QN24A-AN4P"},
                               {1, 1, 255, "QN24A-AES4"},
                               {1, 0, 0xF2, "QN24A-MIC[84,84,84,84]"}};
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(boards[slot].present, expected[slot].present);
    EXPECT_EQ(boards[slot].type, expected[slot].type);
    EXPECT_EQ(boards[slot].subtype, expected[slot].subtype);
    EXPECT_STREQ(boards[slot].name, expected[slot].name);
  }
  EXPECT_STREQ(qn24_get_fw_version(), "1.9");
  EXPECT_EQ(qn24_get_master_slave_mode(), 0);
}

// The CS42448 card answers first; the PCM3168 card behind it is still found.
TEST_F(BringUpTest, FindsAPcm3168CardAfterACs42448Card) {
  board::sim::Settings settings = QuietSettings();
  settings.slots[2].card = Card::AnalogPcm3168;
  settings.slots[3].card = Card::Empty;
  board::sim::SimBoard& sim = Install(settings);
  qn24_init();
  brd_info const* const boards = qn24_get_brd_info();
  EXPECT_EQ(boards[0].subtype, 0);
  EXPECT_EQ(boards[1].subtype, 1);
  EXPECT_EQ(boards[2].subtype, 1);
  // The slot-0 card is not asked at the PCM3168 address, and both PCM3168
  // cards got their start-up registers.
  int probesOfSlot0 = 0;
  // The full log is searched rather than the acknowledged transfers, because a probe of slot 0 at
  // 0x47 would go unanswered and be filtered out there.
  for (board::sim::I2cTransfer const& transfer : sim.I2cLog())
    if (transfer.address == 0x47) ++probesOfSlot0;
  EXPECT_EQ(probesOfSlot0, 0);
  // 0xDD in register 0x58 comes from the PCM3168 start-up sequence, so finding it at 0x46 and 0x45
  // shows that both cards went through it.
  EXPECT_EQ(sim.ChipRegister(1, 0x46, 0x58), 0xDD);
  EXPECT_EQ(sim.ChipRegister(1, 0x45, 0x58), 0xDD);
}

TEST_F(BringUpTest, SetsTheClockModeOfADoubleWidthBoard) {
  struct Case {
    int doubleWidthSlot;
    unsigned pcbRevision;
    int mode;
    std::uint32_t modeBits;
  };
  // The slot decides the mode, 0 giving mode 1 on bit 14 and 2 giving mode 2 on bit 13, but only
  // with revision 1. Slot -1 means that no double-width board is fitted.
  Case const cases[] = {{0, 1, 1, 1u << 14}, {2, 1, 2, 1u << 13}, {0, 0, 0, 0}, {-1, 1, 0, 0}};
  for (Case const& test : cases) {
    // Slot and revision are packed into one number for the failure message: 21 is slot 2 with
    // revision 1, and -9 is the case without such a board.
    SCOPED_TRACE(test.doubleWidthSlot * 10 + static_cast<int>(test.pcbRevision));
    board::sim::Settings settings = QuietSettings();
    settings.pcbRevision = test.pcbRevision;
    if (test.doubleWidthSlot >= 0) settings.slots[test.doubleWidthSlot].card = Card::DoubleWidth;
    board::sim::SimBoard& sim = Install(settings);
    qn24_init();
    EXPECT_EQ(qn24_get_master_slave_mode(), test.mode);
    // Both mode bits are masked out together, so a wrongly set second bit fails as well.
    EXPECT_EQ(sim.Outputs() & (3u << 13), test.modeBits);
    qn24_deinit();
  }
}

TEST_F(BringUpTest, WithoutClockBoardLeavesItsChipsAlone) {
  board::sim::Settings settings = QuietSettings();
  settings.clockBoard = false;
  board::sim::SimBoard& sim = Install(settings);
  qn24_init();
  for (I2cOp const& op : AcknowledgedOps(sim)) EXPECT_NE(op.address, 0x60u);
  // Two descriptors fewer than on the default board: the sample counter's and the clock
  // generator's bus. The sample counter also accounts for the one missing mapping.
  EXPECT_EQ(sim.OpenDescriptors(), 3);  // the two GPIO registers and the on-board codec
  EXPECT_EQ(sim.Mappings(), 2);
}

TEST_F(BringUpTest, ShutdownReleasesEverything) {
  board::sim::SimBoard& sim = Install();
  qn24_init();
  // Checking the counts before shutdown gives the zeros afterwards a meaning: something was really
  // open.
  EXPECT_EQ(sim.OpenDescriptors(), kKeptDescriptors);
  EXPECT_EQ(sim.Mappings(), kKeptMappings);
  EXPECT_EQ(qn24_deinit(), 0);
  EXPECT_EQ(sim.OpenDescriptors(), 0);
  EXPECT_EQ(sim.Mappings(), 0);
  EXPECT_STREQ(qn24_get_brd_info()[0].name, "");
}

TEST_F(BringUpTest, AFailedTransferAtAnyStepEndsAsUsualAndLeaksNothing) {
  // A run without faults supplies the number of transfers, so that the loop below can fail each
  // one in turn.
  std::uint64_t transfers = 0;
  {
    board::sim::SimBoard& sim = Install();
    qn24_init();
    transfers = sim.I2cTransferCount();
    qn24_deinit();
  }
  // Ties the loop to the expected sequence: 324 acknowledged transfers and 3 unanswered ones make
  // 327 runs.
  ASSERT_EQ(transfers, DefaultBringUp().size() + 3);  // with the three unanswered probes
  for (std::uint64_t failing = 0; failing < transfers; ++failing) {
    SCOPED_TRACE(failing);
    board::sim::SimBoard& sim = Install();
    // The index counts from 0 and is set between Install and bring-up, so transfer 0 is the very
    // first clock generator write.
    sim.FailI2cTransfer(failing);
    // A lost transfer does not change the result of bring-up, nor what it keeps open. Callers
    // cannot learn of it from the return value.
    EXPECT_EQ(qn24_init(), 0);
    EXPECT_EQ(sim.OpenDescriptors(), kKeptDescriptors);
    EXPECT_EQ(sim.Mappings(), kKeptMappings);
    EXPECT_EQ(qn24_deinit(), 0);
    EXPECT_EQ(sim.OpenDescriptors(), 0);
    EXPECT_EQ(sim.Mappings(), 0);
    // Stops at the first failing index, which the trace names, instead of repeating similar
    // messages for the remaining runs.
    if (HasFailure()) break;
  }
}

TEST_F(BringUpTest, AFailedGpioMappingEndsBringUp) {
  struct Case {
    char const* what;
    // A plain function pointer is enough because the lambdas capture nothing. They receive the
    // board as an argument, since it exists only after Install.
    void (*inject)(board::sim::SimBoard&);
  };
  Case const cases[] = {
      {"inputs", [](board::sim::SimBoard& sim) { sim.FailMap("/dev/mem", 0x41200000, 1); }},
      {"outputs", [](board::sim::SimBoard& sim) { sim.FailMap("/dev/mem", -1, 1, 1); }},
      {"open", [](board::sim::SimBoard& sim) { sim.FailOpen("/dev/mem", 1); }},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.what);
    board::sim::SimBoard& sim = Install();
    test.inject(sim);
    EXPECT_EQ(qn24_init(), -10);
    // Checked before shutdown: the failed bring-up must itself release what it had already opened,
    // such as the input mapping when the output mapping fails.
    EXPECT_EQ(sim.OpenDescriptors(), 0);
    EXPECT_EQ(sim.Mappings(), 0);
    // The GPIO registers are mapped before any bus traffic, so a failure there leaves the chips
    // without a single transfer.
    EXPECT_EQ(sim.I2cTransferCount(), 0u);
    // Line calls on the unmapped registers do nothing.
    EXPECT_EQ(qn24_gpo(0, 1), 0);
    EXPECT_EQ(qn24_get_board_type(), 0);
    EXPECT_EQ(qn24_deinit(), 0);
  }
}

TEST_F(BringUpTest, TriesTheExtensionBusUpTo101Times) {
  struct Case {
    int failingOpens;
    bool expandersWritten;
  };
  // With 100 failures the 101st attempt still succeeds. With 101 the round is used up and the
  // expanders are never written.
  for (Case const& test : {Case{100, true}, Case{101, false}}) {
    SCOPED_TRACE(test.failingOpens);
    board::sim::SimBoard& sim = Install();
    sim.FailOpen("/dev/i2c-1", test.failingOpens);
    qn24_init();
    // Slot 0's expander stands for all four. On the default board it gets 0x00 only from the
    // start-up write, as the converters toggle slot 2's expander.
    bool written = false;
    for (I2cOp const& op : AcknowledgedOps(sim))
      if (op.address == 0x3B && op.bytes == std::vector<std::uint8_t>{0x00}) written = true;
    EXPECT_EQ(written, test.expandersWritten);
    // The EEPROMs are read with a fresh round of attempts.
    EXPECT_EQ(qn24_get_brd_info()[0].present, 1);
    qn24_deinit();
  }
}

}  // namespace
}  // namespace board_test
