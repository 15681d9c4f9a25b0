// Every JSON reader of the parameter classes against documents that differ
// from a written one: keys removed, kinds swapped, huge, negative and
// fractional numbers, long texts, and several such changes at once. A read
// ends in success or in one of the exceptions the readers document, and the
// object read can be written, described and validated afterwards. Then
// random values of every class are written, turned into text, parsed and
// read back equal.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "media/format/audio_device.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/mpeg1_parameters.h"
#include "media/format/opus_parameters.h"
#include "media_test_support.h"
#include "support/test_environment.h"

namespace media {
namespace {

using media_test::Doc;

// The texts of the JSON exceptions the readers document.
const std::set<std::string> kDocumentedJsonTexts = {
    "access object{} item for non-object object", "access item in empty object{}",
    "key not found in object{} for item access", "access 'wstring' value for non-string object"};

// Which exceptions a subject's reader may raise. With both flags false, any exception fails the
// test.
struct Allowed {
  bool json = false;
  bool stoi = false;  // std::invalid_argument and std::out_of_range "stoi"
};

// One reader under test. The readAndUse step covers the read and the later use of the object, so
// an exception from writing or describing it is judged by the same allowance as one from reading.
struct Subject {
  const char* name;
  Allowed allowed;
  std::function<JSON::Value()> written;  // a document as the class writes it
  std::function<void(const JSON::Value&)> readAndUse;
};

// Values put in place of parts of a document. The numbers sit on and just past the 16, 32 and
// 64-bit limits, and the texts include ones std::stoi cannot parse ("Auto") or cannot fit into a
// 32-bit int ("99999999999"). The arrays and objects hold elements that are wrong in themselves,
// such as 300 for a byte or 1e39, which exceeds the float range. A value's position here is the
// number shown in the "replacing value ... by ..." message, so new entries are best added at the
// end.
std::vector<JSON::Value> Replacements() {
  std::vector<JSON::Value> values;
  for (const wchar_t* text : {L"null",
                              L"true",
                              L"false",
                              L"0",
                              L"-1",
                              L"1.5",
                              L"-0.5",
                              L"48000.0",
                              L"65535",
                              L"65536",
                              L"2147483647",
                              L"2147483648",
                              L"-2147483649",
                              L"4294967295",
                              L"4294967296",
                              L"9223372036854775807",
                              L"-9223372036854775808",
                              L"1e308",
                              L"-1e308",
                              L"1e-300",
                              L"\"\"",
                              L"\"Auto\"",
                              L"\"Max\"",
                              L"\"-1\"",
                              L"\"99999999999\"",
                              L"\"OPUS\"",
                              L"\"MP2\"",
                              L"\"Copyright\"",
                              L"[]",
                              L"{}",
                              L"[1,\"x\",null]",
                              L"[300,65536,-1,2.5]",
                              L"{\"Streams\":-1,\"CoupledStreams\":-1,\"ChannelMapping\":[255,0]}",
                              L"{\"ThresholdDb\":1e39,\"DelayMs\":-1e39}"})
    values.push_back(Doc(text));
  JSON::Value longText;
  longText = std::wstring(20000, L'Ж');
  values.push_back(longText);
  return values;
}

// Every value reachable in `v`, by reference.
void Collect(JSON::Value& v, std::vector<JSON::Value*>& out) {
  // The value itself goes in before its children, so index 0 is the whole document and the list is
  // never empty. The pointers lead into the tree and hold only until a change removes or replaces
  // the values they point to.
  out.push_back(&v);
  if (v.Type() == JSON::ObjectType_Array) {
    const unsigned long long n = v.ArraySize();
    for (unsigned long long i = 0; i < n; ++i) Collect(v[static_cast<unsigned>(i)], out);
  } else if (v.Type() == JSON::ObjectType_Object) {
    // The enumeration hands out const references, so the keys are noted first and each value is
    // then fetched through v[key], which yields one that can be changed.
    std::vector<std::wstring> keys;
    v.EnumSubObjects([&](const std::wstring& key, const JSON::Value&) { keys.push_back(key); });
    for (const std::wstring& key : keys) Collect(v[key], out);
  }
}

// Gives an empty list for anything but an object, which lets callers loop over the result or test
// it for emptiness without asking for the kind first.
std::vector<std::wstring> Keys(const JSON::Value& v) {
  std::vector<std::wstring> keys;
  if (v.Type() == JSON::ObjectType_Object)
    v.EnumSubObjects([&](const std::wstring& key, const JSON::Value&) { keys.push_back(key); });
  return keys;
}

// Reads `doc`, failing the test for anything but success or a documented
// exception.
void ReadOne(const Subject& s, const JSON::Value& doc, const std::string& change) {
  // The std::exception clause has to stay last: invalid_argument and out_of_range derive from it
  // and would otherwise never reach their own checks. For the allowed kinds the text is compared
  // too, so an invalid_argument that does not say "stoi" still fails.
  try {
    s.readAndUse(doc);
  } catch (const JSON::Exception& e) {
    EXPECT_TRUE(s.allowed.json) << s.name << " raised JSON::Exception after " << change;
    EXPECT_TRUE(kDocumentedJsonTexts.count(e.what())) << s.name << ": " << e.what();
  } catch (const std::invalid_argument& e) {
    EXPECT_TRUE(s.allowed.stoi) << s.name << " raised invalid_argument after " << change;
    EXPECT_STREQ(e.what(), "stoi");
  } catch (const std::out_of_range& e) {
    EXPECT_TRUE(s.allowed.stoi) << s.name << " raised out_of_range after " << change;
    EXPECT_STREQ(e.what(), "stoi");
  } catch (const std::exception& e) {
    ADD_FAILURE() << s.name << " raised " << e.what() << " after " << change;
  }
}

// Builds the read-and-use step for a parameter class. The results of SetFromJson and IsValid are
// dropped on purpose: a refused read is fine, but the object left behind must still survive being
// written, described and validated.
template <class P>
std::function<void(const JSON::Value&)> ParameterReader() {
  return [](const JSON::Value& doc) {
    P pars;
    pars.SetFromJson(doc);
    JSON::Value out;
    pars.GetToJson(out);
    (void)out.GetString();
    (void)pars.GetCodecParamsDecriptionString();
    // The two codec types pair the parameters with formats that do and do not belong to them, and
    // 300 channels is more than a byte can count.
    for (AudioCodecType type : {AudioCodecType::OPUS, AudioCodecType::CompressedPCM}) {
      for (unsigned channels : {1u, 2u, 6u, 300u})
        (void)pars.IsValid(AudioFormat(type, 48000, channels, pars.Clone()));
    }
  };
}

// P is named by the caller, since it cannot be deduced from a lambda. The generic lambdas given to
// it convert to std::function<void(P&)> and so receive the concrete class.
template <class P>
std::function<JSON::Value()> WrittenBy(std::function<void(P&)> set) {
  // The setter is captured by value because the returned function outlives this call. Each call
  // starts from a new P, so documents do not influence one another.
  return [set] {
    P pars;
    set(pars);
    JSON::Value v;
    pars.GetToJson(v);
    return v;
  };
}

// Pairs each reader with a document to damage and the exceptions it may raise. The setters move
// some values off their defaults, so that the documents carry more than default settings.
std::vector<Subject> Subjects() {
  std::vector<Subject> subjects;
  subjects.push_back({"compressed PCM",
                      {.json = true},
                      WrittenBy<CompressedPcmAudioCodecParameters>([](auto& p) {
                        p.PcmCodecType = AudioCodecType::PCM24Fixed;
                        p.FrameLengthMs = 5;
                      }),
                      ParameterReader<CompressedPcmAudioCodecParameters>()});
  subjects.push_back({"Opus",
                      {.json = true, .stoi = true},
                      WrittenBy<OpusAudioCodecParameters>([](auto& p) {
                        p.DefaultSetup(6);
                        p.Bitrate = 96000;
                        p.FEC = true;
                      }),
                      ParameterReader<OpusAudioCodecParameters>()});
  // The empty allowance means that this reader has to cope with any document without throwing, as
  // do the noise gate and audio device readers below.
  subjects.push_back({"G.726",
                      {},
                      WrittenBy<G726AudioCodecParameters>([](auto& p) { p.SetBitrate(40000u); }),
                      ParameterReader<G726AudioCodecParameters>()});
  subjects.push_back({"MP2",
                      {.json = true},
                      WrittenBy<Mp2AudioCodecParameters>([](auto& p) {
                        p.Flags = 0xF;
                        p.BitRate = 192;
                        p.Version = Mpeg1AudioVersion::V1;
                      }),
                      ParameterReader<Mp2AudioCodecParameters>()});
  subjects.push_back({"MP3",
                      {.json = true},
                      WrittenBy<Mp3AudioCodecParameters>([](auto& p) { p.Flags = 5; }),
                      ParameterReader<Mp3AudioCodecParameters>()});
  subjects.push_back({"noise gate",
                      {},
                      [] {
                        JSON::Value v;
                        NoiseGateParams().ToJson(v);
                        return v;
                      },
                      [](const JSON::Value& doc) {
                        NoiseGateParams gate;
                        // Success is demanded even for documents that are not objects at all, such
                        // as a bare number or an array.
                        EXPECT_TRUE(gate.FromJson(doc));
                      }});
  subjects.push_back(
      {"audio device",
       {},
       [] {
         JSON::Value v;
         AudioDeviceRef{L"mic", AudioDeviceType::Capture, AudioDriverType::Router}.GetToJson(v);
         return v;
       },
       [](const JSON::Value& doc) {
         AudioDeviceRef device;
         EXPECT_TRUE(device.SetFromJson(doc));
       }});
  // The four entries share a name and one allowance, the widest one, although the G.726 parameter
  // reader on its own may raise nothing.
  for (AudioCodecType type : {AudioCodecType::OPUS, AudioCodecType::CompressedPCM,
                              AudioCodecType::G726, AudioCodecType::MP2}) {
    subjects.push_back({"audio format",
                        {.json = true, .stoi = true},
                        [type] {
                          AudioFormat format(type, 48000, 2,
                                             AudioFormat::CreateCodecParameters(type));
                          JSON::Value v;
                          format.GetToJson(v);
                          return v;
                        },
                        [](const JSON::Value& doc) {
                          AudioFormat format;
                          format.SetFromJson(doc);
                          (void)format.GetCodecDecriptionString();
                          (void)(format == AudioFormat(format));
                          // A format may hold no parameters, for example after a damaged document,
                          // so the pointer is tested before use.
                          if (auto pars = format.GetCodecSpecificParameters())
                            (void)pars->IsValid(format);
                          JSON::Value out;
                          format.GetToJson(out);
                        }});
  }
  return subjects;
}

// Damages each subject's document in four passes: not at all, replaced as a whole, changed at one
// place, and changed at several places. Every attempt goes through ReadOne, which decides whether
// its outcome is acceptable.
TEST(JsonMutation, EveryReaderEndsInSuccessOrADocumentedException) {
  // Unknown device names are logged; keep those records out of the files.
  ScopedTestEnvironment env;
  media_test::LibraryUser user;
  const std::vector<JSON::Value> replacements = Replacements();
  for (const Subject& s : Subjects()) {
    SCOPED_TRACE(s.name);
    const JSON::Value original = s.written();
    ReadOne(s, original, "nothing");
    for (const JSON::Value& r : replacements) ReadOne(s, r, "replacing the document");

    // One change at every place of the document.
    std::vector<JSON::Value*> places;
    // This copy is never changed. It only tells how many places there are and which keys each of
    // them has.
    JSON::Value probe = original;
    Collect(probe, places);
    for (std::size_t i = 0; i < places.size(); ++i) {
      for (const std::wstring& key : Keys(*places[i])) {
        // Each change is made to a fresh copy, so that damage does not add up. Pointers from the
        // probe do not lead into the copy, so the places are collected again; since both have the
        // same structure, index i means the same place in each, with 0 being the whole document.
        JSON::Value doc = original;
        std::vector<JSON::Value*> at;
        Collect(doc, at);
        at[i]->Delete(key);
        ReadOne(s, doc, "removing a key");
      }
      for (std::size_t k = 0; k < replacements.size(); ++k) {
        JSON::Value doc = original;
        std::vector<JSON::Value*> at;
        Collect(doc, at);
        *at[i] = replacements[k];
        ReadOne(s, doc, "replacing value " + std::to_string(i) + " by " + std::to_string(k));
      }
    }

    // Several changes at once.
    std::mt19937 random(12345);
    // The generator is seeded anew for each subject and used with plain remainders, so a round
    // reported in a failure repeats identically on the next run.
    for (int round = 0; round < 300; ++round) {
      JSON::Value doc = original;
      // Gives 2 to 5 changes, as the remainder is 0 to 3.
      const int changes = 2 + static_cast<int>(random() % 4);
      for (int c = 0; c < changes; ++c) {
        // Collected again before each change, because the previous one may have removed or
        // replaced values and left the old pointers dangling. The list holds at least the document
        // itself, so the remainder below never divides by zero.
        std::vector<JSON::Value*> at;
        Collect(doc, at);
        JSON::Value& target = *at[random() % at.size()];
        const std::vector<std::wstring> keys = Keys(target);
        // About a third of the picks that hit a non-empty object delete a key; the rest replace
        // the value, possibly with an object or array whose parts later changes can hit in turn.
        if (!keys.empty() && random() % 3 == 0)
          target.Delete(keys[random() % keys.size()]);
        else
          target = replacements[random() % replacements.size()];
      }
      ReadOne(s, doc, "several changes, round " + std::to_string(round));
    }
  }
}

// Random values of every class written, turned into text, parsed and read.
TEST(JsonMutation, RandomValuesRoundTrip) {
  ScopedTestEnvironment env;
  media_test::LibraryUser user;
  std::mt19937 random(777);
  // std::mt19937 yields 32-bit values, so this covers the whole range, including numbers above the
  // signed limit.
  auto u32 = [&] { return static_cast<std::uint32_t>(random()); };
  auto pick = [&](unsigned n) { return random() % n; };
  // Bounded limits keep out infinities and NaN; a NaN would not compare equal to itself after the
  // round trip.
  auto finite = [&] { return std::uniform_real_distribution<float>(-1e6f, 1e6f)(random); };
  // Goes through text rather than handing the JSON value over directly, so number formatting,
  // escaping and parsing are part of what is tested.
  auto through = [](const auto& written, auto& read) {
    JSON::Value v;
    written.GetToJson(v);
    return read.SetFromJson(Doc(v.GetString()));
  };
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    CompressedPcmAudioCodecParameters pcm, pcmBack;
    pcm.PcmCodecType = static_cast<AudioCodecType>(pick(31));
    pcm.FrameLengthMs = u32();
    pcm.MaxEncodedLength = u32();
    pcm.NoiseGateParams = {finite(), finite()};
    EXPECT_TRUE(through(pcm, pcmBack));
    EXPECT_TRUE(pcmBack.IsEqualTo(pcm));

    OpusAudioCodecParameters opus, opusBack;
    // The last entry, 0, is outside the three named applications and has to survive the round trip
    // as well.
    const opus::AppType apps[] = {opus::AppType::Voip, opus::AppType::Audio,
                                  opus::AppType::RestrictedDelay, static_cast<opus::AppType>(0)};
    opus.Application = apps[pick(4)];
    opus.Complexity = static_cast<std::int32_t>(u32());
    opus.Streams = u32();
    opus.CoupledStreams = u32();
    // Gives 0 to 11 entries, so an empty mapping occurs too.
    opus.ChannelMapping.resize(pick(12));
    for (auto& entry : opus.ChannelMapping) entry = static_cast<std::uint8_t>(random());
    opus.PacketsLossPercents = static_cast<std::int32_t>(u32());
    opus.FEC = pick(2);
    opus.DTX = pick(2);
    // Yields 0 or one of 5000 to 5009, and the bandwidth below 0 or one of 1101 to 1105. Random
    // 32-bit numbers would almost never hit these ranges.
    opus.FrameSize = static_cast<opus::FrameSize>(pick(2) ? 5000 + pick(10) : 0);
    // -1000 is forced in about a quarter of the rounds, since a random 32-bit number would
    // practically never produce it.
    opus.Bitrate = pick(4) == 0 ? -1000 : static_cast<std::int32_t>(u32());
    opus.Bandwidth = static_cast<opus::Bandwidth>(pick(2) ? 1101 + pick(5) : 0);
    opus.VBR = pick(2);
    opus.VbrConstraint = pick(2);
    opus.MaxEncodedLength = u32();
    EXPECT_TRUE(through(opus, opusBack));
    EXPECT_TRUE(opusBack.IsEqualTo(opus));

    G726AudioCodecParameters g, gBack;
    // The value 1 is left out because no named bit rate has it.
    const unsigned codes[] = {0, 2, 3, 4, 5};
    g.SetBitrate(static_cast<g726::BitrateType>(codes[pick(5)]));
    g.SetPacking(static_cast<g726::PackingType>(pick(3)));
    g.SetEncoding(static_cast<g726::EncodingType>(pick(4)));
    // Written to the field directly, because SetFrameSizeSamples would refuse most random sizes.
    // The reader stores the number without that check, so all of them must come back.
    g.FrameSizeSamples = u32();
    EXPECT_TRUE(through(g, gBack));
    EXPECT_TRUE(gBack.IsEqualTo(g));

    Mp3AudioCodecParameters mp3, mp3Back;
    mp3.BitRate = u32();
    mp3.PaddingBytes = static_cast<std::uint16_t>(random());
    mp3.Flags = static_cast<std::uint16_t>(pick(16));
    mp3.Version = static_cast<Mpeg1AudioVersion>(pick(4));
    mp3.Mode = static_cast<Mpeg1AudioMode>(pick(4));
    mp3.Emphasis = static_cast<Mpeg1AudioEmphasis>(pick(4));
    EXPECT_TRUE(through(mp3, mp3Back));
    // Compared through the description and, separately, the flags, which take all 16 combinations
    // of four bits.
    EXPECT_EQ(mp3Back.GetCodecParamsDecriptionString(), mp3.GetCodecParamsDecriptionString());
    EXPECT_EQ(mp3Back.Flags, mp3.Flags);

    AudioDeviceRef device, deviceBack;
    // Repeats one character from U+0020 to U+051F up to five times. The range contains the quote
    // and the backslash, which JSON text must escape, as well as characters beyond ASCII; a count
    // of 0 gives an empty name.
    device.Name = std::wstring(pick(6), static_cast<wchar_t>(0x20 + pick(0x500)));
    device.Type = static_cast<AudioDeviceType>(pick(3));
    device.DriverType = static_cast<AudioDriverType>(pick(7));
    EXPECT_TRUE(through(device, deviceBack));
    EXPECT_EQ(deviceBack, device);

    // The last type is paired with a null pointer below, so a format without parameters is tested
    // too.
    const AudioCodecType formatTypes[] = {AudioCodecType::OPUS, AudioCodecType::CompressedPCM,
                                          AudioCodecType::G726, AudioCodecType::PCM24FixedP};
    const AudioCodecType type = formatTypes[pick(4)];
    std::shared_ptr<CodecParameters> pars = type == AudioCodecType::OPUS            ? opus.Clone()
                                            : type == AudioCodecType::CompressedPCM ? pcm.Clone()
                                            : type == AudioCodecType::G726          ? g.Clone()
                                                                                    : nullptr;
    // The two u32() calls may run in either order, so which draw becomes which argument depends on
    // the compiler. The comparison holds either way.
    const AudioFormat format(type, u32(), u32(), pars);
    AudioFormat formatBack;
    EXPECT_TRUE(through(format, formatBack));
    EXPECT_TRUE(formatBack == format);
  }
}

}  // namespace
}  // namespace media
