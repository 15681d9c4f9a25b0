#pragma once
// Where a conversation sits on an abonent's panel page: at a list of
// numbered slots, or, for a free channel without a fixed slot, shown
// temporarily, shown permanently or not shown. Besides its JSON form the slot
// has a compact text form: the numbers separated by single spaces, or the
// type's name.
// Thread contract: value type; one thread per object (the tables are
// read-only after start-up).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/text/enum_convert.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

// The free-channel placements; free-channel type t is slot type t + 1.
enum class EFreeChannelSlotType : std::uint32_t { Temporary = 0, Permanent = 1, Invisible = 2 };

extern const cmn::EnumConvert<EFreeChannelSlotType> FREE_CHANNEL_SLOT_TYPE_CONVERT;

// The empty text for a value outside the table.
std::wstring EFreeChannelSlotTypeToStr(EFreeChannelSlotType type);
// Nothing for a text outside the table.
std::optional<EFreeChannelSlotType> EFreeChannelSlotTypeFromStr(const std::wstring& text);

// Thrown when a slot's text form cannot be read. Keeps the wide text and its
// UTF-8 form.
class IntercomSlotDeserializationException : public std::exception {
 public:
  explicit IntercomSlotDeserializationException(std::wstring text);
  const char* what() const noexcept override { return utf8_.c_str(); }
  const std::wstring& What() const noexcept { return text_; }

 private:
  std::wstring text_;
  std::string utf8_;
};

class IntercomSlot {
 public:
  enum class EIntercomSlotType : std::uint32_t {
    Slot = 0,
    Temporary = 1,
    Permanent = 2,
    Invisible = 3,
  };

  static std::wstring EChannelSlotTypeToStr(EIntercomSlotType type);
  static std::optional<EIntercomSlotType> EChannelSlotTypeFromStr(const std::wstring& text);
  // Permanent for a value outside the free-channel table.
  static EIntercomSlotType ChannelTypeToSlotType(EFreeChannelSlotType type);
  // Throws std::bad_cast for Slot and for values outside the table.
  static EFreeChannelSlotType SlotTypeToChannelType(EIntercomSlotType type);
  // Reads the text form: a type name other than "Slot", or numbers separated
  // by single spaces (one trailing space allowed; the empty text is a Slot
  // without numbers). Each number is unsigned decimal within 32 bits after
  // optional white space and one sign; a minus negates it modulo 2^32 and
  // text after the digits is ignored. Throws
  // IntercomSlotDeserializationException otherwise.
  static IntercomSlot Deserialize(const std::wstring& text);

  IntercomSlot() = default;
  explicit IntercomSlot(std::uint32_t slot);
  explicit IntercomSlot(const std::vector<std::uint32_t>& slots);
  explicit IntercomSlot(EFreeChannelSlotType type);
  IntercomSlot(const IntercomSlot&) = default;
  IntercomSlot(IntercomSlot&&) = default;
  IntercomSlot& operator=(const IntercomSlot&) = default;
  // The source keeps its type and is left without numbers.
  IntercomSlot& operator=(IntercomSlot&& other) noexcept;

  // Lists are compared only under the type Slot, element by element.
  bool operator==(const IntercomSlot& other) const;

  // False when `slot` is listed already.
  bool AddSlot(std::uint32_t slot);
  // Removes the first occurrence; false when `slot` is not listed.
  bool RemoveSlot(std::uint32_t slot);
  // Permanent, without numbers.
  void Clear();

  EIntercomSlotType SlotType() const { return type_; }
  const std::vector<std::uint32_t>& Slots() const { return slots_; }
  // The free-channel type of Temporary, Permanent and Invisible; nothing for
  // the others.
  std::optional<EFreeChannelSlotType> FreeChannelSlotType() const;

  std::wstring Serialize() const;

  // Sets "Slots" to exactly the listed numbers and "SlotType" to the type's
  // name; other members of the object `out` stay.
  void GetToJson(JSON::Value& out) const;
  // Reads the type (Permanent when missing, mistyped or `in` is no object;
  // Slot for a name outside the table). Under Slot the list is replaced by
  // the numbers of "Slots" up to the first element that is no unsigned 32-bit
  // integer; false, the list untouched, when "Slots" is missing. Under any
  // other type the list stays. Never throws.
  bool SetFromJson(const JSON::Value& in);

 private:
  EIntercomSlotType type_ = EIntercomSlotType::Permanent;
  std::vector<std::uint32_t> slots_;
};

extern const cmn::EnumConvert<IntercomSlot::EIntercomSlotType> SLOT_TYPE_CONVERT;

}  // namespace VelmoraCommon
