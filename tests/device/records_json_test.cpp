// The device records' JSON forms through their storage binding: what the
// builders make, what the readers take for missing and damaged members, and
// the readers' rules on lists, nested records and numbers at their edges.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/records/device_values.h"
#include "record_catalog.h"

namespace {

using device_test::Narrow;
using device_test::Parse;
using device_test::ReadIntoBuilt;
using device_test::RecordKind;
using device_test::Records;
using Storage::ValueBase;

// The builder registry is process-wide: each test starts with the device
// types registered and leaves them withdrawn.
class DeviceRecordsJson : public ::testing::Test {
 protected:
  void SetUp() override { VelClient::RegisterDeviceValueTypes(); }
  // gtest runs this even when a fatal assertion ended the test body, so a failed test leaves no
  // types registered for the next one.
  void TearDown() override { VelClient::UnregisterDeviceValueTypes(); }
};

// null in an expectation: the member must be absent.
bool IsNull(const JSON::Value& v) {
  // The type alone is not enough, so the text tells null from another literal. A string member
  // holding "null" has the string type and counts as an ordinary expected value.
  return v.Type() == JSON::ObjectType_Literal && v.GetString() == L"null";
}

const RecordKind& KindOf(const std::wstring& typeId) {
  for (const RecordKind& kind : Records())
    if (kind.typeId == typeId) return kind;
  // A fatal assertion cannot be used in a function that returns a value. The first record is
  // returned only to give the caller something to refer to, and the test has failed by then.
  ADD_FAILURE() << "no record " << Narrow(typeId);
  return Records().front();
}

TEST_F(DeviceRecordsJson, EachTypeBuildsItsNewRecordAndRoundTripsItsSample) {
  // Three forms are checked for a record: as built, after reading {} and after reading the sample.
  // The first two have separate texts, because reading {} need not give what the builder made;
  // servo parameters, for one, differ.
  for (const RecordKind& kind : Records()) {
    SCOPED_TRACE(Narrow(kind.typeId));
    std::unique_ptr<ValueBase> built(ValueBase::CreateNewValue(kind.typeId.c_str()));
    // Fatal, because the pointer is used below. It ends the whole test, so the records after this
    // one go unchecked in that run.
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetTypeId(), kind.typeId);
    EXPECT_TRUE(built->IsPermanent());
    JSON::Value builtForm;
    built->_GetUserJsonValue(builtForm);
    EXPECT_SAME_JSON(builtForm, Parse(kind.built));

    const JSON::Value empty = JSON::Object();
    EXPECT_SAME_JSON(ReadIntoBuilt(kind.typeId, &empty), Parse(kind.ReadEmpty()));

    const JSON::Value sample = Parse(kind.sample);
    // The output of this read is the input of the next one, so the reader must accept what the
    // writer produced and a second pass must not drift from the sample.
    const JSON::Value once = ReadIntoBuilt(kind.typeId, &sample);
    EXPECT_SAME_JSON(once, sample);
    EXPECT_SAME_JSON(ReadIntoBuilt(kind.typeId, &once), sample);
  }
}

// The typed values: the stored form {"key", "type", "value"} rebuilds the
// record, a clone carries it, and Cast refuses every other record type.
template <class V>
void ExpectTypedValue() {
  const RecordKind& kind = KindOf(V::TypeIdText());
  SCOPED_TRACE(Narrow(kind.typeId));
  JSON::Value stored;
  stored[L"key"] = kind.key;
  stored[L"type"] = kind.typeId;
  stored[L"value"] = Parse(kind.sample);
  std::wstring key;
  std::shared_ptr<const ValueBase> read(ValueBase::CreateNewValueFromJson(stored, &key));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(key, kind.key);
  const typename V::ConstPtr typed = V::Cast(read);
  ASSERT_NE(typed, nullptr);
  const typename V::Ptr copy = typed->Clone();
  ASSERT_NE(copy, nullptr);
  JSON::Value copied;
  copy->_GetUserJsonValue(copied);
  // The clone is compared rather than the record that was read, so one comparison covers both the
  // rebuild and the copy.
  EXPECT_SAME_JSON(copied, stored[L"value"]);
  // Runs through the whole catalog, so a record type added there is also tried against the typed
  // values.
  for (const RecordKind& other : Records()) {
    if (other.typeId == kind.typeId) continue;
    std::shared_ptr<const ValueBase> foreign(ValueBase::CreateNewValue(other.typeId.c_str()));
    EXPECT_EQ(V::Cast(foreign), nullptr) << Narrow(other.typeId);
  }
}

// The fold over the comma operator runs the checks from left to right. A fatal assertion in
// ExpectTypedValue returns from that call alone, so the remaining types are still checked.
template <class... V>
void ExpectTypedValues() {
  (ExpectTypedValue<V>(), ...);
}

TEST_F(DeviceRecordsJson, TypedValuesRebuildCloneAndCastOnlyTheirOwnType) {
  using namespace VelClient;
  ExpectTypedValues<DeviceInfoValue, DeviceDataValue, DeviceStateValue, ConnectionInfoValue,
                    ConnectionStateValue, DebugDataValue, DmaDebugDataValue, AudioFiltersDataValue,
                    LocalAudioMetersDataValue, QuartzServoParamsValue>();
}

// A record file written by another version, or damaged: each member of the
// sample, removed or replaced by a value of another kind, reads as the
// reader's default for it, and every other member is read as written.
TEST_F(DeviceRecordsJson, AMissingOrMistypedMemberReadsItsDefaultAndKeepsTheOthers) {
  for (const RecordKind& kind : Records()) {
    const JSON::Value sample = Parse(kind.sample);
    const JSON::Value defaults = Parse(kind.ReadEmpty());
    // Runs once per top-level member and copies the sample afresh, so one member is damaged at a
    // time. The members inside a nested record are not taken out singly here.
    sample.EnumSubObjects([&](const std::wstring& key, const JSON::Value& member) {
      SCOPED_TRACE(Narrow(kind.typeId + L"." + key));
      // Starts as the sample, then this one member takes the value that reading {} gives it. If
      // that form has no such member, the result must not have it either.
      JSON::Value expected = sample;
      if (const JSON::Value* fallback = defaults.FindEx(key).second)
        expected[std::wstring_view(key)] = *fallback;
      else
        expected.Delete(std::wstring_view(key));
      // For a member whose loss needs another expectation, lossOf holds a JSON text of the members
      // that differ. It is applied after the plain rule so that it wins, and null in it removes a
      // member.
      if (auto loss = kind.lossOf.find(key); loss != kind.lossOf.end()) {
        Parse(loss->second).EnumSubObjects([&](const std::wstring& k, const JSON::Value& v) {
          if (IsNull(v))
            expected.Delete(std::wstring_view(k));
          else
            expected[std::wstring_view(k)] = v;
        });
      }

      JSON::Value missing = sample;
      missing.Delete(std::wstring_view(key));
      EXPECT_SAME_JSON(ReadIntoBuilt(kind.typeId, &missing), expected);

      JSON::Value mistyped = sample;
      JSON::Value& replaced = mistyped[std::wstring_view(key)];
      // Emptied first, so that nothing of a former object or list stays beside the new scalar.
      // `member` still refers to the untouched sample, so the type test below sees the original
      // kind.
      replaced.Clear();
      // The replacement must differ in kind from the original. If 7 were used throughout, a
      // numeric member would still be well typed and would read as 7 instead of its default.
      if (member.Type() == JSON::ObjectType_String)
        replaced = 7;
      else
        replaced = L"?";
      EXPECT_SAME_JSON(ReadIntoBuilt(kind.typeId, &mistyped), expected);
    });
  }
}

// Readers on their own: `in` read into a new record (after `before`, when
// given); the members of `expect` must come out as listed.
struct ReadCase {
  const wchar_t* what;
  const wchar_t* typeId;
  // When given, this text is read first, which shows whether a member missing from `in` keeps its
  // earlier value or goes back to a default.
  const wchar_t* before;
  const wchar_t* in;
  // Members not listed here are not compared. Some texts use the raw-string delimiter j, because
  // the )" in "Left (MSB)" would end a plain R"(...)" literal early.
  const wchar_t* expect;
};

// Numbers at the edges follow a rule per member. An audio_sampling_rate of -1 wraps to 4294967295
// (2^32-1) and a gpo of -1 to 2^64-1, but a pfl_channel_in of 2147483648, one past the signed
// 32-bit maximum, reads -1, and a server_tcp_port of -1 reads its default 15351. Long fractions
// are floats widened to double: 0.8500000238418579 is the float nearest to 0.85.
const ReadCase kReadCases[] = {
    {L"a state from {} is a working default", L"DeviceState", nullptr, LR"({})",
     LR"({"rtp_act_chan_mask":131071,"audio_sampling_rate":16000,"gpi_amount":4,
         "rtp_audio_codec_type":"PCM16Fixed","StreamingProtocol":"RtpOverUdp",
         "DectRegistrationMode":"Direct","abonents_data":[],"audio_board_info":[],
         "pfl_channel_in":-1,"pfl_channel_out":-1})"},
    {L"an unknown DECT mode is Roaming", L"DeviceState", nullptr,
     LR"({"DectRegistrationMode":"Sideways","StreamingProtocol":"RtpOverSctp"})",
     LR"({"DectRegistrationMode":"Roaming","StreamingProtocol":"RtpOverUdp"})"},
    {L"the channel list ends at an element that is no object", L"DeviceState", nullptr,
     LR"({"abonents_data":[{"name":"A"},5,{"name":"C"}]})",
     LR"({"abonents_data":[{"input_gain":0.0,"output_gain":0.0,"name":"A",
         "mic_specifics":{"gain":5,"gain-adjusting-mode":"ImmediateGainUpdate",
         "gpio":[0,0,0,0]}}]})"},
    {L"a channel without a name is ABON", L"DeviceState", nullptr,
     LR"({"abonents_data":[{"input_gain":3,"mic_specifics":{"gain-adjusting-mode":"Sometimes",
         "gpio":[1,-1,2]}}]})",
     LR"({"abonents_data":[{"input_gain":3.0,"output_gain":0.0,"name":"ABON",
         "mic_specifics":{"gain":5,"gain-adjusting-mode":"ImmediateGainUpdate",
         "gpio":[1]}}]})"},
    {L"a board element that is no object adds a default board", L"DeviceState", nullptr,
     LR"({"audio_board_info":[5,{"Type":"DECT","Presence":1}]})",
     LR"({"audio_board_info":[{"Serial":"","Type":"None","Presence":false,"FirmwareVersion":"",
         "RFPI":"","DectRegMode":"Unknown"},{"Serial":"","Type":"DECT","Presence":true,
         "FirmwareVersion":"","RFPI":"","DectRegMode":"Unknown"}]})"},
    {L"the mask and the inputs at their edges", L"DeviceState", nullptr,
     LR"({"rtp_act_chan_mask":-1,"gpi":1099511627776,"gpo":-1,"pfl_channel_in":2147483648,
         "audio_sampling_rate":-1})",
     LR"({"rtp_act_chan_mask":131071,"gpi":1099511627776,"gpo":18446744073709551615,
         "pfl_channel_in":-1,"audio_sampling_rate":4294967295})"},
    {L"codec parameters only for a compressed coding", L"DeviceState", nullptr,
     LR"({"rtp_audio_codec_type":"PCM24Fixed","RtpAudioCodecParams":{"Packing":"Right"}})",
     LR"({"rtp_audio_codec_type":"PCM24Fixed","RtpAudioCodecParams":null})"},
    {L"compressed parameters read by their coding's reader", L"DeviceState", nullptr,
     LR"({"rtp_audio_codec_type":"G726","RtpAudioCodecParams":{"Encoding":"Alow"}})",
     LR"j({"rtp_audio_codec_type":"G726","RtpAudioCodecParams":{"Packing":"Left (MSB)",
         "Encoding":"Alow","Bitrate":"24Kbit_s","FrameSizeSamples":0}})j"},
    {L"a coding without parameters keeps those it had", L"DeviceState",
     LR"({"rtp_audio_codec_type":"G726","RtpAudioCodecParams":{"Encoding":"Ulaw"}})",
     LR"({"rtp_audio_codec_type":"G726"})",
     LR"j({"RtpAudioCodecParams":{"Packing":"Left (MSB)","Encoding":"Ulaw","Bitrate":"24Kbit_s",
         "FrameSizeSamples":0}})j"},
    {L"TLS alone gives the TLS ports and the local defaults", L"ConnectionInfo", nullptr,
     LR"({"server_secure_tcp":true})",
     LR"({"server_tcp_port":15352,"server_b_tcp_port":15352,"self_ip_addr":"127.0.0.1",
         "server_ip_addr":"127.0.0.1","server_b_ip_addr":"127.0.0.2","self_ip_addr2":"",
         "server_ip_addr2":"","server_b_ip_addr2":"","self_rtp_port":13000,
         "front_panel_emu_port":9070,"front_panel_fwd_port":0})"},
    {L"{} keeps the TLS switch and takes its ports", L"ConnectionInfo",
     LR"({"server_secure_tcp":true})", LR"({})",
     LR"({"server_secure_tcp":true,"server_tcp_port":15352,"server_b_tcp_port":15352})"},
    {L"ports beyond 32 bits or fractional read the default, not a limit", L"ConnectionInfo",
     nullptr, LR"({"server_tcp_port":-1,"server_b_tcp_port":70000.5,"self_rtp_port":70000})",
     LR"({"server_tcp_port":15351,"server_b_tcp_port":15351,"self_rtp_port":70000})"},
    {L"role B only for the exact text", L"ConnectionState", nullptr,
     LR"({"redu_role":"b","server_rtp_port":-1})",
     LR"({"redu_role":"A","server_rtp_port":4294967295})"},
    {L"servo parameters from {} differ from a new record's", L"QuartzServoParams",
     LR"({"ServoControlGain":0.5})", LR"({})",
     LR"({"EnableFreqControl":true,"ServoControlGain":0.5,"FreqControlIntervalMs":1000,
         "LastFreqPpmValue":2048,"ErrMeasure":40.0,"ErrEstimate":40.0,"Q":0.5})"},
    {L"inputs and tapped channel read as the 64-bit numbers they are written as", L"DebugData",
     nullptr, LR"({"GPI":4294967296,"TappedChannel":-1,"SamplingRate":-2})",
     LR"({"GPI":4294967296,"TappedChannel":18446744073709551615,"SamplingRate":4294967294})"},
    {L"small inputs read as before", L"DebugData", nullptr,
     LR"({"GPI":5,"TappedChannel":2147483647})", LR"({"GPI":5,"TappedChannel":2147483647})"},
    {L"board types end at an element that is no text", L"DebugData", nullptr,
     LR"({"BoardTypes":["DECT",3,"MIC"],"DevType":"Toaster"})",
     LR"({"BoardTypes":["DECT"],"DevType":"None"})"},
    {L"DMA numbers keep their values", L"DmaDebugData",
     LR"({"DisableZeroChanBit":true,"DmaRxDelayMs":7})", LR"({"DmaTxDelayMs":"9"})",
     LR"({"DisableZeroChanBit":false,"DmaRxDelayMs":7,"DmaTxDelayMs":5,"DmaChainSize":20})"},
    {L"every filter element adds a filter", L"AudioFiltersData", nullptr,
     LR"({"RtpFilters":[5,{"Rate":100}],"DmaFilters":{"Rate":1}})",
     LR"({"RtpFilters":[{"Type":1,"Rate":6000.0,"Amplif":1.0,"Quality":0.8500000238418579,
         "ShelfGain":0.009999999776482582},{"Type":1,"Rate":100.0,"Amplif":1.0,
         "Quality":0.8500000238418579,"ShelfGain":0.009999999776482582}],"DmaFilters":[]})"},
    {L"meter settings keep each missing key", L"LocalAudioMetersData",
     LR"({"Enabled":true,"Config":{"NominalLevel":3,"SilenceCountThreshold":9}})",
     LR"({"Config":{"LevelOverflow":1.5}})",
     LR"({"Enabled":false,"Config":{"NominalLevel":3.0,"LevelOverflow":1.5,
         "SilenceAudioThreshold":-52.0,"SilenceCountThreshold":9}})"},
    {L"identity versions kept without their member", L"DeviceInfo",
     LR"({"device_version":{"BuildVersion":"1.0"},"max_rtp_num_chans":8})",
     LR"({"max_rtp_num_chans":-1})",
     LR"({"device_version":{"BuildVersion":"1.0","BuildDate":"","HwFirmware":"",
         "FpFirmware":""},"max_rtp_num_chans":4294967295})"},
};

TEST_F(DeviceRecordsJson, ReadersFollowTheirRulesForListsNestedRecordsAndNumbers) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(Narrow(c.what));
    const JSON::Value in = Parse(c.in);
    JSON::Value before;
    if (c.before != nullptr) before = Parse(c.before);
    // Without a first text a null pointer is passed, not an empty record: reading {} beforehand
    // could itself change the new record, as the servo case shows.
    const JSON::Value out = ReadIntoBuilt(c.typeId, &in, c.before != nullptr ? &before : nullptr);
    Parse(c.expect).EnumSubObjects([&](const std::wstring& key, const JSON::Value& expected) {
      SCOPED_TRACE(Narrow(key));
      const JSON::Value* actual = out.FindEx(key).second;
      // Absence is tested first, since a null pointer is the right result here and a failure in
      // the next branch. That branch also keeps the comparison from dereferencing null.
      if (IsNull(expected)) {
        EXPECT_EQ(actual, nullptr);
      } else if (actual == nullptr) {
        ADD_FAILURE() << "missing";
      } else {
        EXPECT_SAME_JSON(*actual, expected);
      }
    });
  }
}

}  // namespace
