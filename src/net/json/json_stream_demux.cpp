/*
 * Walks each received chunk as a state machine and hands complete JSON messages and binary frames
 * to the sink in stream order. Feed reads binary frames itself; at any other unit it lets FeedJson
 * pass the rest of the chunk to the parser, which tells how many bytes it used. The state, the
 * partial frame and the parser live on between calls, so chunks must be fed in the order received.
 * When Feed returns false, the rest of the chunk stays unread.
 */
#include "net/json/json_stream_demux.h"

#include <cstring>

#include "base/json/json_value.h"
#include "net/sockets/datagram_packet.h"
#include "net/sockets/packet.h"

namespace Network {

namespace {
constexpr std::uint8_t kBinaryMarker = 0xFF;
// Compared with the parser's error text: if the two differ, a text that does not parse ends the
// stream instead of being dropped.
constexpr wchar_t kParseError[] = L"Parse error";
}  // namespace

JsonStreamDemux::JsonStreamDemux(INetworkEncoder* encoder) : parser_(encoder) {}

JsonStreamDemux::~JsonStreamDemux() = default;

void JsonStreamDemux::Reset() {
  state_ = kUnitStart;
  binLength_ = 0;
  binPacket_.reset();
  parser_.Reset();
  std::vector<char>().swap(attachment_);
}

std::size_t JsonStreamDemux::HeldBytes() const {
  return parser_.HeldBytes() + attachment_.capacity() + (binPacket_ ? binPacket_->GetBufSize() : 0);
}

bool JsonStreamDemux::Feed(std::uint8_t const* data, std::uint32_t size, IJsonStreamSink& sink,
                           ErrInfo& error) {
  std::uint32_t pos = 0;
  while (pos < size) {
    switch (state_) {
      case kUnitStart:
        if (data[pos] == kBinaryMarker) {
          state_ = kAfterMarker;
          ++pos;
        } else {
          // The byte is not consumed: it is the first one of the text, and the parser needs it.
          state_ = kJson;
        }
        break;
      case kJson:
        if (!FeedJson(data, size, pos, sink, error)) return false;
        break;
      case kAfterMarker:
        binHeaderByte_ = data[pos++];
        state_ = kAfterSecondByte;
        break;
      case kAfterSecondByte:
        binLength_ = data[pos++];
        state_ = kAfterLengthLow;
        break;
      case kAfterLengthLow:
        // Low byte first: 0x34 then 0x12 gives 0x1234, a body of 4660 bytes.
        binLength_ = static_cast<std::uint16_t>(binLength_ | (data[pos++] << 8));
        if (binLength_ == 0) {
          state_ = kUnitStart;
        } else {
          // Pooled: a stream of RTP frames is read without an allocation
          // per frame.
          binPacket_ = DatagramPacket::Make(binLength_);
          state_ = kBinaryBody;
        }
        break;
      case kBinaryBody: {
        std::uint32_t const room = binLength_ - binPacket_->GetDataSize();
        // With 400 of 1000 bytes held and 700 left in the chunk, 600 are taken and the last 100
        // start the next unit.
        std::uint32_t const count = room < size - pos ? room : size - pos;
        binPacket_->Append(data + pos, count);
        pos += count;
        if (binPacket_->GetDataSize() == binLength_) {
          state_ = kUnitStart;
          // A stop by the sink leaves `error` untouched, which is how the caller tells it from a
          // stream failure.
          if (!sink.OnBinaryPacket(std::move(binPacket_))) return false;
        }
        break;
      }
      default:
        state_ = kUnitStart;
        ++pos;
        break;
    }
  }
  return true;
}

bool JsonStreamDemux::FeedJson(std::uint8_t const* data, std::uint32_t size, std::uint32_t& pos,
                               IJsonStreamSink& sink, ErrInfo& error) {
  ErrInfo unitError("OnDataReceived", __FILE__, __LINE__);
  JSON::Value const* value = nullptr;
  std::uint32_t const left = size - pos;
  std::uint32_t const used = parser_.ConsumeUtf8Stream(reinterpret_cast<char const*>(data + pos),
                                                       left, unitError, value, attachment_);
  if (!unitError.IsOk()) {
    if (parser_.IsBroken() || unitError.GetErrorStr() != kParseError) {
      // A size that is over the limit or unusable: the bytes that follow
      // cannot be told apart from the next unit.
      error = unitError;
      unitError.Silent();
      Reset();
      return false;
    }
    // The text is dropped; its 0 byte ended the unit, so the next one is
    // read from its first byte (a binary frame stays a binary frame).
    pos += used;
    state_ = kUnitStart;
    unitError.Silent();
    return sink.OnUnitDropped(unitError);
  }
  // Zero would keep Feed looping on the same byte, and a count above `left` would move `pos` past
  // the chunk.
  if (used == 0 || used > left) {
    error.StrError("JSON stream parser gave an impossible byte count");
    Reset();
    return false;
  }
  pos += used;
  // While the parser is inside a message the state stays kJson, so a 0xFF byte in an attachment is
  // not taken for a frame marker.
  state_ = parser_.IsAtMessageStart() ? kUnitStart : kJson;
  if (value == nullptr) return true;
  bool const goOn = sink.OnJsonUnit(*value, attachment_);
  // The swap frees the memory; clear() would keep the capacity of the largest attachment.
  std::vector<char>().swap(attachment_);
  return goOn;
}

}  // namespace Network
