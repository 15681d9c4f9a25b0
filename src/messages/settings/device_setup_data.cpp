/*
 * Reads and writes the settings block that shares a JSON object with a core message. The keys are
 * split into three tables: plain fields, the numbered SIP account lists, and more plain fields.
 * The middle one needs a channel count, which writing derives from the lists and reading must
 * obtain before it touches them. The board-specific configurations stand outside the tables and
 * are parsed by hand, last of all, because they are only read. A failed reading does not roll back
 * what was already stored.
 */
#include "messages/settings/device_setup_data.h"

#include <limits>
#include <tuple>

#include "base/json/json_value.h"
#include "messages/common/body_lists.h"

namespace Network::Velmora {

namespace {

using Block = DeviceSpecificSetupData;
using VelmoraCommon::DectRegistrationModeType;

constexpr auto kRegistrationModeToText = [](DectRegistrationModeType mode) {
  return VelmoraCommon::ToWstring(mode);
};
constexpr auto kTextToRegistrationMode = [](const std::optional<std::wstring>& text) {
  return VelmoraCommon::StrOptToDectRegistrationModeTypeOpt(text);
};

// The entries work through member pointers, so their order is independent of the order of the
// members in the header.
constexpr auto kBlockFieldsBeforeAccounts = std::tuple{
    body::OptNamed<Block, DectRegistrationModeType, decltype(kRegistrationModeToText),
                   decltype(kTextToRegistrationMode)>{
        L"registration-mode", &Block::registrationMode, kRegistrationModeToText,
        kTextToRegistrationMode},
    body::Opt<Block, bool>{L"UseScreensaver", &Block::useScreensaver},
    body::Opt<Block, std::uint32_t>{L"ScreensaverOnTimeS", &Block::screensaverOnTimeS},
    body::Opt<Block, std::wstring>{L"ScreensaverText", &Block::screensaverText},
    body::OptList<Block, VelmoraCommon::SipTransportInfo>{L"sip-transport-list",
                                                          &Block::sipTransportList},
};

// Each prefix is completed with the channel number, so entry 2 of sipDom belongs to "sip-dom-2".
// The vectors run in parallel: index i must mean the same channel in all of them. The elements are
// optional, so one channel can lack a value without shifting the others, and for the two
// list-valued entries an absent list stays distinct from an empty one.
constexpr auto kAccountLists = std::tuple{
    body::Numbered<Block, std::optional<std::wstring>>{L"sip-dom-", &Block::sipDom},
    body::Numbered<Block, std::optional<std::wstring>>{L"sip-lgn-", &Block::sipLgn},
    body::Numbered<Block, std::optional<std::wstring>>{L"sip-usrn-", &Block::sipUsrn},
    body::Numbered<Block, std::optional<std::wstring>>{L"sip-pwd-", &Block::sipPwd},
    body::Numbered<Block, std::optional<std::wstring>>{L"sip-abon-transport-",
                                                       &Block::sipAbonTransport},
    body::Numbered<Block, std::optional<bool>>{L"sip-auto-join-enabled-",
                                               &Block::sipAutoJoinEnabled},
    body::Numbered<Block, std::optional<std::vector<std::wstring>>>{L"sip-assist-nums-",
                                                                    &Block::sipAssistNums},
    body::Numbered<Block, std::optional<std::vector<std::wstring>>>{L"sip-proxy-list-",
                                                                    &Block::sipProxyList},
};

// "board-type-specific" is left out of this table on purpose of direction: an entry here would
// take part in writing as well as reading.
constexpr auto kBlockFieldsAfterAccounts = std::tuple{
    body::Opt<Block, bool>{L"use-headset", &Block::useHeadset},
    body::Opt<Block, float>{L"headset-speaker-gain", &Block::headsetSpeakerGain},
    body::Opt<Block, float>{L"headset-mic-gain", &Block::headsetMicGain},
    body::Opt<Block, float>{L"device-speaker-gain", &Block::deviceSpeakerGain},
    body::Opt<Block, float>{L"device-mic-gain", &Block::deviceMicGain},
    body::Opt<Block, std::wstring>{L"board-info", &Block::boardInfo},
    body::Opt<Block, std::uint32_t>{L"board-revision", &Block::boardRevision},
    body::OptList<Block, VelmoraCommon::DeviceBoardInfo>{L"board-info-extended",
                                                         &Block::boardInfoExtended},
    body::Opt<Block, std::uint32_t>{L"system", &Block::system},
    body::Opt<Block, std::wstring>{L"mobile-device-token", &Block::mobileDeviceToken},
    body::Opt<Block, bool>{L"apns-is-production", &Block::apnsIsProduction},
    body::Opt<Block, std::uint32_t>{L"info-channel-view", &Block::infoChannelView},
    body::Opt<Block, std::uint32_t>{L"info-channel-top-view", &Block::infoChannelTopView},
    body::Opt<Block, std::uint64_t>{L"gpi", &Block::gpi},
    body::Opt<Block, std::uint64_t>{L"gpo", &Block::gpo},
    body::Opt<Block, std::uint32_t>{L"rtp-buffer-stat-period", &Block::rtpBufferStatPeriod},
    body::Opt<Block, std::uint32_t>{L"AbonentPage", &Block::abonentPage},
    body::Opt<Block, std::uint32_t>{L"rtp-delay-max-ms", &Block::rtpDelayMaxMs},
    body::Opt<Block, std::uint32_t>{L"rtp-delay-ms", &Block::rtpDelayMs},
    body::Opt<Block, std::uint32_t>{L"gpi-amount", &Block::gpiAmount},
    body::Opt<Block, std::uint32_t>{L"gpo-amount", &Block::gpoAmount},
    body::Opt<Block, std::uint32_t>{L"custom-slots-layout-columns",
                                    &Block::customSlotsLayoutColumns},
    body::Opt<Block, std::uint32_t>{L"custom-slots-layout-rows", &Block::customSlotsLayoutRows},
    body::Opt<Block, bool>{L"ChanCtrlBlockingMode", &Block::chanCtrlBlockingMode},
};

constexpr wchar_t kvnm_BoardTypeSpecific[] = L"board-type-specific";
constexpr wchar_t kvnm_MapKey[] = L"map_key";
constexpr wchar_t kvnm_Name[] = L"Name";

// One entry of "board-type-specific": {"map_key": n, "Name": ..., the
// configuration's own keys}. Entries that cannot be told apart are skipped;
// a negative key or an entry that is no object refuses the whole list.
ErrInfo ReadBoardTypeSpecific(const JSON::Value& list,
                              std::map<std::uint32_t, Block::BoardSpecificConfig>& out,
                              ErrInfo& err) {
  if (list.Type() != JSON::ObjectType_Array)
    return err.StrError(L"Cannot deserialize board-type-specific");
  const unsigned long long size = list.ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    const JSON::Value& element = list[i];
    if (element.Type() != JSON::ObjectType_Object)
      return err.StrError(L"Cannot deserialize map_key of board-type-specific");
    // Read as a signed 64-bit value so that negative and oversized keys remain visible before the
    // cast below: -1 refuses the list, 4294967295 is accepted, and 4294967296 is skipped.
    long long key = 0;
    // A key that is missing or cannot be read skips only this entry, whereas a negative one ends
    // the whole reading.
    if (!body::Get(body::Member(element, kvnm_MapKey), key)) continue;
    // Entries stored before this one stay in the map even though the call fails, so a caller must
    // not take an error to mean that nothing changed.
    if (key < 0) return err.StrError(L"Cannot deserialize map_key of board-type-specific");
    // A key beyond the 32-bit board keys names no board.
    if (key > std::numeric_limits<std::uint32_t>::max()) continue;
    std::wstring name;
    // The outcome is not tested because the comparison that follows decides whether the entry is
    // used.
    static_cast<void>(body::Get(body::Member(element, kvnm_Name), name));
    if (name != VelmoraCommon::Qn24MicBoardSpecificConfig::Name) continue;
    VelmoraCommon::Qn24MicBoardSpecificConfig config;
    static_cast<void>(config.SetFromJson(element));  // reports success only
    // An existing key keeps its configuration: of two entries with "map_key" 3 the first wins. The
    // map is not cleared beforehand, so this also holds for entries left by an earlier reading
    // into the same object. The cast loses nothing, as the checks above confine the key to
    // 0..4294967295.
    out.try_emplace(static_cast<std::uint32_t>(key), std::move(config));
  }
  return err;
}

}  // namespace

// Writes the block on its own. Inside a device message the override in WithSettingsBlock takes its
// place, and the keys arrive through WriteSettings with the message's writer instead. Nothing here
// sets an error, so the result is the freshly made ErrInfo.
ErrInfo DeviceSpecificSetupData::Serialize(JSON::Value& out) const {
  ErrInfo err("Serialize", __FILE__, __LINE__);
  body::ObjectWriter writer(out);
  WriteSettings(writer);
  // Has to follow the last key, since it closes the writing that WriteSettings did through this
  // writer.
  writer.Finish();
  return err;
}

void DeviceSpecificSetupData::WriteSettings(body::ObjectWriter& out) const {
  body::WriteFields(*this, kBlockFieldsBeforeAccounts, out);
  // The inner call runs first: it writes the numbered keys and returns the count that the outer
  // call then records. If the core message has already written 8 and the accounts give 4,
  // "max-chans" stays 8.
  body::WriteChannelCount(out, body::WriteNumbered(*this, kAccountLists, out));
  body::WriteFields(*this, kBlockFieldsAfterAccounts, out);
}

ErrInfo DeviceSpecificSetupData::Deserialize(const JSON::Value& in) {
  ErrInfo err("Deserialize", __FILE__, __LINE__);
  body::ReadFields(*this, kBlockFieldsBeforeAccounts, in);
  // An empty result means the count was refused and err holds the reason; 0 is a valid answer and
  // lets the reading go on.
  const std::optional<unsigned> accounts =
      body::ReadChannelCount(in, L"DeviceSpecificSetupData", err);
  // The fields of the first table have already been read at this point, while the accounts, the
  // later fields and the board configurations keep their former values.
  if (!accounts) return err;
  // Without a count the accounts stay as they were.
  if (*accounts != 0) body::ReadNumbered(*this, kAccountLists, in, *accounts);
  body::ReadFields(*this, kBlockFieldsAfterAccounts, in);
  // The key is optional: Member gives a null pointer when it is absent, and boardTypeSpecific then
  // stays as it was. Coming last, a malformed list fails the call only after all table fields have
  // been read.
  if (const JSON::Value* list = body::Member(in, kvnm_BoardTypeSpecific))
    return ReadBoardTypeSpecific(*list, boardTypeSpecific, err);
  return err;
}

}  // namespace Network::Velmora
