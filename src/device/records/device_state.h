#pragma once
// The device's working state under "DeviceState0", kept in memory only and
// rebuilt at every start: what the servers set up (name, active channels,
// the channels with their gains and names, RTP coding, queue and sync
// settings, streaming over UDP or TCP, the DECT registration mode) and what
// the device finds (its extension boards, its general-purpose inputs and
// outputs).
//
// A copy shares the codec parameters with the record it was copied from;
// whoever changes them puts a new object in place instead of changing the
// shared one.
//
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/records/abonent_data.h"
#include "device/records/audio_params.h"
#include "intercom/board/dect_registration_mode.h"
#include "intercom/board/device_board_info.h"
#include "intercom/rtp/rtp_queue_data.h"
#include "intercom/rtp/sync_scheme.h"
#include "intercom/stream/streaming_protocol.h"
#include "media/format/audio_codec_type.h"
#include "media/format/codec_parameters.h"

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t DeviceStateTypeId[] = L"DeviceState";

struct DeviceState {
  // Channel 16 is always active; each present extension board adds its four.
  static constexpr std::uint32_t kAllChannelsMask = 0x1FFFF;
  static constexpr std::uint32_t kAlwaysActiveChannelMask = 0x10000;
  // Channels of a device that did not say how many it has.
  static constexpr unsigned kDefaultChannelCount = 17;

  std::wstring guid;
  std::wstring unit_name;
  std::uint32_t rtp_act_chan_mask = 0;  // bit n: channel n is active
  bool Enabled = false;
  std::vector<AbonentData> abonents_data;  // index = channel
  std::int32_t pfl_channel_in = -1;        // -1: none
  std::int32_t pfl_channel_out = -1;       // -1: none
  DeviceAudioParams audio_params;
  Velmora::Core::RtpQueueData rtp_queue_params;
  Velmora::Core::RtpIoStreamSyncScheme rtp_io_sync_params;
  std::uint32_t audio_sampling_rate = 16000;  // Hz
  media::AudioCodecType rtp_audio_codec_type = media::AudioCodecType::PCM16Fixed;
  // Only for a compressed coding; may be empty.
  std::shared_ptr<media::CodecParameters> RtpAudioCodecParams;
  std::vector<VelmoraCommon::DeviceBoardInfo> audio_board_info;  // index = slot
  std::uint64_t gpi = 0;                                         // bit n: input n
  std::uint64_t gpo = 0;                                         // bit n: output n
  std::uint32_t gpi_amount = 4;
  Velmora::Core::StreamingProtocol StreamingProtocol = Velmora::Core::StreamingProtocol::RtpOverUdp;
  VelmoraCommon::DectRegistrationModeType DectRegistrationMode =
      VelmoraCommon::DectRegistrationModeType::Direct;
  bool EnableDialWithServFromMenu = false;
  std::uint32_t CurNumOfChanForDialWithServ = 0;
  bool EnableDialWithAboFromMenu = false;
  std::uint32_t CurNumOfChanForDialWithAbo = 0;

  // Writes every field; "RtpAudioCodecParams" only when the record holds
  // codec parameters.
  void GetToJson(JSON::Value& out) const;
  // Every key reads its own default when missing or unreadable (the mask
  // 0x1FFFF, the coding "PCM16Fixed", streaming over UDP, DECT mode Direct,
  // PFL channels -1); an unknown DECT mode name reads Roaming. The audio,
  // queue and sync parameters are read by their own readers (from an empty
  // object when missing or no object). The channel list ends at its first
  // element that is no object; every board element adds a board. The codec
  // parameters are replaced by new ones only when the coding read is
  // compressed and "RtpAudioCodecParams" is an object. Always true.
  bool SetFromJson(const JSON::Value& in);

  // Resets the working state for a device of `channelCount` channels (17
  // for 0): a new guid, no name, disabled, no PFL channel, every default
  // channel active, channels named "ABON#00" onwards with gains 0 (their
  // microphone settings and test modes stay), 16 kHz, four inputs, inputs,
  // outputs and menu calls off. Parameters, coding, boards, streaming and
  // DECT mode stay.
  void Init(unsigned channelCount);
  // Recomputes the active channels from the boards present (slot i owns
  // channels 4i to 4i+3; slots from 8 on own none); true when the mask
  // changed.
  bool ChannelMaskSet(const std::vector<VelmoraCommon::DeviceBoardInfo>& boards);
};

}  // namespace VelClient
