/*
 * Checks the 16-byte identifiers, in their making, text form, reading, hashes and order, and the
 * two number generators. Identifiers made afresh differ from run to run, so they are tested for
 * their properties and by reading them back; exact texts and hashes are checked on the fixed bytes
 * from Counting. The generators are built with false where a sequence has to repeat, and their
 * first output is worked out by hand.
 */
#include "base/text/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Byte i holds i, so a digit in a text or a sum in a hash tells which bytes went into it.
Random::UUIDdata Counting() {
  Random::UUIDdata id;
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<std::uint8_t>(i);
  return id;
}

TEST(UUIDdata, TextFormOrdersTheGroupsBytes) {
  // Room for 8 + 4 + 4 + 16 digits, three dashes and the terminator. The first three groups print
  // their last byte first, bytes 0 to 3 as 03020100; the other eight bytes follow in storage order
  // with no dash among them.
  wchar_t text[36];
  EXPECT_STREQ(Counting().FormatGUID(text), L"03020100-0504-0706-08090A0B0C0D0E0F");
  EXPECT_EQ(Random::UUIDdata::GetFormattedGuidSize(), 35);
}

TEST(UUIDdata, NewIdentifiersCarryVersionVariantAndCounter) {
  Random::UUIDdata a, b;
  std::wstring const first = Random::UUIDdata::MakeNewUuid(&a);
  std::wstring const second = Random::UUIDdata::MakeNewUuid(&b);
  for (auto const& text : {first, second}) {
    ASSERT_EQ(text.size(), 35u);
    // The third group prints byte 7 before byte 6, so index 16 is the high digit of byte 6. Index
    // 19 is the high digit of byte 8, whose top bits 10 leave 8, 9, A or B.
    EXPECT_EQ(text[16], L'4') << text;
    EXPECT_NE(std::wstring(L"89AB").find(text[19]), std::wstring::npos) << text;
    EXPECT_EQ(text.find_first_not_of(L"0123456789ABCDEF-"), std::wstring::npos) << text;
  }
  EXPECT_NE(a.bytes[9], b.bytes[9]) << "the counter's low byte differs";
  EXPECT_NE(a, b);
}

TEST(UUIDdata, IdentifiersFromManyThreadsAreDistinct) {
  std::mutex mutex;
  std::set<std::wstring> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        std::wstring const text = Random::UUIDdata::MakeNewUuid(nullptr);
        // Taken only after the identifier is made, so that the threads really make them side by
        // side. The set drops repeats, and one repeat among the 4 * 500 would leave fewer than
        // 2000.
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(text);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(UUIDdata, ReadingTheTextForm) {
  Random::UUIDdata const counting = Counting();
  struct Case {
    std::wstring text;
    bool ok;
    std::vector<int> bytes;  // expected bytes 0 to 15
    std::size_t stop;        // where reading stopped
  };
  std::vector<int> const in(counting.bytes, counting.bytes + 16);
  // Digits are read in pairs and reading stops at the start of a pair that fails: "0302010G" stops
  // at 6, "030" at 2. Small letters are accepted, and text after a complete identifier is left
  // unread.
  Case const cases[] = {
      {L"03020100-0504-0706-08090A0B0C0D0E0F", true, in, 35},
      {L"03020100-0504-0706-08090a0b0c0d0e0f trailing", true, in, 35},
      // Three groups and the end: the rest reads as 0.
      {L"03020100-0504-0706", false, {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0}, 18},
      // The 8-4-4-4-12 form: the fifth group is stored in reverse order.
      {L"03020100-0504-0706-0809-0A0B0C0D0E0F",
       true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 14, 13, 12, 11, 10},
       36},
      {L"0302010G-0504-0706-08090A0B0C0D0E0F", false, {}, 6},
      {L"03020100--0504", false, {}, 9},
      {L"", false, {}, 0},
      {L"030", false, {}, 2},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    Random::UUIDdata id;
    wchar_t const* end = nullptr;
    EXPECT_EQ(id.ReadGUID(c.text.c_str(), &end), c.ok);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text.c_str()), c.stop);
    // An empty list means the row does not check the bytes.
    if (!c.bytes.empty()) {
      EXPECT_EQ(std::vector<int>(id.bytes, id.bytes + 16), c.bytes);
    }
  }

  for (int i = 0; i < 50; ++i) {
    Random::UUIDdata made, back;
    std::wstring const text = Random::UUIDdata::MakeNewUuid(&made);
    std::wstring lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
    ASSERT_TRUE(back.ReadGUID(lower.c_str(), nullptr));
    EXPECT_EQ(back, made);
  }
}

TEST(UUIDdata, HashesAndOrder) {
  Random::UUIDdata const id = Counting();
  EXPECT_EQ(id.GetHash8(), 120);
  // The even bytes sum to 56 (0x38) and make the high byte, the odd ones to 64 (0x40) and make the
  // low byte.
  EXPECT_EQ(id.GetHash16(), 0x3840);
  // Lanes: 0+4+8+12=24, 1+5+9+13=28, 32, 36.
  EXPECT_EQ(id.GetHash32(), (24u << 24) + (28u << 16) + (32u << 8) + 36u);
  // High half (b0+b8, b1+b9, ...) = 8,10,12,14; low half 16,18,20,22.
  EXPECT_EQ(id.GetHash64(), 0x080A0C0E10121416ull);

  Random::UUIDdata full;
  std::fill(std::begin(full.bytes), std::end(full.bytes), 0xFF);
  // 16 * 255 is 4080, or 0xFF0, of which 0xF0 is kept.
  EXPECT_EQ(full.GetHash8(), static_cast<std::uint8_t>(16 * 255));
  EXPECT_EQ(full.GetHash16(), static_cast<std::uint16_t>((8 * 255) * 256 + 8 * 255));
  // Each half: 510 << 24 + 510 << 16 + 510 << 8 + 510, modulo 2^32, no
  // carry from the low half into the high one.
  std::uint32_t const half = (510u << 24) + (510u << 16) + (510u << 8) + 510u;
  // The sum wraps to 0xFFFFFFFE. Unwrapped it would be 0x1FFFFFFFE, and the extra 1 would spill
  // into the high half.
  EXPECT_EQ(full.GetHash64(), static_cast<std::uint64_t>(half) << 32 | half);

  Random::UUIDdata low = id, high = id;
  high.bytes[7] = 0xFF;  // the most significant byte of the first half
  low.bytes[8] = 0xFF;   // only the second half
  // With equal first halves the second decides. In the next check byte 7 outweighs the larger byte
  // 8 of low.
  EXPECT_TRUE(id < low);
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(high < low);
  EXPECT_FALSE(id < id);
}

TEST(UUIDdata, NewHashTexts) {
  Random::UUIDdata id;
  unsigned long long hash64 = 0;
  std::wstring const text64 = Random::UUIDdata::MakeNewHash64(&id, &hash64);
  EXPECT_EQ(hash64, id.GetHash64());
  ASSERT_EQ(text64.size(), 16u);
  std::wstring expected;
  // A hash of 0x0102030405060708 would read "0807060504030201". The 32-bit text below is instead
  // the plain number, most significant digit first.
  for (int i = 0; i < 8; ++i) {
    unsigned const byte = (hash64 >> (8 * i)) & 0xFF;
    expected += L"0123456789ABCDEF"[byte >> 4];
    expected += L"0123456789ABCDEF"[byte & 0xF];
  }
  EXPECT_EQ(text64, expected) << "least significant byte first";

  unsigned int hash32 = 0;
  std::wstring const text32 = Random::UUIDdata::MakeNewHash32(&id, &hash32);
  EXPECT_EQ(hash32, id.GetHash32());
  wchar_t digits[9];
  swprintf(digits, 9, L"%08X", hash32);
  EXPECT_EQ(text32, digits);
}

TEST(RandomGenerators, DefiniteSequencesRepeatAndTheTankShuffles) {
  Random::BasicGenerator64 basicA(false), basicB(false);
  Random::Generator64 tankA(false), tankB(false);
  std::vector<std::uint64_t> basic, tank;
  // Must stay at 119 rounds or more, since the search below looks through that many basic outputs.
  for (int i = 0; i < 300; ++i) {
    basic.push_back(basicA.Generate());
    EXPECT_EQ(basic.back(), basicB.Generate());
    tank.push_back(tankA.Generate());
    EXPECT_EQ(tank.back(), tankB.Generate());
  }
  EXPECT_NE(basic, tank);
  // The tank starts with the first 119 basic outputs: the first output of
  // the shuffled generator is one of them.
  EXPECT_NE(std::find(basic.begin(), basic.begin() + 119, tank[0]), basic.begin() + 119);
  // First basic step from all-ones states and L = 0: L becomes 1, p = 0, and
  // byte j is (a_j - 1) * 256 / (m_j - 1).
  Random::BasicGenerator64 fresh(false);
  std::uint32_t const a[8] = {13297, 23563, 14303, 3301, 19661, 7027, 23339, 16057};
  std::uint32_t const m[8] = {32713, 32717, 32719, 32749, 32713, 32717, 32719, 32749};
  std::uint64_t expected = 0;
  // Runs from 7 down so that byte 0 ends up lowest: 13296 * 256 / 32712 gives 104 there.
  for (int j = 7; j >= 0; --j) expected = expected << 8 | ((a[j] - 1) * 256 / (m[j] - 1));
  EXPECT_EQ(fresh.Generate(), expected);

  // After 300 outputs this must bring back the very start of the sequence.
  tankA.InitDefinite();
  EXPECT_EQ(tankA.Generate(), tank[0]);
  Random::Generator64 randomized(false);
  randomized.InitRandomized();
  EXPECT_NE(randomized.Generate(), Random::Generator64(false).Generate());
}

}  // namespace
