// The JSON form of the metrics snapshot: family objects holding metric
// objects, each with its labels and one typed "Value".

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "metrics/client_metric.h"
#include "metrics/json_number.h"
#include "metrics/metric_family.h"

namespace metrics {

namespace {

// Indexed by the variant's alternative in ClientMetric::GetToJson, so the order must follow the
// alternatives and the codes of Metric::Type. Reading picks the form by "VarType", not by these
// names.
const wchar_t* const kFormNames[] = {L"Counter",   L"Gauge",     L"Summary", L"DurationStat",
                                     L"ValueStat", L"Histogram", L"Info",    L"Untyped"};

// A missing key gives the empty default, which Label::SetFromJson treats as a failure for a name,
// while the other callers accept it.
std::string ReadText(const JSON::Value& json, const wchar_t* key) {
  return text::UTF16_UTF8(json.TryGet<std::wstring>(key, std::wstring()));
}

// A number that PutNumber wrote as null because it was not finite comes back as 0.0 here.
double ReadNumber(const JSON::Value& json, const wchar_t* key) {
  return json.TryGet<double>(key, 0.0);
}

// Counts are written with all 64 bits and read back the same way.
std::uint64_t ReadCount(const JSON::Value& json, const wchar_t* key) {
  // The cast back to unsigned restores counts above the signed range: a signed -1 becomes 2^64 -
  // 1.
  return static_cast<std::uint64_t>(json.TryGet<long long>(key, 0));
}

// Writes the records as a JSON array (empty when there are none).
template <typename Record>
void PutArray(JSON::Value& json, const std::vector<Record>& records) {
  // Setting the type before the loop turns an empty list into an empty array, which ReadArray
  // accepts; a value that is no array would make it fail.
  json.SetTypeArray();
  for (std::size_t i = 0; i < records.size(); ++i) records[i].GetToJson(json[i]);
}

// Reads every item of the array; false when it is not an array.
template <typename Record>
bool ReadArray(const JSON::Value& json, std::vector<Record>& records) {
  records.clear();
  try {
    const unsigned long long count = json.ArraySize();
    // The result of a record's own read is dropped, because Quantile and Bucket, the records read
    // this way, return true in any case. Labels and metrics can fail, so their readers loop
    // themselves and check.
    for (unsigned long long i = 0; i < count; ++i) records.emplace_back().SetFromJson(json[i]);
  } catch (const JSON::Exception&) {
    // Records added before the exception stay in the vector.
    return false;
  }
  return true;
}

// The statistic records are the "Value" object itself; the other forms
// write and read the "Value" member of the metric object.
template <typename Form>
void WriteForm(const Form& form, JSON::Value& metric) {
  if constexpr (std::is_same_v<Form, ClientMetric::DurationStat> ||
                std::is_same_v<Form, ClientMetric::ValueStat>)
    form.GetToJson(metric[L"Value"]);
  else
    form.GetToJson(metric);
}

template <typename Form>
bool ReadForm(ClientMetric::Value& value, const JSON::Value& metric) {
  // The form is filled aside and moved in only on success, so a read that returns false leaves the
  // old value and its alternative in place.
  Form form;
  bool ok = false;
  if constexpr (std::is_same_v<Form, ClientMetric::DurationStat> ||
                std::is_same_v<Form, ClientMetric::ValueStat>)
    ok = form.SetFromJson(metric[L"Value"]);
  else
    ok = form.SetFromJson(metric);
  if (ok) value = std::move(form);
  return ok;
}

}  // namespace

void ClientMetric::Label::GetToJson(JSON::Value& json) const {
  json.SetTypeObject();
  json[L"Name"] = text::UTF8_UTF16(name);
  json[L"Value"] = text::UTF8_UTF16(value);
}

bool ClientMetric::Label::SetFromJson(const JSON::Value& json) {
  name = ReadText(json, L"Name");
  value = ReadText(json, L"Value");
  // A label without a name makes ClientMetric::SetFromJson fail, and with it the read of the whole
  // family.
  return !name.empty();
}

void ClientMetric::Quantile::GetToJson(JSON::Value& json) const {
  json.SetTypeObject();
  detail::PutNumber(json[L"Q"], quantile);
  detail::PutNumber(json[L"V"], value);
}

bool ClientMetric::Quantile::SetFromJson(const JSON::Value& json) {
  quantile = ReadNumber(json, L"Q");
  value = ReadNumber(json, L"V");
  return true;
}

void ClientMetric::Bucket::GetToJson(JSON::Value& json) const {
  json.SetTypeObject();
  json[L"CumulativeCount"] = cumulativeCount;
  detail::PutNumber(json[L"UpperBound"], upperBound);
}

bool ClientMetric::Bucket::SetFromJson(const JSON::Value& json) {
  cumulativeCount = ReadCount(json, L"CumulativeCount");
  upperBound = ReadNumber(json, L"UpperBound");
  return true;
}

void ClientMetric::Counter::GetToJson(JSON::Value& json) const {
  json[L"Value"] = static_cast<long long>(value);
}

bool ClientMetric::Counter::SetFromJson(const JSON::Value& json) {
  value = json.TryGet<long long>(L"Value", 0);
  return true;
}

void ClientMetric::Gauge::GetToJson(JSON::Value& json) const {
  detail::PutNumber(json[L"Value"], value);
}

bool ClientMetric::Gauge::SetFromJson(const JSON::Value& json) {
  value = ReadNumber(json, L"Value");
  return true;
}

void ClientMetric::Summary::GetToJson(JSON::Value& json) const {
  JSON::Value& v = json[L"Value"];
  v.SetTypeObject();
  v[L"Period"] = period;
  v[L"Count"] = sampleCount;
  detail::PutNumber(v[L"Sum"], sampleSum);
  detail::PutNumber(v[L"Avg"], average);
  detail::PutNumber(v[L"Max"], maximum);
  detail::PutNumber(v[L"Min"], minimum);
  PutArray(v[L"Quantiles"], quantiles);
}

bool ClientMetric::Summary::SetFromJson(const JSON::Value& json) {
  const JSON::Value& v = json[L"Value"];
  sampleCount = ReadCount(v, L"Count");
  sampleSum = ReadNumber(v, L"Sum");
  return ReadArray(v[L"Quantiles"], quantiles);
}

void ClientMetric::Histogram::GetToJson(JSON::Value& json) const {
  JSON::Value& v = json[L"Value"];
  v.SetTypeObject();
  v[L"Count"] = sampleCount;
  detail::PutNumber(v[L"Sum"], sampleSum);
  // The counts are cumulative, as Histogram::Collect built them: buckets of 2, 5 and 6 go with a
  // "Count" of 6.
  PutArray(v[L"Buckets"], buckets);
}

bool ClientMetric::Histogram::SetFromJson(const JSON::Value& json) {
  const JSON::Value& v = json[L"Value"];
  sampleCount = ReadCount(v, L"Count");
  sampleSum = ReadNumber(v, L"Sum");
  return ReadArray(v[L"Buckets"], buckets);
}

void ClientMetric::Info::GetToJson(JSON::Value& json) const {
  json[L"Value"] = text::UTF8_UTF16(value);
}

bool ClientMetric::Info::SetFromJson(const JSON::Value& json) {
  value = ReadText(json, L"Value");
  return true;
}

void ClientMetric::Untyped::GetToJson(JSON::Value& json) const {
  detail::PutNumber(json[L"Value"], value);
}

bool ClientMetric::Untyped::SetFromJson(const JSON::Value& json) {
  value = ReadNumber(json, L"Value");
  return true;
}

void ClientMetric::GetToJson(JSON::Value& json) const {
  json.SetTypeObject();
  json[L"VarType"] = VarType();
  json[L"Timestamp"] = static_cast<long long>(timestamp);
  PutArray(json[L"Labels"], labels);
  // A valueless variant has the index variant_npos, far outside kFormNames, and std::visit would
  // throw, so such a record ends after its labels, without "Type" and "Value".
  if (value.valueless_by_exception()) return;
  json[L"Type"] = kFormNames[value.index()];
  // The generic lambda is instantiated per alternative, which lets WriteForm choose at compile
  // time between the metric object and its "Value" member.
  std::visit([&json](const auto& form) { WriteForm(form, json); }, value);
}

bool ClientMetric::SetFromJson(const JSON::Value& json) {
  const JSON::Value& labelsJson = json[L"Labels"];
  labels.clear();
  try {
    const unsigned long long count = labelsJson.ArraySize();
    // Stops at the first nameless label. The labels read so far, that one included, stay, so a
    // false result leaves a partly filled record.
    for (unsigned long long i = 0; i < count; ++i)
      if (!labels.emplace_back().SetFromJson(labelsJson[i])) return false;
  } catch (const JSON::Exception&) {
    return false;
  }
  timestamp = json.TryGet<long long>(L"Timestamp", 0);
  // The codes are those of Metric::Type, so 5 reads a Histogram. A missing code gives -1 and ends
  // in the default case, which leaves the value as it was although labels and timestamp are
  // already replaced.
  switch (json.TryGet<int>(L"VarType", -1)) {
    case 0:
      return ReadForm<Counter>(value, json);
    case 1:
      return ReadForm<Gauge>(value, json);
    case 2:
      return ReadForm<Summary>(value, json);
    case 3:
      return ReadForm<DurationStat>(value, json);
    case 4:
      return ReadForm<ValueStat>(value, json);
    case 5:
      return ReadForm<Histogram>(value, json);
    case 6:
      return ReadForm<Info>(value, json);
    case 7:
      return ReadForm<Untyped>(value, json);
    default:
      return false;
  }
}

void MetricFamily::GetToJson(JSON::Value& json) const {
  json.SetTypeObject();
  json[L"Name"] = text::UTF8_UTF16(name);
  json[L"Help"] = text::UTF8_UTF16(help);
  json[L"Type"] = type;
  PutArray(json[L"Metrics"], metrics);
}

bool MetricFamily::SetFromJson(const JSON::Value& json) {
  name = ReadText(json, L"Name");
  help = ReadText(json, L"Help");
  type = json.TryGet<int>(L"Type", -1);
  // Returns before the metrics and the lookup table are touched, so both keep their earlier
  // content and still match, while name, help and type are already overwritten.
  if (type == -1) return false;
  const JSON::Value& list = json[L"Metrics"];
  metrics.clear();
  bool ok = true;
  try {
    const unsigned long long count = list.ArraySize();
    // The first metric that fails ends the loop, but stays in the list as its last, partly read
    // element.
    for (unsigned long long i = 0; i < count && ok; ++i)
      ok = metrics.emplace_back().SetFromJson(list[i]);
  } catch (const JSON::Exception&) {
    ok = false;
  }
  // Runs after a failed read too, so that the table describes the metrics now in the list and not
  // those just cleared; it also sorts the labels, which Find needs.
  UpdateLookupTables();
  return ok;
}

}  // namespace metrics
