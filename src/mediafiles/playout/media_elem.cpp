/*
 * Carries one playout element between its JSON form, a media file and a playback source. Reading
 * goes from the owner's "ELEM" member through Clear, the metadata and the marking to
 * _SetOurFieldsFromJson, which takes the scalars first and the nested objects after them. Writing
 * follows a fixed order in GetToJson, because several writers add to one JSON object. LoadFileInfo
 * fills the element from the file at filePath_ instead. A JSON read that returns false may leave
 * the element partly filled, so its content should not be used then.
 */
#include "mediafiles/playout/media_elem.h"

#include <utility>

#include "base/fs/paths.h"
#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/video/video_format.h"
#include "mediafiles/elements/json_helpers.h"
#include "mediafiles/files/media_file_factory.h"
#include "mediafiles/internal/json_keys.h"
#include "mediafiles/internal/number_casts.h"

namespace media {
namespace {

constexpr wchar_t kvnm_PhonoType[] = L"PhonoType";
constexpr wchar_t kvnm_Cmd2[] = L"Cmd2";
constexpr wchar_t kvnm_SourceFile[] = L"SourceFile";
constexpr wchar_t kvnm_SourceComp[] = L"SourceComp";
constexpr wchar_t kvnm_BeatPerMinute[] = L"BeatPerMinute";
constexpr wchar_t kvnm_Runtime[] = L"Runtime";
constexpr wchar_t kvnm_PlanStartTime[] = L"PlanStartTime";
constexpr wchar_t kvnm_StartTime[] = L"StartTime";
constexpr wchar_t kvnm_StopTime[] = L"StopTime";
constexpr wchar_t kvnm_State[] = L"State";
constexpr wchar_t kvnm_LastAirStartTime[] = L"LastAirStartTime";
constexpr wchar_t kvnm_AvailableMeasure[] = L"AvailableMeasure";
constexpr wchar_t kvnm_DB_ModifyDT[] = L"DB_ModifyDT";
constexpr wchar_t kvnm_OwnerName[] = L"OwnerName";
constexpr wchar_t kvnm_PrimaryCat[] = L"PrimaryCat";
constexpr wchar_t kvnm_CDId[] = L"CDId";
constexpr wchar_t kvnm_CDTrackId[] = L"CDTrackId";
constexpr wchar_t kvnm_LcCode[] = L"LcCode";
constexpr wchar_t kvnm_Publisher[] = L"Publisher";
constexpr wchar_t kvnm_Rds[] = L"Rds";
constexpr wchar_t kvnm_MaxTmStamp[] = L"MaxTmStamp";
constexpr wchar_t kvnm_dbID[] = L"dbID";
constexpr wchar_t kvnm_ID_Number[] = L"ID_Number";
constexpr wchar_t kvnm_RuntimePriority[] = L"RuntimePriority";
constexpr wchar_t kvnm_DecroId[] = L"DecroId";
constexpr wchar_t kvnm_RadioID[] = L"RadioID";
constexpr wchar_t kvnm_RemoteCmd[] = L"RemoteCmd";
constexpr wchar_t kvnm_VersionIsNull[] = L"VersionIsNull";
constexpr wchar_t kvnm_Version[] = L"Version";
constexpr wchar_t kvnm_KeyFrame[] = L"KeyFrame";
constexpr wchar_t kvnm_ProtyagFirst[] = L"ProtyagFirst";
constexpr wchar_t kvnm_ProtyagLast[] = L"ProtyagLast";
constexpr wchar_t kvnm_LeftRightCh[] = L"LeftRightCh";
constexpr wchar_t kvnm_UserAttribs[] = L"UserAttribs";
constexpr wchar_t kvnm_FONO_ROTATOR_INFO[] = L"FONO_ROTATOR_INFO";
constexpr wchar_t kvnm_CN_ZoneInfo2[] = L"CN_ZoneInfo2";

// A missing member and one that does not fit the type both read as 0, so a caller cannot tell them
// from a stored zero.
std::uint32_t ElemU32(const JSON::Value& object, const wchar_t* key) {
  return object.TryGet<unsigned int>(key, 0);
}
// The fields old files hold signed and the writer puts unsigned.
std::uint32_t ElemBits32(const JSON::Value& object, const wchar_t* key) {
  // A stored -1 reads as 4294967295. With ElemU32 such a field would read as 0, so a field read
  // through here must stay here as long as old files are in use.
  return impl::Read32Bits(object, key).value_or(0);
}
std::int32_t ElemI32(const JSON::Value& object, const wchar_t* key) {
  return object.TryGet<int>(key, 0);
}
std::uint64_t ElemU64(const JSON::Value& object, const wchar_t* key) {
  return object.TryGet<unsigned long long>(key, 0);
}
std::wstring ElemText(const JSON::Value& object, const wchar_t* key) {
  return object.TryGet<std::wstring>(key, std::wstring());
}

template <class T>
void PutUnlessZero(JSON::Value& object, const wchar_t* key, T value) {
  // Leaving out a zero loses nothing, as the Elem readers give 0 for a missing member.
  if (value != 0) object[key] = value;
}
void PutUnlessEmpty(JSON::Value& object, const wchar_t* key, const std::wstring& text) {
  TryAddValue(object, key, text, EmptyStringW);
}

// An object member replaces the held object by a copy; a missing one keeps
// it; any other kind is refused.
bool ReadObjectMember(const JSON::Value& owner, const wchar_t* key, JsonObjectPtr& held) {
  const JSON::Value* member = owner.Find(key);
  if (member == nullptr) return true;
  if (member->Type() != JSON::ObjectType_Object) return false;
  // The pointer is replaced and the old object is not written to, so another holder of that object
  // sees no change.
  held = std::make_shared<JSON::Value>(*member);
  return true;
}

// As ReadObjectMember, for a record read from the member.
template <class Record>
bool ReadRecordMember(const JSON::Value& owner, const wchar_t* key, std::shared_ptr<Record>& held) {
  const JSON::Value* member = owner.Find(key);
  if (member == nullptr) return true;
  if (member->Type() != JSON::ObjectType_Object) return false;
  // Filled as a new record, so that no value of the one held before mixes with what the member
  // gives.
  held = std::make_shared<Record>();
  static_cast<void>(held->SetFromJson(*member));  // both readers always answer true
  return true;
}

}  // namespace

// Clear passes over the user attributes, the zones and the format objects, so these start from
// their own default construction.
MediaElem::MediaElem() { Clear(); }

// Stores the path only; the file is not opened before LoadFileInfo or one of the Open methods is
// called.
MediaElem::MediaElem(const std::wstring& filePath) : MediaElem() { filePath_ = filePath; }

std::unique_ptr<MediaElem> MediaElem::Clone() const {
  // The copy starts out sharing the objects behind its pointers with this element;
  // _DeepCloneMembers then gives it its own copies of those it goes through.
  auto clone = std::make_unique<MediaElem>(*this);
  clone->_DeepCloneMembers();
  return clone;
}

void MediaElem::_DeepCloneMembers() {
  if (metadata_) metadata_ = metadata_->Clone();
  if (marking_) marking_ = marking_->Clone();
  for (const JsonObjectMember& member : JsonObjects())
    if (JsonObjectPtr& object = this->*member.field)
      object = std::make_shared<JSON::Value>(*object);
  if (phonoRotator_) phonoRotator_ = std::make_shared<PhonoRotatorInfo>(*phonoRotator_);
  if (zone_) zone_ = std::make_shared<MediaZoneInfo>(*zone_);
  for (RmtElemPtr& rmt : rmtList_)
    if (rmt) rmt = rmt->Clone();
}

// Every field but the user attributes, the zones and the three format
// objects.
void MediaElem::Clear() {
  sourceFilePath_.clear();
  // The pointers are dropped and the objects behind them are not emptied, so another holder keeps
  // its data.
  metadata_.reset();
  marking_.reset();
  elemType_ = MediaElemType::Invalid;
  cmd_ = cmd2_ = 0;
  size_ = 0;
  valStorage_.reset();
  maxTmStamp_ = dbModifyDt_ = 0;
  inBlockId_ = runtime_ = planStartTime_ = startTime_ = stopTime_ = 0;
  primaryCat_ = state_ = 0;
  jnglBtn_ = 0;
  lastAirStartTime_ = lastPlayTime_ = 0;
  for (std::wstring* text : {&sourceComp_, &ownerName_, &beatPerMinute_, &availableMeasure_, &cdId_,
                             &lcCode_, &publisher_, &rds_, &subjText_, &ddbOwner_, &filePath_,
                             &idNumber_, &decroId_, &backupTapeName_})
    text->clear();
  cdTrackId_ = 0;
  deleted_ = false;
  ddbId_ = 0;
  ddbTmStamp_ = 0;
  textSizeMs_ = crc32_ = 0;
  extendedFields_.reset();
  phonoRotator_.reset();
  phonoType_ = PhonoElemType::Undefined;
  dbId_ = 0;
  versionIsNull_ = false;
  runtimePriority_ = version_ = 0;
  radioId_ = remoteCmd_ = keyFrame_ = leftRightCh_ = 0;
  protyagFirst_ = protyagLast_ = casseteStartFps_ = casseteLengthFps_ = 0;
  backupTimeCode_ = 0;
  backupLength_ = 0;
  rmtList_.clear();
  sourceDuration_ = 0.0;
  sourceByteSize_ = 0;
  sourceLastWrite_ = FileTimeVal{};
  sourceAudioFmtStrings_.clear();
  sourceVideoFmtStrings_.clear();
}

// The one table of the members kept as raw JSON: cloning, reading and writing loop over it, so a
// new entry is handled in all three. Reading stops at the first entry of the wrong kind, and the
// order decides which entries have been taken by then.
const std::array<MediaElem::JsonObjectMember, 5>& MediaElem::JsonObjects() {
  // In the order of reading.
  static const std::array<JsonObjectMember, 5> members = {{
      {impl::kvnm_ValStorage, &MediaElem::valStorage_},
      {L"ExtendedFields", &MediaElem::extendedFields_},
      {L"AudioFormat", &MediaElem::audioFormatJson_},
      {L"VideoFormat", &MediaElem::videoFormatJson_},
      {L"AudioQualityResults", &MediaElem::audioQualityResultsJson_},
  }};
  return members;
}

// Null entries are dropped, because the reading and writing of user attributes call through the
// held pointers without a test.
void MediaElem::SetUserAttributes(const UserAttributes& attributes) {
  userAttributes_.clear();
  for (const auto& [name, attribute] : attributes)
    if (attribute) userAttributes_.emplace(name, attribute);
}

void MediaElem::AddUserAttribute(UserAttributePtr attribute) {
  if (!attribute) return;
  const std::wstring name = attribute->GetName();
  // An attribute of the same name is replaced here, whereas ReadUserAttributes adds a further
  // value to it.
  userAttributes_[name] = std::move(attribute);
}

IMediaFilePtr MediaElem::OpenOriginalMediaFile() const { return OpenMediaFile(filePath_); }

double MediaElem::GetRealOrPlannedDuration() const {
  // Without a marking, size_ is taken as thousandths of a second: 2500 gives 2.5.
  return marking_ ? marking_->GetDuration() : static_cast<double>(size_) * 0.001;
}

IMediaSourceWithMarkingPtr MediaElem::OpenMediaElemForPlayback(
    const MediaElemPlayParams& params) const {
  // The resolver applies to playback only; OpenOriginalMediaFile and LoadFileInfo open filePath_
  // as it stands.
  const std::wstring path =
      params.pathResolver ? params.pathResolver->ResolvePath(filePath_) : filePath_;
  return CreateAudioVideoSourceWithMarking(path, marking_, params.bufferSize, params.sampleRate,
                                           params.audioCodec, params.audioStreamId,
                                           params.videoCodec, params.videoStreamId);
}

bool MediaElem::LoadFileInfo() {
  // Nothing is changed before the file is open, so a failed open leaves the element as it was.
  const IMediaFilePtr file = OpenMediaFile(filePath_);
  if (!file) return false;
  metadata_ = file->GetFileMetadata();
  // The name is looked up through metadata_ further down, so a file without metadata gets a new
  // object here.
  if (!metadata_) metadata_ = CreateMediaMetadataObject();
  sourceDuration_ = file->GetMediaDuration();
  sourceByteSize_ = file->GetFileByteSize();
  sourceLastWrite_ = file->GetFileLastWriteTimestamp();
  sourceAudioFmtStrings_.clear();
  for (unsigned i = 0, n = file->GetNumberOfStreams(MediaType::Audio); i < n; ++i) {
    const std::shared_ptr<const AudioFormat> format = file->GetOriginAudioFormat(i);
    // A stream without a format still adds an empty text, so that the index in the list stays the
    // stream's number.
    sourceAudioFmtStrings_.push_back(format ? format->GetCodecDecriptionString() : L"");
  }
  sourceVideoFmtStrings_.clear();
  for (unsigned i = 0, n = file->GetNumberOfStreams(MediaType::Video); i < n; ++i) {
    const std::shared_ptr<const VideoFormat> format = file->GetOriginVideoFormat(i);
    sourceVideoFmtStrings_.push_back(format ? format->GetCodecDecriptionString() : L"");
  }
  // Without a format for audio stream 0, the marking held before stays. Otherwise a new one
  // replaces it, and marks set earlier are gone.
  if (const std::shared_ptr<const AudioFormat> audio = file->GetOriginAudioFormat(0)) {
    IMediaElemMarkingPtr marking = CreateMediaElemMarkingObject();
    marking->SetSourceDuration(sourceDuration_);
    marking->SetFreq(audio->GetSampleFrequency());
    marking->SetFadeInType(FadeType::Linear);
    marking->SetFadeOutType(FadeType::Linear);
    marking_ = std::move(marking);
  }
  // A name that came with the file's metadata is kept; the last part of the path stands in only
  // for an empty one.
  if (metadata_->GetName().empty()) metadata_->SetName(fs::GetLastName(filePath_));
  // A rotator record already held is kept. Having one makes GetToJson write its member.
  if (!phonoRotator_) phonoRotator_ = std::make_shared<PhonoRotatorInfo>();
  return true;
}

// --- JSON. ------------------------------------------------------------------

void MediaElem::ReadScalars(const JSON::Value& json, const JSON::Value& info) {
  // The number is not checked against the enumerators here; _SetOurFieldsFromJson refuses Invalid
  // after all else is read.
  elemType_ = static_cast<MediaElemType>(ElemU32(json, kvnm_PhonoType));
  cmd_ = ElemU32(json, impl::kvnm_Cmd);
  cmd2_ = ElemU32(json, kvnm_Cmd2);
  size_ = ElemBits32(json, impl::kvnm_Size);
  inBlockId_ = ElemBits32(json, impl::kvnm_ID);
  sourceFilePath_ = ElemText(json, kvnm_SourceFile);
  sourceComp_ = ElemText(json, kvnm_SourceComp);
  beatPerMinute_ = ElemText(json, kvnm_BeatPerMinute);
  runtime_ = ElemBits32(json, kvnm_Runtime);
  planStartTime_ = ElemBits32(json, kvnm_PlanStartTime);
  startTime_ = ElemBits32(json, kvnm_StartTime);
  stopTime_ = ElemBits32(json, kvnm_StopTime);
  state_ = ElemBits32(json, kvnm_State);
  lastAirStartTime_ = ElemU64(json, kvnm_LastAirStartTime);
  availableMeasure_ = ElemText(json, kvnm_AvailableMeasure);
  dbModifyDt_ = ElemU64(json, kvnm_DB_ModifyDT);
  jnglBtn_ = ElemI32(json, impl::kvnm_JnglBtn);
  ownerName_ = ElemText(json, kvnm_OwnerName);
  primaryCat_ = ElemU32(json, kvnm_PrimaryCat);
  cdId_ = ElemText(json, kvnm_CDId);
  cdTrackId_ = ElemU32(json, kvnm_CDTrackId);
  lcCode_ = ElemText(json, kvnm_LcCode);
  publisher_ = ElemText(json, kvnm_Publisher);
  rds_ = ElemText(json, kvnm_Rds);
  maxTmStamp_ = ElemU64(json, kvnm_MaxTmStamp);

  // From here on the values come from the nested "FONO_INFO" object, and WriteScalars has to put
  // each of them back there.
  filePath_ = ElemText(info, impl::kvnm_FileName);
  dbId_ = ElemBits32(info, kvnm_dbID);
  // The two type fields are easily mixed up: phonoType_ is "Type" inside "FONO_INFO", while
  // "PhonoType" of the outer object holds elemType_.
  phonoType_ = static_cast<PhonoElemType>(ElemBits32(info, impl::kvnm_Type));
  idNumber_ = ElemText(info, kvnm_ID_Number);
  runtimePriority_ = ElemBits32(info, kvnm_RuntimePriority);
  decroId_ = ElemText(info, kvnm_DecroId);
  radioId_ = ElemI32(info, kvnm_RadioID);
  remoteCmd_ = ElemI32(info, kvnm_RemoteCmd);
  // A non-zero integer counts as set; the writer puts 1 and leaves the member out when the flag is
  // false.
  versionIsNull_ = ElemI32(info, kvnm_VersionIsNull) != 0;
  version_ = ElemU32(info, kvnm_Version);
  keyFrame_ = ElemI32(info, kvnm_KeyFrame);
  protyagFirst_ = ElemU32(info, kvnm_ProtyagFirst);
  protyagLast_ = ElemU32(info, kvnm_ProtyagLast);
  leftRightCh_ = ElemI32(info, kvnm_LeftRightCh);
  casseteStartFps_ = ElemU32(info, impl::kvnm_CasseteStartFPS);
  casseteLengthFps_ = ElemU32(info, impl::kvnm_CasseteLengthFPS);
}

void MediaElem::WriteScalars(JSON::Value& json) const {
  json[kvnm_PhonoType] = static_cast<std::uint32_t>(elemType_);
  json[impl::kvnm_Cmd] = cmd_;
  json[kvnm_Cmd2] = cmd2_;
  json[impl::kvnm_Size] = size_;
  json[impl::kvnm_ID] = inBlockId_;
  json[kvnm_SourceFile] = sourceFilePath_;
  json[kvnm_SourceComp] = sourceComp_;
  json[kvnm_BeatPerMinute] = beatPerMinute_;
  json[kvnm_Runtime] = runtime_;
  json[kvnm_PlanStartTime] = planStartTime_;
  json[kvnm_StartTime] = startTime_;
  json[kvnm_StopTime] = stopTime_;
  json[kvnm_State] = state_;
  json[kvnm_LastAirStartTime] = lastAirStartTime_;
  json[kvnm_AvailableMeasure] = availableMeasure_;
  // From here some members are left out when zero or empty, while those above are written in any
  // case. The element reads back the same, but the set of members in the output varies.
  PutUnlessZero(json, kvnm_DB_ModifyDT, dbModifyDt_);
  PutUnlessZero(json, impl::kvnm_JnglBtn, jnglBtn_);
  PutUnlessEmpty(json, kvnm_OwnerName, ownerName_);
  PutUnlessZero(json, kvnm_PrimaryCat, primaryCat_);
  PutUnlessEmpty(json, kvnm_CDId, cdId_);
  PutUnlessZero(json, kvnm_CDTrackId, cdTrackId_);
  PutUnlessEmpty(json, kvnm_LcCode, lcCode_);
  PutUnlessEmpty(json, kvnm_Publisher, publisher_);
  PutUnlessEmpty(json, kvnm_Rds, rds_);
  json[kvnm_MaxTmStamp] = maxTmStamp_;

  // Taken last: a member added to `json` moves the others.
  JSON::Value& info = json[impl::kvnm_FONO_INFO];
  PutUnlessEmpty(info, impl::kvnm_FileName, filePath_);
  PutUnlessZero(info, kvnm_dbID, dbId_);
  // Written even when zero, so that "FONO_INFO" has content when the optional members are left
  // out: _SetOurFieldsFromJson refuses an element without that object.
  info[impl::kvnm_Type] = static_cast<std::uint32_t>(phonoType_);
  PutUnlessEmpty(info, kvnm_ID_Number, idNumber_);
  info[kvnm_RuntimePriority] = runtimePriority_;
  PutUnlessEmpty(info, kvnm_DecroId, decroId_);
  PutUnlessZero(info, kvnm_RadioID, radioId_);
  PutUnlessZero(info, kvnm_RemoteCmd, remoteCmd_);
  if (versionIsNull_) info[kvnm_VersionIsNull] = 1u;
  PutUnlessZero(info, kvnm_Version, version_);
  PutUnlessZero(info, kvnm_KeyFrame, keyFrame_);
  PutUnlessZero(info, kvnm_ProtyagFirst, protyagFirst_);
  PutUnlessZero(info, kvnm_ProtyagLast, protyagLast_);
  PutUnlessZero(info, kvnm_LeftRightCh, leftRightCh_);
  PutUnlessZero(info, impl::kvnm_CasseteStartFPS, casseteStartFps_);
  PutUnlessZero(info, impl::kvnm_CasseteLengthFPS, casseteLengthFps_);
}

bool MediaElem::ReadUserAttributes(const JSON::Value& json) {
  const JSON::Value* attribs = json.Find(kvnm_UserAttribs);
  // An element without user attributes is valid; only a member of another kind fails the read.
  if (attribs == nullptr) return true;
  if (attribs->Type() != JSON::ObjectType_Object) return false;
  const JSON::Value* items = attribs->Find(impl::kvnm_ELEM);
  if (items == nullptr) return true;
  ComplexJsonEnumerator(*items, [this](const JSON::Value& item) {
    const std::wstring name = item.TryGet<std::wstring>(impl::kvnm_Name, std::wstring());
    // A nameless item is passed over and does not fail the read, since the name is the key of the
    // map.
    if (name.empty()) return;
    auto held = userAttributes_.find(name);
    // Items of one name collect in one attribute: of two items with the same name, the first
    // creates the attribute and the second adds its value to it.
    if (held != userAttributes_.end())
      held->second->AddValue(item);
    else
      userAttributes_.emplace(name, CreateUserAttribute(item));
  });
  return true;
}

void MediaElem::WriteUserAttributes(JSON::Value& json) const {
  // Returns before json[kvnm_UserAttribs] is touched, as that access alone would create the
  // member.
  if (userAttributes_.empty()) return;
  // Gives the writer below access by index. The pointers are borrowed from the map, which is not
  // changed during the call.
  std::vector<const UserAttribute*> inNameOrder;
  for (const auto& entry : userAttributes_) inNameOrder.push_back(entry.second.get());
  WriteOneOrMany(
      json[kvnm_UserAttribs][impl::kvnm_ELEM], inNameOrder.size(),
      [&inNameOrder](std::size_t i, JSON::Value& item) { inNameOrder[i]->GetToJson(item); });
}

bool MediaElem::_SetOurFieldsFromJson(const JSON::Value& json) {
  const JSON::Value* info = json.Find(impl::kvnm_FONO_INFO);
  // "FONO_INFO" is required and tested before the first scalar is set, so its absence leaves the
  // element's own fields as they were, though SetFromJson has by then read the metadata and
  // marking.
  if (info == nullptr || info->Type() != JSON::ObjectType_Object) return false;
  ReadScalars(json, *info);
  for (const JsonObjectMember& member : JsonObjects())
    if (!ReadObjectMember(json, member.key, this->*member.field)) return false;
  if (!ReadUserAttributes(json)) return false;
  if (!ReadRecordMember(*info, kvnm_FONO_ROTATOR_INFO, phonoRotator_)) return false;
  if (!ReadRecordMember(*info, kvnm_CN_ZoneInfo2, zone_)) return false;
  static_cast<void>(RmtListFromJson(json, rmtList_));  // false only for a missing list
  // Tested last, so an element refused for its type has its other fields filled already.
  return elemType_ != MediaElemType::Invalid;
}

bool MediaElem::SetFromJson(const JSON::Value& json) {
  // Metadata already held is read into, while the marking is made anew. Nothing is cleared first,
  // unlike in the overload with an index: a nested object that `json` lacks stays as it was.
  if (!metadata_) metadata_ = CreateMediaMetadataObject();
  if (!metadata_->SetFromJson(json)) return false;
  marking_ = CreateMediaElemMarkingObject(json);
  return _SetOurFieldsFromJson(json);
}

bool MediaElem::SetFromJson(const JSON::Value& owner, unsigned index) {
  // What Clear leaves alone carries over when an element is reused: the zones and format objects
  // stay unless the JSON brings new ones, and the user attributes read are added to those held.
  Clear();
  if (owner.Type() != JSON::ObjectType_Object) return false;
  const JSON::Value* list = owner.Find(impl::kvnm_ELEM);
  // An owner without a list is no failure: the result is true with a cleared element.
  if (list == nullptr) return true;
  const JSON::Value* item = list;
  // The index counts only in an array. A single object under "ELEM" is taken for whatever index is
  // asked, while an array of three refuses index 3.
  if (list->Type() == JSON::ObjectType_Array) {
    if (index >= list->ArraySize()) return false;
    item = &(*list)[index];
  }
  return item->Type() == JSON::ObjectType_Object && SetFromJson(*item);
}

void MediaElem::GetToJson(JSON::Value& json) const {
  json.Clear();
  json.SetTypeObject();
  WriteScalars(json);
  // The reference holds only until the next member is added to `json`, so both nested records go
  // in before the marking and the metadata are written.
  JSON::Value& info = json[impl::kvnm_FONO_INFO];
  if (phonoRotator_) phonoRotator_->GetToJson(info[kvnm_FONO_ROTATOR_INFO]);
  if (zone_) zone_->GetToJson(info[kvnm_CN_ZoneInfo2]);
  // The marking and the metadata add their members to the same object as the scalars, so their
  // writers must not empty it and their keys must not clash with those above.
  if (marking_) marking_->GetToJson(json);
  // No "ValStorage" yet: the metadata's further properties reach the output
  // only as far as the element's own value storage holds them.
  if (metadata_) metadata_->GetToJson(json);
  if (!rmtList_.empty()) RmtListToJson(json, rmtList_);
  // These copies come after the metadata, so an object held here replaces what was written under
  // the same key before.
  for (const JsonObjectMember& member : JsonObjects())
    if (const JsonObjectPtr& object = this->*member.field) json[member.key] = *object;
  WriteUserAttributes(json);
}

// --- Factories. -------------------------------------------------------------

MediaElemPtr CreateMediaElemObject() { return std::make_shared<MediaElem>(); }

MediaElemPtr CreateMediaElemObject(const std::wstring& path) {
  auto elem = std::make_shared<MediaElem>(path);
  // A file that cannot be opened gives null, not an element with only its path.
  if (!elem->LoadFileInfo()) return nullptr;
  return elem;
}

MediaElemPtr CreateMediaElemObject(const JSON::Value& owner, unsigned index) {
  auto elem = std::make_shared<MediaElem>();
  // Null stands for an index past the array, an item of the wrong kind or a refused element; an
  // owner object without "ELEM" still gives an element, a cleared one.
  if (!elem->SetFromJson(owner, index)) return nullptr;
  return elem;
}

}  // namespace media
