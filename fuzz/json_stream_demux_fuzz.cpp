// Fuzz target for the JSON connection's stream demultiplexer (JSON units
// and binary frames): the bytes are fed whole and in pieces of sizes taken
// from the input, with small limits; both feeds must give the same units up
// to the first violation, and memory held stays within the limits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "net/json/json_stream_demux.h"
#include "net/sockets/packet.h"
#include "support/test_environment.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Recorder : Network::IJsonStreamSink {
  bool OnJsonUnit(JSON::Value const& value, std::vector<char>& attachment) override {
    units.push_back(value.GetString() + L"|" + std::wstring(attachment.begin(), attachment.end()));
    return true;
  }
  bool OnBinaryPacket(std::unique_ptr<Network::Packet> packet) override {
    Check(packet && packet->GetDataSize() > 0 && packet->GetDataSize() <= 65535);
    units.push_back(
        L"bin:" + std::wstring(packet->GetDataPtr(), packet->GetDataPtr() + packet->GetDataSize()));
    return true;
  }
  bool OnUnitDropped(ErrInfo const&) override {
    units.push_back(L"dropped");
    return true;
  }
  std::vector<std::wstring> units;
};

std::vector<std::wstring> Feed(std::string const& bytes, std::size_t piece, std::uint32_t maxText,
                               std::uint32_t maxAttachment) {
  Network::JsonStreamDemux demux(nullptr);
  demux.Parser().SetMaxTextSize(maxText);
  demux.Parser().SetMaxAttachmentSize(maxAttachment);
  std::size_t const bound = 2 * (std::size_t{maxText} + maxAttachment) + 65536 + 4096;
  Recorder sink;
  for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
    std::size_t const length = std::min(piece, bytes.size() - pos);
    ErrInfo error;
    bool const goOn = demux.Feed(reinterpret_cast<std::uint8_t const*>(bytes.data()) + pos,
                                 static_cast<std::uint32_t>(length), sink, error);
    Check(demux.HeldBytes() <= bound);
    if (!goOn) {
      Check(!error.IsOk());
      Check(demux.GetState() == Network::JsonStreamDemux::kUnitStart);
      error.Silent();
      sink.units.push_back(L"violation");
      break;  // the connection ends here
    }
  }
  return sink.units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static ScopedTestEnvironment* env = new ScopedTestEnvironment(ScopedTestEnvironment::WithLog::No);
  (void)env;
  if (size < 3) return 0;
  std::uint32_t const maxText = 1 + data[0] % 128;
  std::uint32_t const maxAttachment = data[1] % 256;
  std::size_t const piece = 1 + data[2] % 16;
  std::string const bytes(reinterpret_cast<char const*>(data) + 3, size - 3);
  auto const whole = Feed(bytes, bytes.size() + 1, maxText, maxAttachment);
  auto const pieces = Feed(bytes, piece, maxText, maxAttachment);
  Check(whole == pieces);
  return 0;
}
