#pragma once
// The one rule by which every message of the catalogue writes and reads its
// body. A message lists its keys once, as a tuple of field descriptions
// (pointer to the member, key, and how it travels), and SerializeBody and
// DeserializeBody run the envelope (or the base message) first and then every
// field in order. The same description drives the writer and the reader, so
// a key cannot be written under one name and read under another.
//
//   constexpr auto kFields = std::tuple{
//       body::Text{L"rtp-addr0", &JsonMsgSetRtpEndpoint::rtpAddr0},
//       body::Plain<JsonMsgSetRtpEndpoint, std::uint32_t, int>{L"rtp-port",
//                                                              &JsonMsgSetRtpEndpoint::rtpPort}};
//   ErrInfo JsonMsgSetRtpEndpoint::Serialize(JSON::Value& out) const {
//     return body::SerializeBody<JsonMsg>(*this, kFields, out);
//   }
//
// The reading rule: a key is readable when its value has the wanted kind:
// bool from true, false, null or a number; integers only from JSON integers
// within the member's range; float from any number; text only from a string.
// A required field takes its fallback when its key is missing or unreadable;
// an optional field becomes absent, or stays as it was where its message
// says so. Optional
// fields are written only when they hold a value.
//
// Thread contract: any thread (the descriptions are constant; a message
// belongs to one thread while it is read or written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/core/err_info.h"
#include "base/json/json_value.h"

namespace Network::Velmora::body {

// ---- Scalars: how one member value goes into a JSON value and back.

template <class T>
concept Enumeration = std::is_enum_v<T>;

inline void Put(JSON::Value& out, bool value) { out = value; }
inline void Put(JSON::Value& out, std::int32_t value) { out = value; }
inline void Put(JSON::Value& out, std::uint32_t value) { out = value; }
inline void Put(JSON::Value& out, std::uint64_t value) {
  out = static_cast<unsigned long long>(value);
}
// A float travels widened to double.
inline void Put(JSON::Value& out, float value) { out = static_cast<double>(value); }
inline void Put(JSON::Value& out, const std::wstring& value) { out = value; }
// Enumerations that travel as numbers.
template <Enumeration E>
void Put(JSON::Value& out, E value) {
  Put(out, static_cast<std::underlying_type_t<E>>(value));
}

// True, with `out` set, when `in` exists and has the wanted kind.
template <class T>
bool Get(const JSON::Value* in, T& out) noexcept {
  return in != nullptr && JSON::Value::TryConvert(*in, out);
}
// std::uint64_t is unsigned long on 64-bit hosts, which the tree's readers
// do not take by reference.
inline bool Get(const JSON::Value* in, std::uint64_t& out) noexcept {
  unsigned long long number = 0;
  if (in == nullptr || !JSON::Value::TryConvert(*in, number)) return false;
  out = number;
  return true;
}
template <Enumeration E>
bool Get(const JSON::Value* in, E& out) noexcept {
  std::underlying_type_t<E> number{};
  if (!Get(in, number)) return false;
  out = static_cast<E>(number);
  return true;
}

inline const JSON::Value* Member(const JSON::Value& in, std::wstring_view key) noexcept {
  return in.FindEx(key).second;
}

// ---- Writing a body: the members a body writes are collected and added
// to the message object in key order when the body is done. An object keeps
// its members sorted, so members added in the body's own order would each
// be inserted into the middle; added in key order each goes in at (or near)
// the end.

class ObjectWriter {
 public:
  explicit ObjectWriter(JSON::Value& out) : out_(out) { pending_.reserve(32); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // A new member under `key`, to be filled at once: the reference is valid
  // until the next call. Of a key written twice, the last value stays.
  JSON::Value& operator[](const wchar_t* key) { return Add(std::wstring(key)); }
  JSON::Value& operator[](std::wstring&& key) { return Add(std::move(key)); }
  // The value under `key` as the message will hold it: the last one this
  // writer collected, else the object's own; null when there is none.
  const JSON::Value* Find(std::wstring_view key) const noexcept;
  // Adds the collected members to the object.
  void Finish();

 private:
  JSON::Value& Add(std::wstring&& key) {
    pending_.emplace_back(std::move(key), JSON::Value());
    return pending_.back().second;
  }

  JSON::Value& out_;
  std::vector<std::pair<std::wstring, JSON::Value>> pending_;
};

// ---- Field descriptions. M is the class that declares the member; every
// description works on any message derived from it.

// Always written; read as the kind Wire (a signed 32-bit reading of an
// unsigned member, for example), else `fallback` (or, with
// `keptWhenUnreadable`, the value it held).
template <class M, class T, class Wire = T>
struct Plain {
  const wchar_t* key;
  T M::*member;
  T fallback{};
  bool keptWhenUnreadable = false;

  void Write(const M& self, ObjectWriter& out) const { Put(out[key], self.*member); }
  void Read(M& self, const JSON::Value& in) const {
    Wire wire{};
    if (Get(Member(in, key), wire))
      self.*member = static_cast<T>(wire);
    else if (!keptWhenUnreadable)
      self.*member = fallback;
  }
};

// A text, written always (or only when not empty). Missing or not a string
// it reads as the empty text; with `strict` a value that is no string
// raises JSON::Exception instead, and with `keptWhenMissing` a missing key
// leaves the text as it was.
template <class M>
struct Text {
  const wchar_t* key;
  std::wstring M::*member;
  bool writtenWhenEmpty = true;
  bool strict = false;
  bool keptWhenMissing = false;

  void Write(const M& self, ObjectWriter& out) const {
    if (writtenWhenEmpty || !(self.*member).empty()) out[key] = self.*member;
  }
  void Read(M& self, const JSON::Value& in) const {
    const JSON::Value* value = Member(in, key);
    if (value != nullptr && (strict || value->Type() == JSON::ObjectType_String))
      self.*member = static_cast<const std::wstring&>(*value);  // throws for a non-string
    else if (value != nullptr || !keptWhenMissing)
      (self.*member).clear();
  }
};

// Written only when present; present and readable sets it, anything else
// makes it absent (or, with `keptWhenUnreadable`, leaves it as it was).
template <class M, class T>
struct Opt {
  const wchar_t* key;
  std::optional<T> M::*member;
  bool keptWhenUnreadable = false;

  void Write(const M& self, ObjectWriter& out) const {
    if (const auto& value = self.*member) Put(out[key], *value);
  }
  void Read(M& self, const JSON::Value& in) const {
    T value{};
    if (Get(Member(in, key), value))
      self.*member = std::move(value);
    else if (!keptWhenUnreadable)
      (self.*member).reset();
  }
};

// An enumeration that travels as its name. ToText and FromText are
// stateless callables (the enumeration's converter functions); the reader
// converts the text under the key, or `fallback` when there is none, so each
// enumeration keeps its own answer for a name outside its table.
template <class M, class E, class ToText, class FromText>
struct Named {
  const wchar_t* key;
  E M::*member;
  ToText toText;
  FromText fromText;
  const wchar_t* fallback = L"";

  void Write(const M& self, ObjectWriter& out) const { out[key] = toText(self.*member); }
  void Read(M& self, const JSON::Value& in) const {
    const JSON::Value* value = Member(in, key);
    if (value != nullptr && value->Type() == JSON::ObjectType_String)
      self.*member = fromText(static_cast<const std::wstring&>(*value));
    else
      self.*member = fromText(std::wstring(fallback));
  }
};

// An optional enumeration that travels as its name; FromText takes an
// optional text and gives an optional value, so a missing key, a value that
// is no text and an unknown name all read as absent.
template <class M, class E, class ToText, class FromText>
struct OptNamed {
  const wchar_t* key;
  std::optional<E> M::*member;
  ToText toText;
  FromText fromText;

  void Write(const M& self, ObjectWriter& out) const {
    if (const auto& value = self.*member) out[key] = toText(*value);
  }
  void Read(M& self, const JSON::Value& in) const {
    std::optional<std::wstring> text;
    const JSON::Value* value = Member(in, key);
    if (value != nullptr && value->Type() == JSON::ObjectType_String)
      text = static_cast<const std::wstring&>(*value);
    self.*member = fromText(text);
  }
};

// An optional enumeration that travels as its name and whose key, when
// present, must hold a string (any other value raises JSON::Exception); the
// name is converted by FromText, which takes the text itself and whose
// fallback answers a name outside the table, and the member becomes
// present. A missing key leaves the member as it was.
template <class M, class E, class ToText, class FromText>
struct StrictOptNamed : OptNamed<M, E, ToText, FromText> {
  void Read(M& self, const JSON::Value& in) const {
    if (const JSON::Value* value = Member(in, this->key))
      self.*(this->member) = this->fromText(static_cast<const std::wstring&>(*value));
  }
};

// ---- Records: members with a JSON form of their own.

// How a record writes and reads itself: GetToJson/SetFromJson, the
// ToJson/FromJson pair some records have instead, or Serialize/Deserialize
// with an ErrInfo.
template <class R>
void PutRecord(const R& record, JSON::Value& out) {
  if constexpr (requires { record.GetToJson(out); }) {
    record.GetToJson(out);
  } else if constexpr (requires { record.ToJson(out); }) {
    record.ToJson(out);
  } else {
    ErrInfo err = record.Serialize(out);
    err.Silent();  // a record's writer does not fail
  }
}
// The record reader's verdict: false when it refused the value.
template <class R>
bool GetRecord(R& record, const JSON::Value& in) {
  if constexpr (requires { record.SetFromJson(in); }) {
    return record.SetFromJson(in);
  } else if constexpr (requires { record.FromJson(in); }) {
    return record.FromJson(in);
  } else {
    ErrInfo err = record.Deserialize(in);
    err.Silent();
    return err.IsOk();
  }
}

// For a record whose reader takes a value that is no object as a failed
// look-up: raises JSON::Exception (so that, in a lenient list, the list ends
// there).
inline void RequireObject(const JSON::Value& in) {
  if (in.Type() != JSON::ObjectType_Object)
    throw JSON::Exception("access object{} item for non-object object");
}

// What a nested record becomes when its key is missing: kept as it was, or
// reset to a new record. A message's own policy may build it from other
// keys of the body `in`.
struct KeptWhenMissing {
  template <class R>
  void operator()(R&, const JSON::Value&) const {}
};
struct ResetWhenMissing {
  template <class R>
  void operator()(R& record, const JSON::Value&) const {
    record = R{};
  }
};

// A nested record, always written as an object; a present key is read into
// the member (whose reader may throw JSON::Exception for malformed content,
// and whose verdict is not looked at), a missing key hands the member to
// WhenMissing.
template <class M, class R, class WhenMissing = KeptWhenMissing>
struct Record {
  const wchar_t* key;
  R M::*member;
  WhenMissing whenMissing{};

  void Write(const M& self, ObjectWriter& out) const {
    JSON::Value& value = out[key];
    value.SetTypeObject();
    PutRecord(self.*member, value);
  }
  void Read(M& self, const JSON::Value& in) const {
    if (const JSON::Value* value = Member(in, key))
      static_cast<void>(GetRecord(self.*member, *value));
    else
      whenMissing(self.*member, in);
  }
};

// An optional nested record, written only when present. A present key makes
// it present and reads it into a new record; a missing key makes it absent,
// or with `keptWhenMissing` leaves it as it was. With `absentWhenRefused`
// a record whose reader refuses the value becomes absent too.
template <class M, class R>
struct OptRecord {
  const wchar_t* key;
  std::optional<R> M::*member;
  bool keptWhenMissing = false;
  bool absentWhenRefused = false;

  void Write(const M& self, ObjectWriter& out) const {
    if (const auto& record = self.*member) {
      JSON::Value& value = out[key];
      value.SetTypeObject();
      PutRecord(*record, value);
    }
  }
  void Read(M& self, const JSON::Value& in) const {
    const JSON::Value* value = Member(in, key);
    if (value == nullptr) {
      if (!keptWhenMissing) (self.*member).reset();
      return;
    }
    // Read aside and then moved in: a reader that throws leaves the member
    // as it was.
    R record{};
    if (!GetRecord(record, *value) && absentWhenRefused)
      (self.*member).reset();
    else
      self.*member = std::move(record);
  }
};

// ---- Running a body.

template <class Self, class Fields>
void WriteFields(const Self& self, const Fields& fields, ObjectWriter& out) {
  std::apply([&](const auto&... field) { (field.Write(self, out), ...); }, fields);
}

template <class Self, class Fields>
void WriteFields(const Self& self, const Fields& fields, JSON::Value& out) {
  ObjectWriter writer(out);
  WriteFields(self, fields, writer);
  writer.Finish();
}

// Reads the fields in order. A field may prepare the member before any
// field is read (Prepare: a list that is replaced whole, whatever fails), and
// may refuse its value (a Read that returns false): reading stops there and
// the field's failure text is the result. Null when every field was read.
template <class Self, class Fields>
const wchar_t* ReadFieldsUntilRefused(Self& self, const Fields& fields, const JSON::Value& in) {
  const wchar_t* refused = nullptr;
  auto prepare = [&](const auto& field) {
    if constexpr (requires { field.Prepare(self); }) field.Prepare(self);
  };
  auto read = [&](const auto& field) {
    if (refused != nullptr) return;
    if constexpr (std::is_same_v<decltype(field.Read(self, in)), bool>) {
      if (!field.Read(self, in)) refused = field.failure;
    } else {
      field.Read(self, in);
    }
  };
  std::apply([&](const auto&... field) { (prepare(field), ...); }, fields);
  std::apply([&](const auto&... field) { (read(field), ...); }, fields);
  return refused;
}

template <class Self, class Fields>
void ReadFields(Self& self, const Fields& fields, const JSON::Value& in) {
  static_cast<void>(ReadFieldsUntilRefused(self, fields, in));  // the records' fields never refuse
}

// The base message's Serialize, then the fields; the base's failure is
// returned at once and nothing of the body is written.
template <class Base, class Self, class Fields>
ErrInfo SerializeBody(const Self& self, const Fields& fields, JSON::Value& out) {
  ErrInfo err = self.Base::Serialize(out);
  if (!err.IsOk()) return err;
  WriteFields(self, fields, out);
  return err;
}

// The base message's Deserialize, then the fields; the base's failure is
// returned at once and nothing of the body is read. A field that refuses its
// value fails the reading with its text.
template <class Base, class Self, class Fields>
ErrInfo DeserializeBody(Self& self, const Fields& fields, const JSON::Value& in) {
  ErrInfo err = self.Base::Deserialize(in);
  if (!err.IsOk()) return err;
  if (const wchar_t* refused = ReadFieldsUntilRefused(self, fields, in)) err.StrError(refused);
  return err;
}

}  // namespace Network::Velmora::body
