/*
 * Keeps the metrics of one name, each under its own label set, and copies them into a family
 * snapshot. AddMetric finds or creates a metric in metrics_, keyed by the hash of its labels, and
 * notes its address in labelsReverseLookup_ so that Remove can get from a bare pointer back to the
 * hash. The two tables must change together, under mutex_. Collect holds the same lock while it
 * gathers every metric.
 */
#include "metrics/family.h"

#include <stdexcept>

#include "metrics/metric_family.h"

namespace metrics {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Built from single bytes, so the result depends neither on the machine's byte order nor on the
// alignment of p.
std::uint32_t LoadLittleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The old seed is mixed in, so the order of the calls matters: the same labels in another order
// generally give another hash.
void Combine(std::uint32_t& seed, std::uint32_t h) {
  seed ^= h + 0x9E3779B9u + (seed << 6) + (seed >> 2);
}

void CombineLabel(std::uint32_t& seed, std::string_view name, std::string_view value) {
  // Name and value are hashed apart, so that "ab" with "c" does not run together with "a" with
  // "bc".
  Combine(seed, MurmurHash2(name));
  Combine(seed, MurmurHash2(value));
}

void CheckLabelNames(const Labels& labels, const Labels* reserved) {
  for (const auto& [labelName, value] : labels) {
    if (!Family::CheckLabelName(labelName)) throw std::invalid_argument("Invalid label name");
    if (reserved && reserved->count(labelName))
      throw std::invalid_argument("Label name already present in constant labels");
  }
}

// The entry of the label set in the bucket of its hash, or end().
template <class Table>
auto FindEntry(Table& table, std::uint32_t hash, const Labels& labels) {
  // Different label sets can share a hash, so the labels themselves decide.
  auto [entry, end] = table.equal_range(hash);
  while (entry != end && entry->second.labels != labels) ++entry;
  // The end of the range may be another hash's entry; callers compare with the table's end, so a
  // miss is turned into that.
  return entry == end ? table.end() : entry;
}

}  // namespace

std::uint32_t MurmurHash2(std::string_view bytes, std::uint32_t seed) {
  constexpr std::uint32_t m = 0x5BD1E995u;
  auto len = static_cast<std::uint32_t>(bytes.size());
  std::uint32_t h = seed ^ len;
  auto data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Takes four bytes a round: 11 bytes make two rounds and leave 3 for the switch.
  for (; len >= 4; data += 4, len -= 4) {
    std::uint32_t k = LoadLittleEndian32(data);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
  }
  // The cases fall through, so all leftover bytes are folded in before the one multiplication.
  // With none left, h is unchanged.
  switch (len) {
    case 3:
      h ^= static_cast<std::uint32_t>(data[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<std::uint32_t>(data[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= data[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

Family::Family(Metric::Type type, std::string name, std::string help, Labels constLabels)
    : type_(type),
      name_(std::move(name)),
      help_(std::move(help)),
      constLabels_(std::move(constLabels)) {
  // Checks the member, because the parameter has already been moved from.
  if (!CheckMetricName(name_)) throw std::invalid_argument("Invalid metric name");
  CheckLabelNames(constLabels_, nullptr);
}

Family::~Family() = default;

std::uint32_t Family::HashLabels(const Labels& labels) {
  std::uint32_t seed = 0;
  for (const auto& [name, value] : labels) CombineLabel(seed, name, value);
  return seed;
}

// Must combine exactly as the overload for Labels does, so that the same pairs in the same order
// hash alike from either container.
std::uint32_t Family::HashLabels(const std::vector<ClientMetric::Label>& labels) {
  std::uint32_t seed = 0;
  for (const auto& label : labels) CombineLabel(seed, label.name, label.value);
  return seed;
}

bool Family::nameStartsValid(std::string_view name) {
  // A single leading underscore passes: "_x" is valid, "__x" is not.
  return !name.empty() && !IsDigit(name[0]) && name.substr(0, 2) != "__";
}

bool Family::CheckMetricName(std::string_view name) {
  if (!nameStartsValid(name)) return false;
  for (char c : name)
    if (!IsDigit(c) && !IsLetter(c) && c != '_' && c != ':') return false;
  return true;
}

// Unlike a metric name, a label name may not contain a colon.
bool Family::CheckLabelName(std::string_view name) {
  if (!nameStartsValid(name)) return false;
  for (char c : name)
    if (!IsDigit(c) && !IsLetter(c) && c != '_') return false;
  return true;
}

Metric& Family::AddMetric(const Labels& labels, MetricFactory make) {
  // Hashing needs no shared state, so it is done before the lock is taken.
  const std::uint32_t hash = HashLabels(labels);
  os::MutexLock lock(mutex_);
  if (auto found = FindEntry(metrics_, hash, labels); found != metrics_.end())
    return *found->second.metric;

  // Names are checked only for a new set, since a stored one has passed already. A throw here or
  // in make() leaves both tables untouched.
  CheckLabelNames(labels, &constLabels_);
  std::unique_ptr<Metric> metric = make();
  // Taken before the pointer is moved into the table; the metric itself stays at the same address.
  Metric& added = *metric;
  // Fill both tables or none, so a failed Add leaves the family unchanged.
  auto entry = metrics_.emplace(hash, Entry{labels, std::move(metric)});
  try {
    labelsReverseLookup_.emplace(&added, hash);
  } catch (...) {
    metrics_.erase(entry);
    throw;
  }
  return added;
}

Metric* Family::Find(const Labels& labels) {
  const std::uint32_t hash = HashLabels(labels);
  os::MutexLock lock(mutex_);
  auto found = FindEntry(metrics_, hash, labels);
  // The lock ends with this call, so the pointer is good only until the metric is removed.
  return found == metrics_.end() ? nullptr : found->second.metric.get();
}

bool Family::Has(const Labels& labels) const {
  const std::uint32_t hash = HashLabels(labels);
  os::MutexLock lock(mutex_);
  return FindEntry(metrics_, hash, labels) != metrics_.end();
}

// An empty set matches every family.
bool Family::HasConstLabels(const Labels& labels) const {
  for (const auto& [name, value] : labels) {
    auto found = constLabels_.find(name);
    if (found == constLabels_.end() || found->second != value) return false;
  }
  return true;
}

void Family::Remove(const Metric* metric) {
  os::MutexLock lock(mutex_);
  auto reverse = labelsReverseLookup_.find(metric);
  // The pointer is only compared, so an unknown or null one is ignored.
  if (reverse == labelsReverseLookup_.end()) return;
  auto [entry, end] = metrics_.equal_range(reverse->second);
  while (entry != end && entry->second.metric.get() != metric) ++entry;
  labelsReverseLookup_.erase(reverse);
  if (entry != end) metrics_.erase(entry);
}

std::vector<MetricFamily> Family::Collect() const {
  os::MutexLock lock(mutex_);
  // A family without metrics yields an empty list, not an empty family.
  if (metrics_.empty()) return {};
  std::vector<MetricFamily> result(1);
  MetricFamily& family = result.front();
  family.type = static_cast<std::int32_t>(type_);
  family.name = name_;
  family.help = help_;
  family.metrics.reserve(metrics_.size());
  for (const auto& [hash, entry] : metrics_) {
    // Runs with mutex_ held, so a metric's own lock is taken inside the family's; the reverse
    // order elsewhere could deadlock.
    ClientMetric snapshot = entry.metric->Collect();
    const Labels& own = entry.labels;
    snapshot.labels.reserve(snapshot.labels.size() + constLabels_.size() + own.size());
    for (const auto& [name, value] : constLabels_) snapshot.labels.emplace_back(name, value);
    for (const auto& [name, value] : own) snapshot.labels.emplace_back(name, value);
    family.metrics.push_back(std::move(snapshot));
  }
  family.UpdateLookupTables();
  return result;
}

std::vector<MetricFamily> Family::Collect(const Labels& labels) const {
  // Only constant labels are tested: a label that single metrics carry does not select the family.
  if (!HasConstLabels(labels)) return {};
  return Collect();
}

}  // namespace metrics
