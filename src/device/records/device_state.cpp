/*
 * Converts the device's working state to and from JSON, resets it for a number of channels and
 * derives the active-channel mask from the boards present. Reading goes field by field, and the
 * coding has to be known before its parameters can be created. Init and reading by default mark
 * all 17 default channels active; ChannelMaskSet then replaces that mask with one matching the
 * boards it is given. The record does no locking and notifies nobody, so a caller learns of a
 * changed mask only from the return value.
 */
#include "device/records/device_state.h"

#include "base/json/json_value.h"
#include "base/text/string_format.h"
#include "device/internal/record_json.h"
#include "intercom/settings/intercom_ids.h"
#include "media/format/audio_format.h"
#include "media/format/media_library.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_guid[] = L"guid";
constexpr wchar_t kvnm_unit_name[] = L"unit_name";
constexpr wchar_t kvnm_rtp_act_chan_mask[] = L"rtp_act_chan_mask";
constexpr wchar_t kvnm_state_enabled[] = L"Enabled";
constexpr wchar_t kvnm_abonents_data[] = L"abonents_data";
constexpr wchar_t kvnm_pfl_channel_in[] = L"pfl_channel_in";
constexpr wchar_t kvnm_pfl_channel_out[] = L"pfl_channel_out";
constexpr wchar_t kvnm_audio_params[] = L"audio_params";
constexpr wchar_t kvnm_rtp_queue_params[] = L"rtp_queue_params";
constexpr wchar_t kvnm_rtp_io_sync_params[] = L"rtp_io_sync_params";
constexpr wchar_t kvnm_audio_sampling_rate[] = L"audio_sampling_rate";
constexpr wchar_t kvnm_rtp_audio_codec_type[] = L"rtp_audio_codec_type";
constexpr wchar_t kvnm_rtp_audio_codec_params[] = L"RtpAudioCodecParams";
constexpr wchar_t kvnm_audio_board_info[] = L"audio_board_info";
constexpr wchar_t kvnm_gpi[] = L"gpi";
constexpr wchar_t kvnm_gpo[] = L"gpo";
constexpr wchar_t kvnm_gpi_amount[] = L"gpi_amount";
constexpr wchar_t kvnm_streaming_protocol[] = L"StreamingProtocol";
constexpr wchar_t kvnm_dect_registration_mode[] = L"DectRegistrationMode";
constexpr wchar_t kvnm_enable_dial_with_serv[] = L"EnableDialWithServFromMenu";
constexpr wchar_t kvnm_chan_for_dial_with_serv[] = L"CurNumOfChanForDialWithServ";
constexpr wchar_t kvnm_enable_dial_with_abo[] = L"EnableDialWithAboFromMenu";
constexpr wchar_t kvnm_chan_for_dial_with_abo[] = L"CurNumOfChanForDialWithAbo";

// Boards beyond this slot have no channels in the 32-bit mask.
constexpr std::size_t kMaskedBoardSlots = 8;

// A nested record read from its member, or from an empty object when the
// member is missing or no object, so that its own reader applies its
// defaults.
template <class R>
void ReadNestedOrDefaults(const JSON::Value& in, std::wstring_view key, R& record) {
  // The temporary empty object lives until the call ends, so the reader may use it during the
  // call. What happens to absent keys is left to each record's own reader.
  const JSON::Value* member = device::detail::ObjectAt(in, key);
  record.SetFromJson(member != nullptr ? *member : JSON::Object());
}

}  // namespace

void DeviceState::GetToJson(JSON::Value& out) const {
  using device::detail::WriteList;
  using device::detail::WriteRecord;
  out[kvnm_guid] = guid;
  out[kvnm_unit_name] = unit_name;
  out[kvnm_state_enabled] = Enabled;
  out[kvnm_rtp_act_chan_mask] = rtp_act_chan_mask;
  out[kvnm_pfl_channel_in] = pfl_channel_in;
  out[kvnm_pfl_channel_out] = pfl_channel_out;
  WriteRecord(audio_params, out[kvnm_audio_params]);
  WriteRecord(rtp_queue_params, out[kvnm_rtp_queue_params]);
  WriteRecord(rtp_io_sync_params, out[kvnm_rtp_io_sync_params]);
  // A channel's number is its position in this list, so the order must be kept.
  WriteList(out[kvnm_abonents_data], abonents_data, WriteRecord<AbonentData>);
  out[kvnm_audio_sampling_rate] = audio_sampling_rate;
  out[kvnm_rtp_audio_codec_type] = media::AudioCodecTypeToName(rtp_audio_codec_type);
  // Without parameters the key is left out, and SetFromJson then leaves the parameters of the
  // receiving record as they are.
  if (RtpAudioCodecParams) WriteRecord(*RtpAudioCodecParams, out[kvnm_rtp_audio_codec_params]);
  out[kvnm_gpi] = gpi;
  out[kvnm_gpo] = gpo;
  WriteList(out[kvnm_audio_board_info], audio_board_info,
            WriteRecord<VelmoraCommon::DeviceBoardInfo>);
  out[kvnm_gpi_amount] = gpi_amount;
  out[kvnm_streaming_protocol] = Velmora::Core::StreamingProtocolToStr(StreamingProtocol);
  out[kvnm_dect_registration_mode] = VelmoraCommon::ToWstring(DectRegistrationMode);
  out[kvnm_enable_dial_with_serv] = EnableDialWithServFromMenu;
  out[kvnm_chan_for_dial_with_serv] = CurNumOfChanForDialWithServ;
  out[kvnm_enable_dial_with_abo] = EnableDialWithAboFromMenu;
  out[kvnm_chan_for_dial_with_abo] = CurNumOfChanForDialWithAbo;
}

bool DeviceState::SetFromJson(const JSON::Value& in) {
  using device::detail::TextOr;
  guid = TextOr(in, kvnm_guid, L"");
  unit_name = TextOr(in, kvnm_unit_name, L"");
  // The default 0x1FFFF has bits 0 to 16 set, which is 17 channels.
  rtp_act_chan_mask = in.TryGet(kvnm_rtp_act_chan_mask, kAllChannelsMask);
  Enabled = in.TryGet(kvnm_state_enabled, false);
  // The channel number is the position, so reading stops at a bad element instead of skipping it,
  // which would shift the later channels down by one.
  device::detail::ReadListPrefix(in, kvnm_abonents_data, abonents_data,
                                 [](const JSON::Value& element, AbonentData& channel) {
                                   if (element.Type() != JSON::ObjectType_Object) return false;
                                   return channel.SetFromJson(element);
                                 });
  pfl_channel_in = in.TryGet(kvnm_pfl_channel_in, -1);
  pfl_channel_out = in.TryGet(kvnm_pfl_channel_out, -1);
  // The audio parameters' reader is declared to keep a field whose key is missing, so an absent
  // object leaves the current levels in place.
  ReadNestedOrDefaults(in, kvnm_audio_params, audio_params);
  ReadNestedOrDefaults(in, kvnm_rtp_queue_params, rtp_queue_params);
  ReadNestedOrDefaults(in, kvnm_rtp_io_sync_params, rtp_io_sync_params);
  audio_sampling_rate = static_cast<std::uint32_t>(in.TryGet(kvnm_audio_sampling_rate, 16000));
  // Has to come before the codec parameters below, since this type decides whether they are read
  // and which kind is created.
  rtp_audio_codec_type =
      media::AudioCodecNameToType(TextOr(in, kvnm_rtp_audio_codec_type, L"PCM16Fixed"));
  // A member that is no object is taken as missing: the codecs' readers
  // expect an object.
  const JSON::Value* codecParams = device::detail::ObjectAt(in, kvnm_rtp_audio_codec_params);
  // With an uncompressed coding such as PCM16Fixed the member is ignored and an earlier parameter
  // object stays, so its presence alone does not show that the coding is compressed.
  if (codecParams != nullptr && media::IsCompressedAudioType(rtp_audio_codec_type)) {
    // A new object: copies of this record may share the old one.
    RtpAudioCodecParams = media::AudioFormat::CreateCodecParameters(rtp_audio_codec_type);
    // The factory's result is tested before use; if it is empty, the record ends up without
    // parameters, as the old pointer has already been replaced.
    if (RtpAudioCodecParams) RtpAudioCodecParams->SetFromJson(*codecParams);
  }
  // Unlike the channel list, this makes no type check of its own; the board's reader decides by
  // its result whether the list goes on.
  device::detail::ReadListPrefix(
      in, kvnm_audio_board_info, audio_board_info,
      [](const JSON::Value& element, VelmoraCommon::DeviceBoardInfo& board) {
        return board.SetFromJson(element);
      });
  // The unsigned 64-bit default selects a read of that width, so inputs and outputs up to bit 63
  // are kept.
  gpi = in.TryGet(kvnm_gpi, 0ull);
  gpo = in.TryGet(kvnm_gpo, 0ull);
  gpi_amount = in.TryGet(kvnm_gpi_amount, 4u);
  StreamingProtocol =
      Velmora::Core::StrToStreamingProtocol(TextOr(in, kvnm_streaming_protocol, L"RtpOverUdp"));
  DectRegistrationMode = VelmoraCommon::StrToDectRegistrationModeType(
      TextOr(in, kvnm_dect_registration_mode, L"Direct"));
  EnableDialWithServFromMenu = in.TryGet(kvnm_enable_dial_with_serv, false);
  CurNumOfChanForDialWithServ = in.TryGet(kvnm_chan_for_dial_with_serv, 0u);
  EnableDialWithAboFromMenu = in.TryGet(kvnm_enable_dial_with_abo, false);
  CurNumOfChanForDialWithAbo = in.TryGet(kvnm_chan_for_dial_with_abo, 0u);
  return true;
}

void DeviceState::Init(unsigned channelCount) {
  VelmoraCommon::GenerateGUID(guid);
  unit_name.clear();
  Enabled = false;
  pfl_channel_in = -1;
  pfl_channel_out = -1;
  // Does not depend on channelCount: for 8 channels bits 8 to 16 are set as well, so a set bit
  // alone does not prove that abonents_data has that entry.
  rtp_act_chan_mask = kAllChannelsMask;
  // Resizing keeps the channels that remain, which is why settings not assigned in the loop
  // survive. Going from 17 to 8 drops the last nine; growing adds default ones.
  abonents_data.resize(channelCount == 0 ? kDefaultChannelCount : channelCount);
  for (std::size_t i = 0; i < abonents_data.size(); ++i) {
    AbonentData& channel = abonents_data[i];
    // The number is the channel index in hexadecimal with at least two digits: index 10 gives
    // ABON#0A and index 16 gives ABON#10.
    channel.name = wstring_format(L"ABON#%02X", static_cast<unsigned>(i));
    channel.input_gain = 0.0f;
    channel.output_gain = 0.0f;
  }
  audio_sampling_rate = 16000;
  gpi_amount = 4;
  gpi = 0;
  gpo = 0;
  EnableDialWithServFromMenu = false;
  CurNumOfChanForDialWithServ = 0;
  EnableDialWithAboFromMenu = false;
  CurNumOfChanForDialWithAbo = 0;
}

// Works from the list passed in, not from audio_board_info, and does not store that list.
bool DeviceState::ChannelMaskSet(const std::vector<VelmoraCommon::DeviceBoardInfo>& boards) {
  // Starts from bit 16 alone, so bits of boards that are no longer present disappear, and with no
  // boards at all the result is 0x10000.
  std::uint32_t mask = kAlwaysActiveChannelMask;
  // Each slot covers four bits: boards in slots 0 and 2 add 0xF and 0xF00, giving 0x10F0F. Slot 7
  // shifts by 28 and is the last to fit; slot 8 would shift a 32-bit value by 32, which is
  // undefined in C++.
  for (std::size_t slot = 0; slot < boards.size() && slot < kMaskedBoardSlots; ++slot)
    if (boards[slot].Presence) mask |= std::uint32_t{0xF} << (4 * slot);
  // An equal mask returns false, so calling again with the same boards reports no change.
  if (mask == rtp_act_chan_mask) return false;
  rtp_act_chan_mask = mask;
  return true;
}

}  // namespace VelClient
