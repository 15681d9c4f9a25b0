// The database form of a media element: SetFromDb fills it from one row,
// GetValuesMap renders it as column name -> text, or refuses when a remote
// command cannot be written to the "RmtList" text.
//
// The row carries one JSON text, "nc_root": {"root": {...}} holding, each
// when the element has it, "AudioFormat", "VideoFormat",
// "AudioQualityResults", "ValStorage", "ExtendedFields" and "GainList" (the
// marking's envelope in its compact form, at the row's "Freq"). The values
// map adds "nc_root_md5", the MD5 digest of that text's characters taken as
// 32-bit units, least significant byte first, in 32 upper-case hexadecimal
// digits.
//
// The two forms do not mirror each other: the row's "ID" is written as
// "DbId"; "ModifyDate", "tmstamp", "LastPlayTime", "Deleted", "DDB_Owner",
// "DDB_ID" and "BackupLength" are read, not written; "SubjText" is written,
// not read; the marking goes into the map under its JSON names.

#include <string>

#include "base/fs/md5.h"
#include "base/json/json_value.h"
#include "base/text/text.h"
#include "mediafiles/internal/json_keys.h"
#include "mediafiles/playout/media_elem.h"

namespace media {
namespace {

constexpr wchar_t kvnm_root[] = L"root";
constexpr wchar_t kvnm_GainList[] = L"GainList";

std::wstring ColumnText(IDbMediaElemLoader& row, const char* column) {
  return text::UTF8_UTF16(row.GetText(column, std::string()));
}

std::uint32_t ColumnBits(IDbMediaElemLoader& row, const char* column) {
  return static_cast<std::uint32_t>(row.GetInt(column, 0));
}

std::uint64_t ColumnU64(IDbMediaElemLoader& row, const char* column) {
  return static_cast<std::uint64_t>(row.GetInt64(column, 0));
}

void Merge(ValuesMap& into, const ValuesMap& from) {
  for (const auto& [column, value] : from) into[column] = value;
}

// The marking's JSON members as entries: the integers of the top level,
// the integers and doubles of "FONO_INFO" (decimal, doubles with six
// decimals).
void AddMarkingEntries(ValuesMap& map, const IMediaElemMarking& marking) {
  JSON::Value json;
  marking.GetToJson(json);
  const auto add = [&map](const std::wstring& name, const JSON::Value& value, bool doubles) {
    if (value.Type() == JSON::ObjectType_Int)
      map[text::UTF16_UTF8(name)] = std::to_wstring(static_cast<long long>(value));
    else if (doubles && value.Type() == JSON::ObjectType_Double)
      map[text::UTF16_UTF8(name)] = std::to_wstring(static_cast<double>(value));
  };
  json.EnumSubObjects(
      [&add](const std::wstring& name, const JSON::Value& value) { add(name, value, false); });
  if (const JSON::Value* info = json.Find(impl::kvnm_FONO_INFO))
    info->EnumSubObjects(
        [&add](const std::wstring& name, const JSON::Value& value) { add(name, value, true); });
}

}  // namespace

void MediaElem::SetFromDb(DbMediaElemLoaderPtr loader) {
  IMediaMetadataPtr metadata = CreateMediaMetadataObject();
  metadata->SetFromDb(loader);
  IMediaElemMarkingPtr marking = CreateMediaElemMarkingObject();
  marking->SetFromDb(loader);
  metadata_ = std::move(metadata);
  marking_ = std::move(marking);

  IDbMediaElemLoader& row = *loader;
  dbId_ = ColumnBits(row, "ID");
  phonoType_ = static_cast<PhonoElemType>(ColumnBits(row, "Type"));
  size_ = ColumnBits(row, "Duration");
  filePath_ = ColumnText(row, "FileName");
  cmd_ = ColumnBits(row, "Cmd");
  idNumber_ = ColumnText(row, "ID_Number");
  dbModifyDt_ = ColumnU64(row, "ModifyDate");
  cdId_ = ColumnText(row, "CDId");
  cdTrackId_ = ColumnBits(row, "CDTrackId");
  lcCode_ = ColumnText(row, "LcCode");
  version_ = ColumnBits(row, "Version");
  radioId_ = row.GetInt("RadioID", 0);
  remoteCmd_ = row.GetInt("RemoteCmd", 0);
  lastPlayTime_ = ColumnU64(row, "LastPlayTime");
  deleted_ = row.GetInt("Deleted", 0) != 0;
  publisher_ = ColumnText(row, "Publisher");
  rds_ = ColumnText(row, "Rds");
  cmd2_ = ColumnBits(row, "Cmd2");
  ownerName_ = ColumnText(row, "OwnerName");
  decroId_ = ColumnText(row, "DecroId");
  ddbOwner_ = ColumnText(row, "DDB_Owner");
  ddbId_ = row.GetInt("DDB_ID", 0);
  ddbTmStamp_ = ColumnU64(row, "DdbTmStamp");
  crc32_ = ColumnBits(row, "CRC32");
  textSizeMs_ = ColumnBits(row, "TextSizeMs");
  elemType_ = static_cast<MediaElemType>(ColumnBits(row, "PhonoType"));
  keyFrame_ = row.GetInt("KeyFrame", 0);
  protyagFirst_ = ColumnBits(row, "ProtyagFirst");
  protyagLast_ = ColumnBits(row, "ProtyagLast");
  leftRightCh_ = row.GetInt("LeftRightCh", 0);
  casseteStartFps_ = ColumnBits(row, "CasseteStartFPS");
  casseteLengthFps_ = ColumnBits(row, "CasseteLengthFPS");
  backupTapeName_ = ColumnText(row, "BackupTapeName");
  backupTimeCode_ = ColumnBits(row, "BackupTimeCode");
  backupLength_ = row.GetInt("BackupLength", 0);
  maxTmStamp_ = ColumnU64(row, "tmstamp");

  // Text that is not JSON is passed over; JSON whose "root" is not an
  // object throws.
  const std::wstring ncRoot = ColumnText(row, "nc_root");
  JSON::Value parsed;
  if (!ncRoot.empty() && JSON::Value::Parse(ncRoot, parsed)) {
    if (const JSON::Value* root = parsed.Find(kvnm_root)) {
      for (const JsonObjectMember& member : JsonObjects()) {
        const JSON::Value* object = root->Find(member.key);
        if (object != nullptr && object->Type() == JSON::ObjectType_Object)
          this->*member.field = std::make_shared<JSON::Value>(*object);
      }
      const JSON::Value* gains = root->Find(kvnm_GainList);
      if (gains != nullptr && gains->Type() == JSON::ObjectType_Object) {
        const auto freq = static_cast<unsigned>(row.GetInt("Freq", 0));
        if (freq != 0) {
          auto list = std::make_shared<RubberGainList>();
          // A list the reader refuses keeps the points read before.
          static_cast<void>(list->SetFromJson(*gains, freq));
          marking_->SetRubberGainList(std::move(list));
        }
      }
    }
  }

  phonoRotator_ = std::make_shared<PhonoRotatorInfo>();
  phonoRotator_->SetFromDb(loader);
  RmtListFromString(row.GetText("RmtList", std::string()), rmtList_);
}

JSON::Value MediaElem::NcRoot() const {
  JSON::Value ncRoot;
  JSON::Value& root = ncRoot[kvnm_root];
  root.SetTypeObject();
  for (const JsonObjectMember& member : JsonObjects())
    if (const JsonObjectPtr& object = this->*member.field) root[member.key] = *object;
  if (marking_) {
    if (const RubberGainListPtr gains = marking_->GetRubberGainList())
      gains->GetToJson(root[kvnm_GainList], marking_->GetFreq());
  }
  return ncRoot;
}

ErrInfo MediaElem::GetValuesMap(ValuesMap& out) const {
  ErrInfo err("GetValuesMap", __FILE__, __LINE__);
  std::string rmtText;
  // A command the text cannot hold would be lost by storing the row.
  if (const ErrInfo rmt = RmtListToString(rmtList_, rmtText); !rmt) return err += rmt;
  ValuesMap map;
  map["DbId"] = std::to_wstring(dbId_);
  map["Type"] = std::to_wstring(static_cast<unsigned>(phonoType_));
  map["Duration"] = std::to_wstring(size_);
  map["FileName"] = filePath_;
  map["Cmd"] = std::to_wstring(cmd_);
  map["RadioID"] = std::to_wstring(radioId_);
  map["RemoteCmd"] = std::to_wstring(remoteCmd_);
  map["CDId"] = cdId_;
  map["CDTrackId"] = std::to_wstring(cdTrackId_);
  map["ID_Number"] = idNumber_;
  map["RmtList"] = text::UTF8_UTF16(rmtText);
  map["Version"] = version_ == 0 ? std::wstring(kValuesMapNull) : std::to_wstring(version_);
  map["CRC32"] = std::to_wstring(crc32_);
  map["SubjText"] = subjText_;
  map["CasseteStartFPS"] = std::to_wstring(casseteStartFps_);
  map["CasseteLengthFPS"] = std::to_wstring(casseteLengthFps_);
  map["BackupTapeName"] = backupTapeName_;
  map["BackupTimeCode"] = std::to_wstring(backupTimeCode_);
  map["KeyFrame"] = std::to_wstring(keyFrame_);
  map["LcCode"] = lcCode_;
  map["Publisher"] = publisher_;
  map["Rds"] = rds_;
  map["Cmd2"] = std::to_wstring(cmd2_);
  map["TextSizeMs"] = std::to_wstring(textSizeMs_);
  map["PhonoType"] = std::to_wstring(static_cast<unsigned>(elemType_));
  map["OwnerName"] = ownerName_;
  map["DdbTmStamp"] = std::to_wstring(static_cast<unsigned long long>(ddbTmStamp_));
  map["DecroId"] = decroId_;

  if (metadata_) Merge(map, metadata_->GetValuesMap());
  if (marking_) AddMarkingEntries(map, *marking_);
  if (phonoRotator_) Merge(map, phonoRotator_->GetValuesMap());

  const std::wstring ncRoot = NcRoot().GetString();
  map["nc_root"] = ncRoot;
  map["nc_root_md5"] = text::ASCII_UTF16(cmn::CalculateMD5StringHash(ncRoot.c_str()));
  out = std::move(map);
  return err;
}

}  // namespace media
