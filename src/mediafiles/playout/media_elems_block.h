#pragma once
// One slot of a playout schedule: an ordered list of media elements with
// the block's planned begin and length, its type and behaviour, its block
// commands and remote commands, a value storage and a set of identifiers,
// time stamps and texts. The block hands out, inserts and removes its
// elements (sharing them with whoever handed them in), reads and writes its
// JSON form and clones itself deeply. It opens no files and reads no rows.
//
// JSON: "BlockID", "Name", "FileName", "Type", "Flags", "Time", "Size",
// "RealBlockSize", "DeltaTimeMin", "DeltaTimeMax" (the five times in
// milliseconds), "DateTime", "RetrChanNum", "RetrFlags", "BlockTimestamp",
// "ScheduleID", "BlockVersion", "CurId" (the next in-block id), "LastOperId",
// "PListType", "Behaviour" (written unsigned), always; when not 0 or empty
// "JnglBtn", "LastSendTime", "DDB_FileID", "DDB_ID", "DDB_Owner",
// "CasseteLengthFPS", "CasseteStartFPS", "Media", "Template", "Comment",
// "Description", "RepeatScheduleName", "RepeatIntervalBegin" (unsigned);
// the elements under "ELEM" and the commands under "CmdArr"/"BlkCmd" (one
// item as an object, several as an array), the remote commands under
// "RMT"/"ELEM", the value storage under "ValStorage". The reader also takes
// the spellings "DdbFileID", "DdbID", "DdbOwner" and "TemplateName" that
// older writers used, the written ones first.
//
// A JSON read can leave empty slots in the element and command lists (an
// item that is not an element or command); every operation passes over
// them (writing, finding, removing by predicate), and a clone keeps them
// empty.
// Thread contract: owner thread. The names exist while the media library is
// initialised.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/process/usage_counter.h"
#include "media/format/library_init_term.h"
#include "mediafiles/elements/rmt_elem.h"
#include "mediafiles/playout/block_cmd.h"
#include "mediafiles/playout/media_elem.h"

namespace JSON {
class Value;
}

namespace media {

enum class MediaElemBlockType : std::uint32_t {
  Invalid = 0,
  Advert = 1,
  News = 2,
  Program = 4,
  Music = 16,
  Regular = 0x40000000,
};

enum class MediaElemBlockBehaviour : std::int32_t {
  Unknown = -1,
  BroadCast = 0,
  Retranslation = 1,
  Repeat = 2,
};

// Flag words whose bits the block does not name.
using MediaElemBlockFlags = std::uint32_t;
using BlockRetrFlags = std::uint32_t;

// The value's name, the empty text for a value without one; "Invalid"
// ("Unknown") for every value while the library is not initialised.
const std::wstring& MediaElemBlockTypeToName(MediaElemBlockType type);
const std::wstring& MediaElemBlockBehaviourToName(MediaElemBlockBehaviour behaviour);
// The value of an exactly equal name; Invalid (BroadCast) for any other
// text, and Regular (Unknown) for every text while the library is not
// initialised.
MediaElemBlockType MediaElemBlockTypeNameToEnum(const std::wstring& name);
MediaElemBlockBehaviour MediaElemBlockBehaviourNameToEnum(const std::wstring& name);

// The value-storage keys of the block's filler ids.
inline constexpr std::wstring_view StrId_FillerOwnerId = L"FillerOwnerId";
inline constexpr std::wstring_view StrId_FillerBlockId = L"FillerBlockId";

class MediaElemsBlock;

// What FindMediaElemByInBlockId found: the element (empty when none) and
// its index (the element count when none).
struct MediaElemInBlock {
  const MediaElemsBlock* block = nullptr;
  MediaElemPtr elem;
  std::size_t index = 0;
};

class MediaElemsBlock : private impl::LibraryInitTerm {
 public:
  MediaElemsBlock() = default;
  virtual ~MediaElemsBlock() = default;
  MediaElemsBlock& operator=(const MediaElemsBlock&) = delete;

  // Every field back to its initial value (no storage, empty lists, next
  // in-block id 1, playlist type 1, behaviour Unknown).
  void Clear();
  // A block sharing nothing with this one but what the elements' clones
  // share (their user attributes).
  std::unique_ptr<MediaElemsBlock> Clone() const;

  // Empties `json` and writes the block.
  void GetToJson(JSON::Value& json) const;
  // Clears, then reads. False when `json` is not an object (nothing read),
  // "ELEM" is of another kind than object or array, an element cannot be
  // made (its slot stays empty), a command item is neither an object nor
  // undefined (reading stops there: no remote commands), or the block type
  // is 0 after reading; what was read stays. Throws JSON::Exception when
  // "CmdArr" or "RMT" is not an object.
  bool SetFromJson(const JSON::Value& json);

  std::uint32_t GetDbId() const { return dbId_; }
  void SetDbId(std::uint32_t id) { dbId_ = id; }
  const std::wstring& GetName() const { return name_; }
  void SetName(std::wstring_view name) { name_ = name; }
  const std::wstring& GetFileName() const { return fileName_; }
  void SetFileName(std::wstring_view name) { fileName_ = name; }
  MediaElemBlockType GetBlockType() const { return blockType_; }
  void SetBlockType(MediaElemBlockType type) { blockType_ = type; }
  MediaElemBlockFlags GetBlockFlags() const { return blockFlags_; }
  void SetBlockFlags(MediaElemBlockFlags flags) { blockFlags_ = flags; }
  // Every bit of `flags` set (true for 0).
  bool BlockFlagIsSet(MediaElemBlockFlags flags) const { return (blockFlags_ & flags) == flags; }
  // No bit of `flags` set (true for 0).
  bool BlockFlagIsClr(MediaElemBlockFlags flags) const { return (blockFlags_ & flags) == 0; }
  double GetPlannedBlockBeginSec() const { return plannedBeginSec_; }
  void SetPlannedBlockBeginSec(double seconds) { plannedBeginSec_ = seconds; }
  double GetPlannedBlockDurationSec() const { return plannedDurationSec_; }
  void SetPlannedBlockDurationSec(double seconds) { plannedDurationSec_ = seconds; }
  double GetRealBlockSizeSec() const { return realSizeSec_; }
  void SetRealBlockSizeSec(double seconds) { realSizeSec_ = seconds; }
  double GetDeltaTimeMinSec() const { return deltaTimeMinSec_; }
  void SetDeltaTimeMinSec(double seconds) { deltaTimeMinSec_ = seconds; }
  double GetDeltaTimeMaxSec() const { return deltaTimeMaxSec_; }
  void SetDeltaTimeMaxSec(double seconds) { deltaTimeMaxSec_ = seconds; }
  std::uint64_t GetDateTime() const { return dateTime_; }
  void SetDateTime(std::uint64_t time) { dateTime_ = time; }
  std::uint32_t GetRetrChanNum() const { return retrChanNum_; }
  void SetRetrChanNum(std::uint32_t channel) { retrChanNum_ = channel; }
  BlockRetrFlags GetBlockRetrFlags() const { return retrFlags_; }
  void SetBlockRetrFlags(BlockRetrFlags flags) { retrFlags_ = flags; }
  std::uint64_t GetDbTimestamp() const { return dbTimestamp_; }
  void SetDbTimestamp(std::uint64_t stamp) { dbTimestamp_ = stamp; }
  std::uint32_t GetScheduleID() const { return scheduleId_; }
  void SetScheduleID(std::uint32_t id) { scheduleId_ = id; }
  MediaElemBlockBehaviour GetBlockBehaviour() const { return behaviour_; }
  void SetBlockBehaviour(MediaElemBlockBehaviour behaviour) { behaviour_ = behaviour; }

  // The storage itself, shared.
  JsonObjectPtr GetValStorage() const { return valStorage_; }
  void SetValStorage(JsonObjectPtr storage) { valStorage_ = std::move(storage); }
  // The filler ids in the value storage: an empty text removes the value,
  // any other stores it (making the storage). The getters give the empty
  // text without a storage or value, and throw JSON::Exception for a
  // storage that is not an object or a value that is not a string.
  void SetFillerOwnerId(std::wstring_view id);
  void SetFillerBlockId(std::wstring_view id);
  const std::wstring& GetFillerOwnerId() const;
  const std::wstring& GetFillerBlockId() const;

  // --- Elements. ----------------------------------------------------------
  std::size_t GetMediaElemsSize() const { return elems_.size(); }
  // Empty past the end (and for an empty slot).
  MediaElemPtr GetMediaElem(std::size_t index) const;
  // Gives the element the next in-block id and appends it; an empty
  // pointer is refused (nothing changes).
  void AddMediaElem(MediaElemPtr elem);
  // As AddMediaElem, inserted before `index` (appended past the end).
  void InsertMediaElem(std::size_t index, MediaElemPtr elem);
  // An index past the end changes nothing.
  void RemoveMediaElem(std::size_t index);
  void ClearMediaElems() { elems_.clear(); }
  // Removes every element the predicate answers true for, in list order,
  // keeping the order of the rest; empty slots are neither offered nor
  // removed.
  void RemoveAll(const std::function<bool(const MediaElemPtr&)>& predicate);
  // The first element with that in-block id.
  MediaElemInBlock FindMediaElemByInBlockId(std::uint32_t id) const;

  // The command list (empty slots included) and the remote commands.
  const std::vector<BlockCmdPtr>& GetBlockCmds() const { return blockCmds_; }
  const RmtList& GetRmtList() const { return rmtList_; }

 private:
  MediaElemsBlock(const MediaElemsBlock& other) = default;
  void _DeepCloneMembers();
  // False when reading must stop.
  bool ReadBlockCmds(const JSON::Value& json);
  void WriteScalars(JSON::Value& json) const;
  void ReadScalars(const JSON::Value& json);

  cmn::UsageCounter<MediaElemsBlock> usageCounter_{"MediaElemsBlock"};
  std::uint32_t dbId_ = 0;
  std::wstring name_;
  std::wstring fileName_;
  MediaElemBlockType blockType_ = MediaElemBlockType::Invalid;
  std::vector<MediaElemPtr> elems_;
  std::vector<BlockCmdPtr> blockCmds_;
  RmtList rmtList_;
  MediaElemBlockFlags blockFlags_ = 0;
  JsonObjectPtr valStorage_;
  double plannedBeginSec_ = 0.0;
  double plannedDurationSec_ = 0.0;
  double realSizeSec_ = 0.0;
  double deltaTimeMinSec_ = 0.0;
  double deltaTimeMaxSec_ = 0.0;
  std::uint64_t dateTime_ = 0;
  std::uint32_t retrChanNum_ = 0;
  BlockRetrFlags retrFlags_ = 0;
  std::uint64_t dbTimestamp_ = 0;
  std::uint32_t scheduleId_ = 0;
  std::uint32_t blockVersion_ = 0;
  std::uint32_t nextInBlockId_ = 1;
  std::wstring lastOperId_;
  std::uint32_t playlistType_ = 1;
  MediaElemBlockBehaviour behaviour_ = MediaElemBlockBehaviour::Unknown;
  std::uint32_t jingleButton_ = 0;
  std::uint64_t lastSendTime_ = 0;
  std::uint32_t ddbFileId_ = 0;
  std::uint32_t ddbId_ = 0;
  std::wstring ddbOwner_;
  std::uint64_t casseteLength_ = 0;
  std::uint64_t casseteStart_ = 0;
  std::wstring media_;
  std::wstring template_;
  std::wstring comment_;
  std::wstring description_;
  std::wstring repeatScheduleName_;
  std::int32_t repeatIntervalBegin_ = 0;
};

}  // namespace media
