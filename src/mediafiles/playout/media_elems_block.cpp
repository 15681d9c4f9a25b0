/*
 * Keeps an ordered list of media elements together with block commands, remote commands, value
 * storage and planning fields, and turns the whole into a JSON object and back. Times are held in
 * seconds but travel as whole milliseconds. SetFromJson first clears the block, then reads the
 * elements, the scalars, the value storage, the block commands and last the remote commands;
 * GetToJson writes them all again, leaving out empty element and command slots. Elements get their
 * in-block ids from one counter, which is saved with the block, so numbering goes on after a
 * reload. Clone copies the pointers first and then replaces the objects behind them.
 */
#include "mediafiles/playout/media_elems_block.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/json/json_value.h"
#include "media/format/library_modules.h"
#include "media/format/library_name_table.h"
#include "mediafiles/elements/json_helpers.h"
#include "mediafiles/internal/json_keys.h"
#include "mediafiles/internal/number_casts.h"

namespace media {

// Constant initialisation means that no dynamic initialiser in another unit can meet these tables
// unconstructed. Their names come in with BuildBlockNames and go with DropBlockNames.
constinit impl::LibraryNameTable<MediaElemBlockType> MediaElemBlockTypeEnumConvertor;
constinit impl::LibraryNameTable<MediaElemBlockBehaviour> MediaElemBlockBehaviourEnumConvertor;

namespace {

constexpr wchar_t kvnm_BlockID[] = L"BlockID";
constexpr wchar_t kvnm_Flags[] = L"Flags";
constexpr wchar_t kvnm_Time[] = L"Time";
constexpr wchar_t kvnm_RealBlockSize[] = L"RealBlockSize";
constexpr wchar_t kvnm_DeltaTimeMin[] = L"DeltaTimeMin";
constexpr wchar_t kvnm_DeltaTimeMax[] = L"DeltaTimeMax";
constexpr wchar_t kvnm_DateTime[] = L"DateTime";
constexpr wchar_t kvnm_RetrChanNum[] = L"RetrChanNum";
constexpr wchar_t kvnm_RetrFlags[] = L"RetrFlags";
constexpr wchar_t kvnm_BlockTimestamp[] = L"BlockTimestamp";
constexpr wchar_t kvnm_ScheduleID[] = L"ScheduleID";
constexpr wchar_t kvnm_BlockVersion[] = L"BlockVersion";
constexpr wchar_t kvnm_CurId[] = L"CurId";
constexpr wchar_t kvnm_LastOperId[] = L"LastOperId";
constexpr wchar_t kvnm_PListType[] = L"PListType";
constexpr wchar_t kvnm_Behaviour[] = L"Behaviour";
constexpr wchar_t kvnm_LastSendTime[] = L"LastSendTime";
// Four values have two spellings each: the three DDB ones and the template. WriteScalars uses the
// first of each pair and ReadScalars accepts either, so the second keys must stay for older data
// to load.
constexpr wchar_t kvnm_DDB_FileID[] = L"DDB_FileID";
constexpr wchar_t kvnm_DdbFileID[] = L"DdbFileID";
constexpr wchar_t kvnm_DDB_ID[] = L"DDB_ID";
constexpr wchar_t kvnm_DdbID[] = L"DdbID";
constexpr wchar_t kvnm_DDB_Owner[] = L"DDB_Owner";
constexpr wchar_t kvnm_DdbOwner[] = L"DdbOwner";
constexpr wchar_t kvnm_Media[] = L"Media";
constexpr wchar_t kvnm_Template[] = L"Template";
constexpr wchar_t kvnm_TemplateName[] = L"TemplateName";
constexpr wchar_t kvnm_BlockComment[] = L"Comment";
constexpr wchar_t kvnm_Description[] = L"Description";
constexpr wchar_t kvnm_RepeatScheduleName[] = L"RepeatScheduleName";
constexpr wchar_t kvnm_RepeatIntervalBegin[] = L"RepeatIntervalBegin";
constexpr wchar_t kvnm_CmdArr[] = L"CmdArr";
constexpr wchar_t kvnm_BlkCmd[] = L"BlkCmd";

// The JSON form carries both enums as numbers, not names. Changing a name here leaves stored
// blocks readable, while renumbering an enumerator would change their meaning.
void BuildBlockNames() {
  MediaElemBlockTypeEnumConvertor.Build({
      {MediaElemBlockType::Invalid, L"Invalid"},
      {MediaElemBlockType::Advert, L"Advert"},
      {MediaElemBlockType::News, L"News"},
      {MediaElemBlockType::Program, L"Program"},
      {MediaElemBlockType::Music, L"Music"},
      {MediaElemBlockType::Regular, L"Regular"},
  });
  MediaElemBlockBehaviourEnumConvertor.Build({
      {MediaElemBlockBehaviour::Unknown, L"Unknown"},
      {MediaElemBlockBehaviour::BroadCast, L"BroadCast"},
      {MediaElemBlockBehaviour::Retranslation, L"Retranslation"},
      {MediaElemBlockBehaviour::Repeat, L"Repeat"},
  });
}

void DropBlockNames() {
  MediaElemBlockTypeEnumConvertor.Destroy();
  MediaElemBlockBehaviourEnumConvertor.Destroy();
}

// See media_elem_type.cpp: the unit that holds the names installs their step.
[[maybe_unused]] const bool blockNamesInstalled =
    (impl::InstallElementModelModule(impl::ElementModelModule::MediaElemBlock,
                                     {BuildBlockNames, DropBlockNames}),
     true);

// The member under the written key, else under the key older writers used.
const JSON::Value* EitherSpelling(const JSON::Value& json, const wchar_t* written,
                                  const wchar_t* older) {
  return Find(json, written, older);
}

// A missing member and one that does not convert both give `def`, so one bad number does not stop
// the block from loading.
std::uint32_t BlockU32(const JSON::Value* member, std::uint32_t def = 0) {
  std::uint32_t value = def;
  return member != nullptr && JSON::Value::TryConvert(*member, value) ? value : def;
}

std::wstring BlockText(const JSON::Value* member) {
  std::wstring text;
  return member != nullptr && JSON::Value::TryConvert(*member, text) ? text : std::wstring();
}

// Milliseconds as a whole number, 0 for anything else.
double Seconds(const JSON::Value& json, const wchar_t* key) {
  // A stored 1500 becomes 1.5.
  return static_cast<double>(json.TryGet<long long>(key, 0)) * 0.001;
}

// The inverse of Seconds: 1.5 gives 1500. The result is a whole number, so anything finer than a
// millisecond does not survive a write and a read.
long long Milliseconds(double seconds) { return impl::CountOf<long long>(seconds, 1000.0); }

}  // namespace

// The result is a reference, so the fallback is a static: a temporary string would be gone by the
// time the caller reads it.
const std::wstring& MediaElemBlockTypeToName(MediaElemBlockType type) {
  static const std::wstring invalid = L"Invalid";
  return MediaElemBlockTypeEnumConvertor.Name(type, invalid);
}

const std::wstring& MediaElemBlockBehaviourToName(MediaElemBlockBehaviour behaviour) {
  static const std::wstring unknown = L"Unknown";
  return MediaElemBlockBehaviourEnumConvertor.Name(behaviour, unknown);
}

// A name the table does not hold gives Regular, not Invalid. Invalid comes back only for the text
// "Invalid" itself, so a misspelt name cannot be told from a regular block by the result.
MediaElemBlockType MediaElemBlockTypeNameToEnum(const std::wstring& name) {
  return MediaElemBlockTypeEnumConvertor.Value(name, MediaElemBlockType::Regular);
}

MediaElemBlockBehaviour MediaElemBlockBehaviourNameToEnum(const std::wstring& name) {
  return MediaElemBlockBehaviourEnumConvertor.Value(name, MediaElemBlockBehaviour::Unknown);
}

// Drops the block's own pointers only; an element that is also held elsewhere lives on.
// SetFromJson relies on the lists being emptied here, because a lone block command is appended to
// what is there.
void MediaElemsBlock::Clear() {
  dbId_ = 0;
  name_.clear();
  fileName_.clear();
  blockType_ = MediaElemBlockType::Invalid;
  elems_.clear();
  blockCmds_.clear();
  rmtList_.clear();
  blockFlags_ = 0;
  valStorage_.reset();
  plannedBeginSec_ = plannedDurationSec_ = realSizeSec_ = 0.0;
  deltaTimeMinSec_ = deltaTimeMaxSec_ = 0.0;
  dateTime_ = 0;
  retrChanNum_ = 0;
  retrFlags_ = 0;
  dbTimestamp_ = 0;
  scheduleId_ = blockVersion_ = 0;
  // The counter and the playlist type go back to 1, not 0. ReadScalars uses the same defaults for
  // a missing "CurId" or "PListType", and the two places must agree.
  nextInBlockId_ = 1;
  lastOperId_.clear();
  playlistType_ = 1;
  behaviour_ = MediaElemBlockBehaviour::Unknown;
  jingleButton_ = 0;
  lastSendTime_ = 0;
  ddbFileId_ = ddbId_ = 0;
  ddbOwner_.clear();
  casseteLength_ = casseteStart_ = 0;
  for (std::wstring* text : {&media_, &template_, &comment_, &description_, &repeatScheduleName_})
    text->clear();
  repeatIntervalBegin_ = 0;
}

// The copy constructor leaves source and copy sharing the held objects; the second step ends that.
// The unique_ptr owns the copy before that step, so nothing leaks if an allocation throws.
std::unique_ptr<MediaElemsBlock> MediaElemsBlock::Clone() const {
  std::unique_ptr<MediaElemsBlock> clone(new MediaElemsBlock(*this));
  clone->_DeepCloneMembers();
  return clone;
}

// Works on a fresh copy whose pointers still lead to the source's objects, and replaces each in
// place. A new member held by pointer needs its own step here, or a change in the clone would show
// in the source.
void MediaElemsBlock::_DeepCloneMembers() {
  if (valStorage_) valStorage_ = std::make_shared<JSON::Value>(*valStorage_);
  // Empty slots stay empty.
  for (BlockCmdPtr& cmd : blockCmds_)
    if (cmd) cmd = std::make_shared<BlockCmd>(*cmd);
  for (RmtElemPtr& rmt : rmtList_)
    if (rmt) rmt = rmt->Clone();
  // MediaElem::Clone still shares the user attributes, so changing an attribute object through the
  // clone changes it in the source as well.
  for (MediaElemPtr& elem : elems_)
    if (elem) elem = elem->Clone();
}

// --- Value storage. ---------------------------------------------------------

void MediaElemsBlock::SetFillerOwnerId(std::wstring_view id) {
  // The filler ids have no fields of their own: they are texts in the value storage. They
  // therefore travel inside "ValStorage" and are dropped when Clear resets it.
  SetValStorageVal(valStorage_, StrId_FillerOwnerId, id);
}

void MediaElemsBlock::SetFillerBlockId(std::wstring_view id) {
  SetValStorageVal(valStorage_, StrId_FillerBlockId, id);
}

namespace {

// The reference leads into the storage's own value, so a caller that needs the text after the
// storage changes must copy it. No storage and no such key both read as empty text.
const std::wstring& StoredText(const JsonObjectPtr& storage, std::wstring_view key) {
  if (!storage) return EmptyStringW;
  const JSON::Value* value = storage->Find(key);
  return value != nullptr ? static_cast<const std::wstring&>(*value) : EmptyStringW;
}

}  // namespace

const std::wstring& MediaElemsBlock::GetFillerOwnerId() const {
  return StoredText(valStorage_, StrId_FillerOwnerId);
}

const std::wstring& MediaElemsBlock::GetFillerBlockId() const {
  return StoredText(valStorage_, StrId_FillerBlockId);
}

// --- Elements. --------------------------------------------------------------

MediaElemPtr MediaElemsBlock::GetMediaElem(std::size_t index) const {
  // An index past the end and an empty slot left by a JSON read give the same empty pointer, so
  // the caller must test the result even for a valid index.
  return index < elems_.size() ? elems_[index] : nullptr;
}

void MediaElemsBlock::AddMediaElem(MediaElemPtr elem) {
  InsertMediaElem(elems_.size(), std::move(elem));
}

// The id is written into the element itself, replacing any it had, so an element object placed in
// two blocks keeps only the later id. Ids are not reused after a removal: with elements 1, 2 and 3
// in a new block, removing 2 and inserting another gives 4. An empty pointer uses up no id.
void MediaElemsBlock::InsertMediaElem(std::size_t index, MediaElemPtr elem) {
  if (!elem) return;
  elem->SetInBlockId(nextInBlockId_++);
  // An index past the end is brought back to it: with 3 elements, index 10 inserts at 3. Without
  // this the iterator would lie outside the vector.
  elems_.insert(elems_.begin() + static_cast<std::ptrdiff_t>(std::min(index, elems_.size())),
                std::move(elem));
}

// Later elements move down by one place but keep their ids, so a remembered index goes stale where
// an id does not.
void MediaElemsBlock::RemoveMediaElem(std::size_t index) {
  if (index < elems_.size()) elems_.erase(elems_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Empty slots are kept and are not shown to the predicate, which may therefore use its argument
// without a test.
void MediaElemsBlock::RemoveAll(const std::function<bool(const MediaElemPtr&)>& predicate) {
  std::erase_if(elems_, [&predicate](const MediaElemPtr& elem) { return elem && predicate(elem); });
}

// The first match wins if ids repeat, which can happen because elements read from JSON bring their
// own. When nothing matches, the element is empty and the index is the list's size, a position at
// which RemoveMediaElem does nothing and InsertMediaElem appends.
MediaElemInBlock MediaElemsBlock::FindMediaElemByInBlockId(std::uint32_t id) const {
  for (std::size_t i = 0; i < elems_.size(); ++i)
    if (elems_[i] && elems_[i]->GetInBlockId() == id) return {this, elems_[i], i};
  return {this, nullptr, elems_.size()};
}

// --- JSON. ------------------------------------------------------------------

void MediaElemsBlock::ReadScalars(const JSON::Value& json) {
  dbId_ = json.TryGet<unsigned int>(kvnm_BlockID, 0);
  behaviour_ = static_cast<MediaElemBlockBehaviour>(json.TryGet<unsigned int>(kvnm_Behaviour, 0));
  blockType_ = static_cast<MediaElemBlockType>(json.TryGet<unsigned int>(impl::kvnm_Type, 0));
  blockFlags_ = json.TryGet<unsigned int>(kvnm_Flags, 0);
  retrChanNum_ = json.TryGet<unsigned int>(kvnm_RetrChanNum, 0);
  retrFlags_ = json.TryGet<unsigned int>(kvnm_RetrFlags, 0);
  scheduleId_ = json.TryGet<unsigned int>(kvnm_ScheduleID, 0);
  blockVersion_ = json.TryGet<unsigned int>(kvnm_BlockVersion, 0);
  jingleButton_ = json.TryGet<unsigned int>(impl::kvnm_JnglBtn, 0);
  ddbFileId_ = BlockU32(EitherSpelling(json, kvnm_DDB_FileID, kvnm_DdbFileID));
  ddbId_ = BlockU32(EitherSpelling(json, kvnm_DDB_ID, kvnm_DdbID));
  // The counter is the next id to give out, not the last one given: a new block with three
  // insertions stores 4, and the first insertion after reading it back gets 4.
  nextInBlockId_ = json.TryGet<unsigned int>(kvnm_CurId, 1);
  playlistType_ = json.TryGet<unsigned int>(kvnm_PListType, 1);
  dateTime_ = json.TryGet<unsigned long long>(kvnm_DateTime, 0);
  dbTimestamp_ = json.TryGet<unsigned long long>(kvnm_BlockTimestamp, 0);
  lastSendTime_ = json.TryGet<unsigned long long>(kvnm_LastSendTime, 0);
  casseteLength_ = json.TryGet<unsigned long long>(impl::kvnm_CasseteLengthFPS, 0);
  casseteStart_ = json.TryGet<unsigned long long>(impl::kvnm_CasseteStartFPS, 0);
  // Written unsigned: a negative value comes back as its 32 bits.
  repeatIntervalBegin_ =
      static_cast<std::int32_t>(impl::Read32Bits(json, kvnm_RepeatIntervalBegin).value_or(0));
  name_ = json.TryGet<std::wstring>(impl::kvnm_Name, std::wstring());
  fileName_ = json.TryGet<std::wstring>(impl::kvnm_FileName, std::wstring());
  lastOperId_ = json.TryGet<std::wstring>(kvnm_LastOperId, std::wstring());
  ddbOwner_ = BlockText(EitherSpelling(json, kvnm_DDB_Owner, kvnm_DdbOwner));
  media_ = json.TryGet<std::wstring>(kvnm_Media, std::wstring());
  template_ = BlockText(EitherSpelling(json, kvnm_Template, kvnm_TemplateName));
  comment_ = json.TryGet<std::wstring>(kvnm_BlockComment, std::wstring());
  description_ = json.TryGet<std::wstring>(kvnm_Description, std::wstring());
  repeatScheduleName_ = json.TryGet<std::wstring>(kvnm_RepeatScheduleName, std::wstring());
  plannedBeginSec_ = Seconds(json, kvnm_Time);
  plannedDurationSec_ = Seconds(json, impl::kvnm_Size);
  realSizeSec_ = Seconds(json, kvnm_RealBlockSize);
  deltaTimeMinSec_ = Seconds(json, kvnm_DeltaTimeMin);
  deltaTimeMaxSec_ = Seconds(json, kvnm_DeltaTimeMax);
}

void MediaElemsBlock::WriteScalars(JSON::Value& json) const {
  json[kvnm_BlockID] = dbId_;
  json[impl::kvnm_Name] = name_;
  json[impl::kvnm_FileName] = fileName_;
  json[impl::kvnm_Type] = static_cast<std::uint32_t>(blockType_);
  json[kvnm_Flags] = blockFlags_;
  json[kvnm_DateTime] = dateTime_;
  json[kvnm_RetrChanNum] = retrChanNum_;
  json[kvnm_RetrFlags] = retrFlags_;
  json[kvnm_BlockTimestamp] = dbTimestamp_;
  json[kvnm_ScheduleID] = scheduleId_;
  json[kvnm_BlockVersion] = blockVersion_;
  json[kvnm_CurId] = nextInBlockId_;
  json[kvnm_LastOperId] = lastOperId_;
  json[kvnm_PListType] = playlistType_;
  json[kvnm_Behaviour] = static_cast<std::uint32_t>(behaviour_);
  json[kvnm_Time] = Milliseconds(plannedBeginSec_);
  json[impl::kvnm_Size] = Milliseconds(plannedDurationSec_);
  json[kvnm_RealBlockSize] = Milliseconds(realSizeSec_);
  json[kvnm_DeltaTimeMin] = Milliseconds(deltaTimeMinSec_);
  json[kvnm_DeltaTimeMax] = Milliseconds(deltaTimeMaxSec_);
  // From here on, numbers are written only when they are not 0. ReadScalars takes a missing one as
  // 0, so leaving it out loses nothing.
  if (jingleButton_ != 0) json[impl::kvnm_JnglBtn] = jingleButton_;
  if (lastSendTime_ != 0) json[kvnm_LastSendTime] = lastSendTime_;
  if (ddbFileId_ != 0) json[kvnm_DDB_FileID] = ddbFileId_;
  if (ddbId_ != 0) json[kvnm_DDB_ID] = ddbId_;
  TryAddValue(json, kvnm_DDB_Owner, ddbOwner_, EmptyStringW);
  if (casseteLength_ != 0) json[impl::kvnm_CasseteLengthFPS] = casseteLength_;
  if (casseteStart_ != 0) json[impl::kvnm_CasseteStartFPS] = casseteStart_;
  TryAddValue(json, kvnm_Media, media_, EmptyStringW);
  TryAddValue(json, kvnm_Template, template_, EmptyStringW);
  TryAddValue(json, kvnm_BlockComment, comment_, EmptyStringW);
  TryAddValue(json, kvnm_Description, description_, EmptyStringW);
  TryAddValue(json, kvnm_RepeatScheduleName, repeatScheduleName_, EmptyStringW);
  // A value of -1 goes out as 4294967295, and ReadScalars turns those 32 bits back into -1.
  if (repeatIntervalBegin_ != 0)
    json[kvnm_RepeatIntervalBegin] = static_cast<std::uint32_t>(repeatIntervalBegin_);
}

namespace {

// The items of a list that are there: a JSON read may leave empty slots.
template <class Ptr>
std::vector<const typename Ptr::element_type*> PresentItems(const std::vector<Ptr>& list) {
  // The pointers are borrowed from the list and hold only while it is unchanged. Order is kept but
  // positions close up: a list of three with an empty middle slot gives two items.
  std::vector<const typename Ptr::element_type*> items;
  for (const Ptr& item : list)
    if (item) items.push_back(item.get());
  return items;
}

// Each pointer is used without a test, so the list must come from PresentItems or be just as free
// of empty entries.
template <class T>
void WriteItems(JSON::Value& list, const std::vector<const T*>& items) {
  WriteOneOrMany(list, items.size(),
                 [&items](std::size_t i, JSON::Value& out) { items[i]->GetToJson(out); });
}

}  // namespace

// Expects an empty command list, as Clear leaves it. Only an array item that is neither an object
// nor undefined gives false, and the commands read before it stay. An undefined item leaves an
// empty slot, which GetToJson later skips.
bool MediaElemsBlock::ReadBlockCmds(const JSON::Value& json) {
  const JSON::Value* cmdArr = json.Find(kvnm_CmdArr);
  if (cmdArr == nullptr) return true;
  const JSON::Value* cmds = cmdArr->Find(kvnm_BlkCmd);
  if (cmds == nullptr) return true;
  if (cmds->Type() == JSON::ObjectType_Object) {
    blockCmds_.push_back(CreateBlockCmdObject(*cmds));
    return true;
  }
  // Any other kind counts as no commands. The "ELEM" list is treated more strictly: there a wrong
  // kind makes SetFromJson answer false.
  if (cmds->Type() != JSON::ObjectType_Array) return true;
  const auto count = static_cast<std::size_t>(cmds->ArraySize());
  blockCmds_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const JSON::Value& item = (*cmds)[static_cast<unsigned long long>(i)];
    if (item.Type() == JSON::ObjectType_Object)
      blockCmds_[i] = CreateBlockCmdObject(item);
    else if (item.Type() != JSON::ObjectType_Undefined)
      return false;
  }
  return true;
}

// False does not mean an empty block: what was read stays. A refused element or a wrong "ELEM"
// kind lets the reading go on and only spoils the result.
bool MediaElemsBlock::SetFromJson(const JSON::Value& json) {
  Clear();
  // Clearing comes before this test, so a value that is not an object leaves an empty block and
  // not the old contents.
  if (json.Type() != JSON::ObjectType_Object) return false;
  bool ok = true;
  if (const JSON::Value* list = json.Find(impl::kvnm_ELEM)) {
    std::size_t count = 0;
    if (list->Type() == JSON::ObjectType_Object)
      count = 1;
    else if (list->Type() == JSON::ObjectType_Array)
      count = static_cast<std::size_t>(list->ArraySize());
    else
      ok = false;
    // The elements bring their own in-block ids; the counter comes from
    // "CurId".
    elems_.resize(count);
    // The whole block object is passed, since CreateMediaElemObject looks up "ELEM" itself and
    // takes a lone object as item 0. A refused element leaves its slot empty, so the others keep
    // their positions: if the second of three fails, slots 0 and 2 are filled.
    for (std::size_t i = 0; i < count; ++i) {
      elems_[i] = CreateMediaElemObject(json, static_cast<unsigned>(i));
      if (!elems_[i]) ok = false;
    }
  }
  ReadScalars(json);
  valStorage_.reset();
  if (const JSON::Value* storage = json.Find(impl::kvnm_ValStorage))
    valStorage_ = std::make_shared<JSON::Value>(*storage);
  // A bad command item ends the read here, with elements, scalars and value storage in place but
  // the remote commands not read.
  if (!ReadBlockCmds(json)) return false;
  static_cast<void>(RmtListFromJson(json, rmtList_));  // false only for a missing list
  // The type is judged last, so a block of type Invalid is read in full and still reported as
  // false.
  return ok && blockType_ != MediaElemBlockType::Invalid;
}

// The target is emptied first, so members of an earlier object cannot mix with this block's.
void MediaElemsBlock::GetToJson(JSON::Value& json) const {
  json.Clear();
  json.SetTypeObject();
  WriteScalars(json);
  // The list is tested before `json` is indexed, because indexing creates the member and a block
  // without elements would otherwise carry an "ELEM" with nothing in it.
  if (const auto elems = PresentItems(elems_); !elems.empty())
    WriteItems(json[impl::kvnm_ELEM], elems);
  if (const auto cmds = PresentItems(blockCmds_); !cmds.empty())
    WriteItems(json[kvnm_CmdArr][kvnm_BlkCmd], cmds);
  if (!rmtList_.empty()) RmtListToJson(json, rmtList_);
  if (valStorage_) json[impl::kvnm_ValStorage] = *valStorage_;
}

}  // namespace media
