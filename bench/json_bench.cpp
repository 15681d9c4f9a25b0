// JSON parse and write side by side with nlohmann/json and RapidJSON on
// server-like messages (1 to 10 KB objects with nested arrays, numbers and
// Cyrillic text) and on a 1 MB document. Every parser reads the same UTF-8
// bytes; throughput is counted in those bytes.

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "base/json/json_parser.h"
#include "base/json/json_value.h"
#include "base/json/json_writer.h"
#include "base/text/text.h"

namespace {

// Builds four JSON texts once with our own writer, then times reading and writing them in each
// library. Message grows a text from Abonent entries, Input keeps the results for the whole run,
// and every benchmark picks one by the index in state.range(0). Setup stays outside the timed
// loops, and Label runs after them to turn the iteration count into throughput. The index has to
// stay within 0 to 3, since neither Input nor Label checks it.
const wchar_t* const kNames[] = {L"Пульт оператора", L"Студия 2",           L"Режиссёрская",
                                 L"Аппаратная",      L"Беспроводной пульт", L"Группа вещания",
                                 L"Commentary box",  L"Зал заседаний"};

// The generator comes in by reference, so each call continues the sequence and successive entries
// differ. Adding, removing or reordering draws changes every later value, and with it the texts
// being measured.
JSON::Value Abonent(std::mt19937& rng, int id) {
  JSON::Value a;
  a[L"id"] = L"ab-" + std::to_wstring(id);
  a[L"name"] = std::wstring(kNames[rng() % 8]) + L" " + std::to_wstring(rng() % 100);
  a[L"type"] = L"Abonent";
  a[L"online"] = rng() % 2 == 0;
  a[L"gain_db"] = -static_cast<double>(rng() % 2400) / 100.0;
  // A 32-bit draw over 2^32 lies in [0, 1) and can have a long fraction, unlike the two-decimal
  // gain above; a draw of 2147483648 gives 0.5.
  a[L"level"] = static_cast<double>(rng()) / 4294967296.0;
  a[L"slot"] = static_cast<int>(rng() % 64);
  // Widened before the multiplication, as the product can reach 4294967295000, past 32 bits.
  a[L"serial"] = static_cast<long long>(rng()) * 1000;
  JSON::Value& connections = a[L"connections"];
  // The count below may be 0, and then no element would make this an array; channels always gets
  // four, so it needs no such call.
  connections.SetTypeArray();
  const unsigned count = rng() % 4;
  for (unsigned i = 0; i < count; ++i) {
    JSON::Value& c = connections[i];
    c[L"partner"] = L"ab-" + std::to_wstring(rng() % 500);
    c[L"state"] = static_cast<int>(rng() % 5);
    c[L"mode"] = static_cast<int>(rng() % 18);
    c[L"talk"] = rng() % 2 == 0;
    c[L"volume"] = static_cast<double>(rng() % 1000) / 10.0;
  }
  JSON::Value& channels = a[L"channels"];
  for (unsigned i = 0; i < 4; ++i) channels[i] = static_cast<int>(rng() % 32);
  return a;
}

// One message of about targetBytes of UTF-8.
std::string Message(std::size_t targetBytes, unsigned seed) {
  // The standard fixes this engine's sequence, so a seed gives the same draws in every run.
  std::mt19937 rng(seed);
  JSON::Value msg;
  msg[L"msg"] = L"connections_state";
  msg[L"msg_id"] = static_cast<long long>(rng());
  msg[L"server"] = L"Сервер А";
  JSON::Value& list = msg[L"abonents"];
  list.SetTypeArray();
  // A running estimate spares writing the whole growing message again for each entry. With 80
  // bytes to start and entries of 400, it goes 80, 481, 882, 1283 and stops at three for a target
  // of 1024. The last entry may overshoot the target.
  std::size_t size = text::UTF16_UTF8(msg.GetString()).size();
  for (unsigned id = 0; size < targetBytes; ++id) {
    list[id] = Abonent(rng, static_cast<int>(id));
    size += text::UTF16_UTF8(list[id].GetString()).size() + 1;
  }
  return text::UTF16_UTF8(msg.GetString());
}

const std::string& Input(int which) {
  // All four texts are made on the first call, whichever is asked for; the benchmarks make that
  // call before their timed loops.
  static const std::string inputs[] = {Message(1024, 1), Message(4096, 2), Message(10240, 3),
                                       Message(1024 * 1024, 4)};
  return inputs[which];
}

void Label(benchmark::State& state, int which) {
  static const char* const kLabels[] = {"1KB message", "4KB message", "10KB message",
                                        "1MB document"};
  state.SetLabel(kLabels[which]);
  // Uses the text's real size, not the rounded one in the label. The iteration count is complete
  // only once the loop has ended.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Input(which).size()));
}

// ---- parse ----

void BM_Parse_Ours(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Declared inside the loop, so building and freeing the tree are both timed, as in the other
    // parse rows.
    JSON::Value v;
    bool ok = JSON::Value::Parse(input, v);
    benchmark::DoNotOptimize(ok);
  }
  Label(state, static_cast<int>(state.range(0)));
}

// The parser alone, on text already widened.
void BM_Parse_OursWideText(benchmark::State& state) {
  const std::wstring input = text::UTF8_UTF16(Input(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    JSON::Value v;
    bool ok = JSON::Value::Parse(input, v);
    benchmark::DoNotOptimize(ok);
  }
  // Still counts the UTF-8 size, not the wide one, so this rate compares directly with the other
  // rows.
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Parse_Nlohmann(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(input);
    benchmark::DoNotOptimize(j);
  }
  Label(state, static_cast<int>(state.range(0)));
}

// RapidJSON in both of its forms: Parse(text, length) and Parse(text) on
// the zero-terminated text (which it reads faster); each with its default
// number reading and with kParseFullPrecisionFlag, the correctly rounded
// doubles ours always reads (the like-for-like row).
template <unsigned kFlags, bool kZeroTerminated>
void RapidJsonParse(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document d;
    // Chosen at compile time, so the timed loop carries no branch for it.
    if constexpr (kZeroTerminated)
      d.Parse<kFlags>(input.c_str());
    else
      d.Parse<kFlags>(input.c_str(), input.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Parse_RapidJson(benchmark::State& state) {
  RapidJsonParse<rapidjson::kParseDefaultFlags, false>(state);
}
void BM_Parse_RapidJsonZeroTerminated(benchmark::State& state) {
  RapidJsonParse<rapidjson::kParseDefaultFlags, true>(state);
}
void BM_Parse_RapidJsonFullPrecision(benchmark::State& state) {
  RapidJsonParse<rapidjson::kParseFullPrecisionFlag, false>(state);
}
void BM_Parse_RapidJsonFullPrecisionZeroTerminated(benchmark::State& state) {
  RapidJsonParse<rapidjson::kParseFullPrecisionFlag, true>(state);
}

// ---- write ----

// Wide text, as the writer gives it.
void BM_Write_Ours(benchmark::State& state) {
  JSON::Value v;
  // Parsed once before timing, so the loop measures writing alone.
  JSON::Value::Parse(Input(static_cast<int>(state.range(0))), v);
  for (auto _ : state) {
    std::wstring text = v.GetString();
    benchmark::DoNotOptimize(text.data());
  }
  Label(state, static_cast<int>(state.range(0)));
}

// Wide text converted to the UTF-8 bytes a socket or file takes.
void BM_Write_OursToUtf8(benchmark::State& state) {
  JSON::Value v;
  JSON::Value::Parse(Input(static_cast<int>(state.range(0))), v);
  for (auto _ : state) {
    std::string bytes = text::UTF16_UTF8(v.GetString());
    benchmark::DoNotOptimize(bytes.data());
  }
  Label(state, static_cast<int>(state.range(0)));
}

// Throughput counts the input's bytes, even if this writer formats a number at another length.
void BM_Write_Nlohmann(benchmark::State& state) {
  const nlohmann::json j = nlohmann::json::parse(Input(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string text = j.dump();
    benchmark::DoNotOptimize(text.data());
  }
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Write_RapidJson(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  rapidjson::Document d;
  d.Parse(input.c_str(), input.size());
  for (auto _ : state) {
    // A fresh buffer each time keeps its allocation and growth in the measurement, like the new
    // strings in the other write rows.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  Label(state, static_cast<int>(state.range(0)));
}

}  // namespace

// DenseRange includes both ends, giving runs 0, 1, 2 and 3. A new input needs an entry in inputs
// and in kLabels, and a higher bound here and below.
BENCHMARK(BM_Parse_Ours)->DenseRange(0, 3);
BENCHMARK(BM_Parse_OursWideText)->DenseRange(0, 3);
BENCHMARK(BM_Parse_Nlohmann)->DenseRange(0, 3);
BENCHMARK(BM_Parse_RapidJson)->DenseRange(0, 3);
BENCHMARK(BM_Parse_RapidJsonZeroTerminated)->DenseRange(0, 3);
BENCHMARK(BM_Parse_RapidJsonFullPrecision)->DenseRange(0, 3);
BENCHMARK(BM_Parse_RapidJsonFullPrecisionZeroTerminated)->DenseRange(0, 3);
BENCHMARK(BM_Write_Ours)->DenseRange(0, 3);
BENCHMARK(BM_Write_OursToUtf8)->DenseRange(0, 3);
BENCHMARK(BM_Write_Nlohmann)->DenseRange(0, 3);
BENCHMARK(BM_Write_RapidJson)->DenseRange(0, 3);
