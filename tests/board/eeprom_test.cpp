// The slot EEPROMs: how their contents become the board table, and the page
// writes and checks of the EEPROM module.

#include "board/chips/eeprom_i2c.h"

#include <string>
#include <vector>

#include "board_fixture.h"

namespace board_test {
namespace {

using board::sim::Card;
using board::sim::MakeEepromImage;

using EepromTest = BoardTest;

TEST_F(EepromTest, ContentsBecomeTheBoardTable) {
  std::vector<std::uint8_t> blankName = MakeEepromImage(4, "");
  std::vector<std::uint8_t> longName = MakeEepromImage(4, std::string(32, 'x'));
  struct Case {
    char const* what;
    board::sim::SlotSettings slot;
    int present, type;
    char const* name;
  };
  // An image type of 6 must come out as 255, while 4 is kept as it is. The 32-character case pins
  // how much of so long a name the record keeps, and the digital card takes its name from the card
  // settings, with no image given.
  Case const cases[] = {
      {"type above 5", {Card::Dect, "", MakeEepromImage(6, "ODD"), {}}, 1, 255, "ODD"},
      {"blank name", {Card::Dect, "", blankName, {}}, 1, 4, "N/A"},
      {"name of 32 characters",
       {Card::Dect, "", longName, {}},
       1,
       4,
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"no EEPROM", {Card::Empty, "", {}, {}}, 0, 255, ""},
      {"digital card", {Card::Digital, "AES", {}, {}}, 1, 1, "AES"},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.what);
    board::sim::Settings settings = QuietSettings();
    settings.slots[1] = test.slot;
    Install(settings);
    qn24_init();
    brd_info const& record = qn24_get_brd_info()[1];
    EXPECT_EQ(record.present, test.present);
    EXPECT_EQ(record.type, test.type);
    EXPECT_EQ(record.subtype, 255);
    EXPECT_STREQ(record.name, test.name);
    qn24_deinit();
  }
}

TEST_F(EepromTest, AFailedReadMakesTheSlotAbsentOrItsNameUnknown) {
  struct Case {
    unsigned failingReadAt;  // the address byte pair the failing read follows
    int present;
    char const* name;
  };
  // The two addresses split the outcome: a failed read at 0x00 costs the whole slot, while one at
  // 0x20 costs the name and leaves the card present.
  for (Case const& test : {Case{0x00, 0, ""}, Case{0x20, 1, "N/A"}}) {
    SCOPED_TRACE(test.failingReadAt);
    // Bring-up is left to the explicit qn24_init() below, because the fault has to be in place
    // before the EEPROMs are read.
    board::sim::SimBoard& sim = Install();
    // Fail the first read of slot 0's EEPROM that follows the address.
    auto lastAddress = std::make_shared<int>(-1);
    // lastAddress is shared, so the address seen in one transfer is still known in the next, in
    // copies of the callback as well.
    sim.SetI2cFault([lastAddress, test](board::sim::I2cTransfer const& transfer, std::uint64_t) {
      // 0x53 is slot 0; the addresses count down from there, so slot 3 answers at 0x50.
      if (transfer.address != 0x53) return false;
      // Writes go through and are noted. Only a two-byte write counts as setting an address, and
      // just its low byte is kept; another length stores -1, which matches neither case.
      if (transfer.kind == board::sim::I2cTransfer::Kind::Write) {
        *lastAddress = transfer.length == 2 ? transfer.bytes[1] : -1;
        return false;
      }
      // The address stays noted after a failure, so a repeated read fails too until another write
      // replaces it.
      return *lastAddress == static_cast<int>(test.failingReadAt);
    });
    qn24_init();
    EXPECT_EQ(qn24_get_brd_info()[0].present, test.present);
    EXPECT_STREQ(qn24_get_brd_info()[0].name, test.name);
    qn24_deinit();
  }
}

// A double-width board fills the next slot too, whatever that slot's own
// EEPROM said.
TEST_F(EepromTest, DoubleWidthBoardsAreCopiedToTheNextSlot) {
  board::sim::Settings settings = QuietSettings();
  settings.slots[0] = {Card::DoubleWidthEx, "WIDE-A", {}, {}};
  settings.slots[1] = {Card::Empty, "", {}, {}};
  settings.slots[2] = {Card::DoubleWidth, "WIDE-B", {}, {}};
  // Slot 3 gets a card of its own so that the copy of slot 2 has something to overrule; slot 1 is
  // empty and must still turn up as present.
  settings.slots[3] = {Card::AnalogCs42448, "OWN", {}, {}};
  board::sim::SimBoard& sim = Install(settings);
  qn24_init();
  brd_info const* const boards = qn24_get_brd_info();
  struct Expected {
    int type;
    char const* name;
  };
  Expected const expected[] = {{3, "WIDE-A"}, {3, "WIDE-A"}, {2, "WIDE-B"}, {2, "WIDE-B"}};
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(boards[slot].present, 1);
    EXPECT_EQ(boards[slot].type, expected[slot].type);
    EXPECT_EQ(boards[slot].subtype, 255);
    EXPECT_STREQ(boards[slot].name, expected[slot].name);
  }
  // Slot 3's EEPROM was read before it was overruled, and the codec behind
  // it gets no start-up registers.
  bool slot3Read = false;
  for (I2cOp const& op : AcknowledgedOps(sim)) {
    if (op.address == 0x50 && op.read) slot3Read = true;
    EXPECT_NE(op, W(1, 0x48, {0x04, 0x09}));
  }
  EXPECT_TRUE(slot3Read);
  EXPECT_EQ(qn24_get_master_slave_mode(), 2);
}

TEST_F(EepromTest, PageWritesAddressTheirPage) {
  board::sim::SimBoard& sim = InstallAndInit();
  std::uint8_t data[32];
  for (int i = 0; i < 32; ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
  struct Case {
    int slot, page;
    int result;
    std::uint8_t high, low;
  };
  // The address sent is page * 32, high byte first: page 5 gives 160 = 0x00A0, page 127 gives 4064
  // = 0x0FE0. A result of 34 is two address bytes plus 32 of data. The last three cases lie just
  // outside slots 0 to 3 and pages 0 to 127.
  Case const cases[] = {{2, 5, 34, 0x00, 0xA0}, {2, 127, 34, 0x0F, 0xE0}, {0, 8, 34, 0x01, 0x00},
                        {4, 0, -1, 0, 0},       {-1, 0, -1, 0, 0},        {2, 128, -1, 0, 0}};
  for (Case const& test : cases) {
    SCOPED_TRACE(test.slot * 1000 + test.page);
    sim.ClearI2cLog();
    EXPECT_EQ(eeprom_i2c_write(test.slot, test.page, data), test.result);
    std::vector<I2cOp> const ops = AcknowledgedOps(sim);
    // A refused write must not reach the bus; with no operation logged, ops[0] below would not
    // exist either.
    if (test.result < 0) {
      EXPECT_TRUE(ops.empty());
      continue;
    }
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].address, 0x53u - static_cast<unsigned>(test.slot));
    EXPECT_EQ(ops[0].bytes[0], test.high);
    EXPECT_EQ(ops[0].bytes[1], test.low);
    std::vector<std::uint8_t> const image = sim.Eeprom(test.slot);
    std::vector<std::uint8_t> const page(image.begin() + test.page * 32,
                                         image.begin() + test.page * 32 + 32);
    EXPECT_EQ(page, std::vector<std::uint8_t>(data, data + 32));
  }
}

TEST_F(EepromTest, CheckReadsTheFirstBlock) {
  board::sim::Settings settings = QuietSettings();
  settings.slots[1].card = Card::Empty;
  InstallAndInit(settings);
  // The result is the number of bytes read; an empty slot and a slot number past 3 both give -1.
  EXPECT_EQ(eeprom_i2c_check(0), 32);
  EXPECT_EQ(eeprom_i2c_check(1), -1);
  EXPECT_EQ(eeprom_i2c_check(4), -1);
}

}  // namespace
}  // namespace board_test
