/*
 * Holds a table of device records as JSON text, together with the steps that push such text
 * through a real record object. A row's text goes through Parse into a JSON value. ReadIntoBuilt
 * has the storage factory make a record from the row's type id, feeds it one or two values and
 * returns what it writes back. EXPECT_SAME_JSON then compares that result with another text of the
 * same row. The only shared state is the table itself, which is built once and handed out as
 * const.
 */
#pragma once
// Every device record as the store keeps it, in one table: its type id and
// key, whether it reaches the disk, the JSON form of a record the builder
// makes, of a new record after reading {}, and of a sample whose members all
// differ from what a reader takes for a missing key. The round-trip,
// damaged-member and disk tests run over it.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "core/storage/storage_value.h"

namespace device_test {

// Rows in Records() fill this aggregate by position, so the order of the members is part of the
// table's format. `built`, `readEmpty` and `sample` share one type: swapping two of them still
// compiles and silently changes what each row means. A new member belongs at the end, or every row
// has to be edited.
struct RecordKind {
  // Selects the builder: ReadIntoBuilt hands this text to the storage factory, and a name the
  // factory does not know fails the check there.
  std::wstring typeId;
  // Kept apart from the type id because the two can differ: DeviceData is stored under
  // DeviceData0, while DebugData uses the same text for both.
  std::wstring key;
  // False in the DeviceState and ConnectionState rows; the other rows set it to true explicitly,
  // although that is the default.
  bool onDisk = true;
  // Points at a string literal, so nothing owns or frees it and it stays valid for the whole run.
  // Each row must set it, since ReadEmpty() falls back to it and a null pointer cannot be turned
  // into the std::wstring that Parse takes.
  const wchar_t* built = nullptr;  // the builder's record
  // The builder's record after reading {}; null: the same as `built`.
  const wchar_t* readEmpty = nullptr;
  // Values are picked against the result of reading {}, not against `built`. In QuartzServoParams
  // the built record has EnableFreqControl false but {} reads as true, so the sample uses false; a
  // reader that lost the member would give true and be noticed.
  const wchar_t* sample = nullptr;
  // Members whose reading depends on other members of the sample: when the
  // named member is missing or damaged, the listed members of the result
  // differ from `readEmpty` (a null member: absent from the result).
  std::map<std::wstring, const wchar_t*> lossOf;

  // Tests the pointer, not the text. DeviceInfo leaves `readEmpty` null and gets `built`;
  // ConnectionInfo has its own text, because its server_tcp_port is 0 when built but 15351 once {}
  // has been read.
  const wchar_t* ReadEmpty() const { return readEmpty != nullptr ? readEmpty : built; }
};

// Takes a std::wstring, so a row's literal converts on the call; a null pointer such as an unset
// `readEmpty` must not be passed, which is why callers go through ReadEmpty().
inline JSON::Value Parse(const std::wstring& text) {
  JSON::Value v;
  // A non-fatal check: bad text marks the test as failed and shows the text, but the function
  // still returns, so the caller goes on with whatever the parser left in `v`.
  EXPECT_TRUE(JSON::Value::Parse(text, v)) << std::string(text.begin(), text.end());
  return v;
}

// Gives the test framework narrow text to print. EXPECT_SAME_JSON names this function without its
// namespace, so a test that uses the macro needs device_test::Narrow in scope.
inline std::string Narrow(const std::wstring& text) { return text::UTF16_UTF8(text); }

// The written form of a value made by the builder of `typeId`, after reading
// `before` (when given) and then `in`.
inline JSON::Value ReadIntoBuilt(const std::wstring& typeId, const JSON::Value* in,
                                 const JSON::Value* before = nullptr) {
  // The factory returns a raw pointer that this function takes over, so the record is destroyed on
  // every way out and only its written JSON survives the call.
  std::unique_ptr<Storage::ValueBase> value(Storage::ValueBase::CreateNewValue(typeId.c_str()));
  // EXPECT rather than ASSERT, because the fatal form can only be used in functions that return
  // void; the early return below does the stopping instead.
  EXPECT_NE(value, nullptr) << Narrow(typeId);
  JSON::Value out;
  // Without this return an unknown type id would go on to dereference a null pointer; the caller
  // gets a default-made JSON value beside the failure already recorded.
  if (!value) return out;
  // Must come before `in` and act on the same object: the second reading then meets members that
  // already hold values, which shows whether a key missing from `in` resets a member or leaves it.
  // Passing the sample as `before` and {} as `in` is such a case.
  if (before != nullptr) {
    EXPECT_TRUE(value->_SetUserJsonValue(*before));
  }
  // A null `in` is not the same as a pointer to {}. With both pointers null nothing is read and
  // the result is the builder's own record: for ConnectionInfo, server_tcp_port 0. Reading {}
  // gives 15351 instead.
  if (in != nullptr) {
    EXPECT_TRUE(value->_SetUserJsonValue(*in));
  }
  // Writes the record back even if a reading above was refused, since those checks are non-fatal;
  // a test can then report a failed reading and a differing result together.
  value->_GetUserJsonValue(out);
  return out;
}

// Trees compared by their text: kinds count (a float written as an integer
// differs), member order does not (objects keep their members sorted).
#define EXPECT_SAME_JSON(actual, expected) \
  EXPECT_EQ(Narrow((actual).GetString()), Narrow((expected).GetString()))

// A static inside an inline function is one object for the whole program, however many test
// sources include this header. It is built on the first call, so tests may also use it while their
// parameters are being set up, without depending on the order of static initialisation.
inline const std::vector<RecordKind>& Records() {
  // The number format matters because results are compared as text: a float member is written
  // 12.0, not 12. ServoControlGain 0.019999999552965164 is the single-precision value nearest 0.02
  // printed as a double, so 0.02 would not match. Sample fractions such as 0.125 or 10.5 are exact
  // in binary and come back unchanged. Some integers are deliberately wide: GPI 4294967296 is 2^32
  // and would become 0 if cut to 32 bits. Inside the raw literals, lines may break only between
  // JSON tokens, never within a quoted string.
  static const std::vector<RecordKind> records = {
      {L"DeviceInfo",
       L"DeviceInfo",
       true,
       LR"({"unique_unit_id":"","max_rtp_num_chans":17,"rtp_sync_protocol_ver":1,"login":"",
           "password":"","device_version":{"BuildVersion":"","BuildDate":"","HwFirmware":"",
           "FpFirmware":""}})",
       nullptr,
       LR"({"unique_unit_id":"#1A2B3C4D","max_rtp_num_chans":8,"rtp_sync_protocol_ver":2,
           "login":"gate","password":"пароль","device_version":{"BuildVersion":"2.4.1",
           "BuildDate":"Mar  5 2024","HwFirmware":"1.9","FpFirmware":"3.1"}})",
       {}},
      {L"DeviceData",
       L"DeviceData0",
       true,
       LR"({"device_version":{"BuildVersion":"","BuildDate":"","HwFirmware":"","FpFirmware":""},
           "speaker_gain":0.0,"mic_gain":0.0,"headset_gain":0.0,"headset_mic_gain":0.0,
           "dect_active_control":false,"ScreensaverConfig":{"UseScreensaver":true,
           "ScreensaverOnTimeS":180,"ScreensaverText":"Люмен","ForcedScreensaver":false}})",
       nullptr,
       LR"({"device_version":{"BuildVersion":"2.4.1","BuildDate":"Mar  5 2024",
           "HwFirmware":"1.9","FpFirmware":"3.1"},"speaker_gain":-3.5,"mic_gain":6.25,
           "headset_gain":-12.75,"headset_mic_gain":1.5,"dect_active_control":true,
           "ScreensaverConfig":{"UseScreensaver":false,"ScreensaverOnTimeS":60,
           "ScreensaverText":"Пост 3","ForcedScreensaver":true}})",
       {}},
      {L"DeviceState",
       L"DeviceState0",
       false,
       LR"({"guid":"","unit_name":"","Enabled":false,"rtp_act_chan_mask":0,"pfl_channel_in":-1,
           "pfl_channel_out":-1,"audio_params":{"NominalLevel":12.0,"LevelOverflow":6.0,
           "SilenceAudioThreshold":-52.0,"SilenceCountThreshold":3000},
           "rtp_queue_params":{"RecvDelayMax":9,"RecvDelay":5,
           "StretchBufferParams":{"Type":"Default","Args":""}},
           "rtp_io_sync_params":{"Scheme":"NoSync","ResamplerType":"Bez6"},"abonents_data":[],
           "audio_sampling_rate":16000,"rtp_audio_codec_type":"PCM16Fixed","gpi":0,"gpo":0,
           "audio_board_info":[],"gpi_amount":4,"StreamingProtocol":"RtpOverUdp",
           "DectRegistrationMode":"Direct","EnableDialWithServFromMenu":false,
           "CurNumOfChanForDialWithServ":0,"EnableDialWithAboFromMenu":false,
           "CurNumOfChanForDialWithAbo":0})",
       LR"({"guid":"","unit_name":"","Enabled":false,"rtp_act_chan_mask":131071,
           "pfl_channel_in":-1,"pfl_channel_out":-1,"audio_params":{"NominalLevel":12.0,
           "LevelOverflow":6.0,"SilenceAudioThreshold":-52.0,"SilenceCountThreshold":3000},
           "rtp_queue_params":{"RecvDelayMax":9,"RecvDelay":5,
           "StretchBufferParams":{"Type":"Default","Args":""}},
           "rtp_io_sync_params":{"Scheme":"NoSync","ResamplerType":"None"},"abonents_data":[],
           "audio_sampling_rate":16000,"rtp_audio_codec_type":"PCM16Fixed","gpi":0,"gpo":0,
           "audio_board_info":[],"gpi_amount":4,"StreamingProtocol":"RtpOverUdp",
           "DectRegistrationMode":"Direct","EnableDialWithServFromMenu":false,
           "CurNumOfChanForDialWithServ":0,"EnableDialWithAboFromMenu":false,
           "CurNumOfChanForDialWithAbo":0})",
       LR"({"guid":"6F1E2D3C-4B5A-4978-8A9B0C1D2E3F4A5B","unit_name":"Шлюз 1","Enabled":true,
           "rtp_act_chan_mask":65776,"pfl_channel_in":3,"pfl_channel_out":5,
           "audio_params":{"NominalLevel":10.5,"LevelOverflow":3.25,
           "SilenceAudioThreshold":-60.5,"SilenceCountThreshold":1500},
           "rtp_queue_params":{"RecvDelayMax":40,"RecvDelay":20,
           "StretchBufferParams":{"Type":"Soxr","Args":"q=4"}},
           "rtp_io_sync_params":{"Scheme":"Channels","ResamplerType":"Lin"},
           "abonents_data":[{"input_gain":-6.5,"output_gain":2.5,"name":"Пост 1",
             "mic_specifics":{"gain":12,"gain-adjusting-mode":"ZeroCrossingGainUpdate",
             "gpio":[1,0,1]}},
             {"input_gain":1.25,"output_gain":-0.5,"name":"ABON#01",
             "mic_specifics":{"gain":-3,"gain-adjusting-mode":"ImmediateGainUpdate","gpio":[]}}],
           "audio_sampling_rate":48000,"rtp_audio_codec_type":"G726",
           "RtpAudioCodecParams":{"Packing":"Right","Encoding":"Ulaw","Bitrate":"32Kbit_s",
           "FrameSizeSamples":160},"gpi":1099511627776,"gpo":5,
           "audio_board_info":[{"Serial":"S-1","Type":"DECT","Presence":true,
             "FirmwareVersion":"2.1","RFPI":"0123456789","DectRegMode":"Roaming"},
             {"Serial":"","Type":"Analog","Presence":false,"FirmwareVersion":"","RFPI":"",
             "DectRegMode":"Unknown"}],
           "gpi_amount":8,"StreamingProtocol":"RtpOverTcp","DectRegistrationMode":"Roaming",
           "EnableDialWithServFromMenu":true,"CurNumOfChanForDialWithServ":3,
           "EnableDialWithAboFromMenu":true,"CurNumOfChanForDialWithAbo":5})",
       // Without its coding the parameters of the sample's compressed coding
       // are not taken.
       {{L"rtp_audio_codec_type",
         LR"({"rtp_audio_codec_type":"PCM16Fixed","RtpAudioCodecParams":null})"}}},
      {L"ConnectionInfo",
       L"ConnectionInfo0",
       true,
       LR"({"self_ip_addr":"","self_ip_addr2":"","self_rtp_port":0,"server_secure_tcp":false,
           "server_ip_addr":"","server_ip_addr2":"","server_tcp_port":0,"server_b_ip_addr":"",
           "server_b_ip_addr2":"","server_b_tcp_port":0,"front_panel_emu_port":0,
           "front_panel_fwd_port":0})",
       LR"({"self_ip_addr":"127.0.0.1","self_ip_addr2":"","self_rtp_port":13000,
           "server_secure_tcp":false,"server_ip_addr":"127.0.0.1","server_ip_addr2":"",
           "server_tcp_port":15351,"server_b_ip_addr":"127.0.0.2","server_b_ip_addr2":"",
           "server_b_tcp_port":15351,"front_panel_emu_port":9070,"front_panel_fwd_port":0})",
       LR"({"self_ip_addr":"10.1.0.5","self_ip_addr2":"10.2.0.5","self_rtp_port":17000,
           "server_secure_tcp":true,"server_ip_addr":"10.1.0.1","server_ip_addr2":"10.2.0.1",
           "server_tcp_port":16001,"server_b_ip_addr":"10.1.0.2","server_b_ip_addr2":"10.2.0.2",
           "server_b_tcp_port":16002,"front_panel_emu_port":9071,"front_panel_fwd_port":9080})",
       // The sample uses TLS, so a lost server port reads as the TLS port.
       {{L"server_tcp_port", LR"({"server_tcp_port":15352})"},
        {L"server_b_tcp_port", LR"({"server_b_tcp_port":15352})"}}},
      {L"ConnectionState",
       L"ConnectionState0",
       false,
       LR"({"redu_role":"A","server_rtp_port":0,"connected_to_server":false})",
       nullptr,
       LR"({"redu_role":"B","server_rtp_port":17002,"connected_to_server":true})",
       {}},
      {L"DebugData",
       L"DebugData",
       true,
       LR"({"EnableAudio17ChannelsTestPlay":false,"EnableAudio17ChannelsTestRecord":false,
           "AudioEmulationSpeed":1.0,"EnableSignalGenerator":false,"EnableSignalDetector":false,
           "SamplingRate":16000,"GPI":0,"BoardTypes":[],"EnableChannelTapping":false,
           "TappedChannel":0,"DevType":"QN24","EnableAudioWriter":false,
           "EnableDmaChannelRecord":false,"DmaRecordingChanNum":0})",
       nullptr,
       LR"({"EnableAudio17ChannelsTestPlay":true,"EnableAudio17ChannelsTestRecord":true,
           "AudioEmulationSpeed":2.5,"EnableSignalGenerator":true,"EnableSignalDetector":true,
           "SamplingRate":48000,"GPI":4294967296,"BoardTypes":["DECT","None","MIC"],
           "EnableChannelTapping":true,"TappedChannel":3000000000,"DevType":"QN27",
           "EnableAudioWriter":true,"EnableDmaChannelRecord":true,"DmaRecordingChanNum":7})",
       {}},
      {L"DmaDebugData",
       L"DmaDebugData",
       true,
       LR"({"DisableZeroChanBit":false,"DmaRxDelayMs":1,"DmaTxDelayMs":5,"DmaChainSize":20})",
       nullptr,
       LR"({"DisableZeroChanBit":true,"DmaRxDelayMs":3,"DmaTxDelayMs":-8,"DmaChainSize":40})",
       {}},
      {L"AudioFiltersData",
       L"AudioFiltersData",
       true,
       LR"({"DmaFilters":[],"RtpFilters":[],"DmaFilters32":[],"RtpFilters32":[]})",
       nullptr,
       LR"({"DmaFilters":[{"Type":1,"Rate":6200.0,"Amplif":1.0,"Quality":1.5,"ShelfGain":0.5}],
           "RtpFilters":[{"Type":6,"Rate":8000.0,"Amplif":0.5,"Quality":0.25,"ShelfGain":0.0},
             {"Type":2,"Rate":120.5,"Amplif":2.0,"Quality":0.75,"ShelfGain":-3.0}],
           "DmaFilters32":[],
           "RtpFilters32":[{"Type":3,"Rate":9000.0,"Amplif":1.0,"Quality":0.375,
             "ShelfGain":1.0}]})",
       {}},
      {L"LocalAudioMetersData",
       L"LocalAudioMetersData",
       true,
       LR"({"Enabled":false,"Config":{"NominalLevel":12.0,"LevelOverflow":6.0,
           "SilenceAudioThreshold":-52.0,"SilenceCountThreshold":3000}})",
       nullptr,
       LR"({"Enabled":true,"Config":{"NominalLevel":10.5,"LevelOverflow":3.5,
           "SilenceAudioThreshold":-48.5,"SilenceCountThreshold":2000}})",
       {}},
      {L"QuartzServoParams",
       L"QuartzServoParams",
       true,
       LR"({"EnableFreqControl":false,"ServoControlGain":0.019999999552965164,
           "FreqControlIntervalMs":1000,"LastFreqPpmValue":2048,"ErrMeasure":20.0,
           "ErrEstimate":20.0,"Q":0.05000000074505806})",
       LR"({"EnableFreqControl":true,"ServoControlGain":0.019999999552965164,
           "FreqControlIntervalMs":1000,"LastFreqPpmValue":2048,"ErrMeasure":40.0,
           "ErrEstimate":40.0,"Q":0.5})",
       LR"({"EnableFreqControl":false,"ServoControlGain":0.125,"FreqControlIntervalMs":500,
           "LastFreqPpmValue":1900,"ErrMeasure":10.5,"ErrEstimate":12.5,"Q":0.25})",
       {}},
  };
  // The table lives until the program exits, so callers may keep references to rows and need not
  // copy them.
  return records;
}

}  // namespace device_test
