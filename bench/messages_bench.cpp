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
#include "message_bench_support.h"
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
  bench::FillChannelSettings(msg, kChannels);
  msg.streamingProtocol = ::Velmora::Core::StreamingProtocol::RtpOverUdp;
  for (unsigned i = 0; i < kChannels; ++i) {
    msg.sipDom.push_back(L"sip.example.org");
    msg.sipLgn.push_back(std::to_wstring(100 + i));
    msg.sipUsrn.push_back(L"Студия " + std::to_wstring(i + 1));
    msg.sipPwd.push_back(L"secret-" + std::to_wstring(i));
    msg.sipProxyList.push_back(std::vector<std::wstring>{L"proxy1.example.org"});
  }
  msg.rtpIoSyncProfile.emplace(Network::RtpSyncScheme::Channels, dsp::AudioResamplerType::Soxr);
  msg.buildVer = L"2.4.1";
  msg.buildDate = L"Mar  4 2025";
  msg.hwFirmware = L"1.7.3";
  msg.fpFirmware = L"3.1";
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

void BM_ConnectCPythonLoadsAndWalk(benchmark::State& state) {
  const std::string& text = ConnectText();
  bench::CPythonJsonWalk python(text);
  if (!python.Ready()) {
    state.SkipWithError("CPython could not define the decoder");
    return;
  }
  for (auto _ : state) python.Decode();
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
  int const status = bench::RunQuietly(argc, argv);
  if (Py_IsInitialized()) Py_FinalizeEx();
  return status;
}
