#pragma once
// How an abonent is named wherever the intercom refers to one: its type (a
// single abonent, a gateway channel counting as one, or a group) and its
// identifier.
// Thread contract: value type; one thread per object (the type table is
// read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/enum_convert.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

// A gateway channel is an abonent: "GatewayChannel" reads as Abonent and is
// written back as "Abonent".
enum class IntercomAbonentTypes : std::uint32_t { Abonent = 0, Group = 1 };

extern const cmn::EnumConvertEx<IntercomAbonentTypes> IntercomAbonentTypesConvertor;

// The first text of the type; empty for a value without text.
const std::wstring& IntercomAbonentTypeToStr(IntercomAbonentTypes type);
bool IsAbonentTypeGroup(IntercomAbonentTypes type);
// Abonent for a text in no table.
IntercomAbonentTypes StrToIntercomAbonentType(const std::wstring_view& text);
// Nothing for an absent text or one in no table.
std::optional<IntercomAbonentTypes> StrOptToIntercomAbonentTypeOpt(
    const std::optional<std::wstring>& text);

struct IntercomAbonentRef {
  IntercomAbonentTypes Type = IntercomAbonentTypes::Abonent;
  std::wstring Id;

  void Clear();
  // Clears `out`, then writes {"Type", "Id"}.
  void GetToJson(JSON::Value& out) const;
  // A missing or mistyped member (or `in` that is no object) reads as
  // "Abonent" and the empty identifier. Never throws; always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const IntercomAbonentRef&) const = default;
  // By type, then by identifier (unsigned character codes, a prefix first).
  bool operator<(const IntercomAbonentRef& other) const;
};

}  // namespace VelmoraCommon
