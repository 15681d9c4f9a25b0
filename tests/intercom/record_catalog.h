#pragma once
// Every record of the intercom model that has a JSON form, as one list: a
// filled sample, its writer and reader, and the JSON::Exception texts its
// reader may raise. The round-trip, python and mutation tests run over it.

#include <functional>
#include <string>
#include <vector>

#include "base/json/json_value.h"

namespace intercom_test {

inline constexpr char kNotAnObject[] = "access object{} item for non-object object";

struct RecordKind {
  std::string name;
  // The written form of a record whose members all differ from their
  // defaults where the form allows it.
  std::function<JSON::Value()> sample;
  // Reads `in` into a new record (or into the sample record when
  // `intoSample`) and gives the record's written form.
  std::function<JSON::Value(const JSON::Value& in, bool intoSample)> readAndWrite;
  // The reader throws kNotAnObject when given a value that is no object.
  bool throwsForNonObject = false;
  // Members whose value must be an object when present: any other value
  // makes the reader throw kNotAnObject.
  std::vector<std::wstring> objectMembers;
  // Other JSON::Exception texts the reader may raise for bad content.
  std::vector<std::string> otherExceptions;
  // Members the reader looks at but the writer never writes, for the
  // mutation loop to reach.
  JSON::Value readOnlyMembers;
  // The least the reader takes without an exception: a record read from it
  // holds the reader's defaults.
  JSON::Value leastInput = JSON::Object();
};

const std::vector<RecordKind>& RecordCatalog();

}  // namespace intercom_test
