/*
 * Checks the conversions between element type numbers and names, both ways, for the media and the
 * phono enumerations. The first test walks one table of numbers while the library is up. The
 * second depends on the order of its steps: the same lookups run before, during and after a local
 * LibraryUser, whose scope decides when the names exist.
 */
#include "mediafiles/elements/media_elem_type.h"

#include <gtest/gtest.h>

#include "elements_test_support.h"
#include "media/format/library_init_term.h"

namespace media {
namespace {

using elements_test::LibraryUser;

struct TypeName {
  std::uint32_t value;
  const wchar_t* mediaName;  // null: no name
  const wchar_t* phonoName;
};

// A null expects an empty name and skips the way back, so 16 is checked as Movie for media and as
// nameless for phono.
constexpr TypeName kTable[] = {
    {0, L"Invalid", L"Undefined"}, {1, nullptr, L"Commercials"}, {2, nullptr, L"Jingles"},
    {3, L"Pause", L"Music"},       {4, L"Phono", L"Program"},    {5, nullptr, L"News"},
    {6, nullptr, nullptr},         {15, nullptr, nullptr},       {16, L"Movie", nullptr},
    {17, nullptr, nullptr},
};

TEST(ElemTypeNames, BothWaysWhileTheLibraryIsUp) {
  LibraryUser user;
  for (const TypeName& row : kTable) {
    SCOPED_TRACE(row.value);
    const auto media = static_cast<MediaElemType>(row.value);
    const auto phono = static_cast<PhonoElemType>(row.value);
    EXPECT_EQ(MediaElemTypeToName(media), row.mediaName ? row.mediaName : L"");
    EXPECT_EQ(PhonoElemTypeToName(phono), row.phonoName ? row.phonoName : L"");
    if (row.mediaName) {
      EXPECT_EQ(MediaElemTypeNameToEnum(row.mediaName), media);
    }
    if (row.phonoName) {
      EXPECT_EQ(PhonoElemTypeNameToEnum(row.phonoName), phono);
    }
  }
  // The match is exact: another case, a trailing blank or an added character finds nothing.
  for (const wchar_t* other : {L"pause", L"Pause ", L"", L"PHONO", L"Jingles2"})
    EXPECT_EQ(MediaElemTypeNameToEnum(other), MediaElemType::Invalid) << other;
  for (const wchar_t* other : {L"jingles", L"", L"News ", L"Movie"})
    EXPECT_EQ(PhonoElemTypeNameToEnum(other), PhonoElemType::Undefined) << other;
}

TEST(ElemTypeNames, FallbacksBeforeAndAfterTheLibrary) {
  ASSERT_FALSE(impl::LibraryInitTerm::IsLibraryInitialised())
      << "a test left a library user behind";
  auto checkFallbacks = [] {
    EXPECT_EQ(MediaElemTypeToName(MediaElemType::Phono), L"Invalid");
    // With the library up, the number 1 gives an empty media name (see kTable); with it down, the
    // answer is the word Invalid.
    EXPECT_EQ(MediaElemTypeToName(static_cast<MediaElemType>(1)), L"Invalid");
    EXPECT_EQ(PhonoElemTypeToName(PhonoElemType::News), L"Undefined");
    EXPECT_EQ(MediaElemTypeNameToEnum(L"Movie"), MediaElemType::Invalid);
    EXPECT_EQ(PhonoElemTypeNameToEnum(L"Jingles"), PhonoElemType::Undefined);
  };
  checkFallbacks();
  {
    LibraryUser user;
    EXPECT_EQ(MediaElemTypeToName(MediaElemType::Movie), L"Movie");
    EXPECT_EQ(PhonoElemTypeNameToEnum(L"Jingles"), PhonoElemType::Jingles);
  }
  checkFallbacks();
  // And up again: the tables are built anew.
  LibraryUser again;
  EXPECT_EQ(PhonoElemTypeToName(PhonoElemType::News), L"News");
}

}  // namespace
}  // namespace media
