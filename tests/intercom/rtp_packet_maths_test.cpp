// The packet-size maths of an RTP stream: a sweep over every codec type and
// parameter set (invalid ones included) that must never divide by zero or
// read parameters the format lacks, the cases that used to, and agreement
// with an independent python model on random descriptions.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_transport_context.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/media_library.h"
#include "media/format/opus_parameters.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using media::AudioCodecType;
using Network::RtpPayloadProtocolVersion;
using Network::RtpTransportContext;

// One description as the model reads it.
struct Case {
  // The numeric fields are raw integers, so a table can hold values without an enumerator, such as
  // 255 or 0xFFFFFFFF for the type. A row that names no version runs at 5, and one that names no
  // frame length has none.
  std::uint32_t type = 0;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  // Signed and 64 bits wide, so the full unsigned 32-bit range fits beside the -1 marker:
  // 0xFFFFFFFF is held as 4294967295 and stays a real length.
  std::int64_t frame = -1;  // -1: no RTP frame length
  std::uint32_t version = 5;
  bool pipe = false;
  // Set independently of the codec type, so a description can carry Opus parameters on a
  // compressed-PCM format. With "none" the format is set up with a null pointer.
  std::string kind = "none";  // the codec parameters carried
  // Their meaning depends on the kind. For "opus", p1 is the frame size and p2 the largest encoded
  // length; for "cpcm", p1 is the inner PCM type, p2 the frame length in ms and p3 the largest
  // encoded length. "g726" and "none" ignore them.
  std::uint32_t p1 = 0, p2 = 0, p3 = 0;
};

// Casts the raw numbers without checking them, because the tests need unknown types and versions
// to reach the size maths. A range check here would hide the very inputs the sweep is after.
RtpTransportContext Build(const Case& c) {
  std::shared_ptr<media::CodecParameters> pars;
  if (c.kind == "opus") {
    auto opus = std::make_shared<media::OpusAudioCodecParameters>();
    opus->FrameSize = static_cast<opus::FrameSize>(c.p1);
    opus->MaxEncodedLength = c.p2;
    pars = opus;
  } else if (c.kind == "cpcm") {
    auto pcm = std::make_shared<media::CompressedPcmAudioCodecParameters>();
    pcm->PcmCodecType = static_cast<AudioCodecType>(c.p1);
    pcm->FrameLengthMs = c.p2;
    pcm->MaxEncodedLength = c.p3;
    pars = pcm;
  } else if (c.kind == "g726") {
    pars = std::make_shared<media::G726AudioCodecParameters>();
  }
  RtpTransportContext context;
  context.audioFormat.Setup(static_cast<AudioCodecType>(c.type), c.rate, c.channels, pars);
  // A missing length must stay apart from a length of 0, so a negative frame leaves the member as
  // constructed. PCM over a pipe shows the difference: no length gives "-" packet samples, a
  // length of 0 gives "0".
  if (c.frame >= 0) context.rtpFrameLengthMs = static_cast<std::uint32_t>(c.frame);
  context.payloadProtocolVersion = static_cast<RtpPayloadProtocolVersion>(c.version);
  context.transport.viaPacketPipe = c.pipe;
  return context;
}

// An empty result prints as a dash, which keeps "cannot be computed" distinct from a computed 0.
std::string Show(const std::optional<std::uint32_t>& value) {
  return value ? std::to_string(*value) : "-";
}

// The three results in the model's line form.
std::string Results(const RtpTransportContext& context) {
  // The order and the single spaces are part of the contract with the model: its output lines are
  // compared with this string as they are.
  return Show(context.CalculateMaxPcmSamplesPerUdpPacket()) + " " +
         Show(context.CalculatePacketSizeSamples()) + " " +
         std::to_string(context.GetMaxRtpBlockLengthBytes());
}

// Runs 9 parameter sets × 34 types × 5 channel counts × 4 rates × 4 frame lengths × 5 versions × 2
// pipe settings, 244,800 contexts in total. Types and parameters are crossed freely, so mismatched
// pairs are covered too.
TEST(RtpPacketMaths, EveryCodecTypeAndParameterSetIsSizedWithoutDividingByZero) {
  // Under UBSan a division by zero or a read through a missing parameter
  // object ends the program; the expectations hold the fallbacks.
  const std::vector<Case> parameterSets = {
      {},
      {.kind = "opus", .p1 = 5000, .p2 = 1472},
      {.kind = "opus", .p1 = 5003, .p2 = 0},
      {.kind = "opus", .p1 = 0xFFFFFFFF, .p2 = 1},
      {.kind = "cpcm", .p1 = 0, .p2 = 1, .p3 = 1432},
      {.kind = "cpcm", .p1 = 3, .p2 = 0, .p3 = 0},
      {.kind = "cpcm", .p1 = 22, .p2 = 0xFFFFFFFF, .p3 = 0xFFFFFFFF},
      {.kind = "cpcm", .p1 = 99, .p2 = 20, .p3 = 5},
      {.kind = "g726"},
  };
  const std::uint32_t types[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   9,         10, 11,
                                 12, 13, 14, 15, 16, 17, 18, 19, 20,  21,        22, 23,
                                 24, 25, 26, 27, 28, 29, 30, 31, 255, 0xFFFFFFFF};
  // The two large counts overflow 32-bit byte sizes: 0x20000000 channels of 8-byte samples make
  // 2^32 bytes, which wraps to 0 and would become a zero divisor.
  const std::uint32_t channelCounts[] = {0, 1, 2, 0x20000000, 0xFFFFFFFF};
  // 999 is the largest rate that gives no whole sample per millisecond, so a rate divided by 1000
  // becomes 0 although the rate itself is not.
  const std::uint32_t rates[] = {0, 999, 48000, 0xFFFFFFFF};
  const std::int64_t frames[] = {-1, 0, 1, 0xFFFFFFFF};
  unsigned sized = 0;
  // Taken by value: the inner loops overwrite the stream fields of the copy, while its kind and p1
  // to p3 stay those of the parameter set.
  for (Case c : parameterSets) {
    for (std::uint32_t type : types) {
      for (std::uint32_t channels : channelCounts) {
        for (std::uint32_t rate : rates) {
          for (std::int64_t frame : frames) {
            for (std::uint32_t version : {0u, 2u, 3u, 4u, 6u}) {
              for (bool pipe : {false, true}) {
                c.type = type;
                c.channels = channels;
                c.rate = rate;
                c.frame = frame;
                c.version = version;
                c.pipe = pipe;
                const RtpTransportContext context = Build(c);
                // Making the calls is itself part of the test. The packet size in samples is
                // discarded below because only its evaluation matters here; the tables further
                // down check its value.
                const auto maxSamples = context.CalculateMaxPcmSamplesPerUdpPacket();
                // Without channels or a sample size there is no PCM frame to divide by, so the
                // result must be empty and not 0. Compressed types come under this rule when their
                // sample size is 0.
                if (channels == 0 ||
                    media::GetPcmFormatInfo(context.audioFormat.GetCodecType()).BytesPerSample ==
                        0) {
                  ASSERT_FALSE(maxSamples.has_value()) << Results(context);
                }
                (void)context.CalculatePacketSizeSamples();
                // Callers size buffers by the block and divide by it.
                ASSERT_GT(context.GetMaxRtpBlockLengthBytes(), 0u) << Results(context);
                ++sized;
              }
            }
          }
        }
      }
    }
  }
  // Guards against a list that has been emptied by an edit, which would let the loops pass without
  // testing anything.
  EXPECT_GT(sized, 0u);
}

TEST(RtpPacketMaths, WhatCannotBeComputedFallsBackInsteadOfDividingOrReadingNothing) {
  struct Row {
    const char* what;
    Case c;
    std::string expected;  // max PCM samples, packet samples, block bytes
  };
  // Unnamed fields keep the defaults of Case. Where the PCM frame is usable, the first number is
  // 1420 / (2 bytes × 2 channels) = 355. A pipe block that comes out as 0 or passes 32 bits falls
  // back to 1420: at 999 Hz, 1 ms holds 0 samples and so 0 bytes.
  const Row rows[] = {
      {"no codec type: no sample size", {.type = 0, .rate = 48000, .channels = 2}, "- - 1460"},
      {"a PCM type without channels", {.type = 3, .rate = 48000, .channels = 0}, "- - 1420"},
      {"a channel count whose frame size wraps 32 bits",
       {.type = 19, .rate = 48000, .channels = 0x20000000},
       "0 - 1420"},
      {"PCM over a pipe without a frame length",
       {.type = 3, .rate = 48000, .channels = 2, .pipe = true},
       "355 - 1420"},
      {"compressed PCM without its parameters",
       {.type = 28, .rate = 48000, .channels = 2, .frame = 1},
       "- 48 1460"},
      {"Opus without its parameters", {.type = 27, .rate = 48000, .channels = 2}, "- - 1460"},
      {"Opus whose frame size has no duration",
       {.type = 27,
        .rate = 48000,
        .channels = 2,
        .frame = 2,
        .kind = "opus",
        .p1 = 5000,
        .p2 = 1472},
       "- 96 1472"},
      {"PCM over a pipe with a frame length of 0",
       {.type = 3, .rate = 48000, .channels = 2, .frame = 0, .pipe = true},
       "355 0 1420"},
      {"PCM over a pipe at a rate under 1 kHz",
       {.type = 3, .rate = 999, .channels = 2, .frame = 1, .pipe = true},
       "355 0 1420"},
      {"PCM over a pipe without channels",
       {.type = 3, .rate = 48000, .channels = 0, .frame = 1, .pipe = true},
       "- 48 1420"},
      {"PCM over a pipe whose frame passes 32 bits, 0 when wrapped",
       {.type = 19, .rate = 48000, .channels = 0x20000000, .frame = 1, .pipe = true},
       "0 48 1420"},
      {"PCM over a pipe whose frame passes 32 bits",
       {.type = 3, .rate = 48000, .channels = 0xFFFFFFFF, .frame = 20, .pipe = true},
       "0 960 1420"},
      {"compressed PCM over a pipe with a largest encoded length of 0",
       {.type = 28,
        .rate = 48000,
        .channels = 2,
        .pipe = true,
        .kind = "cpcm",
        .p1 = 3,
        .p2 = 2,
        .p3 = 0},
       "- 96 1460"},
      {"Opus with a largest encoded length of 0",
       {.type = 27, .rate = 48000, .channels = 2, .kind = "opus", .p1 = 5003, .p2 = 0},
       "- 480 1460"},
      {"Opus parameters on a compressed-PCM format",
       {.type = 28, .rate = 48000, .channels = 2, .kind = "opus", .p1 = 5003, .p2 = 1472},
       "- - 1460"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Results(Build(row.c)), row.expected) << row.what;
  }
}

TEST(RtpPacketMaths, KnownStreamsAreSizedAsTheTransportExpects) {
  struct Row {
    Case c;
    std::string expected;
  };
  // Over a pipe the PCM block shrinks to one frame, 48 samples × 4 bytes = 192, but at version 2
  // it stays 1420. For compressed PCM the pipe switches the block from the computed 386 to the
  // largest encoded length, 300. G.726 at 16 kHz and 20 ms gives 320 samples.
  const Row rows[] = {
      // 48 kHz stereo 16-bit: 1420 / 4 samples, 1 ms frames of 48 samples.
      {{.type = 3, .rate = 48000, .channels = 2, .frame = 1}, "355 48 1420"},
      {{.type = 3, .rate = 48000, .channels = 2, .frame = 1, .pipe = true}, "355 48 192"},
      {{.type = 3, .rate = 48000, .channels = 2, .frame = 1, .version = 2, .pipe = true},
       "355 48 1420"},
      // Opus 10 ms at 48 kHz: 480 samples; the block is the largest encoded frame.
      {{.type = 27, .rate = 48000, .channels = 2, .kind = "opus", .p1 = 5003, .p2 = 4000},
       "- 480 4000"},
      // Compressed PCM of 16-bit samples, 2 ms: 2 × 2 × 96 + 2 bytes.
      {{.type = 28, .rate = 48000, .channels = 2, .kind = "cpcm", .p1 = 3, .p2 = 2, .p3 = 300},
       "- 96 386"},
      {{.type = 28,
        .rate = 48000,
        .channels = 2,
        .pipe = true,
        .kind = "cpcm",
        .p1 = 3,
        .p2 = 2,
        .p3 = 300},
       "- 96 300"},
      {{.type = 29, .rate = 16000, .channels = 1, .frame = 20, .kind = "g726"}, "- 320 1420"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Results(Build(row.c)), row.expected);
  }
}

// The cases depend on the order of the draws from rng: adding, removing or moving one changes the
// cases that follow it.
Case RandomCase(std::mt19937& rng) {
  // The list must not be empty, since size() - 1 would then wrap to a huge index.
  auto pick = [&rng](std::initializer_list<std::uint32_t> values) {
    std::uniform_int_distribution<std::size_t> index(0, values.size() - 1);
    return *(values.begin() + index(rng));
  };
  std::uniform_int_distribution<std::uint32_t> any32;
  std::uniform_int_distribution<std::uint32_t> small(0, 2000);
  // Mixes three sources about equally: the full 32-bit range for overflow, 0 to 2000 for small odd
  // values, and the typical list for realistic streams.
  auto number = [&](std::initializer_list<std::uint32_t> typical) {
    switch (rng() % 3) {
      case 0:
        return any32(rng);
      case 1:
        return small(rng);
      default:
        return pick(typical);
    }
  };
  Case c;
  c.type = rng() % 8 == 0 ? any32(rng) : rng() % 32;
  c.rate = number({0, 8000, 16000, 32000, 44100, 48000, 96000});
  c.channels = number({0, 1, 2, 8, 17, 128, 0x20000000, 0x40000000});
  c.frame = rng() % 4 == 0 ? -1 : number({0, 1, 2, 5, 10, 20});
  c.version = rng() % 8;
  c.pipe = rng() % 2 == 0;
  c.kind = std::vector<std::string>{"none", "opus", "cpcm", "g726"}[rng() % 4];
  if (c.kind == "opus") {
    // Mostly 5000 to 5010, so frame sizes with a duration are common and 5000, which has none,
    // still turns up.
    c.p1 = rng() % 4 == 0 ? any32(rng) : 5000 + rng() % 11;
    c.p2 = number({0, 1472, 5000, 32000});
  } else if (c.kind == "cpcm") {
    c.p1 = rng() % 8 == 0 ? any32(rng) : rng() % 32;
    c.p2 = number({0, 1, 2, 10});
    c.p3 = number({0, 1432, 65535});
  }
  // Compressed types more often than their share of the numbering.
  if (rng() % 3 == 0) c.type = pick({27, 28, 29});
  return c;
}

TEST(RtpPacketMaths, AgreesWithAnIndependentModelOnTenThousandRandomDescriptions) {
  // The fixed seed makes a failing case number reproducible with the same standard library. The
  // distributions may map the draws differently in another one, which does no harm because the
  // model is given the cases actually generated.
  std::mt19937 rng(20261212);
  std::vector<Case> cases;
  for (int i = 0; i < 10000; ++i) cases.push_back(RandomCase(rng));

  test_support::TempDir dir;
  const std::string input = dir / "cases.txt";
  {
    // The inner scope closes the stream, and so flushes it, before the model reads the file.
    std::ofstream out(input);
    for (const Case& c : cases) {
      // Ten fields in the order the model reads them. A new field in Case has to be added here and
      // in the model together.
      out << c.type << ' ' << c.rate << ' ' << c.channels << ' ' << c.frame << ' ' << c.version
          << ' ' << (c.pipe ? 1 : 0) << ' ' << c.kind << ' ' << c.p1 << ' ' << c.p2 << ' ' << c.p3
          << '\n';
    }
  }
  const auto model = test_support::RunCommand(
      "python3 " NODE_TEST_DATA_DIR "/rtp_packet_maths_model.py < " + input);
  ASSERT_EQ(model.status, 0) << model.out;

  std::istringstream lines(model.out);
  std::string expected;
  int mismatches = 0;
  // Answers are matched to cases by position alone, so the model has to print one line per case in
  // input order.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, expected)) << "the model answered only " << i << " cases";
    const Case& c = cases[i];
    const std::string actual = Results(Build(c));
    // The counter rises only on a mismatch, because && skips it otherwise. The first ten are
    // described in full; the rest only add to the total checked at the end.
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "case " << i << ": type " << c.type << " rate " << c.rate << " channels "
                    << c.channels << " frame " << c.frame << " version " << c.version << " pipe "
                    << c.pipe << ' ' << c.kind << ' ' << c.p1 << ' ' << c.p2 << ' ' << c.p3
                    << ": model " << expected << ", code " << actual;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
