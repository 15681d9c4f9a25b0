#pragma once
// Remote command elements: a remote command that travels with a playout
// element or block (a name, a short name, the command bytes, whether it
// fires at the start, a preroll number, an extra text and a list of
// destinations). The element only stores them.
//
// JSON of one element: {"AtStart": 0|1, "Preroll", "Cmd": "0x" and two
// lower-case hexadecimal digits a byte (empty without bytes), "ExtStr",
// "Name", "ShName"}; the destinations are not part of it. A list is the
// owner's member "RMT", whose "ELEM" holds one element as an object and any
// other count as an array.
//
// Text of one element (UTF-8, fixed layout, no separators; a list is its
// elements' texts one after another), as stored in a database column:
//   3  byte count of the name segment, decimal, zero-padded
//   n  the name, then "{DST=" + destinations joined by "," + "}" when
//      there are destinations
//   3  byte count of the short name, then the short name
//   3  count of command bytes, then two lower-case hexadecimal digits a byte
//   1  "1" when it fires at the start, else "0"
//   8  the preroll as eight binary digits, most significant first
// The extra text is not part of it.
// Thread contract: owner thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/err_info.h"
#include "media/format/library_init_term.h"

namespace JSON {
class Value;
}

namespace media {

class RmtElem : private impl::LibraryInitTerm {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // The limits of the text form: a three-digit length field, eight binary
  // digits of preroll.
  static constexpr std::size_t kMaxTextFieldBytes = 999;
  static constexpr std::uint32_t kMaxTextPreroll = 0xFF;

  RmtElem() = default;
  virtual ~RmtElem() = default;

  bool GetAtStart() const { return atStart_; }
  void SetAtStart(bool atStart) { atStart_ = atStart; }
  const Bytes& GetCmd() const { return cmd_; }
  void SetCmd(const Bytes& cmd) { cmd_ = cmd; }
  std::uint32_t GetPreroll() const { return preroll_; }
  void SetPreroll(std::uint32_t preroll) { preroll_ = preroll; }
  const std::wstring& GetExtStr() const { return extStr_; }
  void SetExtStr(const std::wstring& text) { extStr_ = text; }
  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  const std::wstring& GetShName() const { return shName_; }
  void SetShName(const std::wstring& name) { shName_ = name; }

  // Every field back to its initial value, the destinations emptied.
  void Clear();
  // A copy of every field, the destinations included.
  std::unique_ptr<RmtElem> Clone() const;

  // Empties `target` and writes the JSON form.
  void GetToJson(JSON::Value& target) const;
  // Clears the element, then reads every key that has the right kind
  // ("AtStart" and "Preroll" integers from 0 to 4294967295, the others
  // strings). A value that is not an object leaves the element cleared.
  // Always true.
  bool SetFromJson(const JSON::Value& value);

  // The text form, or the empty text when the element cannot be written so
  // that it reads back as it is: a name segment, short name or command of
  // more than 999 bytes, a preroll above 255, a name holding "{", a
  // destination holding "," or "}", or a text holding a zero character.
  std::string GetToString() const;
  // The same; when the element cannot be written, `refusal` says why (it is
  // emptied otherwise).
  std::string GetToString(std::wstring& refusal) const;
  // Reads one element from the start of `text` and answers the characters it
  // takes, 0 when it fails: a length field that holds no number or a
  // negative one, or a field that reaches past the end of the text. The
  // element is not cleared first: each field is replaced as the reader
  // reaches it, and what was read before a failure stays. A name segment
  // sets the name (the text before its first "{") and appends the
  // destinations of a "{DST=...}" after it. A preroll field of eight
  // characters "0" or "1" is binary, as written; any other is read as
  // hexadecimal, as rows of other writers may hold it.
  unsigned SetFromString(std::string_view text);

  // Two lower-case digits a byte, after "0x" when `withPrefix`; no bytes
  // give the empty text either way.
  std::wstring BytesToHex(const Bytes& bytes, bool withPrefix) const;
  // The bytes of a hexadecimal text (mediafiles/internal/hex_text.h); the
  // empty text gives none.
  Bytes HexToBytes(const std::wstring& text) const;

 private:
  void SetNameSegment(std::string_view segment);

  bool atStart_ = false;
  Bytes cmd_;
  std::vector<std::wstring> destinations_;
  std::uint32_t preroll_ = 0;
  std::wstring extStr_;
  std::wstring name_;
  std::wstring shName_;
};

using RmtElemPtr = std::shared_ptr<RmtElem>;
using RmtList = std::vector<RmtElemPtr>;

// A new element read from `json` (never null).
RmtElemPtr CreateRmtElemObject(const JSON::Value& json);

// Appends the elements under "RMT"/"ELEM" of `owner` (items that are not
// objects are skipped); false when either member is missing. Throws
// JSON::Exception when `owner` or "RMT" is not an object.
bool RmtListFromJson(const JSON::Value& owner, RmtList& list);
// Writes the list under "RMT"/"ELEM" of `owner`, made as needed. Throws
// JSON::Exception when "ELEM" holds another kind than the one needed.
void RmtListToJson(JSON::Value& owner, const RmtList& list);

// Appends the elements read one after another from `text`, up to the first
// that fails; the rest of the text is ignored.
void RmtListFromString(const std::string& text, RmtList& list);
// Appends every element's text in list order, skipping empty pointers. An
// element that cannot be written (RmtElem::GetToString) is left out, and the
// answer then fails with a line for each such element that names it, its
// place in the list and why: a caller storing the text must not store it.
[[nodiscard]] ErrInfo RmtListToString(const RmtList& list, std::string& text);

}  // namespace media
