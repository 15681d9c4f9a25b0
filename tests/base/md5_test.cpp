/*
 * Checks MD5 digests taken from a whole buffer, from the same buffer fed in pieces, from wide text
 * and from files. Known digests are the reference for data in memory, while for files the md5sum
 * program supplies it. A hash object that has not been completed counts as a state of its own,
 * with empty text and a null data pointer, and it sorts before the completed hashes tested here.
 */
#include "base/fs/md5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <stdexcept>
#include <string>

#include "base/text/text.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

TEST(Md5, Rfc1321SuiteAndBlockBoundaries) {
  struct Case {
    std::string input, digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      // Padding: 55 bytes finish in one block, 56 need a second one.
      {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
      {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
      {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
      {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
      {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
      {std::string(119, 'a'), "8A7BD0732ED6A28CE75F6DABC90E1613"},
      {std::string(120, 'a'), "5F61C0CCAD4CAC44C75FF505E1F1E537"},
  };
  for (const auto& c : cases) {
    cmn::MD5Hash hash;
    EXPECT_TRUE(hash.CalculateHash(c.input));
    EXPECT_EQ(hash.GetHashAsString(), c.digest) << c.input.size() << " bytes";
    EXPECT_EQ(cmn::CalculateMD5BufferHash(c.input.data(), static_cast<unsigned>(c.input.size())),
              c.digest);
    // Fed in uneven pieces, the result is the same.
    cmn::MD5Hash pieces;
    // The steps run 1, 4, 13, 6, 2, 7 and so on up to 17, so pieces end at odd places within a
    // 64-byte block. The position moves on by the old step before the new one is worked out; the
    // other order would skip or repeat bytes. For the empty input the loop does nothing, and
    // CompleteHash alone must give the digest of no data.
    for (std::size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 3 % 17 + 1) {
      const std::size_t n = std::min(step, c.input.size() - at);
      pieces.ProcessDataToHash(c.input.data() + at, static_cast<unsigned>(n));
    }
    pieces.CompleteHash();
    EXPECT_EQ(pieces, hash);
  }
}

TEST(Md5, WideTextIsHashedAsLittleEndianUnits) {
  EXPECT_EQ(cmn::CalculateMD5StringHash(L"abc"), "7CDA010D05F6989C2BF3F27FA71FE33E");
  // Each wide unit also brings its upper bytes into the hash, so the digest must differ from that
  // of three narrow bytes.
  EXPECT_NE(cmn::CalculateMD5StringHash(L"abc"), cmn::CalculateMD5BufferHash("abc", 3));
  EXPECT_EQ(cmn::CalculateMD5StringHash(text::UTF8_UTF16("я😀").c_str()),
            "E3E6AA0CCAC2353A07223B40662F798C");
  EXPECT_THROW(cmn::CalculateMD5StringHash(nullptr), std::invalid_argument);
}

TEST(Md5, IncompleteHashesAndOrdering) {
  cmn::MD5Hash empty, other_empty, a, b;
  EXPECT_EQ(empty.GetHashAsString(), "");
  EXPECT_EQ(empty.GetHashDataPtr(), nullptr);
  a.CalculateHash("a", 1);    // 0CC1...
  b.CalculateHash("abc", 3);  // 9001...
  ASSERT_NE(a.GetHashDataPtr(), nullptr);
  EXPECT_EQ(a.GetHashDataPtr()[0], 0x0C);
  EXPECT_TRUE(empty == other_empty);
  EXPECT_FALSE(empty < other_empty);
  EXPECT_TRUE(empty != a);
  EXPECT_TRUE(empty < a);
  EXPECT_FALSE(a < empty);
  // The first digest bytes, 0C and 90, already decide the order. They must be compared as
  // unsigned, since 90 is negative as a signed char.
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  a.ResetHash();
  EXPECT_EQ(a, empty);
}

// The output starts with 32 lower-case hex digits, which are raised to capitals to match the form
// GetHashAsString gives.
std::string Md5sumOf(const std::string& path) {
  std::string out = test_support::RunCommand("md5sum '" + path + "'").out.substr(0, 32);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(Md5, FileHashesMatchMd5sum) {
  TempDir dir;
  std::mt19937 rng(7);
  // 65537 bytes take one full read and a read of one byte.
  for (std::size_t size :
       {std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{300001}}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    const std::string path = dir.Write("f" + std::to_string(size), data);
    const std::string expected = Md5sumOf(path);
    // If the command fails, the text is not 32 characters long, and the test stops here instead of
    // comparing with a useless reference.
    ASSERT_EQ(expected.size(), 32u) << "md5sum did not run";
    EXPECT_EQ(cmn::CalculateMD5FileHash(text::UTF8_UTF16(path).c_str()), expected) << size;
  }
  cmn::MD5Hash hash;
  // An empty file is refused with false and leaves no digest, unlike an empty buffer, which hashes
  // normally.
  EXPECT_FALSE(hash.CalculateFileHash(text::UTF8_UTF16(dir.Write("empty", "")).c_str()));
  EXPECT_EQ(hash.GetHashAsString(), "");
  EXPECT_EQ(cmn::CalculateMD5FileHash(text::UTF8_UTF16(dir / "missing").c_str()), "");
}

}  // namespace
