#pragma once
// One entry of a playout schedule: a media file to play (or a pause, or a
// video item) with its catalogue identifiers, planning times, command words
// and free-form objects. The element holds, by shared pointers, its
// metadata, its marking (marks, fades, gains), its rotation information and
// zones, its remote command elements and its user attributes; it can fill
// its file facts from the media file itself (LoadFileInfo) and open itself
// for playback as a source with marking.
//
// Forms: a JSON object (GetToJson, SetFromJson; the block's "ELEM" list
// holds such objects) and a database row with its mirror, the values map
// (SetFromDb, GetValuesMap; see media_elem_db.cpp). Most fields are carried:
// the element stores them and writes them back, giving them no meaning.
//
// JSON, members the element reads and writes itself (the metadata, marking,
// rotation information, zones and remote commands add their own):
//   top level: "PhonoType" (the element type), "Cmd", "Cmd2", "Size" (planned
//   duration, ms), "ID" (in-block id), "SourceFile", "SourceComp",
//   "BeatPerMinute", "Runtime", "PlanStartTime", "StartTime", "StopTime",
//   "State", "LastAirStartTime", "AvailableMeasure", "MaxTmStamp" (always
//   written); "DB_ModifyDT", "JnglBtn", "OwnerName", "PrimaryCat", "CDId",
//   "CDTrackId", "LcCode", "Publisher", "Rds" (written when not 0 or empty);
//   "ValStorage", "ExtendedFields", "AudioFormat", "VideoFormat",
//   "AudioQualityResults" (objects, copied when held); "UserAttribs" with
//   its "ELEM" list of attribute objects;
//   in "FONO_INFO" (which must exist): "Type" (the sound-item type) and
//   "RuntimePriority" (always written); "FileName", "dbID", "ID_Number",
//   "DecroId", "RadioID", "RemoteCmd", "VersionIsNull", "Version",
//   "KeyFrame", "ProtyagFirst", "ProtyagLast", "LeftRightCh",
//   "CasseteStartFPS", "CasseteLengthFPS" (written when not 0 or empty),
//   "FONO_ROTATOR_INFO" and "CN_ZoneInfo2" (the records, when held).
// Numbers are written unsigned, except "JnglBtn", "RadioID", "RemoteCmd",
// "KeyFrame" and "LeftRightCh". A reader takes a number of the wrong kind
// as 0 (a double included); "Size", "ID", "Runtime", "PlanStartTime",
// "StartTime", "StopTime", "State", "dbID", "Type" and "RuntimePriority"
// take any integer from -2^31 to 2^32 - 1 as its 32 bits, so that both
// older files (signed) and what the writer puts (unsigned) read the same.
//
// Thread contract: owner thread. A copy shares the held objects with its
// source; Clone shares only the user attributes.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/core/err_info.h"
#include "base/process/usage_counter.h"
#include "base/time/hrt.h"
#include "media/format/library_init_term.h"
#include "media/graph/media_file_iface.h"
#include "media/video/video_codec_type.h"
#include "mediafiles/elements/db_media_elem_loader.h"
#include "mediafiles/elements/media_elem_marking.h"
#include "mediafiles/elements/media_elem_type.h"
#include "mediafiles/elements/media_metadata.h"
#include "mediafiles/elements/media_zone_info.h"
#include "mediafiles/elements/phono_rotator_info.h"
#include "mediafiles/elements/rmt_elem.h"
#include "mediafiles/elements/user_attribute.h"
#include "mediafiles/elements/values_map.h"
#include "mediafiles/playout/media_source_with_marking.h"

namespace JSON {
class Value;
}

namespace media {

// Command words, stored and written as they come.
using MediaElemCmd = std::uint32_t;
using MediaElemCmd2 = std::uint32_t;
// The one bit of the second word the element tests.
inline constexpr MediaElemCmd2 kMediaElemCmd2Retr = 0x100;

using UserAttributes = std::map<std::wstring, UserAttributePtr>;
using JsonObjectPtr = std::shared_ptr<JSON::Value>;

// Turns an element's file path into the path to open.
class IMediaElemPathResolver {
 public:
  virtual ~IMediaElemPathResolver() = default;
  virtual std::wstring ResolvePath(const std::wstring& filePath) = 0;
};

struct MediaElemPlayParams {
  unsigned bufferSize = 0;  // frames a buffer, 0: the file's default
  unsigned sampleRate = 0;
  AudioCodecType audioCodec = AudioCodecType::Undefined;  // a PCM type
  std::wstring audioStreamId;
  VideoCodecType videoCodec{};                     // 0: audio only
  std::wstring videoStreamId;                      // empty: audio only
  IMediaElemPathResolver* pathResolver = nullptr;  // none: the file path as it is
};

class MediaElem : private impl::LibraryInitTerm {
 public:
  MediaElem();
  explicit MediaElem(const std::wstring& filePath);
  MediaElem(const MediaElem& other) = default;
  MediaElem& operator=(const MediaElem&) = delete;
  virtual ~MediaElem() = default;

  // A copy that shares nothing with this element but the user attributes.
  std::unique_ptr<MediaElem> Clone() const;
  // Every field back to 0, empty or none, except the user attributes, the
  // zones and the three format objects.
  void Clear();

  const std::wstring& GetFilePath() const { return filePath_; }
  void SetFilePath(const std::wstring& path) { filePath_ = path; }
  const std::wstring& GetSourceFilePath() const { return sourceFilePath_; }
  void SetSourceFilePath(const std::wstring& path) { sourceFilePath_ = path; }
  IMediaMetadataPtr GetMetadata() const { return metadata_; }
  void SetMetadata(IMediaMetadataPtr metadata) { metadata_ = std::move(metadata); }
  IMediaElemMarkingPtr GetMarking() const { return marking_; }
  void SetMarking(IMediaElemMarkingPtr marking) { marking_ = std::move(marking); }
  std::shared_ptr<PhonoRotatorInfo> GetPhonoRotator() const { return phonoRotator_; }
  void SetPhonoRotator(std::shared_ptr<PhonoRotatorInfo> info) { phonoRotator_ = std::move(info); }
  JsonObjectPtr GetValStorage() const { return valStorage_; }
  void SetValStorage(JsonObjectPtr storage) { valStorage_ = std::move(storage); }

  MediaElemType GetElemType() const { return elemType_; }
  void SetElemType(MediaElemType type) { elemType_ = type; }
  PhonoElemType GetPhonoType() const { return phonoType_; }
  void SetPhonoType(PhonoElemType type) { phonoType_ = type; }
  MediaElemCmd GetCmd() const { return cmd_; }
  void SetCmd(MediaElemCmd cmd) { cmd_ = cmd; }
  MediaElemCmd2 GetCmd2() const { return cmd2_; }
  void SetCmd2(MediaElemCmd2 cmd) { cmd2_ = cmd; }
  bool IsRetrElem() const { return (cmd2_ & kMediaElemCmd2Retr) != 0; }
  // Size and planned duration are one field, in milliseconds.
  std::uint32_t GetSize() const { return size_; }
  void SetSize(std::uint32_t ms) { size_ = ms; }
  std::uint32_t GetPlanDuration() const { return size_; }
  void SetPlanDuration(std::uint32_t ms) { size_ = ms; }
  std::uint32_t GetDbId() const { return dbId_; }
  void SetDbId(std::uint32_t id) { dbId_ = id; }
  std::uint32_t GetInBlockId() const { return inBlockId_; }
  void SetInBlockId(std::uint32_t id) { inBlockId_ = id; }
  std::uint64_t GetMaxTmStamp() const { return maxTmStamp_; }
  void SetMaxTmStamp(std::uint64_t stamp) { maxTmStamp_ = stamp; }
  std::uint64_t GetDbModifyDt() const { return dbModifyDt_; }
  void SetDbModifyDt(std::uint64_t time) { dbModifyDt_ = time; }

  const UserAttributes& GetUserAttributes() const { return userAttributes_; }
  // The attribute objects are shared; empty pointers are left out.
  void SetUserAttributes(const UserAttributes& attributes);
  // Stored under its name, replacing one of that name; an empty pointer
  // changes nothing.
  void AddUserAttribute(UserAttributePtr attribute);

  // File facts, as LoadFileInfo found them.
  double GetSourceDuration() const { return sourceDuration_; }
  std::uint64_t GetSourceByteSize() const { return sourceByteSize_; }
  FileTimeVal GetSourceLastWrite() const { return sourceLastWrite_; }
  std::vector<std::wstring> GetSourceAudioFmtString() const { return sourceAudioFmtStrings_; }
  std::vector<std::wstring> GetSourceVideoFmtString() const { return sourceVideoFmtStrings_; }

  // The media file at the file path; empty when it does not open.
  IMediaFilePtr OpenOriginalMediaFile() const;
  // Seconds: the marking's playing length when a marking is held, else the
  // planned duration.
  double GetRealOrPlannedDuration() const;
  // The file at the (resolved) file path as a source with this element's
  // marking, set up as `params` say; empty when that fails.
  IMediaSourceWithMarkingPtr OpenMediaElemForPlayback(const MediaElemPlayParams& params) const;
  // Opens the file and takes its metadata, length, size, write time and
  // stream formats; a new marking over its length at the rate of its first
  // audio stream (fades Linear), its file name as the metadata's name when
  // that has none, and rotation information when none is held. False, and
  // nothing changed, when the file does not open.
  bool LoadFileInfo();

  // Writes the element's object into `json`, emptied first.
  void GetToJson(JSON::Value& json) const;
  // Reads an element object into this element without clearing it: fields
  // the form carries are replaced, remote commands and the values of
  // existing user attributes added to. The metadata and the marking are
  // replaced first (no marking when the object has none). False when the
  // metadata refuses the object, "FONO_INFO" is missing or not an object,
  // one of the five object members, "UserAttribs", "FONO_ROTATOR_INFO" or
  // "CN_ZoneInfo2" has another kind, or the element type ends up 0; what
  // was read stays. Throws JSON::Exception when `json` is not an object and
  // for a nested member of the wrong kind (a zone list that is not an array,
  // an "RMT" that is not an object).
  bool SetFromJson(const JSON::Value& json);
  // Clears the element (the user attributes stay), then reads item `index`
  // of `owner`'s "ELEM" (or "ELEM" itself when it is not an array). True,
  // the element cleared, when there is no "ELEM"; false when `owner` is not
  // an object, the index is past the array or the item is not an object.
  bool SetFromJson(const JSON::Value& owner, unsigned index);

  // The database form: see media_elem_db.cpp.
  void SetFromDb(DbMediaElemLoaderPtr loader);
  // Fills `map` with the row's values. Refused, with `map` untouched, when a
  // remote command cannot be written to the "RmtList" text (the record names
  // each such command and says why): storing the row would lose it. Throws
  // JSON::Exception when a held JSON object is an undefined value.
  [[nodiscard]] ErrInfo GetValuesMap(ValuesMap& map) const;

 private:
  // The five free-form objects the forms carry, under their JSON names.
  struct JsonObjectMember {
    const wchar_t* key;
    JsonObjectPtr MediaElem::*field;
  };
  static const std::array<JsonObjectMember, 5>& JsonObjects();

  bool _SetOurFieldsFromJson(const JSON::Value& json);
  void _DeepCloneMembers();
  void ReadScalars(const JSON::Value& json, const JSON::Value& info);
  void WriteScalars(JSON::Value& json) const;
  bool ReadUserAttributes(const JSON::Value& json);
  void WriteUserAttributes(JSON::Value& json) const;
  // The values map's "nc_root" object.
  JSON::Value NcRoot() const;

  cmn::UsageCounter<MediaElem> usageCounter_{"MediaElem"};

  std::wstring sourceFilePath_;
  IMediaMetadataPtr metadata_;
  IMediaElemMarkingPtr marking_;
  MediaElemType elemType_ = MediaElemType::Invalid;
  MediaElemCmd cmd_ = 0;
  MediaElemCmd2 cmd2_ = 0;
  std::uint32_t size_ = 0;
  JsonObjectPtr valStorage_;
  std::uint64_t maxTmStamp_ = 0;
  std::uint64_t dbModifyDt_ = 0;
  std::uint32_t inBlockId_ = 0;
  std::uint32_t runtime_ = 0;
  std::uint32_t planStartTime_ = 0;
  std::uint32_t startTime_ = 0;
  std::uint32_t stopTime_ = 0;
  std::uint32_t primaryCat_ = 0;
  std::uint32_t state_ = 0;
  std::int32_t jnglBtn_ = 0;
  std::uint64_t lastAirStartTime_ = 0;
  std::uint64_t lastPlayTime_ = 0;
  std::wstring sourceComp_;
  std::wstring ownerName_;
  std::wstring beatPerMinute_;
  std::wstring availableMeasure_;
  std::wstring cdId_;
  std::wstring lcCode_;
  std::wstring publisher_;
  std::wstring rds_;
  std::wstring subjText_;
  std::uint32_t cdTrackId_ = 0;
  bool deleted_ = false;
  std::int32_t ddbId_ = 0;
  std::wstring ddbOwner_;
  std::uint64_t ddbTmStamp_ = 0;
  std::uint32_t textSizeMs_ = 0;
  std::uint32_t crc32_ = 0;
  JsonObjectPtr extendedFields_;
  UserAttributes userAttributes_;
  std::shared_ptr<PhonoRotatorInfo> phonoRotator_;
  std::shared_ptr<MediaZoneInfo> zone_;
  JsonObjectPtr audioFormatJson_;
  JsonObjectPtr videoFormatJson_;
  JsonObjectPtr audioQualityResultsJson_;
  std::wstring filePath_;
  PhonoElemType phonoType_ = PhonoElemType::Undefined;
  std::uint32_t dbId_ = 0;
  bool versionIsNull_ = false;
  std::wstring idNumber_;
  std::wstring decroId_;
  std::uint32_t runtimePriority_ = 0;
  std::uint32_t version_ = 0;
  std::int32_t radioId_ = 0;
  std::int32_t remoteCmd_ = 0;
  std::int32_t keyFrame_ = 0;
  std::uint32_t protyagFirst_ = 0;
  std::uint32_t protyagLast_ = 0;
  std::int32_t leftRightCh_ = 0;
  std::uint32_t casseteStartFps_ = 0;
  std::uint32_t casseteLengthFps_ = 0;
  std::wstring backupTapeName_;
  std::uint32_t backupTimeCode_ = 0;
  std::int32_t backupLength_ = 0;
  RmtList rmtList_;
  double sourceDuration_ = 0.0;
  std::uint64_t sourceByteSize_ = 0;
  FileTimeVal sourceLastWrite_{};
  std::vector<std::wstring> sourceAudioFmtStrings_;
  std::vector<std::wstring> sourceVideoFmtStrings_;
};

using MediaElemPtr = std::shared_ptr<MediaElem>;

MediaElemPtr CreateMediaElemObject();
// An element of the file at `path` with its file facts loaded; empty when
// the file does not open.
MediaElemPtr CreateMediaElemObject(const std::wstring& path);
// Item `index` of `owner`'s "ELEM" (SetFromJson(owner, index)); empty when
// that answers false. Without "ELEM", a cleared element.
MediaElemPtr CreateMediaElemObject(const JSON::Value& owner, unsigned index);

}  // namespace media
