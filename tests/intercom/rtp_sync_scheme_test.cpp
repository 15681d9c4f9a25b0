// Sync schemes and stretch buffers: the per-type defaults and supported
// combinations, the scheme chosen from the server's flags, the
// stretch-buffer kind each side resolves, the mappings between the servers'
// and the transport's stretch-buffer kinds, and the queue settings' JSON.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/rtp/rtp_queue_data.h"
#include "intercom/rtp/stretch_type_rules.h"
#include "intercom/rtp/sync_scheme.h"
#include "json_text.h"
#include "rtp_test_util.h"

namespace {

using dsp::AudioResamplerType;
using Network::RtpSyncProtocolVersion;
using Network::RtpSyncScheme;
using Velmora::Core::DeviceType;
using Velmora::Core::RtpIoStreamSyncScheme;
using Velmora::Core::ServiceType;
using CoreKind = Velmora::Core::StretchBufferType;
using NetKind = Network::StretchBufferType;

constexpr auto kLegacy = RtpSyncProtocolVersion::Legacy;
constexpr auto kVer1 = RtpSyncProtocolVersion::Ver1;

using intercom_test::T;
// static_cast does no check, so the tables can hold numbers such as 3, 7 and 11 next to the named
// schemes and see how the code answers for them.
RtpSyncScheme Scheme(unsigned s) { return static_cast<RtpSyncScheme>(s); }

// Raw device-type numbers; all of them but 6 are expected to default to PtpOff_QNXX. The gap at 9,
// 10 and 11 matters: the table of defaults expects NoSync for those three.
const std::vector<unsigned> kQnxx = {4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

// Each default is reached by two routes, the constructor that takes a device type and
// InitToDefault on an existing object, and both must give the same pair of scheme and resampler.
TEST(RtpSyncScheme, EachDeviceTypeHasItsDefault) {
  struct Row {
    std::vector<unsigned> types;
    RtpSyncScheme scheme;
    AudioResamplerType resampler;
  };
  // Type 6 defaults to plain PtpOff although it belongs to kQnxx, so it gets a row of its own and
  // the remaining 14 numbers share one.
  std::vector<unsigned> otherQnxx;
  for (unsigned t : kQnxx)
    if (t != 6) otherQnxx.push_back(t);
  // The rows together cover each number from 0 to 28 exactly once, and 1000 stands for a number
  // far beyond them. A device type that changes its default has to move from one row to another,
  // not be added to a second one, or the two rows would contradict each other.
  const Row rows[] = {
      {{6}, RtpSyncScheme::PtpOff, AudioResamplerType::Bez6},
      {otherQnxx, RtpSyncScheme::PtpOff_QNXX, AudioResamplerType::Bez6},
      {{1, 2, 3, 23, 24}, RtpSyncScheme::PtpOff, AudioResamplerType::Bez6},
      {{22}, RtpSyncScheme::Channels, AudioResamplerType::None},
      {{0, 9, 10, 11, 25, 26, 27, 28, 1000}, RtpSyncScheme::NoSync, AudioResamplerType::None},
  };
  for (const Row& row : rows) {
    for (unsigned number : row.types) {
      const RtpIoStreamSyncScheme expected(row.scheme, row.resampler);
      EXPECT_EQ(RtpIoStreamSyncScheme(T(number)), expected) << "type " << number;
      // The starting pair, PtpOn with Soxr, appears in no row. If InitToDefault left either half
      // untouched, the comparison would therefore fail for every type.
      RtpIoStreamSyncScheme scheme(RtpSyncScheme::PtpOn, AudioResamplerType::Soxr);
      scheme.InitToDefault(T(number));
      EXPECT_EQ(scheme, expected) << "type " << number;
    }
  }
  // Without a device type the resampler is Bez6, unlike the NoSync device types above, which come
  // with None. The two kinds of NoSync pair are not equal, so one cannot replace the other in a
  // comparison.
  EXPECT_EQ(RtpIoStreamSyncScheme(),
            RtpIoStreamSyncScheme(RtpSyncScheme::NoSync, AudioResamplerType::Bez6));
}

// Setup looks at the device type and service first and at the two flags after that. The resampler
// that was asked for survives only where the result is PtpOn; the PtpOff schemes take Bez6, and
// NoSync and Channels take None.
TEST(RtpSyncScheme, SetupPicksTheSchemeFromTheServersFlags) {
  // The fields from type to service are Setup's arguments in its own order; scheme and chosen are
  // the pair it must leave behind.
  struct Row {
    DeviceType type;
    bool sync, ptp;
    AudioResamplerType resampler;
    ServiceType service;
    RtpSyncScheme scheme;
    AudioResamplerType chosen;
  };
  const auto kSoxr = AudioResamplerType::Soxr;
  const auto kNone = AudioResamplerType::None;
  const auto kBez6 = AudioResamplerType::Bez6;
  // SipProxy gets Channels and a PLEXOR with Logging or Generator gets NoSync even with both flags
  // set, while a PLEXOR with RtpProxy follows the flags. QN23 and QN44 get their PtpOff form
  // although sync is false. The Desktop rows show the flags at work: sync with ptp gives PtpOn,
  // sync alone gives PtpOff, and ptp without sync gives NoSync.
  const Row rows[] = {
      {DeviceType::SipProxy, true, true, kSoxr, ServiceType::Undefined, RtpSyncScheme::Channels,
       kNone},
      {DeviceType::PLEXOR, true, true, kSoxr, ServiceType::Logging, RtpSyncScheme::NoSync, kNone},
      {DeviceType::PLEXOR, true, true, kSoxr, ServiceType::Generator, RtpSyncScheme::NoSync, kNone},
      {DeviceType::PLEXOR, true, true, kSoxr, ServiceType::RtpProxy, RtpSyncScheme::PtpOn, kSoxr},
      {DeviceType::QN23, false, false, kSoxr, ServiceType::Undefined, RtpSyncScheme::PtpOff, kBez6},
      {DeviceType::QN44, false, true, kNone, ServiceType::Undefined, RtpSyncScheme::PtpOff_QNXX,
       kBez6},
      {DeviceType::Desktop, true, false, kNone, ServiceType::Undefined, RtpSyncScheme::PtpOff,
       kBez6},
      {DeviceType::Desktop, true, true, AudioResamplerType::Lg6, ServiceType::Undefined,
       RtpSyncScheme::PtpOn, AudioResamplerType::Lg6},
      {DeviceType::Desktop, false, true, kSoxr, ServiceType::Undefined, RtpSyncScheme::NoSync,
       kNone},
  };
  for (const Row& row : rows) {
    // Message prints a bool as a word, so the two flags run together in a failure: "truefalse"
    // means sync without ptp.
    SCOPED_TRACE(testing::Message()
                 << "type " << static_cast<unsigned>(row.type) << " flags " << row.sync << row.ptp);
    RtpIoStreamSyncScheme scheme;
    scheme.Setup(row.type, row.sync, row.ptp, row.resampler, row.service);
    EXPECT_EQ(scheme, RtpIoStreamSyncScheme(row.scheme, row.chosen));
    // Create has no service parameter, so it can be held against Setup only in the rows whose
    // service is Undefined.
    if (row.service == ServiceType::Undefined) {
      EXPECT_EQ(RtpIoStreamSyncScheme::Create(row.type, row.sync, row.ptp, row.resampler), scheme);
    }
  }
  // Create is Setup for no service: a PLEXOR without a service is a service device.
  EXPECT_EQ(RtpIoStreamSyncScheme::Create(DeviceType::PLEXOR, true, true, AudioResamplerType::Soxr),
            RtpIoStreamSyncScheme(RtpSyncScheme::NoSync, AudioResamplerType::None));
}

// Support is a property of the whole combination, not of the scheme alone: the same scheme and
// resampler may pass for one protocol version or device and be refused for another.
TEST(RtpSyncScheme, SupportDependsOnDeviceSchemeResamplerAndVersion) {
  struct Row {
    DeviceType type;
    RtpSyncScheme scheme;
    AudioResamplerType resampler;
    RtpSyncProtocolVersion version;
    bool supported;
  };
  using R = AudioResamplerType;
  // Many refused rows differ from an accepted one in a single field. QN28 with PtpOff_QNXX, Bez6
  // and Legacy passes; changing just the version to Ver1, the resampler to Lin or the scheme to
  // PtpOff makes it fail. Desktop takes NoSync only with None here, yet DECT takes it with Lin,
  // and device number 99 is accepted even with scheme number 7.
  const Row rows[] = {
      {DeviceType::QN28, RtpSyncScheme::PtpOff_QNXX, R::Bez6, kLegacy, true},
      {DeviceType::QN28, RtpSyncScheme::PtpOff_QNXX, R::Bez6, kVer1, false},
      {DeviceType::QN28, RtpSyncScheme::PtpOff_QNXX, R::Lin, kLegacy, false},
      {DeviceType::QN28, RtpSyncScheme::PtpOff, R::Bez6, kLegacy, false},
      {DeviceType::QN28, RtpSyncScheme::NoSync, R::Bez6, kLegacy, false},
      {DeviceType::QN23, RtpSyncScheme::PtpOff_QNXX, R::Bez6, kLegacy, false},
      {DeviceType::QN23, RtpSyncScheme::PtpOff, R::Bez6, kLegacy, true},
      {DeviceType::Desktop, RtpSyncScheme::NoSync, R::Lin, kVer1, false},
      {DeviceType::Desktop, RtpSyncScheme::NoSync, R::None, kVer1, true},
      {DeviceType::Desktop, RtpSyncScheme::PtpOn, R::Soxr, kVer1, true},
      {DeviceType::Desktop, RtpSyncScheme::PtpOff, R::Lin, kLegacy, true},
      {DeviceType::Desktop, RtpSyncScheme::PtpOff_QNXX, R::Bez6, kVer1, false},
      {DeviceType::Desktop, RtpSyncScheme::Channels, R::None, kVer1, false},
      {DeviceType::Desktop, Scheme(3), R::Bez6, kVer1, false},
      {DeviceType::QN24, RtpSyncScheme::PtpOff, R::None, kVer1, false},
      {DeviceType::Virtual, RtpSyncScheme::PtpOn, R::Soxr, kVer1, false},
      {DeviceType::DECT, RtpSyncScheme::NoSync, R::Lin, kVer1, true},
      {DeviceType::QN26, RtpSyncScheme::PtpOn, R::Soxr, kVer1, true},
      {DeviceType::QN26, RtpSyncScheme::PtpOn, R::None, kVer1, false},
      {DeviceType::QN26, RtpSyncScheme::Channels, R::None, kVer1, false},
      {T(99), Scheme(7), R::Lin, kLegacy, true},
      {DeviceType::SipProxy, RtpSyncScheme::Channels, R::None, kVer1, true},
      {DeviceType::SipProxy, RtpSyncScheme::NoSync, R::None, kVer1, false},
      {DeviceType::SipProxy, RtpSyncScheme::PtpOn, R::None, kVer1, false},
  };
  for (const Row& row : rows) {
    // The four inputs are printed as numbers, which identifies the failing row even where the
    // value was cast from a raw number. The expectation does not stop the loop, so one run reports
    // all the rows that disagree.
    EXPECT_EQ(RtpIoStreamSyncScheme::IsSupportedByDevice(row.type, row.scheme, row.resampler,
                                                         row.version),
              row.supported)
        << "type " << static_cast<unsigned>(row.type) << " scheme "
        << static_cast<unsigned>(row.scheme) << " resampler " << static_cast<int>(row.resampler)
        << " version " << static_cast<unsigned>(row.version);
  }
}

// Vectors compare element by element, so a list with the right resamplers in another order fails
// too.
TEST(RtpSyncScheme, SupportedResamplersAreListedInTheDevicesOrder) {
  using R = AudioResamplerType;
  // Two rows share this short list for different reasons: Desktop gets it because of the Legacy
  // version, since under Ver1 it has the nine-entry list, while QN52 gets it even under Ver1.
  const std::vector<R> legacy = {R::None, R::Bez6};
  const std::vector<R> gateway = {R::Bez6, R::Lin, R::None};
  const std::vector<R> media = {R::None,  R::Lin,   R::Bez6, R::Bez2, R::Bez3,
                                R::Chb44, R::Bez3f, R::Lg6,  R::Soxr};
  const std::vector<R> none = {R::None};
  struct Row {
    DeviceType type;
    RtpSyncProtocolVersion version;
    // A reference to one of the four vectors above, which therefore have to be declared before the
    // rows and outlive them.
    const std::vector<R>& list;
  };
  const Row rows[] = {
      {DeviceType::Desktop, kLegacy, legacy}, {DeviceType::QN52, kVer1, legacy},
      {DeviceType::QN27, kVer1, gateway},     {DeviceType::QN24, kVer1, gateway},
      {DeviceType::Desktop, kVer1, media},    {DeviceType::Trunk, kVer1, media},
      {DeviceType::Ingest, kVer1, media},     {DeviceType::PLEXOR, kVer1, media},
      {DeviceType::DECT, kVer1, none},        {DeviceType::SipProxy, kVer1, none},
      {DeviceType::None, kVer1, none},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Velmora::Core::GetSupportedResamplers(row.type, row.version), row.list)
        << "type " << static_cast<unsigned>(row.type);
  }
}

// Two questions are asked here: which kind each side uses for a scheme alone, and which kind a
// client uses once the resampler and the protocol version count as well.
TEST(RtpSyncScheme, StretchBufferKindsResolvePerSideAndVersion) {
  struct Row {
    RtpSyncScheme scheme;
    NetKind client, server;
  };
  // Client and server differ in just two rows. For Channels the client uses Channels and the
  // server Bypass; for PtpOff_QNXX the client uses Bypass and the server Soxr. The raw scheme
  // numbers 3 and 11 fall back to Bypass on both sides.
  const Row rows[] = {
      {RtpSyncScheme::NoSync, NetKind::Bypass, NetKind::Bypass},
      {RtpSyncScheme::Channels, NetKind::Channels, NetKind::Bypass},
      {RtpSyncScheme::PtpOff, NetKind::Soxr, NetKind::Soxr},
      {RtpSyncScheme::PtpOn, NetKind::Soxr, NetKind::Soxr},
      {RtpSyncScheme::PtpOff_QNXX, NetKind::Bypass, NetKind::Soxr},
      {Scheme(3), NetKind::Bypass, NetKind::Bypass},
      {Scheme(11), NetKind::Bypass, NetKind::Bypass},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "scheme " << static_cast<unsigned>(row.scheme));
    // Two classes share the name RtpIoStreamSyncScheme. The Network one answers in the transport's
    // kinds, and the Velmora::Core one, checked below it, answers in the servers' kinds.
    EXPECT_EQ(Network::RtpIoStreamSyncScheme::ResolveClientStretchBufferType(row.scheme),
              row.client);
    EXPECT_EQ(Network::RtpIoStreamSyncScheme::ResolveServerStretchBufferType(row.scheme),
              row.server);
    // The servers' forms are the same kinds in their own numbering.
    EXPECT_EQ(RtpIoStreamSyncScheme::ResolveClientStretchBufferType(row.scheme),
              Velmora::Core::StretchBufferTypeDspToVelServer(row.client));
    EXPECT_EQ(RtpIoStreamSyncScheme::ResolveServerStretchBufferType(row.scheme),
              Velmora::Core::StretchBufferTypeDspToVelServer(row.server));
  }

  struct VersionRow {
    RtpIoStreamSyncScheme scheme;
    RtpSyncProtocolVersion version;
    CoreKind kind;
  };
  using R = AudioResamplerType;
  // Under Legacy the resampler decides for the PtpOff schemes: Lin gives DD, and PtpOff with Bez6
  // gives Soxr, while NoSync and Channels end in Bypass. Under Ver1 the result is the client
  // column of the table above, so PtpOn with Lin is still Soxr. Version number 7 is handled like
  // Ver1 in the last row, not like Legacy.
  const VersionRow byVersion[] = {
      {{RtpSyncScheme::PtpOff, R::Lin}, kLegacy, CoreKind::DD},
      {{RtpSyncScheme::PtpOff, R::Bez6}, kLegacy, CoreKind::Soxr},
      {{RtpSyncScheme::PtpOff_QNXX, R::Lin}, kLegacy, CoreKind::DD},
      {{RtpSyncScheme::NoSync, R::Lin}, kLegacy, CoreKind::Bypass},
      {{RtpSyncScheme::Channels, R::Bez6}, kLegacy, CoreKind::Bypass},
      {{RtpSyncScheme::PtpOff_QNXX, R::Bez6}, kVer1, CoreKind::Bypass},
      {{RtpSyncScheme::Channels, R::None}, kVer1, CoreKind::Channels},
      {{RtpSyncScheme::PtpOn, R::Lin}, kVer1, CoreKind::Soxr},
      {{RtpSyncScheme::PtpOn, R::Lin}, static_cast<RtpSyncProtocolVersion>(7), CoreKind::Soxr},
  };
  for (const VersionRow& row : byVersion) {
    EXPECT_EQ(row.scheme.ResolveClientStretchBufferType(row.version), row.kind)
        << "scheme " << static_cast<unsigned>(row.scheme.first) << " resampler "
        << static_cast<int>(row.scheme.second) << " version " << static_cast<unsigned>(row.version);
  }
}

TEST(RtpSyncScheme, StretchBufferKindsMapBetweenServerAndTransport) {
  using Velmora::Core::StretchBufferTypeDspToVelServer;
  using Velmora::Core::StretchBufferTypeToConcreteType;
  using Velmora::Core::StretchBufferTypeVelServerToDsp;
  // The transport kind is a raw number so that values such as 99 can be listed; they are expected
  // to come out as Soxr, not as an error.
  struct ToServer {
    unsigned net;
    CoreKind server;
  };
  for (const ToServer& row : std::vector<ToServer>{{0, CoreKind::Soxr},
                                                   {1, CoreKind::Soxr},
                                                   {2, CoreKind::Bypass},
                                                   {3, CoreKind::Channels},
                                                   {4, CoreKind::Soxr},
                                                   {99, CoreKind::Soxr}}) {
    EXPECT_EQ(StretchBufferTypeDspToVelServer(static_cast<NetKind>(row.net)), row.server)
        << "transport kind " << row.net;
  }

  // The device is optional because some server kinds map to a transport kind only with its help.
  struct ToTransport {
    unsigned server;
    std::optional<DeviceType> device;
    NetKind net;
  };
  // Server kinds 0, 2, 3 and 4 each have one expected counterpart. Kinds 1 and 5 depend on the
  // device: Trunk turns them into Bypass and Ingest into Soxr. For kind 1, Desktop or no device at
  // all gives Channels, which is also the answer for the unlisted number 77.
  const ToTransport toTransport[] = {
      {0, std::nullopt, NetKind::Soxr},         {2, DeviceType::Trunk, NetKind::Soxr},
      {3, DeviceType::Ingest, NetKind::Bypass}, {4, DeviceType::Trunk, NetKind::Channels},
      {1, DeviceType::Trunk, NetKind::Bypass},  {1, DeviceType::Ingest, NetKind::Soxr},
      {1, std::nullopt, NetKind::Channels},     {1, DeviceType::Desktop, NetKind::Channels},
      {5, DeviceType::Trunk, NetKind::Bypass},  {5, DeviceType::Ingest, NetKind::Soxr},
      {77, std::nullopt, NetKind::Channels},
  };
  for (const ToTransport& row : toTransport) {
    EXPECT_EQ(StretchBufferTypeVelServerToDsp(static_cast<CoreKind>(row.server), row.device),
              row.net)
        << "server kind " << row.server;
  }

  struct Compare {
    unsigned server;
    NetKind equalTo;
  };
  // The mixed operators have no device to consult, so their answers agree with the mapping for an
  // empty device: kind 1 equals Channels here just as it maps to Channels above.
  const Compare comparisons[] = {{0, NetKind::Soxr},     {1, NetKind::Channels},
                                 {2, NetKind::Soxr},     {3, NetKind::Bypass},
                                 {4, NetKind::Channels}, {9, NetKind::Channels}};
  for (const Compare& row : comparisons) {
    const auto server = static_cast<CoreKind>(row.server);
    // Trying 0 to 3 against each server kind checks the mismatches as well as the match, so an
    // operator that answered true too often would be caught. Both operators are tested, as each
    // could be wrong without the other.
    for (unsigned n = 0; n <= 3; ++n) {
      const auto net = static_cast<NetKind>(n);
      EXPECT_EQ(server == net, net == row.equalTo) << "server " << row.server << " net " << n;
      EXPECT_EQ(server != net, net != row.equalTo) << "server " << row.server << " net " << n;
    }
  }

  // Default is the one kind that gets replaced; the numbers 1 to 5 have to pass through unchanged.
  EXPECT_EQ(StretchBufferTypeToConcreteType(CoreKind::Default), CoreKind::Soxr);
  for (unsigned n = 1; n <= 5; ++n) {
    EXPECT_EQ(StretchBufferTypeToConcreteType(static_cast<CoreKind>(n)), static_cast<CoreKind>(n));
  }
}

TEST(RtpSyncScheme, TheTransportsPairKeepsItsResamplerOnlyWithSync) {
  using R = AudioResamplerType;
  struct Row {
    Network::RtpIoStreamSyncScheme given;
    RtpIoStreamSyncScheme taken;
  };
  // Taking over the transport's pair can change its resampler. With NoSync or Channels it is
  // replaced by Bez6 whatever it was, and with PtpOn a None also becomes Bez6, while Lg6 stays
  // Lg6. Converting a pair is therefore not a plain copy of both halves.
  const Row rows[] = {
      {{RtpSyncScheme::NoSync, R::Soxr}, {RtpSyncScheme::NoSync, R::Bez6}},
      {{RtpSyncScheme::Channels, R::Lin}, {RtpSyncScheme::Channels, R::Bez6}},
      {{RtpSyncScheme::PtpOn, R::None}, {RtpSyncScheme::PtpOn, R::Bez6}},
      {{RtpSyncScheme::PtpOn, R::Lg6}, {RtpSyncScheme::PtpOn, R::Lg6}},
      {{RtpSyncScheme::PtpOff_QNXX, R::Lin}, {RtpSyncScheme::PtpOff_QNXX, R::Lin}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RtpIoStreamSyncScheme(row.given), row.taken)
        << "scheme " << static_cast<unsigned>(row.given.first);
  }
}

TEST(RtpSyncScheme, JsonFormReadsItsDefaultsAndUnknownResamplersAsLin) {
  const RtpIoStreamSyncScheme written(RtpSyncScheme::PtpOff_QNXX, AudioResamplerType::Chb44);
  // The text is compared as a whole, which fixes the names of the values and also the order of the
  // keys, ResamplerType before Scheme.
  EXPECT_EQ(intercom_test::Written(written),
            LR"({"ResamplerType":"Chb44","Scheme":"PtpOff_QNXX"})");
  JSON::Value out;
  written.GetToJson(out);
  // Both halves start out different from the written pair, so equality afterwards proves that each
  // was read from the JSON.
  RtpIoStreamSyncScheme read(RtpSyncScheme::PtpOn, AudioResamplerType::Soxr);
  EXPECT_TRUE(read.SetFromJson(out));
  EXPECT_EQ(read, written);

  struct Row {
    const wchar_t* json;
    RtpIoStreamSyncScheme expected;
  };
  // A missing or non-string resampler such as 5 gives None, but a string that names no resampler,
  // here "Default", gives Lin. Scheme names are case-sensitive, so "ptpon" ends as NoSync. An
  // array is read like an empty object.
  const Row rows[] = {
      {L"{}", {RtpSyncScheme::NoSync, AudioResamplerType::None}},
      {LR"({"Scheme":"PtpOn","ResamplerType":"Default"})",
       {RtpSyncScheme::PtpOn, AudioResamplerType::Lin}},
      {LR"({"Scheme":"ptpon","ResamplerType":5})",
       {RtpSyncScheme::NoSync, AudioResamplerType::None}},
      {L"[1]", {RtpSyncScheme::NoSync, AudioResamplerType::None}},
  };
  for (const Row& row : rows) {
    // The object holds PtpOn and Soxr beforehand, which shows that absent members are reset to
    // defaults and do not keep their old values.
    RtpIoStreamSyncScheme scheme(RtpSyncScheme::PtpOn, AudioResamplerType::Soxr);
    // Reading returns true even for the array and the malformed members, so the result does not
    // tell a caller whether the input made sense.
    EXPECT_TRUE(scheme.SetFromJson(intercom_test::Parse(row.json)));
    EXPECT_EQ(scheme, row.expected) << row.json;
  }
}

TEST(RtpQueueData, ValidityAndJsonKeepOrResetAsTheServerExpects) {
  Velmora::Core::RtpQueueData data;
  EXPECT_EQ(data.RecvDelay, 5u);
  EXPECT_EQ(data.RecvDelayMax, 9u);
  // The arguments are inclusive limits, the lower one for RecvDelay and the upper one for
  // RecvDelayMax. With 5 and 9 stored, (5, 9) just fits; (6, 9) fails because 5 is below 6, and
  // (0, 8) fails because 9 is above 8.
  EXPECT_TRUE(data.IsValid(5, 9));
  EXPECT_FALSE(data.IsValid(6, 9));
  EXPECT_FALSE(data.IsValid(0, 8));
  data.RecvDelay = 10;
  EXPECT_FALSE(data.IsValid(0, 100));  // delay above its maximum

  data = {};
  data.RecvDelay = 40;
  data.RecvDelayMax = 100;
  // Delays, kind and arguments all get values other than their defaults, so a member lost while
  // writing or reading shows up in the round trip below.
  data.StretchBufferParams = {CoreKind::Channels, L"x=1"};
  JSON::Value out;
  data.GetToJson(out);
  EXPECT_EQ(
      intercom_test::Written(data),
      LR"({"RecvDelay":40,"RecvDelayMax":100,"StretchBufferParams":{"Args":"x=1","Type":"Channels"}})");
  Velmora::Core::RtpQueueData read;
  EXPECT_TRUE(read.SetFromJson(out));
  EXPECT_EQ(read, data);

  // Missing or malformed delays keep their values; a missing
  // "StretchBufferParams" resets the stretch buffer to Default.
  Velmora::Core::RtpQueueData kept = data;
  kept.StretchBufferParams.Type = CoreKind::Soxr;
  // A negative number and a number inside a string both count as malformed: -1 is not wrapped into
  // a large unsigned value, and "7" is not converted.
  EXPECT_TRUE(kept.SetFromJson(intercom_test::Parse(LR"({"RecvDelay":-1,"RecvDelayMax":"7"})")));
  EXPECT_EQ(kept.RecvDelay, 40u);
  EXPECT_EQ(kept.RecvDelayMax, 100u);
  EXPECT_EQ(kept.StretchBufferParams, Velmora::Core::StretchBufferParams());

  // 4294967295 is the largest 32-bit unsigned value and is still taken, although it is far above
  // the stored maximum of 100. Reading does not check the two delays against each other; that is
  // left to IsValid. The unknown kind becomes Default and the numeric Args becomes empty.
  EXPECT_TRUE(kept.SetFromJson(intercom_test::Parse(
      LR"({"RecvDelay":4294967295,"StretchBufferParams":{"Type":"Bogus","Args":3}})")));
  EXPECT_EQ(kept.RecvDelay, 4294967295u);
  EXPECT_EQ(kept.StretchBufferParams.Type, CoreKind::Default);
  EXPECT_EQ(kept.StretchBufferParams.Args, L"");

  // 4294967296 is one more than 32 bits can hold and would wrap to 0, so the old delay stays. The
  // stretch buffer from the same object is still taken: one refused member does not cancel the
  // others.
  EXPECT_TRUE(kept.SetFromJson(intercom_test::Parse(
      LR"({"RecvDelay":4294967296,"StretchBufferParams":{"Type":"DD","Args":"a"}})")));
  EXPECT_EQ(kept.RecvDelay, 4294967295u);
  EXPECT_EQ(kept.StretchBufferParams, (Velmora::Core::StretchBufferParams{CoreKind::DD, L"a"}));

  // Equality has to reach into the nested arguments as well as the delays, so each is changed
  // alone on a fresh copy.
  Velmora::Core::RtpQueueData other = data;
  other.StretchBufferParams.Args = L"x=2";
  EXPECT_NE(other, data);
  other = data;
  other.RecvDelayMax = 101;
  EXPECT_NE(other, data);
}

}  // namespace
