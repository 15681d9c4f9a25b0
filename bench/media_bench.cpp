// An audio format with Opus parameters read from its JSON text and written
// back, side by side with the same text parsed and written by the JSON
// layer alone: what the format model adds to a server message's codec
// settings on their way in and out.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/format/opus_parameters.h"

namespace {

// A six-channel multistream Opus format as the server sends it.
std::wstring FormatText() {
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->DefaultSetup(6);
  pars->Bitrate = 192000;
  pars->FrameSize = opus::FrameSize::Ms20;
  pars->FEC = true;
  const media::AudioFormat format(media::AudioCodecType::OPUS, 48000, 6, pars);
  JSON::Value v;
  format.GetToJson(v);
  return v.GetString();
}

void BM_AudioFormatReadWrite(benchmark::State& state) {
  const media::impl::LibraryInitTerm user;
  const std::wstring text = FormatText();
  std::wstring out;
  for (auto _ : state) {
    JSON::Value in;
    JSON::Value::Parse(text, in);
    media::AudioFormat format;
    format.SetFromJson(in);
    JSON::Value written;
    format.GetToJson(written);
    written.GetString(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_AudioFormatReadWrite);

void BM_JsonOnlyReadWrite(benchmark::State& state) {
  const media::impl::LibraryInitTerm user;
  const std::wstring text = FormatText();
  std::wstring out;
  for (auto _ : state) {
    JSON::Value in;
    JSON::Value::Parse(text, in);
    in.GetString(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonOnlyReadWrite);

}  // namespace

BENCHMARK_MAIN();
