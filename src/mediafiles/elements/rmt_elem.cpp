/*
 * Converts remote commands, singly and as lists, to and from JSON and a compact text. The text has
 * no separators: three-digit lengths precede the name segment, the short name and the command, and
 * a flag and the preroll follow in fixed widths. SetFromString returns how many characters it
 * took, which is how RmtListFromString finds the next element. GetToString refuses values that
 * would not read back the same, and RmtListToString turns each refusal into an error. Destinations
 * travel only in the text, inside the name segment, and not in JSON.
 */
#include "mediafiles/elements/rmt_elem.h"

#include <optional>
#include <utility>

#include "base/json/json_value.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "mediafiles/elements/json_helpers.h"
#include "mediafiles/internal/hex_text.h"
#include "mediafiles/internal/json_keys.h"

namespace media {
namespace {

constexpr wchar_t kvnm_RMT[] = L"RMT";
constexpr wchar_t kvnm_AtStart[] = L"AtStart";
constexpr wchar_t kvnm_Preroll[] = L"Preroll";
constexpr wchar_t kvnm_ExtStr[] = L"ExtStr";
constexpr wchar_t kvnm_ShName[] = L"ShName";

constexpr std::string_view kDstOpen = "{DST=";
constexpr std::size_t kLengthWidth = 3;
constexpr std::size_t kPrerollWidth = 8;
// Three length fields, the at-start flag and the preroll.
constexpr std::size_t kFixedWidth = 3 * kLengthWidth + 1 + kPrerollWidth;

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

// A length field the way "%03d" reads it, kept inside its three characters:
// blanks, a sign, at least one digit. Null for no number or a negative one.
std::optional<std::size_t> ReadLength(std::string_view field) {
  std::size_t i = 0;
  const bool negative = impl::SkipBlanksAndSign(field, i);
  if (i == field.size() || !IsDecimal(field[i])) return std::nullopt;
  std::size_t value = 0;
  // Reading stops at the first character that is not a digit, so "12x" gives 12. Three characters
  // cannot exceed 999, so the value does not overflow.
  for (; i < field.size() && IsDecimal(field[i]); ++i) value = value * 10 + (field[i] - '0');
  // A minus sign passes only before zero: "-00" gives 0, "-12" is refused.
  if (negative && value != 0) return std::nullopt;
  return value;
}

// The preroll field: eight binary digits, as the writer makes it. Any other
// field, as rows of other writers may hold, is hexadecimal the way "%08x"
// reads it: blanks, a sign, a "0x" prefix, at least one digit.
std::optional<std::uint32_t> ReadPreroll(std::string_view field) {
  // The binary reading comes first because such a field is valid hexadecimal too: "00000101" must
  // give 5, not 257.
  if (field.size() == kPrerollWidth && field.find_first_not_of("01") == std::string_view::npos) {
    std::uint32_t value = 0;
    for (char c : field) value = value * 2 + static_cast<std::uint32_t>(c - '0');
    return value;
  }
  std::size_t i = 0;
  const bool negative = impl::SkipBlanksAndSign(field, i);
  // A prefix counts only before a digit; "0x" alone is the number 0.
  if ((field.substr(i, 2) == "0x" || field.substr(i, 2) == "0X") && i + 2 < field.size() &&
      impl::HexDigitValue(field[i + 2]) >= 0)
    i += 2;
  // Digits are counted apart from the value, since a value of 0 alone cannot tell "0" from a field
  // without digits.
  std::size_t digits = 0;
  std::uint32_t value = 0;
  for (; i < field.size() && impl::HexDigitValue(field[i]) >= 0; ++i, ++digits)
    value = value * 16 + static_cast<std::uint32_t>(impl::HexDigitValue(field[i]));
  if (digits == 0) return std::nullopt;
  // A negative number wraps in 32 bits, so "-1" gives 4294967295.
  return negative ? 0u - value : value;
}

// A stored text ends at a zero byte, as it does for readers that take it as
// a C string.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// Pads with zeros, 42 giving "042". It holds only up to 999, so GetToString checks each length
// against kMaxTextFieldBytes before it calls this.
std::string ThreeDigits(std::size_t n) {
  const char digits[] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                         static_cast<char>('0' + n % 10)};
  // The array has no terminating zero, so the count has to be passed.
  return std::string(digits, 3);
}

bool HasZero(std::wstring_view text) { return text.find(L'\0') != std::wstring_view::npos; }

}  // namespace

void RmtElem::Clear() {
  atStart_ = false;
  cmd_.clear();
  destinations_.clear();
  preroll_ = 0;
  extStr_.clear();
  name_.clear();
  shName_.clear();
}

std::unique_ptr<RmtElem> RmtElem::Clone() const { return std::make_unique<RmtElem>(*this); }

std::wstring RmtElem::BytesToHex(const Bytes& bytes, bool withPrefix) const {
  // An empty command gives an empty text even when a prefix is asked for, never "0x" alone.
  if (bytes.empty()) return std::wstring();
  const std::wstring digits = text::ASCII_UTF16(impl::BytesToLowerHex(bytes.data(), bytes.size()));
  return withPrefix ? L"0x" + digits : digits;
}

RmtElem::Bytes RmtElem::HexToBytes(const std::wstring& text) const {
  return impl::HexPiecesToBytes(text::UTF16_UTF8(text));
}

void RmtElem::GetToJson(JSON::Value& target) const {
  target.Clear();
  // Written as a number because SetFromJson reads an unsigned integer here and takes anything but
  // 0 as set.
  target[kvnm_AtStart] = atStart_ ? 1u : 0u;
  target[kvnm_Preroll] = preroll_;
  target[impl::kvnm_Cmd] = BytesToHex(cmd_, true);
  target[kvnm_ExtStr] = extStr_;
  target[impl::kvnm_Name] = name_;
  target[kvnm_ShName] = shName_;
}

bool RmtElem::SetFromJson(const JSON::Value& value) {
  // This also drops the destinations, which nothing below fills again.
  Clear();
  atStart_ = value.TryGet<unsigned int>(kvnm_AtStart, 0) != 0;
  preroll_ = value.TryGet<unsigned int>(kvnm_Preroll, 0);
  cmd_ = HexToBytes(value.TryGet<std::wstring>(impl::kvnm_Cmd, std::wstring()));
  extStr_ = value.TryGet<std::wstring>(kvnm_ExtStr, std::wstring());
  name_ = value.TryGet<std::wstring>(impl::kvnm_Name, std::wstring());
  shName_ = value.TryGet<std::wstring>(kvnm_ShName, std::wstring());
  return true;
}

// An empty result means a refusal, as a written element has at least 18 characters: three lengths,
// the flag and the preroll.
std::string RmtElem::GetToString() const {
  std::wstring refusal;
  return GetToString(refusal);
}

std::string RmtElem::GetToString(std::wstring& refusal) const {
  // Whatever the reader would take differently is not written: a three-digit
  // length must cover its field, a "{" ends the name, "," and "}" end a
  // destination, a zero byte ends a text, and eight binary digits hold the
  // preroll.
  const auto refuse = [&refusal](std::wstring why) {
    refusal = std::move(why);
    return std::string();
  };
  if (preroll_ > kMaxTextPreroll)
    return refuse(wstring_format(L"its preroll %u is above %u", static_cast<unsigned>(preroll_),
                                 static_cast<unsigned>(kMaxTextPreroll)));
  // The length field counts bytes, not digits: a command of 10 bytes is written as "010" and 20
  // digits.
  if (cmd_.size() > kMaxTextFieldBytes)
    return refuse(wstring_format(L"its command of %zu bytes is longer than %zu", cmd_.size(),
                                 kMaxTextFieldBytes));
  if (name_.find(L'{') != std::wstring::npos) return refuse(L"its name holds \"{\"");
  if (HasZero(name_)) return refuse(L"its name holds a zero character");
  if (HasZero(shName_)) return refuse(L"its short name holds a zero character");
  std::string segment = text::UTF16_UTF8(name_);
  // Without destinations the whole block is left out, because "{DST=}" would read back as one
  // empty destination.
  if (!destinations_.empty()) {
    segment += kDstOpen;
    for (std::size_t i = 0; i < destinations_.size(); ++i) {
      const std::wstring& destination = destinations_[i];
      if (destination.find_first_of(L",}") != std::wstring::npos || HasZero(destination))
        return refuse(L"its destination \"" + destination + L"\" holds \",\", \"}\" or a zero");
      if (i != 0) segment += ',';
      segment += text::UTF16_UTF8(destination);
    }
    segment += '}';
  }
  const std::string shortName = text::UTF16_UTF8(shName_);
  // Measured after the conversion, since the length counts UTF-8 bytes and includes the
  // destination block: "A{DST=x,y}" counts 10.
  if (segment.size() > kMaxTextFieldBytes)
    return refuse(wstring_format(L"its name%ls takes %zu bytes, more than %zu",
                                 destinations_.empty() ? L"" : L" with its destinations",
                                 segment.size(), kMaxTextFieldBytes));
  if (shortName.size() > kMaxTextFieldBytes)
    return refuse(wstring_format(L"its short name takes %zu bytes, more than %zu",
                                 shortName.size(), kMaxTextFieldBytes));

  // Name "A", short name "B", the command byte 0x1f, no start flag and preroll 5 give
  // "001A001B0011f000000101".
  std::string text = ThreeDigits(segment.size()) + segment + ThreeDigits(shortName.size()) +
                     shortName + ThreeDigits(cmd_.size()) +
                     impl::BytesToLowerHex(cmd_.data(), cmd_.size());
  text += atStart_ ? '1' : '0';
  // The highest bit goes first, the order in which ReadPreroll doubles its value.
  for (int bit = 7; bit >= 0; --bit) text += ((preroll_ >> bit) & 1) != 0 ? '1' : '0';
  refusal.clear();
  return text;
}

// Splits "A{DST=x,y}" into the name "A" and the destinations "x" and "y"; characters after the
// closing brace are dropped. Destinations are appended, so the element has to start without them.
void RmtElem::SetNameSegment(std::string_view segment) {
  const std::size_t brace = segment.find('{');
  name_ = text::UTF8_UTF16(segment.substr(0, brace));
  if (brace == std::string_view::npos) return;
  // Looked for after the name, so that a name holding "DST=" or "}" keeps
  // its destinations.
  const std::size_t dst = segment.find("DST=", brace);
  if (dst == std::string_view::npos) return;
  const std::size_t first = dst + 4;
  const std::size_t close = segment.find('}', first);
  // An unclosed list adds no destination, but the name already set stays.
  if (close == std::string_view::npos) return;
  std::string_view list = segment.substr(first, close - first);
  for (;;) {
    const std::size_t comma = list.find(',');
    // The piece after the last comma is added even when empty, so "x," gives "x" and an empty
    // destination.
    destinations_.push_back(text::UTF8_UTF16(list.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// Returns 0 when a field is cut short or unreadable. Fields read before that point stay set, so
// the element should not be used after a 0.
unsigned RmtElem::SetFromString(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t at = 0;
  // The next field of `width` characters; null when the text ends before it.
  auto field = [&text, &at](std::size_t width) -> std::optional<std::string_view> {
    // `at` never passes the end of the text, so the subtraction cannot wrap.
    if (width > text.size() - at) return std::nullopt;
    std::string_view taken = text.substr(at, width);
    at += width;
    return taken;
  };
  auto length = [&field]() -> std::optional<std::size_t> {
    std::optional<std::string_view> digits = field(kLengthWidth);
    return digits ? ReadLength(*digits) : std::nullopt;
  };

  const std::optional<std::size_t> nameLength = length();
  if (!nameLength) return 0;
  const std::optional<std::string_view> segment = field(*nameLength);
  if (!segment) return 0;
  // Only the stored name is cut at a zero byte; `at` has already moved past the full field, so the
  // next length is still found.
  SetNameSegment(UpToZero(*segment));

  const std::optional<std::size_t> shortLength = length();
  if (!shortLength) return 0;
  const std::optional<std::string_view> shortName = field(*shortLength);
  if (!shortName) return 0;
  shName_ = text::UTF8_UTF16(UpToZero(*shortName));

  const std::optional<std::size_t> cmdLength = length();
  if (!cmdLength) return 0;
  const std::optional<std::string_view> cmd = field(2 * *cmdLength);
  if (!cmd) return 0;
  cmd_ = impl::HexPiecesToBytes(*cmd, *cmdLength);

  const std::optional<std::string_view> atStart = field(1);
  if (!atStart) return 0;
  // Any other character reads as not set and does not fail the element.
  atStart_ = *atStart == "1";

  const std::optional<std::string_view> prerollField = field(kPrerollWidth);
  if (!prerollField) return 0;
  const std::optional<std::uint32_t> preroll = ReadPreroll(*prerollField);
  if (!preroll) return 0;
  preroll_ = *preroll;
  // This equals `at`: with segment, short name and command of one byte each, 1 + 1 + 2 + 18 = 22.
  // It is at least 18 on success, so 0 stays free to mean failure.
  return static_cast<unsigned>(*nameLength + *shortLength + 2 * *cmdLength + kFixedWidth);
}

RmtElemPtr CreateRmtElemObject(const JSON::Value& json) {
  auto elem = std::make_shared<RmtElem>();
  elem->SetFromJson(json);
  return elem;
}

// Appends to `list` without emptying it. False means that "RMT" or its "ELEM" is missing; true
// does not promise that an element was added, as items that are not objects are skipped.
bool RmtListFromJson(const JSON::Value& owner, RmtList& list) {
  const JSON::Value* rmt = owner.Find(kvnm_RMT);
  if (rmt == nullptr) return false;
  const JSON::Value* elems = rmt->Find(impl::kvnm_ELEM);
  if (elems == nullptr) return false;
  ComplexJsonEnumerator(*elems, [&list](const JSON::Value& item) {
    if (item.Type() == JSON::ObjectType_Object) list.push_back(CreateRmtElemObject(item));
  });
  return true;
}

void RmtListToJson(JSON::Value& owner, const RmtList& list) {
  JSON::Value& elems = owner[kvnm_RMT][impl::kvnm_ELEM];
  // The size counts empty pointers too, so one element beside an empty pointer is written as an
  // array of one item.
  if (list.size() == 1) {
    elems.SetTypeObject();
    if (list.front()) list.front()->GetToJson(elems);
    return;
  }
  elems.SetTypeArray();
  // Counted apart from the list position, so that empty pointers leave no gaps in the array.
  unsigned long long next = 0;
  for (const RmtElemPtr& elem : list)
    if (elem) elem->GetToJson(elems[next++]);
}

// Appends elements up to the first that cannot be read. Those before it stay in `list`; the partly
// filled one and the rest of the text are dropped.
void RmtListFromString(const std::string& text, RmtList& list) {
  for (std::size_t at = 0; at < text.size();) {
    // Each round needs a new element because SetFromString does not clear the one it fills.
    auto elem = std::make_shared<RmtElem>();
    const unsigned taken = elem->SetFromString(std::string_view(text).substr(at));
    if (taken == 0) return;
    list.push_back(std::move(elem));
    at += taken;
  }
}

// Appends to `text`. A refused element adds an error and no characters while the others are still
// written, so `text` may hold a shortened list when errors are returned.
ErrInfo RmtListToString(const RmtList& list, std::string& text) {
  ErrInfo err("RmtListToString", __FILE__, __LINE__);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const RmtElemPtr& elem = list[i];
    // An empty pointer is passed over without an error, yet it still counts in the item number of
    // later messages.
    if (!elem) continue;
    std::wstring refusal;
    const std::string one = elem->GetToString(refusal);
    if (one.empty()) {
      err.AddError(wstring_format(
          L"The remote command \"%ls\" (item %zu of the list) cannot be written to the "
          L"\"RmtList\" text: %ls",
          elem->GetName().c_str(), i + 1, refusal.c_str()));
    }
    text += one;
  }
  return err;
}

}  // namespace media
