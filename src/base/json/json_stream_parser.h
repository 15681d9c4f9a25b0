#pragma once
// Cuts a byte stream of UTF-8 JSON texts, each ended by one 0 byte, into
// JSON::Value trees. Hand-overs may split a message anywhere and may hold
// several messages; a bad message is skipped and the next one parsed.
//
// Thread contract: owner thread (the connection's reading thread).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/core/err_info.h"
#include "base/json/json_parser.h"
#include "base/json/json_value.h"

namespace Network {
class INetworkEncoder;
}

namespace JSON {

class IStreamParser {
 public:
  virtual ~IStreamParser() = default;
  // Takes the next hand-over without copying it: the bytes must stay valid
  // until GetValue returns null.
  virtual ErrInfo SetUtf8Stream(const char* data, unsigned int length) = 0;
  // The next complete message of the hand-over, or null when it is used up.
  // The value belongs to the parser and lives until the next call. error
  // receives the first failure met during the call, when it is still OK.
  virtual Value* GetValue(ErrInfo& error) = 0;
  // Longest message kept while it is collected; a longer one is reported
  // and skipped up to its 0 byte.
  virtual void SetMaxMessageSize(std::size_t bytes) = 0;
};

class StreamParser : public IStreamParser {
 public:
  static constexpr std::size_t kDefaultMaxMessageSize = 16u * 1024u * 1024u;

  explicit StreamParser(Network::INetworkEncoder* encoder);
  ~StreamParser() override;
  StreamParser(const StreamParser&) = delete;
  StreamParser& operator=(const StreamParser&) = delete;

  ErrInfo SetUtf8Stream(const char* data, unsigned int length) override;
  Value* GetValue(ErrInfo& error) override;
  void SetMaxMessageSize(std::size_t bytes) override { _maxMessageSize = bytes; }

  // Parses one complete zero-terminated text into the parser's value.
  ErrInfo ProcessText(const wchar_t* text);
  // Feeds one character: 0 value not complete yet, 1 parse error, 2 a
  // complete value has been read.
  int ProcessCharacter(wchar_t ch);

 private:
  // Parses one message with feed(parser), which returns false on failure.
  template <class Feed>
  ErrInfo _Process(Feed feed);
  void _Collect(const char* bytes, std::size_t count, ErrInfo& error);
  // The message in the pending bytes, or the whole one given.
  Value* _CompleteMessage(ErrInfo& error, const std::string_view* whole);

  Network::INetworkEncoder* _encoder;
  Value _value;
  ParsingBuilder _builder;
  Parser _parser;
  std::string _pending;
  const char* _input = nullptr;
  unsigned int _remaining = 0;
  std::size_t _maxMessageSize = kDefaultMaxMessageSize;
  bool _skipping = false;  // the message being received is too long
};

namespace Factory {
// A new stream parser owned by the caller, or null when it cannot be made.
std::unique_ptr<IStreamParser> CreateStreamParser(Network::INetworkEncoder* encoder);
}  // namespace Factory

}  // namespace JSON
