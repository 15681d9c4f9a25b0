/*
 * Converts MPEG-1 audio parameters to and from JSON and readable text through five shared name
 * tables. init_module_audio_format_mpeg1 fills the tables and term_module_audio_format_mpeg1 tears
 * them down, so name lookups belong between the two calls. GetToJson writes names and SetFromJson
 * finds the values again in the same tables, so renaming an entry changes how stored JSON is read.
 * The layer is the exception: reading compares it and does not assign it.
 */
#include "media/format/mpeg1_parameters.h"

#include "base/json/json_value.h"
#include "media/format/library_name_table.h"
#include "media/internal/json_read.h"
#include "media/internal/modules.h"

namespace media {

// Constant initialisation means the tables are already in their unbuilt state before any static
// constructor could ask for a name.
constinit impl::LibraryNameTable<Mpeg1AudioVersion> Mpeg1AudioVersionEnumConvertor;
constinit impl::LibraryNameTable<Mpeg1AudioLayer> Mpeg1AudioLayerEnumConvertor;
constinit impl::LibraryNameTable<Mpeg1AudioMode> Mpeg1AudioModeEnumConvertor;
constinit impl::LibraryNameTable<Mpeg1AudioEmphasis> Mpeg1AudioEmphasisEnumConvertor;
constinit impl::LibraryNameTable<unsigned short> Mpeg1AudioFmtFlagsEnumConvertor;

namespace {

constexpr wchar_t kvnm_BitRate[] = L"BitRate";
constexpr wchar_t kvnm_PaddingBytes[] = L"PaddingBytes";
constexpr wchar_t kvnm_Version[] = L"Version";
constexpr wchar_t kvnm_Layer[] = L"Layer";
constexpr wchar_t kvnm_Mode[] = L"Mode";
constexpr wchar_t kvnm_Emphasis[] = L"Emphasis";
constexpr wchar_t kvnm_Flags[] = L"Flags";

constexpr std::uint16_t kNamedFlags[] = {kMpeg1FlagCopyright, kMpeg1FlagOriginal,
                                         kMpeg1FlagCrcProtected, kMpeg1FlagPrivate};

// A null lookup and a name the table does not know both end as value 0: Undefined for the version,
// Stereo for the mode, None for the emphasis. A misspelled mode therefore reads as Stereo and does
// not change the result of SetFromJson.
template <class E>
E ReadName(const JSON::Value& v, std::wstring_view key, const impl::LibraryNameTable<E>& table) {
  const std::wstring* text = impl::FindText(v, key);
  return text != nullptr ? table.Value(*text) : static_cast<E>(0);
}

}  // namespace

const std::wstring& Mpeg1AudioVersionToName(Mpeg1AudioVersion value) {
  // Static because the function returns a reference, which must outlive the call when this
  // fallback is what comes back. The other name functions rely on the same.
  static const std::wstring absent = L"Undefined";
  return Mpeg1AudioVersionEnumConvertor.Name(value, absent);
}
const std::wstring& Mpeg1AudioLayerToName(Mpeg1AudioLayer value) {
  static const std::wstring absent = L"Undefined";
  return Mpeg1AudioLayerEnumConvertor.Name(value, absent);
}
const std::wstring& Mpeg1AudioModeToName(Mpeg1AudioMode value) {
  static const std::wstring absent = L"Stereo";
  return Mpeg1AudioModeEnumConvertor.Name(value, absent);
}
const std::wstring& Mpeg1AudioEmphasisToName(Mpeg1AudioEmphasis value) {
  static const std::wstring absent = L"None";
  return Mpeg1AudioEmphasisEnumConvertor.Name(value, absent);
}
const std::wstring& Mpeg1AudioFmtFlagToName(unsigned short flag) {
  static const std::wstring absent;
  return Mpeg1AudioFmtFlagsEnumConvertor.Name(flag, absent);
}

Mpeg1AudioVersion Mpeg1AudioVersionNameToValue(const std::wstring& name) {
  return Mpeg1AudioVersionEnumConvertor.Value(name);
}
Mpeg1AudioLayer Mpeg1AudioLayerNameToValue(const std::wstring& name) {
  return Mpeg1AudioLayerEnumConvertor.Value(name);
}
Mpeg1AudioMode Mpeg1AudioModeNameToValue(const std::wstring& name) {
  return Mpeg1AudioModeEnumConvertor.Value(name);
}
Mpeg1AudioEmphasis Mpeg1AudioEmphasisNameToValue(const std::wstring& name) {
  return Mpeg1AudioEmphasisEnumConvertor.Value(name);
}
unsigned short Mpeg1AudioFmtFlagNameToValue(const std::wstring& name) {
  return Mpeg1AudioFmtFlagsEnumConvertor.Value(name);
}

unsigned int GetMpeg1AudioFrameSize(Mpeg1AudioLayer layer, unsigned int sampleRate) {
  switch (layer) {
    case Mpeg1AudioLayer::MP1:
      return 384;
    case Mpeg1AudioLayer::MP2:
      return 1152;
    case Mpeg1AudioLayer::MP3:
      // 32000 Hz is the lowest MPEG-1 rate; lower rates belong to V2 and V25 streams, whose layer
      // III frames hold half the samples. So 44100 gives 1152 and 24000 gives 576.
      return sampleRate >= 32000 ? 1152 : 576;
    default:
      return 0;
  }
}

void Mpeg1AudioCodecParameters::GetToJson(JSON::Value& v) const {
  v[kvnm_BitRate] = BitRate;
  v[kvnm_PaddingBytes] = PaddingBytes;
  v[kvnm_Version] = Mpeg1AudioVersionToName(Version);
  v[kvnm_Layer] = Mpeg1AudioLayerToName(Layer);
  v[kvnm_Mode] = Mpeg1AudioModeToName(Mode);
  v[kvnm_Emphasis] = Mpeg1AudioEmphasisToName(Emphasis);
  // Only the four named bits count: with Flags at 16 no array is written, as it would hold no
  // names.
  if ((Flags & (kMpeg1FlagCopyright | kMpeg1FlagOriginal | kMpeg1FlagCrcProtected |
                kMpeg1FlagPrivate)) == 0)
    return;
  JSON::Value& flags = v[kvnm_Flags];
  // The value may hold an array from an earlier call; without the clearing, a shorter list would
  // leave old names after its last entry.
  flags.Clear();
  flags.SetTypeArray();
  unsigned index = 0;
  for (std::uint16_t flag : kNamedFlags)
    if (Flags & flag) flags[index++] = Mpeg1AudioFmtFlagToName(flag);
}

bool Mpeg1AudioCodecParameters::SetFromJson(const JSON::Value& v) {
  // The layer is set by the constructors of Mp2AudioCodecParameters and Mp3AudioCodecParameters,
  // so the JSON can only confirm it. A mismatch, or no layer text at all, is kept in the result
  // while reading goes on.
  const std::wstring ownLayer = Mpeg1AudioLayerToName(Layer);
  const std::wstring* layer = impl::FindText(v, kvnm_Layer);
  bool result = (layer != nullptr ? *layer : std::wstring()) == ownLayer;
  BitRate = v.TryGet<unsigned int>(kvnm_BitRate, 0);
  PaddingBytes = static_cast<std::uint16_t>(v.TryGet<unsigned int>(kvnm_PaddingBytes, 0));
  Version = ReadName(v, kvnm_Version, Mpeg1AudioVersionEnumConvertor);
  Mode = ReadName(v, kvnm_Mode, Mpeg1AudioModeEnumConvertor);
  Emphasis = ReadName(v, kvnm_Emphasis, Mpeg1AudioEmphasisEnumConvertor);
  // Cleared before the early returns below, so earlier flags cannot survive a missing or malformed
  // key.
  Flags = 0;
  const JSON::Value* flags = v.Find(kvnm_Flags);
  // No key means no flags, matching GetToJson, which omits the key when no named bit is set.
  if (flags == nullptr) return result;
  if (flags->Type() != JSON::ObjectType_Array) return false;
  const unsigned long long count = flags->ArraySize();
  for (unsigned long long i = 0; i < count; ++i) {
    const std::wstring& name = (*flags)[i];
    const unsigned short flag = Mpeg1AudioFmtFlagNameToValue(name);
    // 0 can mean an unknown name because every flag has a bit set. Such a name fails the result
    // but the later ones are still read; a repeated name changes nothing, as the bits are or-ed.
    if (flag != 0)
      Flags |= flag;
    else
      result = false;
  }
  return result;
}

std::wstring Mpeg1AudioCodecParameters::GetDecriptionString() const {
  std::wstring text = L"MPEG " + Mpeg1AudioVersionToName(Version) + L" Layer" +
                      std::to_wstring(static_cast<unsigned>(Layer)) + L" " +
                      std::to_wstring(BitRate) + L"Kbps " + Mpeg1AudioModeToName(Mode);
  text += PaddingBytes != 0 ? L" padding " + std::to_wstring(PaddingBytes) : L" no padding";
  text += Emphasis != Mpeg1AudioEmphasis::None ? L" emphasis " + Mpeg1AudioEmphasisToName(Emphasis)
                                               : L" no emphasis";
  if (Flags != 0) {
    text += L" flags[ ";
    for (unsigned bit = 0; bit < 16; ++bit) {
      const auto flag = static_cast<unsigned short>(1u << bit);
      if (Flags & flag) text += Mpeg1AudioFmtFlagToName(flag) + L" ";
    }
    text += L"]";
  }
  return text;
}

namespace impl {

// Until this has run, the name functions give their fallbacks. A value added to one of the
// enumerations needs its pair here too, or it has no text and its name is not recognised on
// reading.
void init_module_audio_format_mpeg1() {
  Mpeg1AudioVersionEnumConvertor.Build({{Mpeg1AudioVersion::Undefined, L"Undefined"},
                                        {Mpeg1AudioVersion::V1, L"V1"},
                                        {Mpeg1AudioVersion::V2, L"V2"},
                                        {Mpeg1AudioVersion::V25, L"V25"}});
  Mpeg1AudioLayerEnumConvertor.Build({{Mpeg1AudioLayer::Undefined, L"Undefined"},
                                      {Mpeg1AudioLayer::MP1, L"MP1"},
                                      {Mpeg1AudioLayer::MP2, L"MP2"},
                                      {Mpeg1AudioLayer::MP3, L"MP3"}});
  Mpeg1AudioModeEnumConvertor.Build({{Mpeg1AudioMode::Stereo, L"Stereo"},
                                     {Mpeg1AudioMode::JointStereo, L"JointStereo"},
                                     {Mpeg1AudioMode::DualChannel, L"DualChannel"},
                                     {Mpeg1AudioMode::SingleChannel, L"SingleChannel"}});
  Mpeg1AudioEmphasisEnumConvertor.Build({{Mpeg1AudioEmphasis::None, L"None"},
                                         {Mpeg1AudioEmphasis::Ms50_15, L"50/15_ms"},
                                         {Mpeg1AudioEmphasis::Reserved_2, L"Reserved_2"},
                                         {Mpeg1AudioEmphasis::CCITT_J17, L"CCITT_J.17"}});
  Mpeg1AudioFmtFlagsEnumConvertor.Build({{kMpeg1FlagCopyright, L"Copyright"},
                                         {kMpeg1FlagOriginal, L"Original"},
                                         {kMpeg1FlagCrcProtected, L"CrcProtected"},
                                         {kMpeg1FlagPrivate, L"Private"}});
}

void term_module_audio_format_mpeg1() {
  Mpeg1AudioFmtFlagsEnumConvertor.Destroy();
  Mpeg1AudioEmphasisEnumConvertor.Destroy();
  Mpeg1AudioModeEnumConvertor.Destroy();
  Mpeg1AudioLayerEnumConvertor.Destroy();
  Mpeg1AudioVersionEnumConvertor.Destroy();
}

}  // namespace impl
}  // namespace media
