#pragma once
// Cuts the byte stream of one JSON connection into messages. On the wire a
// message is the compact UTF-8 text of one JSON object, one 0 byte, and,
// when the object has a positive integer "att", exactly that many bytes of
// binary attachment. The connection separates binary packet frames (units
// starting with 0xFF) itself and feeds every other byte here; the parser
// keeps a partial message between calls, so the stream may come in pieces
// of any size.
//
//   ErrInfo error("Receive", __FILE__, __LINE__);
//   JSON::Value const* message = nullptr;
//   std::vector<char> attachment;
//   unsigned used = parser.ConsumeUtf8Stream(bytes, size, error, message, attachment);
//   // message set: one complete message (valid until the next call), with
//   // its attachment; error set: see below; either way go on after `used`.
//
// A peer cannot make the parser hold more than the limits: a JSON text
// longer than the text limit (1 MiB unless set: server messages are far
// smaller), a text of more values than the value limit (its tree would cost
// tens of times the text in memory and time; counted as the bytes arrive,
// before anything is parsed) or an "att" above the attachment limit
// (64 MiB unless set) is an error, and the attachment
// buffer only ever grows with the bytes that have arrived. After such a
// limit error the stream cannot be followed any more: the parser is broken
// (IsBroken), takes every further byte with the same error until Reset, and
// its connection is to be closed. A text that does not parse ("Parse
// error") or a negative "att" drops only that message.
//
// Thread contract: owner thread (the thread that receives the connection's data).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/err_info.h"
#include "base/json/json_value.h"

namespace JSON {
class IStreamParser;
}

namespace Network {

class INetworkEncoder;

class JsonMsgStreamParser {
 public:
  static constexpr std::uint32_t kDefaultMaxTextSize = 1024u * 1024u;
  // Values (arrays, objects, members and items) of one text.
  static constexpr std::uint32_t kDefaultMaxTextValues = 128u * 1024u;
  static constexpr std::uint32_t kDefaultMaxAttachmentSize = 64u * 1024u * 1024u;

  // The encoder (may be null) decodes each text before it is parsed.
  explicit JsonMsgStreamParser(INetworkEncoder* encoder);
  ~JsonMsgStreamParser();
  JsonMsgStreamParser(JsonMsgStreamParser const&) = delete;
  JsonMsgStreamParser& operator=(JsonMsgStreamParser const&) = delete;

  // Takes bytes until a message is complete, an error occurs or the input
  // ends; returns the count used, including the byte that completed the
  // message or caused the error (0 for len 0). `value` is written only for
  // a complete message, `attachment` only when it has one (its old content
  // is freed), `error` only on an error.
  unsigned int ConsumeUtf8Stream(char const* data, unsigned int len, ErrInfo& error,
                                 JSON::Value const*& value, std::vector<char>& attachment);
  // Back to the start of a message; also ends the broken state.
  void Reset();
  // Forgets the gathered text and attachment, keeping the state.
  void ClearPreviousMsgInfo();

  void SetMaxTextSize(std::uint32_t bytes);
  void SetMaxAttachmentSize(std::uint32_t bytes) { maxAttachment_ = bytes; }
  void SetMaxTextValues(std::uint32_t values) { maxValues_ = values; }
  std::uint32_t GetMaxTextValues() const { return maxValues_; }
  std::uint32_t GetMaxTextSize() const { return maxText_; }
  std::uint32_t GetMaxAttachmentSize() const { return maxAttachment_; }
  bool IsBroken() const { return broken_; }
  // True between messages: nothing of a next message has been taken yet.
  bool IsAtMessageStart() const {
    return state_ == kText && text_.empty() && pending_ == nullptr && !broken_;
  }
  // Bytes its buffers hold now (capacity), for the memory bound.
  std::size_t HeldBytes() const { return text_.capacity() + attachment_.capacity(); }

 private:
  enum State : std::int32_t { kText = 0, kAttachment = 1 };

  void MakeParser();
  void ClearText();
  // Counts the values the text bytes open (outside strings); false when the
  // text passes the value limit.
  bool CountValues(char const* bytes, std::size_t count);
  // A limit was exceeded: the parser stops following the stream.
  void Break(ErrInfo& error, std::wstring&& text);
  // The 0 byte ended a text; true when a message is handed out or an
  // error reported (the call ends).
  bool OnTextEnd(ErrInfo& error, JSON::Value const*& value);

  INetworkEncoder* encoder_;
  State state_ = kText;
  std::unique_ptr<JSON::IStreamParser> parser_;
  std::string text_;
  std::vector<char> attachment_;
  std::uint32_t attachmentSize_ = 0;
  JSON::Value const* pending_ = nullptr;
  std::uint32_t maxText_ = kDefaultMaxTextSize;
  std::uint32_t maxAttachment_ = kDefaultMaxAttachmentSize;
  std::uint32_t maxValues_ = kDefaultMaxTextValues;
  // The value count of the text so far, and where its scan stands.
  std::uint32_t values_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  bool broken_ = false;
};

}  // namespace Network
