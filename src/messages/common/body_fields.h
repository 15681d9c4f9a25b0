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
// unsigned member, for example), else `fallback`.
template <class M, class T, class Wire = T>
struct Plain {
  const wchar_t* key;
  T M::*member;
  T fallback{};

  void Write(const M& self, ObjectWriter& out) const { Put(out[key], self.*member); }
  void Read(M& self, const JSON::Value& in) const {
    Wire wire{};
    self.*member = Get(Member(in, key), wire) ? static_cast<T>(wire) : fallback;
  }
};

// A text, written always (or only when not empty); missing or not a string
// reads as the empty text.
template <class M>
struct Text {
  const wchar_t* key;
  std::wstring M::*member;
  bool writtenWhenEmpty = true;

  void Write(const M& self, ObjectWriter& out) const {
    if (writtenWhenEmpty || !(self.*member).empty()) out[key] = self.*member;
  }
  void Read(M& self, const JSON::Value& in) const {
    const JSON::Value* value = Member(in, key);
    if (value != nullptr && value->Type() == JSON::ObjectType_String)
      self.*member = static_cast<const std::wstring&>(*value);
    else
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

// ---- Records: members with a JSON form of their own.

// How a record writes and reads itself: GetToJson/SetFromJson, or the
// ToJson/FromJson pair some records have instead.
template <class R>
void PutRecord(const R& record, JSON::Value& out) {
  if constexpr (requires { record.GetToJson(out); })
    record.GetToJson(out);
  else
    record.ToJson(out);
}
template <class R>
void GetRecord(R& record, const JSON::Value& in) {
  if constexpr (requires { record.SetFromJson(in); })
    static_cast<void>(record.SetFromJson(in));  // the catalogue's records report success only
  else
    static_cast<void>(record.FromJson(in));
}

// A nested record, always written as an object; a present key is read into
// the member (whose reader may throw JSON::Exception for malformed content),
// a missing key leaves it as it was.
template <class M, class R>
struct Record {
  const wchar_t* key;
  R M::*member;

  void Write(const M& self, ObjectWriter& out) const {
    JSON::Value& value = out[key];
    value.SetTypeObject();
    PutRecord(self.*member, value);
  }
  void Read(M& self, const JSON::Value& in) const {
    if (const JSON::Value* value = Member(in, key)) GetRecord(self.*member, *value);
  }
};

// An optional nested record, written only when present. A present key makes
// it present and reads it into a new record; a missing key makes it absent,
// or with `keptWhenMissing` leaves it as it was.
template <class M, class R>
struct OptRecord {
  const wchar_t* key;
  std::optional<R> M::*member;
  bool keptWhenMissing = false;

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
    GetRecord(record, *value);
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

template <class Self, class Fields>
void ReadFields(Self& self, const Fields& fields, const JSON::Value& in) {
  std::apply([&](const auto&... field) { (field.Read(self, in), ...); }, fields);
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
// returned at once and nothing of the body is read.
template <class Base, class Self, class Fields>
ErrInfo DeserializeBody(Self& self, const Fields& fields, const JSON::Value& in) {
  ErrInfo err = self.Base::Deserialize(in);
  if (!err.IsOk()) return err;
  ReadFields(self, fields, in);
  return err;
}

}  // namespace Network::Velmora::body
