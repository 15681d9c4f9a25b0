/*
 * Pins down the numbers, names and rules of the audio modes, and the identifiers and titles built
 * from them. Named modes keep their number, while Default and unnamed numbers are normalised to
 * MonoIo before a rule is applied. Text conversion skips that step, so such a number can behave as
 * MonoIo and still be written as the empty text. Since the equality operator normalises too,
 * several checks compare plain numbers through Number instead.
 */
#include <gtest/gtest.h>

#include "intercom/common/audio_io_mode.h"
#include "name_table.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;
using IO = VelmoraCommon::EAudioIoMode;

// Allows numbers without a name, which the rules must handle as well.
IO Mode(unsigned number) { return static_cast<IO>(number); }

// The six directed modes can be read as bits: 1 for input, 2 for output, 4 for mono, 8 for stereo,
// so MonoIo is 4 + 2 + 1 = 7. The numbers written as empty text lack a direction or a width, or,
// like 15, have both widths.
TEST(AudioIoModeNames, ExactNumbersBothWaysDefaultForAMiss) {
  const std::vector<NameRow> rows = {{0, L"Default"},   {7, L"MonoIo"},    {5, L"MonoIn"},
                                     {6, L"MonoOut"},   {11, L"StereoIo"}, {9, L"StereoIn"},
                                     {10, L"StereoOut"}};
  ExpectRowsBothWays<IO>(rows, AudioIoModeToStr, StrToAudioIoMode);
  ExpectMissesReadAs(rows, StrToAudioIoMode, 0);
  ExpectOptionalTextReader(rows, StrOptToAudioIoModeOpt);
  EXPECT_FALSE(StrOptToAudioIoModeOpt(std::wstring(L"Mono")).has_value());
  // Writing does not normalise.
  ExpectNumbersWriteAs<IO>({1, 3, 8, 12, 15}, AudioIoModeToStr, L"");
  // DefaultMode is MonoIo itself and not the mode named Default, whose number is 0.
  EXPECT_EQ(Number(DefaultMode), 7);
}

// 3 and 12 have no bit in common and are still equal, because both become 7 first. The operator
// therefore cannot tell Default from MonoIo.
TEST(AudioIoMode, EqualityComparesNormalisedModes) {
  EXPECT_TRUE(IO::Default == IO::MonoIo);
  EXPECT_TRUE(Mode(3) == Mode(12));
  EXPECT_FALSE(IO::MonoIn == IO::StereoIn);
  EXPECT_TRUE(IO::StereoOut != IO::MonoOut);
  EXPECT_FALSE(Mode(1) != IO::MonoIo);
}

TEST(AudioIoMode, RulesOverNamedAndUnnamedNumbers) {
  struct Case {
    unsigned number;
    bool io, in, out, mono, stereo;
    unsigned dimension;
    bool inOnly, outOnly;
    unsigned hybridMode;
    unsigned rtp;
  };
  // For 9, StereoIn, the row says input only, stereo, dimension 2, and the mixer mode keeps the
  // number 9. For 0 the mixer mode is 7: the conversion hands on the normalised mode and not the
  // number it was given.
  const Case cases[] = {
      {5, false, true, false, true, false, 1, true, false, 8, 5},
      {6, false, false, true, true, false, 1, false, true, 7, 6},
      {7, true, true, true, true, false, 1, false, false, 9, 7},
      {9, false, true, false, false, true, 2, true, false, 8, 9},
      {10, false, false, true, false, true, 2, false, true, 7, 10},
      {11, true, true, true, false, true, 2, false, false, 9, 11},
      // Default and every unnamed number behave as MonoIo.
      {0, true, true, true, true, false, 1, false, false, 9, 7},
      {1, true, true, true, true, false, 1, false, false, 9, 7},
      {3, true, true, true, true, false, 1, false, false, 9, 7},
      {8, true, true, true, true, false, 1, false, false, 9, 7},
      {12, true, true, true, true, false, 1, false, false, 9, 7},
      {0xFFFFFFFF, true, true, true, true, false, 1, false, false, 9, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.number);
    const IO m = Mode(c.number);
    EXPECT_EQ(IsAudioIoModeIO(m), c.io);
    EXPECT_EQ(HasAudioIoModeInput(m), c.in);
    EXPECT_EQ(HasAudioIoModeOutput(m), c.out);
    EXPECT_EQ(IsMonoAudioIoMode(m), c.mono);
    EXPECT_EQ(IsStereoAudioIoMode(m), c.stereo);
    EXPECT_EQ(GetAudioIoModeDimension(m), c.dimension);
    EXPECT_EQ(IsAudioIoModeInputOnly(m), c.inOnly);
    EXPECT_EQ(IsAudioIoModeOutputOnly(m), c.outOnly);
    EXPECT_EQ(Number(GetTelHybridOperationModeFromAudioIoMode(m)), c.hybridMode);
    EXPECT_EQ(Number(ToRtpMixerAudioIoMode(m)), c.rtp);
  }
}

// Partners need one side with input and the other with output. Width plays no part: MonoIo and
// StereoOut can connect, MonoIn and StereoIn cannot. The same direction means that input and
// output both agree, so MonoIn and MonoIo differ although they share the input.
TEST(AudioIoMode, PairsOfModes) {
  struct Case {
    unsigned a, b;
    bool partners, sameDirection;
  };
  const Case cases[] = {
      {5, 9, false, true},   // MonoIn, StereoIn
      {10, 6, false, true},  // StereoOut, MonoOut
      {5, 6, true, false},   // MonoIn, MonoOut
      {0, 5, true, false},   // Default, MonoIn
      {6, 7, true, false},   // MonoOut, MonoIo
      {0, 11, true, true},   // Default, StereoIo
      {5, 7, true, false},   // MonoIn, MonoIo
      {7, 10, true, false},  // MonoIo, StereoOut
      {3, 12, true, true},   // both normalise to MonoIo
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "modes " << c.a << ", " << c.b);
    EXPECT_EQ(IsPartnerConnectionPossible(Mode(c.a), Mode(c.b)), c.partners);
    // The partner rule must not depend on which side is named first.
    EXPECT_EQ(IsPartnerConnectionPossible(Mode(c.b), Mode(c.a)), c.partners);
    EXPECT_EQ(HaveAudioIoModesSameDirection(Mode(c.a), Mode(c.b)), c.sameDirection);
  }
}

TEST(AudioIoMode, ServiceDevicesResolveTheirMode) {
  using Velmora::Core::ServiceType;
  // Logging resolves to 6, MonoOut. The services below give 0, Default itself, and comparing
  // numbers makes sure it has not already been turned into 7.
  EXPECT_EQ(Number(ResolveAudioIoMode(ServiceType::Logging)), 6);
  for (unsigned service : {0u, 2u, 3u, 10u, 11u}) {
    EXPECT_EQ(Number(ResolveAudioIoMode(static_cast<ServiceType>(service))), 0) << service;
  }
}

// An identifier is the name, a dot, the index with at least two digits, and ".In" or ".Out" for
// one-way modes only. The title counts from one: index 7 gives "Mic.07.Out" and "Mic.08.Out". The
// addition wraps in 32 bits, so 4294967295 gives the title "Line.00", while 99 simply grows to
// three digits.
TEST(AudioIoMode, AbonentIdsAndTitles) {
  struct Case {
    const wchar_t* name;
    std::uint32_t index;
    unsigned mode;
    const wchar_t* id;
    const wchar_t* title;
  };
  const Case cases[] = {
      {L"Mic", 7, 10, L"Mic.07.Out", L"Mic.08.Out"},
      {L"Line", 123, 0, L"Line.123", L"Line.124"},
      {L"Line", 4294967295u, 7, L"Line.4294967295", L"Line.00"},
      {L"In", 0, 9, L"In.00.In", L"In.01.In"},
      {L"X", 9, 5, L"X.09.In", L"X.10.In"},
      {L"", 99, 6, L".99.Out", L".100.Out"},
      {L"Odd", 1, 3, L"Odd.01", L"Odd.02"},  // an unnamed mode is two-way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << c.id);
    EXPECT_EQ(CreateAbonentId(c.name, c.index, Mode(c.mode)), c.id);
    EXPECT_EQ(CreateAbonentTitle(c.name, c.index, Mode(c.mode)), c.title);
  }
  // Long names are not cut.
  const std::wstring longName(5000, L'n');
  EXPECT_EQ(CreateAbonentId(longName, 1, IO::MonoIo), longName + L".01");
}

}  // namespace
