/*
 * Cuts a byte stream into JSON messages, each ended by a zero byte, and parses them one at a time
 * into a single value that is reused. Bytes of an unfinished message wait in _pending, so a
 * message may span several hand-overs. Whole texts and single characters go through the same
 * parser and value, so a pointer returned earlier sees its contents replaced by the next parse.
 */
#include "base/json/json_stream_parser.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "base/json/network_encoder.h"

namespace JSON {

namespace {

// Keeping a buffer this large after a big message is not worth the memory.
constexpr std::size_t kKeptPendingCapacity = 64 * 1024;

void KeepFirstFailure(ErrInfo& error, const ErrInfo& failure) {
  if (error.IsOk()) error = failure;
}

}  // namespace

template <class Feed>
ErrInfo StreamParser::_Process(Feed feed) {
  ErrInfo result("ProcessText", __FILE__, __LINE__);
  _parser.Reset();
  _value.Clear();
  // Also reached when the builder throws, since the parser turns callback exceptions into false.
  if (!feed(_parser)) result.StrError("Parse error");
  return result;
}

StreamParser::StreamParser(Network::INetworkEncoder* encoder)
    : _encoder(encoder), _builder(&_value), _parser(&_builder) {}

StreamParser::~StreamParser() { _parser.Reset(); }

// Keeps only the pointer, so the bytes must stay valid until GetValue has returned null. _pending
// is left alone.
ErrInfo StreamParser::SetUtf8Stream(const char* data, unsigned int length) {
  _input = data;
  _remaining = data == nullptr ? 0 : length;
  return ErrInfo(__func__, __FILE__, __LINE__);
}

// Call until it returns null: "{}", a zero and "[1" give the object first, then null with "[1"
// pending. A bad message is passed over, so a value can come back with error already set by an
// earlier one.
Value* StreamParser::GetValue(ErrInfo& error) {
  while (_remaining != 0) {
    const auto* zero = static_cast<const char*>(std::memchr(_input, 0, _remaining));
    const auto count = static_cast<unsigned int>(zero != nullptr ? zero - _input : _remaining);
    // A whole message in the hand-over is read where it is: a copy would
    // add its size to what reading it costs.
    const bool inPlace = zero != nullptr && _pending.empty() && !_skipping && _encoder == nullptr &&
                         count <= _maxMessageSize;
    const std::string_view whole(_input, inPlace ? count : 0);
    if (!inPlace) _Collect(_input, count, error);
    _input += count;
    _remaining -= count;
    if (zero == nullptr) return nullptr;
    ++_input;
    --_remaining;
    if (Value* value = _CompleteMessage(error, inPlace ? &whole : nullptr)) return value;
  }
  return nullptr;
}

void StreamParser::_Collect(const char* bytes, std::size_t count, ErrInfo& error) {
  if (_skipping || count == 0) return;
  // The first test keeps the subtraction from wrapping. With a limit of 10 and 8 bytes held, 3
  // more fail because 8 > 7.
  if (count > _maxMessageSize || _pending.size() > _maxMessageSize - count) {
    ErrInfo failure("GetValue", __FILE__, __LINE__);
    failure.StrError("Message too long");
    KeepFirstFailure(error, failure);
    // Swapping frees the memory, which clear() would keep.
    std::string().swap(_pending);
    _skipping = true;
    return;
  }
  _pending.append(bytes, count);
}

Value* StreamParser::_CompleteMessage(ErrInfo& error, const std::string_view* whole) {
  if (whole != nullptr) {
    const ErrInfo parsed =
        _Process([whole](Parser& parser) { return parser.ParseUtf8(*whole, true); });
    if (parsed.IsOk()) return &_value;
    KeepFirstFailure(error, parsed);
    return nullptr;
  }
  // The zero ending an oversized message; _Collect has already reported it.
  if (_skipping) {
    _skipping = false;
    return nullptr;
  }
  if (_encoder != nullptr) {
    // Copied because Decode writes its result into _pending.
    const std::string encoded = _pending;
    _pending.clear();
    const ErrInfo decoded = _encoder->Decode(encoded, _pending);
    if (!decoded.IsOk()) {
      KeepFirstFailure(error, decoded);
      _pending.clear();
      return nullptr;
    }
  }
  const ErrInfo parsed =
      _Process([this](Parser& parser) { return parser.ParseUtf8(_pending, true); });
  _pending.clear();
  if (_pending.capacity() > kKeptPendingCapacity) std::string().swap(_pending);
  if (parsed.IsOk()) return &_value;
  KeepFirstFailure(error, parsed);
  return nullptr;
}

ErrInfo StreamParser::ProcessText(const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  return _Process([text, length](Parser& parser) { return parser.Parse(text, length, true); });
}

// Returns 1 on error, 2 once a value is complete and 0 while more is needed. Nothing is reset
// here, so state carries over between calls.
int StreamParser::ProcessCharacter(wchar_t ch) {
  try {
    if (!_parser.Parse(static_cast<unsigned int>(ch))) return 1;
  } catch (const std::exception&) {
    return 1;
  }
  return _parser.IsFinalState() ? 2 : 0;
}

namespace Factory {

std::unique_ptr<IStreamParser> CreateStreamParser(Network::INetworkEncoder* encoder) {
  return std::unique_ptr<IStreamParser>(new (std::nothrow) StreamParser(encoder));
}

}  // namespace Factory

}  // namespace JSON
