// The message catalogue side by side with its baselines, all in this one
// process on the same bytes:
//  - decoding a full 17-channel "connect" as received (UTF-8 text -> JSON
//    tree -> message object through the factory), against the JSON layer's
//    parse alone and against CPython (embedded here) reading the same text
//    with json.loads and walking every value of the result;
//  - encoding a 17-channel "setup" report to its wire unit, against the bare
//    JSON writer of the same tree.

#include <benchmark/benchmark.h>

#include <Python.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "bench_support.h"
#include "media/format/media_library.h"
#include "messages/factory/json_msg_factory.h"
#include "messages/settings/device_messages.h"
#include "net/sockets/packet.h"

namespace {

using Network::Velmora::JsonMsgConnect;
using Network::Velmora::JsonMsgSetup;

constexpr unsigned kChannels = 17;

// A setup as a device of 17 channels carries it: every per-channel key,
// names in Cyrillic, a SIP account per channel, the settings a server
// sends.
template <class Msg>
void Fill(Msg& msg) {
  msg.samplingRate = 48000;
  msg.streamingProtocol = ::Velmora::Core::StreamingProtocol::RtpOverUdp;
  msg.chanMask = (1u << kChannels) - 1;
  for (unsigned i = 0; i < kChannels; ++i) {
    msg.gainIn.push_back(-6.5f + static_cast<float>(i));
    msg.gainOut.push_back(0.25f * static_cast<float>(i));
    msg.muteIn.push_back(i % 3 == 0);
    msg.muteOut.push_back(i % 5 == 0);
    msg.chanId.push_back(L"ch-" + std::to_wstring(i));
    msg.chanName.push_back(L"Канал " + std::to_wstring(i + 1));
    msg.testMode.push_back(::Velmora::Core::ETestMode::Off);
    msg.chanEnabled.push_back(i % 4 != 3);
  }
  for (unsigned i = 0; i < kChannels; ++i) {
    msg.sipDom.push_back(L"sip.example.org");
    msg.sipLgn.push_back(std::to_wstring(100 + i));
    msg.sipUsrn.push_back(L"Студия " + std::to_wstring(i + 1));
    msg.sipPwd.push_back(L"secret-" + std::to_wstring(i));
    msg.sipProxyList.push_back(std::vector<std::wstring>{L"proxy1.example.org"});
  }
  msg.deviceName = L"Пульт 24";
  msg.nominalLevel = 12.0f;
  msg.levelOverflow = 6.0f;
  msg.silenceAudioThr = -52.0f;
  msg.silenceCountThr = 3000;
  msg.rtpDelay = 5;
  msg.rtpDelayMax = 9;
  msg.enabled = true;
  msg.rtpIoSyncProfile.emplace(Network::RtpSyncScheme::Channels, dsp::AudioResamplerType::Soxr);
  msg.rtpAudioDataLength = 4;
  msg.rtpAudioCodecType = media::AudioCodecType::PCM16Fixed;
  msg.buildVer = L"2.4.1";
  msg.buildDate = L"Mar  4 2025";
  msg.hwFirmware = L"1.7.3";
  msg.fpFirmware = L"3.1";
  msg.useScreensaver = true;
  msg.screensaverOnTimeS = 600;
  msg.screensaverText = L"Тишина в студии";
  msg.gpiAmount = 8;
  msg.gpoAmount = 4;
}

const std::string& ConnectText() {
  static const std::string text = [] {
    JsonMsgConnect connect;
    Fill(connect);
    connect.rtpPort = 13000;
    Network::Packet packet;
    if (!connect.ToPacket(packet, false, 0).IsOk()) std::abort();
    return std::string(reinterpret_cast<const char*>(packet.GetDataPtr()),
                       packet.GetDataSize() - 1);
  }();
  return text;
}

void BM_ConnectDecode(benchmark::State& state) {
  const std::string& text = ConnectText();
  for (auto _ : state) {
    JSON::Value value;
    if (!JSON::Value::Parse(text, value)) std::abort();
    std::unique_ptr<Network::JsonMsg> msg(
        Network::JsonMsg::Create(value, &Network::Velmora::_globalJsonMsgFactory, nullptr));
    if (msg == nullptr) std::abort();
    benchmark::DoNotOptimize(msg.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ConnectDecode);

void BM_ConnectParseOnly(benchmark::State& state) {
  const std::string& text = ConnectText();
  for (auto _ : state) {
    JSON::Value value;
    if (!JSON::Value::Parse(text, value)) std::abort();
    benchmark::DoNotOptimize(&value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConnectParseOnly);

// json.loads of the UTF-8 bytes and a walk that visits every value of the
// result (as the message reader visits every key it knows).
constexpr char kPythonDecoder[] = R"(
import json
def _walk(v):
    if isinstance(v, dict):
        for k, x in v.items():
            _walk(x)
    elif isinstance(v, list):
        for x in v:
            _walk(x)
def decode(data):
    d = json.loads(data)
    _walk(d)
    return d
)";

void BM_ConnectCPythonLoadsAndWalk(benchmark::State& state) {
  const std::string& text = ConnectText();
  if (!Py_IsInitialized()) Py_Initialize();
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* defined = PyRun_String(kPythonDecoder, Py_file_input, globals, globals);
  PyObject* decode = PyDict_GetItemString(globals, "decode");
  PyObject* bytes = PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (defined == nullptr || decode == nullptr || bytes == nullptr) {
    PyErr_Print();
    state.SkipWithError("CPython could not define the decoder");
    return;
  }
  for (auto _ : state) {
    PyObject* result = PyObject_CallOneArg(decode, bytes);
    if (result == nullptr) {
      PyErr_Print();
      std::abort();
    }
    Py_DECREF(result);
  }
  Py_DECREF(bytes);
  Py_DECREF(defined);
  Py_DECREF(globals);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConnectCPythonLoadsAndWalk);

const JsonMsgSetup& SetupReport() {
  static const JsonMsgSetup setup = [] {
    JsonMsgSetup report;
    Fill(report);
    return report;
  }();
  return setup;
}

void BM_SetupEncode(benchmark::State& state) {
  const JsonMsgSetup& setup = SetupReport();
  Network::Packet packet;
  for (auto _ : state) {
    if (!setup.ToPacket(packet, false, 0).IsOk()) std::abort();
    benchmark::DoNotOptimize(packet.GetDataPtr());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.GetDataSize()));
  state.counters["bytes"] = static_cast<double>(packet.GetDataSize());
}
BENCHMARK(BM_SetupEncode);

// The same tree, already built, through the JSON writer and the UTF-8
// conversion into a packet of the same size.
void BM_SetupBareWriter(benchmark::State& state) {
  JSON::Value tree;
  if (!SetupReport().Serialize(tree).IsOk()) std::abort();
  Network::Packet packet;
  std::wstring text;
  for (auto _ : state) {
    text.clear();
    tree.GetString(text);
    const std::string utf8 = text::UTF16_UTF8(text);
    const auto size = static_cast<std::uint32_t>(utf8.size() + 1);
    if (packet.GetBufSize() < size) packet.SetBufSize(size);
    packet.SetDataSize(size);
    std::copy(utf8.begin(), utf8.end(), packet.GetDataPtr());
    packet.GetDataPtr()[utf8.size()] = 0;
    benchmark::DoNotOptimize(packet.GetDataPtr());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.GetDataSize()));
}
BENCHMARK(BM_SetupBareWriter);

}  // namespace

int main(int argc, char** argv) {
  bench::QuietLog();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Py_IsInitialized()) Py_FinalizeEx();
  return 0;
}
