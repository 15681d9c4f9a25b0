/*
 * Holds a slot as a type plus a list of numbers and converts it to and from a compact text and
 * JSON. The list carries meaning only under the type Slot: comparison and the text form ignore it
 * otherwise, although it may stay stored. Text reading splits at spaces and reads each item as a
 * number, reporting failures as one exception type, while JSON reading uses fallbacks or returns
 * false.
 */
#include "intercom/abonent/intercom_slot.h"

#include <algorithm>
#include <cwctype>
#include <typeinfo>
#include <utility>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using SlotType = IntercomSlot::EIntercomSlotType;

const cmn::EnumConvert<SlotType> SLOT_TYPE_CONVERT({
    {SlotType::Slot, L"Slot"},
    {SlotType::Temporary, L"Temporary"},
    {SlotType::Permanent, L"Permanent"},
    {SlotType::Invisible, L"Invisible"},
});

const cmn::EnumConvert<EFreeChannelSlotType> FREE_CHANNEL_SLOT_TYPE_CONVERT({
    {EFreeChannelSlotType::Temporary, L"Temporary"},
    {EFreeChannelSlotType::Permanent, L"Permanent"},
    {EFreeChannelSlotType::Invisible, L"Invisible"},
});

namespace {

const wchar_t kItemPrefix[] = L"IntercomSlot: slot number deserialization: ";

[[noreturn]] void ThrowForItem(const wchar_t* what, const std::wstring& item,
                               const std::wstring& tail = std::wstring()) {
  // Built by appending, so that a long item is never cut.
  std::wstring text = kItemPrefix;
  text.append(what).append(L": string '").append(item).append(L"'").append(tail);
  throw IntercomSlotDeserializationException(std::move(text));
}

// One item of the text form: optional white space and one sign, then at
// least one decimal digit; what follows the digits is ignored. The magnitude
// must fit in 32 bits whatever the width of long on this host; a minus
// negates it modulo 2^32.
std::uint32_t ReadSlotNumber(const std::wstring& item) {
  std::size_t i = 0;
  while (i < item.size() && std::iswspace(static_cast<std::wint_t>(item[i]))) ++i;
  bool negative = false;
  if (i < item.size() && (item[i] == L'+' || item[i] == L'-')) negative = item[i++] == L'-';
  const std::size_t firstDigit = i;
  std::uint64_t magnitude = 0;
  bool tooLarge = false;
  for (; i < item.size() && item[i] >= L'0' && item[i] <= L'9'; ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(item[i] - L'0');
    // Testing after each digit keeps the sum within 64 bits, since it is at most 0xFFFFFFFF before
    // the next multiplication by ten. 4294967295 passes and 4294967296 sets the flag, which stays
    // set although the sum restarts.
    if (magnitude > 0xFFFFFFFFull) {
      tooLarge = true;
      magnitude = 0;  // keeps the sum small while the remaining digits are skipped
    }
  }
  // No digit was consumed, as with an empty item, "abc" or a lone "-". "12abc" passes, because the
  // loop merely stops at the "a" with 12 read.
  if (i == firstDigit) ThrowForItem(L"invalid argument", item);
  if (tooLarge) ThrowForItem(L"out of range", item);
  const auto value = static_cast<std::uint32_t>(magnitude);
  // Unsigned subtraction wraps, so "-1" gives 4294967295 and "-0" gives 0.
  return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

// Turns other exceptions, such as a failed allocation in push_back, into the slot exception, so
// that Deserialize reports a bad item in one way.
void AppendSlotNumber(std::vector<std::uint32_t>& slots, const std::wstring& item) {
  try {
    slots.push_back(ReadSlotNumber(item));
  } catch (const IntercomSlotDeserializationException&) {
    // This handler must stay ahead of the std::exception one, which is a base of the slot
    // exception and would wrap the finished message a second time.
    throw;
  } catch (const std::exception& e) {
    ThrowForItem(L"unknown exception", item, L". What: " + text::UTF8_UTF16(e.what()));
  } catch (...) {
    ThrowForItem(L"unhandled exception", item);
  }
}

}  // namespace

std::wstring EFreeChannelSlotTypeToStr(EFreeChannelSlotType type) {
  return FREE_CHANNEL_SLOT_TYPE_CONVERT.Name(type);
}

std::optional<EFreeChannelSlotType> EFreeChannelSlotTypeFromStr(const std::wstring& text) {
  return FREE_CHANNEL_SLOT_TYPE_CONVERT.Find(text);
}

// The UTF-8 form is made from the member text_, because the parameter has been moved from by then.
// This relies on text_ being declared before utf8_, since members are initialised in declaration
// order.
IntercomSlotDeserializationException::IntercomSlotDeserializationException(std::wstring text)
    : text_(std::move(text)), utf8_(text::UTF16_UTF8(text_)) {}

std::wstring IntercomSlot::EChannelSlotTypeToStr(EIntercomSlotType type) {
  return SLOT_TYPE_CONVERT.Name(type);
}

std::optional<SlotType> IntercomSlot::EChannelSlotTypeFromStr(const std::wstring& text) {
  return SLOT_TYPE_CONVERT.Find(text);
}

SlotType IntercomSlot::ChannelTypeToSlotType(EFreeChannelSlotType type) {
  switch (type) {
    case EFreeChannelSlotType::Temporary:
      return SlotType::Temporary;
    case EFreeChannelSlotType::Permanent:
      return SlotType::Permanent;
    case EFreeChannelSlotType::Invisible:
      return SlotType::Invisible;
  }
  // Reached only by a number cast to the enumeration that matches no enumerator.
  return SlotType::Permanent;
}

EFreeChannelSlotType IntercomSlot::SlotTypeToChannelType(EIntercomSlotType type) {
  switch (type) {
    case SlotType::Temporary:
      return EFreeChannelSlotType::Temporary;
    case SlotType::Permanent:
      return EFreeChannelSlotType::Permanent;
    case SlotType::Invisible:
      return EFreeChannelSlotType::Invisible;
    case SlotType::Slot:
      break;
  }
  throw std::bad_cast();
}

IntercomSlot IntercomSlot::Deserialize(const std::wstring& text) {
  if (const auto type = EChannelSlotTypeFromStr(text)) {
    // Serialize writes the numbers of a Slot and never its name, so the bare word "Slot" is
    // refused instead of being read as an empty list.
    if (*type == SlotType::Slot)
      throw IntercomSlotDeserializationException(L"IntercomSlot: cannot deserialize string: " +
                                                 text);
    IntercomSlot slot;
    slot.type_ = *type;
    return slot;
  }
  // Every space ends an item, so two spaces in a row, a leading space or two
  // trailing ones make an empty item, which is no number.
  IntercomSlot slot(std::vector<std::uint32_t>{});
  // start marks the first character of the current item. For "3 15" the space at index 1 ends the
  // item "3" and moves start to 2, and the rest, "15", is read after the loop.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L' ') continue;
    AppendSlotNumber(slot.slots_, text.substr(start, i - start));
    start = i + 1;
  }
  // With one trailing space start equals the length, so no empty item is read. Numbers are
  // appended as they come, duplicates included.
  if (start < text.size()) AppendSlotNumber(slot.slots_, text.substr(start));
  return slot;
}

IntercomSlot::IntercomSlot(std::uint32_t slot) : type_(SlotType::Slot), slots_{slot} {}

IntercomSlot::IntercomSlot(const std::vector<std::uint32_t>& slots)
    : type_(SlotType::Slot), slots_(slots) {}

IntercomSlot::IntercomSlot(EFreeChannelSlotType type) : type_(ChannelTypeToSlotType(type)) {}

IntercomSlot& IntercomSlot::operator=(IntercomSlot&& other) noexcept {
  if (this != &other) {
    type_ = other.type_;
    slots_ = std::move(other.slots_);
    // A vector that was move-assigned from has an unspecified content, so the clear is what
    // guarantees an empty source. It is also why self-assignment must be skipped: the slot would
    // lose its own numbers.
    other.slots_.clear();
  }
  return *this;
}

bool IntercomSlot::operator==(const IntercomSlot& other) const {
  // Two Permanent slots are equal even if one of them still stores numbers from an earlier use.
  return type_ == other.type_ && (type_ != SlotType::Slot || slots_ == other.slots_);
}

// Leaves the type alone: a number added to a Permanent slot is stored, but Serialize still gives
// "Permanent". Only this method keeps out duplicates; the list constructor and both readers accept
// them.
bool IntercomSlot::AddSlot(std::uint32_t slot) {
  if (std::find(slots_.begin(), slots_.end(), slot) != slots_.end()) return false;
  slots_.push_back(slot);
  return true;
}

bool IntercomSlot::RemoveSlot(std::uint32_t slot) {
  const auto it = std::find(slots_.begin(), slots_.end(), slot);
  if (it == slots_.end()) return false;
  slots_.erase(it);
  return true;
}

void IntercomSlot::Clear() {
  type_ = SlotType::Permanent;
  slots_.clear();
}

std::optional<EFreeChannelSlotType> IntercomSlot::FreeChannelSlotType() const {
  switch (type_) {
    case SlotType::Temporary:
    case SlotType::Permanent:
    case SlotType::Invisible:
      // The cases above admit just the three types that have a counterpart, so the conversion
      // cannot throw std::bad_cast here.
      return SlotTypeToChannelType(type_);
    default:
      return std::nullopt;
  }
}

std::wstring IntercomSlot::Serialize() const {
  if (type_ != SlotType::Slot) return EChannelSlotTypeToStr(type_);
  std::wstring text;
  // The space goes before each number but the first, so {1, 5} becomes "1 5", which Deserialize
  // splits back into the same list.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (i != 0) text += L' ';
    text += std::to_wstring(slots_[i]);
  }
  return text;
}

void IntercomSlot::GetToJson(JSON::Value& out) const {
  // The list is written whatever the type is, but SetFromJson reads it only under Slot.
  intercom::detail::WriteUint32Array(out[L"Slots"], slots_);
  out[L"SlotType"] = EChannelSlotTypeToStr(type_);
}

bool IntercomSlot::SetFromJson(const JSON::Value& in) {
  static const std::wstring permanent = L"Permanent";
  // A missing type and an unknown one differ: the first reads as Permanent and needs no list, the
  // second reads as Slot and so requires "Slots".
  type_ = EChannelSlotTypeFromStr(intercom::detail::TextOr(in, L"SlotType", permanent))
              .value_or(SlotType::Slot);
  if (type_ != SlotType::Slot) return true;
  const JSON::Value* slots = intercom::detail::MemberAt(in, L"Slots");
  // The type has already become Slot at this point, even though the result is false and the old
  // numbers remain.
  if (slots == nullptr) return false;
  slots_.clear();
  intercom::detail::AppendUint32Prefix(*slots, slots_);
  return true;
}

}  // namespace VelmoraCommon
