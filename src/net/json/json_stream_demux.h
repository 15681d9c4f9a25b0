#pragma once
// Splits the received byte stream of a JSON connection into its units: a
// JSON message (first byte not 0xFF: text, 0 byte, "att" bytes of
// attachment) or a binary packet frame (0xFF, one ignored byte, 16-bit
// little-endian length, that many bytes; length 0 carries nothing). Units
// may be cut anywhere between chunks.
//
//   JsonStreamDemux demux(nullptr);
//   ErrInfo error("OnDataReceived", __FILE__, __LINE__);
//   if (!demux.Feed(bytes, size, sink, error)) Disconnect();   // error says why
//
// A JSON text that does not parse is reported to the sink and dropped, and
// the next unit is read from its first byte again. A text or attachment
// above the parser's limits, or a negative or unusable "att", leaves the
// stream impossible to follow: Feed fails and the connection is to end.
// Memory held is bounded by those limits plus one 64 KiB frame.
//
// Thread contract: owner thread (the connection's service thread).

#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/err_info.h"
#include "net/json/json_msg_stream_parser.h"

namespace JSON {
class Value;
}

namespace Network {

class INetworkEncoder;
class Packet;

class IJsonStreamSink {
 public:
  // Each returns false when the stream is to stop at once (the connection
  // ended inside the call).
  virtual bool OnJsonUnit(JSON::Value const& value, std::vector<char>& attachment) = 0;
  virtual bool OnBinaryPacket(std::unique_ptr<Packet> packet) = 0;
  // A unit whose text did not parse was dropped.
  virtual bool OnUnitDropped(ErrInfo const& error) = 0;

 protected:
  ~IJsonStreamSink() = default;
};

class JsonStreamDemux {
 public:
  enum State : std::uint32_t {
    kUnitStart = 0,
    kJson = 1,
    kBinaryBody = 2,
    kAfterMarker = 3,
    kAfterSecondByte = 4,
    kAfterLengthLow = 5,
  };

  explicit JsonStreamDemux(INetworkEncoder* encoder);
  ~JsonStreamDemux();
  JsonStreamDemux(JsonStreamDemux const&) = delete;
  JsonStreamDemux& operator=(JsonStreamDemux const&) = delete;

  // Walks the bytes, calling the sink per unit. False when the stream can
  // no longer be followed (error set) or the sink stopped it.
  bool Feed(std::uint8_t const* data, std::uint32_t size, IJsonStreamSink& sink, ErrInfo& error);
  // Back to a unit start, dropping every partial unit.
  void Reset();

  State GetState() const { return state_; }
  JsonMsgStreamParser& Parser() { return parser_; }
  // Bytes its buffers hold now, for the memory bound.
  std::size_t HeldBytes() const;

 private:
  // One visit of the JSON state; false to stop.
  bool FeedJson(std::uint8_t const* data, std::uint32_t size, std::uint32_t& pos,
                IJsonStreamSink& sink, ErrInfo& error);

  JsonMsgStreamParser parser_;
  State state_ = kUnitStart;
  std::uint8_t binHeaderByte_ = 0;
  std::uint16_t binLength_ = 0;
  std::unique_ptr<Packet> binPacket_;
  std::vector<char> attachment_;
};

}  // namespace Network
