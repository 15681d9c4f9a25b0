#pragma once
// The descriptive record of one media item: catalogue texts (album, title,
// name, ...), three opaque 64-bit times, a year, an archive flag, report
// lines, the predefined user attributes (categories, artists, authors; their
// value names joined by ";" are the record's category, artist and author
// texts) and a map of further named text properties.
//
// Forms:
//  - JSON, as part of a media element's object: the texts, times and
//    attributes in "FONO_INFO"/"FONO_STRING_INFO", the sound-item type of
//    the attribute values read from the top-level "Type", the further
//    properties as strings in "ValStorage"/"MediaMetadata";
//  - a database row (SetFromDb), which fills the columns below;
//  - the values map (GetValuesMap), column name -> text.
// The forms do not mirror one another: the headline travels only in the row
// and the values map, genre, album artist and title only in JSON and the
// values map, the database name and creation time only in JSON.
// Thread contract: owner thread. A record keeps the media library
// initialised while it lives (the property name table with it).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/format/library_init_term.h"
#include "mediafiles/elements/db_media_elem_loader.h"
#include "mediafiles/elements/media_elem_type.h"
#include "mediafiles/elements/user_attribute.h"
#include "mediafiles/elements/values_map.h"

namespace JSON {
class Value;
}

namespace media {

// Attributes by PredefinedAttribute number.
using PredefinedAttributes = std::map<std::uint32_t, UserAttributePtr>;

class IMediaMetadata {
 public:
  virtual ~IMediaMetadata() = default;
  virtual std::unique_ptr<IMediaMetadata> Clone() const = 0;

  // By property name: "Album", "Artist", "Author", "Category", "Comment",
  // "DbName", "Name", "AlbumArtist", "Title", "Genre" reach the fields (the
  // three attribute names their joined values); any other name a further
  // property (the empty text when there is none). A null pointer is refused
  // with std::logic_error.
  virtual std::wstring Get(const std::wstring& name) const = 0;
  virtual std::wstring Get(const wchar_t* name) const = 0;
  virtual std::wstring GetArtist() const = 0;
  virtual std::wstring GetAuthor() const = 0;
  virtual std::wstring GetCategory() const = 0;
  virtual const std::wstring& GetAlbum() const = 0;
  virtual const std::wstring& GetAlbumArtist() const = 0;
  virtual const std::wstring& GetTitle() const = 0;
  virtual const std::wstring& GetComment() const = 0;
  virtual const std::wstring& GetDbName() const = 0;
  virtual const std::wstring& GetName() const = 0;
  virtual const std::wstring& GetGenre() const = 0;
  virtual std::uint64_t GetModifyDT() const = 0;
  virtual std::uint64_t GetDateCreation() const = 0;
  virtual std::uint32_t GetYear() const = 0;

  // Writes into the element object `json` when it has a "FONO_INFO" object
  // (nothing at all otherwise): "FONO_STRING_INFO" replaced, and the
  // further properties added to "ValStorage"/"MediaMetadata" when the
  // element has a "ValStorage". Throws JSON::Exception when `json` or its
  // "ValStorage" is not an object.
  virtual void GetToJson(JSON::Value& json) const = 0;
  // Clears the record (further properties stay), then reads the element
  // object `json`. False only when "FONO_INFO" or "FONO_STRING_INFO" is
  // there but not an object; members of the wrong kind read as their
  // defaults. Throws JSON::Exception when `json`, its "ValStorage" or
  // "MediaMetadata" is not an object or a further property not a string.
  virtual bool SetFromJson(const JSON::Value& json) = 0;
  // Clears the record (further properties stay), then reads "Name",
  // "Album", "Comment", "ModifyFT", "Archive", "SongYear", "EndCode",
  // "FirstReportLine", "LastReportLine", "Headline", "NextPlayTime".
  virtual void SetFromDb(DbMediaElemLoaderPtr loader) = 0;
  // Empties every field and the attributes; the further properties stay.
  virtual void Clear() = 0;
  // The property names of Get and Set, ending with an empty text.
  virtual const std::wstring* GetPropNames() const = 0;

  virtual void ClearPredefinedAttrValues() = 0;
  // Appends the value object itself (the attribute is made when missing);
  // an empty pointer adds nothing.
  virtual void AddPredefinedAttrValue(PredefinedAttribute attribute,
                                      UserAttributeValuePtr value) = 0;
  virtual const PredefinedAttributes& GetPredefinedAttrs() const = 0;
  // "Name", "Genre", "AlbumArtist", "Title", "Album", "Comment", "ModifyFT",
  // "Archive", "SongYear", "EndCode", "FirstReportLine", "LastReportLine",
  // "Headline", "NextPlayTime" ("NULL" when 0).
  virtual ValuesMap GetValuesMap() const = 0;

  // By property name as for Get; a name outside the table stores (or
  // replaces) a further property, which is never removed.
  virtual void Set(const std::wstring& name, const std::wstring& value) = 0;
  virtual void Set(const wchar_t* name, const std::wstring& value) = 0;
  virtual void SetAlbum(const std::wstring& text) = 0;
  // Each ";"-separated name becomes one more value of the attribute
  // (identifier 0, type 0); an empty text changes nothing.
  virtual void SetArtist(const std::wstring& text) = 0;
  virtual void SetAuthor(const std::wstring& text) = 0;
  virtual void SetCategory(const std::wstring& text) = 0;
  virtual void SetAlbumArtist(const std::wstring& text) = 0;
  virtual void SetTitle(const std::wstring& text) = 0;
  virtual void SetComment(const std::wstring& text) = 0;
  virtual void SetDbName(const std::wstring& text) = 0;
  virtual void SetName(const std::wstring& text) = 0;
  virtual void SetGenre(const std::wstring& text) = 0;
  virtual void SetModifyDT(std::uint64_t time) = 0;
  virtual void SetDateCreation(std::uint64_t time) = 0;
  virtual void SetYear(std::uint32_t year) = 0;
};

using IMediaMetadataPtr = std::shared_ptr<IMediaMetadata>;

class MediaMetadata : private impl::LibraryInitTerm, public IMediaMetadata {
 public:
  MediaMetadata() = default;

  // A new empty record when `json` is null or an object; null otherwise.
  // Nothing is read: the caller fills the record with SetFromJson.
  static std::unique_ptr<MediaMetadata> Create(const JSON::Value* json);

  // The attribute objects are shared with the copy; everything else copied.
  std::unique_ptr<IMediaMetadata> Clone() const override;
  std::wstring Get(const std::wstring& name) const override;
  std::wstring Get(const wchar_t* name) const override;
  std::wstring GetArtist() const override;
  std::wstring GetAuthor() const override;
  std::wstring GetCategory() const override;
  const std::wstring& GetAlbum() const override { return album_; }
  const std::wstring& GetAlbumArtist() const override { return albumArtist_; }
  const std::wstring& GetTitle() const override { return title_; }
  const std::wstring& GetComment() const override { return comment_; }
  const std::wstring& GetDbName() const override { return dbName_; }
  const std::wstring& GetName() const override { return name_; }
  const std::wstring& GetGenre() const override { return genre_; }
  std::uint64_t GetModifyDT() const override { return modifyDt_; }
  std::uint64_t GetDateCreation() const override { return dateCreation_; }
  std::uint32_t GetYear() const override { return year_; }
  void GetToJson(JSON::Value& json) const override;
  bool SetFromJson(const JSON::Value& json) override;
  void SetFromDb(DbMediaElemLoaderPtr loader) override;
  void Clear() override;
  const std::wstring* GetPropNames() const override;
  void ClearPredefinedAttrValues() override { predefinedAttrs_.clear(); }
  void AddPredefinedAttrValue(PredefinedAttribute attribute, UserAttributeValuePtr value) override;
  const PredefinedAttributes& GetPredefinedAttrs() const override { return predefinedAttrs_; }
  ValuesMap GetValuesMap() const override;
  void Set(const std::wstring& name, const std::wstring& value) override;
  void Set(const wchar_t* name, const std::wstring& value) override;
  void SetAlbum(const std::wstring& text) override { album_ = text; }
  void SetArtist(const std::wstring& text) override;
  void SetAuthor(const std::wstring& text) override;
  void SetCategory(const std::wstring& text) override;
  void SetAlbumArtist(const std::wstring& text) override { albumArtist_ = text; }
  void SetTitle(const std::wstring& text) override { title_ = text; }
  void SetComment(const std::wstring& text) override { comment_ = text; }
  void SetDbName(const std::wstring& text) override { dbName_ = text; }
  void SetName(const std::wstring& text) override { name_ = text; }
  void SetGenre(const std::wstring& text) override { genre_ = text; }
  void SetModifyDT(std::uint64_t time) override { modifyDt_ = time; }
  void SetDateCreation(std::uint64_t time) override { dateCreation_ = time; }
  void SetYear(std::uint32_t year) override { year_ = year; }

  // Appends one value of `type` per ";"-separated name of `text`;
  // an empty text changes nothing.
  void SetPredefinedAttrValue(PredefinedAttribute attribute, PhonoElemType type,
                              const std::wstring& text);
  // The attribute's value names joined by ";"; empty when it is not held.
  std::wstring GetPredefinedAttrValue(PredefinedAttribute attribute) const;
  // Writes the attribute under its plural name into `stringInfo` when it is
  // held with values: one value as an object, several as an array.
  void PredefinedAttrValueToJson(PredefinedAttribute attribute, JSON::Value& stringInfo) const;
  // Reads the attribute's plural name from `stringInfo` (one value object or
  // an array of them), else its singular name as ";"-separated names; every
  // value read gets `type`.
  void PredefinedAttrValueFromJson(PredefinedAttribute attribute, PhonoElemType type,
                                   const JSON::Value& stringInfo);

 private:
  UserAttribute& Attribute(PredefinedAttribute attribute);

  std::wstring album_;
  std::wstring albumArtist_;
  std::wstring title_;
  std::wstring comment_;
  std::wstring dbName_;
  std::wstring name_;
  std::wstring genre_;
  std::uint64_t modifyDt_ = 0;
  std::uint64_t dateCreation_ = 0;
  std::uint32_t year_ = 0;
  bool archive_ = false;
  std::wstring endCode_;
  std::wstring firstReportLine_;
  std::wstring lastReportLine_;
  std::wstring headline_;
  std::uint64_t nextPlayTime_ = 0;
  PredefinedAttributes predefinedAttrs_;
  std::map<std::wstring, std::wstring> extraProps_;
};

// A new empty record.
IMediaMetadataPtr CreateMediaMetadataObject();
// A new empty record when `json` is an object (it is not read); null for a
// value of any other kind.
IMediaMetadataPtr CreateMediaMetadataObject(const JSON::Value& json);

}  // namespace media
