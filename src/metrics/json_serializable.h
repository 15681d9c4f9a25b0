#pragma once
// Records that write themselves into a JSON value and read themselves back.
//
// Thread contract: a record is changed by one thread at a time.

namespace JSON {
class Value;
}

namespace metrics {

class IJsonSerializable {
 public:
  // Makes `json` an object and writes the record's members into it.
  virtual void GetToJson(JSON::Value& json) const = 0;
  // Reads the record back; false when the object does not describe one.
  virtual bool SetFromJson(const JSON::Value& json) = 0;

 protected:
  IJsonSerializable() = default;
  IJsonSerializable(const IJsonSerializable&) = default;
  IJsonSerializable& operator=(const IJsonSerializable&) = default;
  ~IJsonSerializable() = default;
};

}  // namespace metrics
