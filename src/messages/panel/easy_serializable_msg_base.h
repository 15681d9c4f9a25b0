#pragma once
// The base of the panel messages, whose bodies are flat numbers and texts:
// a table from each JSON key to a reference to one member of the message,
// from which the whole body is written and read. A subclass only builds its
// table in its constructor.
//
// The table refers to members of the object itself, so such a message is
// neither copied nor moved: a copy would write and read the members of the
// message it was copied from. It lives where it was made.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <variant>

#include "net/json/json_msg.h"

namespace Network::Velmora {

class EasySerializableMsgBase : public Network::JsonMsg {
 public:
  // A number that is either an integer or a float.
  using IntOrFloat = std::variant<std::int32_t, float>;
  // The member a key stands for; the kind is the alternative's index.
  using MemberRef =
      std::variant<std::reference_wrapper<std::wstring>, std::reference_wrapper<std::uint8_t>,
                   std::reference_wrapper<std::uint16_t>, std::reference_wrapper<std::uint32_t>,
                   std::reference_wrapper<IntOrFloat>>;
  using KeyMap = std::unordered_map<std::wstring, MemberRef>;

  EasySerializableMsgBase(const std::wstring& name, const KeyMap& keyMap)
      : JsonMsg(name), keyMap_(keyMap) {}
  EasySerializableMsgBase(const EasySerializableMsgBase&) = delete;
  EasySerializableMsgBase& operator=(const EasySerializableMsgBase&) = delete;

  // Every key of the table: texts as strings, the 8-, 16- and 32-bit
  // members as unsigned integers, an int-or-float as what it holds.
  ErrInfo Serialize(JSON::Value& out) const override;
  // Every key of the table: a text that is missing or no string reads as
  // empty; a number is read as unsigned 32-bit (0 when missing, of another
  // kind or out of range) and keeps its low 8 or 16 bits in a narrower
  // member; an int-or-float takes an integer within the signed 32-bit range
  // or a floating-point number, and stays as it was for anything else.
  ErrInfo Deserialize(const JSON::Value& in) override;

 private:
  KeyMap keyMap_;
};

}  // namespace Network::Velmora
