// Every reader, fed with its record's written form mutated in every place
// (members removed, values of every other kind, numbers beyond every range,
// deep nesting, long texts), ends in success or in the exception its record
// documents, and keeps its memory bounded.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/abonent/intercom_slot.h"
#include "record_catalog.h"
#include "support/heap_meter.h"
#include "support/json_mutation.h"

namespace {

using intercom_test::RecordCatalog;
using intercom_test::RecordKind;
using test_support::AllocationMeter;

// Values of every kind, with texts that look like the records' names.
std::vector<JSON::Value> Replacements() {
  return test_support::JsonReplacements({L"B", L"b", L"Group", L"GatewayChannel", L"Slot",
                                         L"Dialog", L"NetConnected", L"Страница 1"});
}

// What one reading may end in.
enum class Outcome { Success, Documented, Undocumented };

Outcome ReadOnce(const RecordKind& kind, const JSON::Value& in, bool intoSample,
                 std::string& detail) {
  try {
    const JSON::Value written = kind.readAndWrite(in, intoSample);
    // A record read from anything writes a form that reads again.
    kind.readAndWrite(written, false);
    return Outcome::Success;
  } catch (const JSON::Exception& e) {
    detail = e.what();
    if (detail == intercom_test::kNotAnObject) {
      if (in.Type() != JSON::ObjectType_Object)
        return kind.throwsForNonObject ? Outcome::Documented : Outcome::Undocumented;
      for (const std::wstring& key : kind.objectMembers) {
        const JSON::Value* member = in.Find(key);
        if (member != nullptr && member->Type() != JSON::ObjectType_Object)
          return Outcome::Documented;
      }
      return Outcome::Undocumented;
    }
    for (const std::string& text : kind.otherExceptions)
      if (detail == text) return Outcome::Documented;
    return Outcome::Undocumented;
  } catch (const std::exception& e) {
    detail = e.what();
    return Outcome::Undocumented;
  }
}

// The largest a reading may grow the heap: a few copies of the largest
// replacement and the record built from it, far below what a size taken
// from a number would ask for.
constexpr std::size_t kMemoryBound = 32u << 20;

TEST(ReaderMutation, EveryReaderEndsInSuccessOrItsDocumentedException) {
  std::vector<JSON::Value> replacements = Replacements();
  AllocationMeter meter;
  std::size_t readings = 0;
  std::size_t worstGrowth = 0;
  for (const RecordKind& kind : RecordCatalog()) {
    SCOPED_TRACE(kind.name);
    JSON::Value sample = kind.sample();
    if (kind.readOnlyMembers.Type() == JSON::ObjectType_Object)
      kind.readOnlyMembers.EnumSubObjects(
          [&sample](const std::wstring& key, const JSON::Value& value) { sample[key] = value; });
    std::size_t documented = 0;
    auto check = [&](const JSON::Value& mutant, const std::string& what) {
      std::string detail;
      meter.Start();
      const Outcome outcome = ReadOnce(kind, mutant, readings % 2 == 1, detail);
      meter.Stop();
      ++readings;
      worstGrowth = std::max(worstGrowth, meter.PeakGrowth());
      EXPECT_LE(meter.PeakGrowth(), kMemoryBound) << what;
      EXPECT_NE(outcome, Outcome::Undocumented) << what << ": " << detail;
      documented += outcome == Outcome::Documented;
    };
    test_support::ForEachJsonMutation(sample, replacements, check);
    // The documented exceptions do occur: the root replaced by a non-object
    // reaches every reader that throws for one.
    if (kind.throwsForNonObject || !kind.otherExceptions.empty() || !kind.objectMembers.empty()) {
      EXPECT_GT(documented, 0u);
    }
  }
  EXPECT_GT(readings, 10000u);
  if (!AllocationMeter::Available())
    std::printf("[ INFO     ] no allocation hooks in this build: memory not measured\n");
  else
    std::printf("[ INFO     ] %zu readings, largest heap growth %zu bytes\n", readings,
                worstGrowth);
}

// The slot's text form: every text reads as a slot or throws the slot's own
// exception with one of its texts, and a slot read writes a text that reads
// back to it.
TEST(ReaderMutation, SlotTextReaderEndsInASlotOrItsException) {
  using VelmoraCommon::IntercomSlot;
  using VelmoraCommon::IntercomSlotDeserializationException;
  const std::vector<std::wstring> seeds = {L"",
                                           L"1 2 3",
                                           L"1 2 3 ",
                                           L"Invisible",
                                           L"Slot",
                                           L"-1",
                                           L"+4294967295",
                                           L"4294967296",
                                           L"-4294967296",
                                           L"12abc",
                                           L" 1",
                                           L"1  2",
                                           L"\t5",
                                           L"- 1",
                                           L"99999999999999999999999999",
                                           std::wstring(20000, L'9'),
                                           L"0 0 0 0",
                                           L"Temporary"};
  const std::vector<wchar_t> alphabet = {L' ',
                                         L'-',
                                         L'+',
                                         L'0',
                                         L'7',
                                         L'9',
                                         L'a',
                                         L'\t',
                                         L'\n',
                                         static_cast<wchar_t>(0x0660),
                                         static_cast<wchar_t>(0xFF11),
                                         static_cast<wchar_t>(0xA0)};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state](std::uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  std::vector<std::wstring> texts = seeds;
  std::wstring longList;
  for (int i = 0; i < 20000; ++i) longList += L"4294967295 ";
  texts.push_back(longList);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text = seeds[next(seeds.size())].substr(0, 64);
    for (std::uint64_t edits = 1 + next(4); edits > 0; --edits) {
      const std::size_t at = text.empty() ? 0 : next(text.size() + 1);
      const wchar_t c = alphabet[next(alphabet.size())];
      switch (next(3)) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
      }
    }
    texts.push_back(text);
  }
  std::size_t thrown = 0;
  for (const std::wstring& text : texts) {
    try {
      const IntercomSlot slot = IntercomSlot::Deserialize(text);
      EXPECT_EQ(IntercomSlot::Deserialize(slot.Serialize()), slot) << "text '" << text << "'";
    } catch (const IntercomSlotDeserializationException& e) {
      ++thrown;
      EXPECT_EQ(e.What().rfind(L"IntercomSlot: ", 0), 0u) << "text '" << text << "'";
    } catch (...) {
      ADD_FAILURE() << "text '" << text << "' threw another exception";
    }
  }
  EXPECT_GT(thrown, 0u);
  EXPECT_LT(thrown, texts.size());
}

}  // namespace
