/*
 * Writes and reads a flat message body by walking the key table that the subclass handed to the
 * constructor. For each key, std::visit picks the code for the kind of member the entry refers to,
 * and the value goes straight from or into the subclass's member. The envelope is handled first by
 * JsonMsg, and its failure ends the work before the table is touched.
 */
#include "messages/panel/easy_serializable_msg_base.h"

#include <type_traits>

#include "messages/common/body_fields.h"

namespace Network::Velmora {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. The lambda that names
// the IntOrFloat reference is preferred to the generic one, which takes the remaining kinds.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the compiler deduce the lambda types, which cannot be written out, from the braces.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

ErrInfo EasySerializableMsgBase::Serialize(JSON::Value& out) const {
  ErrInfo err = JsonMsg::Serialize(out);
  if (!err.IsOk()) return err;
  body::ObjectWriter writer(out);
  // The table is an unordered map, so the order of the keys in the body is unspecified.
  for (const auto& entry : keyMap_) {
    const std::wstring& key = entry.first;
    std::visit(Overloaded{
                   [&](const std::reference_wrapper<IntOrFloat>& number) {
                     // The inner visit passes on the number in the type it currently has, so an
                     // integer is not turned into a float on the way.
                     std::visit([&](auto value) { body::Put(writer[std::wstring(key)], value); },
                                number.get());
                   },
                   [&](const auto& member) {
                     using T = std::remove_cvref_t<decltype(member.get())>;
                     // The choice must be made at compile time, since the uint32_t conversion
                     // below would not compile for a text. That conversion widens the 8- and
                     // 16-bit members, so one form serves the three widths.
                     if constexpr (std::is_same_v<T, std::wstring>)
                       writer[std::wstring(key)] = member.get();
                     else
                       body::Put(writer[std::wstring(key)], std::uint32_t{member.get()});
                   },
               },
               entry.second);
  }
  writer.Finish();
  return err;
}

ErrInfo EasySerializableMsgBase::Deserialize(const JSON::Value& in) {
  ErrInfo err = JsonMsg::Deserialize(in);
  if (!err.IsOk()) return err;
  // The entries are taken as non-const so that the IntOrFloat lambda below matches; for const
  // entries the generic one would be chosen.
  for (auto& entry : keyMap_) {
    const JSON::Value* value = body::Member(in, entry.first);
    std::visit(
        Overloaded{
            [&](std::reference_wrapper<IntOrFloat>& number) {
              std::int32_t integer = 0;
              float real = 0.0f;
              // Leaves only this lambda; the loop goes on with the next key.
              if (value == nullptr) return;
              // The JSON type selects the alternative: 5 is stored as an integer, 5.5 as a float,
              // and a text changes nothing.
              if (value->Type() == JSON::ObjectType_Int) {
                if (body::Get(value, integer)) number.get() = integer;
              } else if (value->Type() == JSON::ObjectType_Double && body::Get(value, real)) {
                number.get() = real;
              }
            },
            [&](auto& member) {
              using T = std::remove_cvref_t<decltype(member.get())>;
              if constexpr (std::is_same_v<T, std::wstring>) {
                std::wstring text;
                static_cast<void>(body::Get(value, text));
                member.get() = std::move(text);
              } else {
                // The zero stands when nothing can be read, which is why the result of Get is
                // dropped. A value of 300 for an 8-bit member passes as 300 and is stored as 44,
                // that is 300 - 256.
                std::uint32_t number = 0;
                static_cast<void>(body::Get(value, number));
                member.get() = static_cast<T>(number);  // the low bits of a narrower member
              }
            },
        },
        entry.second);
  }
  // Reports the envelope's result only; a body value that could not be read is not turned into an
  // error.
  return err;
}

}  // namespace Network::Velmora
