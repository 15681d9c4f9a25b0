/*
 * Cuts a byte stream into messages, whatever the sizes of the chunks it arrives in. Text is
 * collected up to a 0 byte, then parsed; a positive "att" switches the state to collecting that
 * many raw bytes before the value is handed out. ConsumeUtf8Stream stops at a finished message or
 * an error and returns the bytes used, so the caller must call again with the rest. Exceeding a
 * limit breaks the stream: input is then swallowed with an error until Reset.
 */
#include "net/json/json_msg_stream_parser.h"

#include <algorithm>
#include <cstring>

#include "base/json/json_stream_parser.h"
#include "base/text/string_format.h"

namespace Network {

namespace {

// Keeping a text buffer this large after a big message is not worth it.
constexpr std::size_t kKeptTextCapacity = 64 * 1024;

ErrInfo Failure(std::wstring&& text) {
  ErrInfo error("ConsumeUtf8Stream", __FILE__, __LINE__);
  error.StrError(std::move(text));
  return error;
}

}  // namespace

JsonMsgStreamParser::JsonMsgStreamParser(INetworkEncoder* encoder) : encoder_(encoder) {
  MakeParser();
}

JsonMsgStreamParser::~JsonMsgStreamParser() = default;

void JsonMsgStreamParser::MakeParser() {
  parser_ = JSON::Factory::CreateStreamParser(encoder_);
  if (!parser_) throw std::bad_alloc();
  // This parser enforces the text limit itself, before the text is handed on.
  parser_->SetMaxMessageSize(std::size_t{maxText_} + 1);
}

void JsonMsgStreamParser::SetMaxTextSize(std::uint32_t bytes) {
  maxText_ = bytes;
  parser_->SetMaxMessageSize(std::size_t{maxText_} + 1);
}

void JsonMsgStreamParser::ClearText() {
  values_ = 0;
  inString_ = false;
  escaped_ = false;
  text_.clear();
  if (text_.capacity() > kKeptTextCapacity) std::string().swap(text_);
}

// The state carries over between chunks, so a string or an escape may be split across calls. For
// {"a":[1,2]} the count starts at 1, and the brace, the bracket and the comma make it 4: the
// object, the array and two numbers. Commas inside strings do not count.
bool JsonMsgStreamParser::CountValues(char const* bytes, std::size_t count) {
  // Every value but the first follows a comma or opens a container, so
  // these characters bound the number of tree nodes the text would make.
  std::uint32_t values = values_ == 0 && count != 0 ? 1 : values_;
  for (std::size_t i = 0; i < count; ++i) {
    char const c = bytes[i];
    if (inString_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        inString_ = false;
    } else if (c == '"') {
      inString_ = true;
    } else if (c == ',' || c == '[' || c == '{') {
      ++values;
    }
  }
  values_ = values;
  return values_ <= maxValues_;
}

void JsonMsgStreamParser::ClearPreviousMsgInfo() {
  ClearText();
  // Swapped with an empty vector because clear() would keep the memory.
  std::vector<char>().swap(attachment_);
  attachmentSize_ = 0;
}

void JsonMsgStreamParser::Reset() {
  ClearPreviousMsgInfo();
  state_ = kText;
  pending_ = nullptr;
  broken_ = false;
}

void JsonMsgStreamParser::Break(ErrInfo& error, std::wstring&& text) {
  Reset();
  // Must follow Reset, which clears broken_.
  broken_ = true;
  error = Failure(std::move(text));
}

// value is assigned only when a message is complete, and attachment only when that message has
// one, so the caller must clear both beforehand.
unsigned int JsonMsgStreamParser::ConsumeUtf8Stream(char const* data, unsigned int len,
                                                    ErrInfo& error, JSON::Value const*& value,
                                                    std::vector<char>& attachment) {
  if (len == 0) return 0;
  if (broken_) {
    error = Failure(L"JSON stream not followed after a size limit was exceeded");
    return len;
  }
  unsigned int pos = 0;
  while (pos < len) {
    if (state_ == kText) {
      auto const* zero = static_cast<char const*>(std::memchr(data + pos, 0, len - pos));
      std::size_t const count =
          zero != nullptr ? static_cast<std::size_t>(zero - (data + pos)) : std::size_t{len - pos};
      std::size_t const room = text_.size() < maxText_ ? maxText_ - text_.size() : 0;
      if (count > room) {
        // A limit of 10 with 8 bytes held leaves room for 2; of 5 more bytes, 3 count as used, up
        // to the first one too many.
        unsigned int const used = pos + static_cast<unsigned int>(room) + 1;
        Break(error, wstring_format(L"JSON text longer than the limit of %u bytes", maxText_));
        return used;
      }
      if (!CountValues(data + pos, count)) {
        unsigned int const used =
            pos + static_cast<unsigned int>(count) + (zero != nullptr ? 1 : 0);
        Break(error, wstring_format(L"JSON text of more than %u values", maxValues_));
        return used;
      }
      text_.append(data + pos, count);
      pos += static_cast<unsigned int>(count);
      if (zero == nullptr) return len;
      ++pos;  // the 0 byte
      // False means an attachment follows: the loop goes on with the rest of this chunk.
      if (OnTextEnd(error, value)) return pos;
      continue;
    }
    // An attachment may contain 0 bytes, so its end is found by counting, not by searching.
    std::size_t const wanted = attachmentSize_ - attachment_.size();
    std::size_t const count = std::min<std::size_t>(wanted, len - pos);
    // Grows with what arrived: an announced size is never reserved up front.
    attachment_.insert(attachment_.end(), data + pos, data + pos + count);
    pos += static_cast<unsigned int>(count);
    if (attachment_.size() == attachmentSize_) {
      attachment = std::move(attachment_);
      std::vector<char>().swap(attachment_);
      attachmentSize_ = 0;
      ClearText();
      state_ = kText;
      value = pending_;
      pending_ = nullptr;
      return pos;
    }
  }
  return len;
}

bool JsonMsgStreamParser::OnTextEnd(ErrInfo& error, JSON::Value const*& value) {
  ErrInfo parseError("ConsumeUtf8Stream", __FILE__, __LINE__);
  // std::string keeps a 0 after its text: the parser gets the text with it.
  (void)parser_->SetUtf8Stream(text_.data(), static_cast<unsigned int>(text_.size() + 1));
  JSON::Value const* parsed = parser_->GetValue(parseError);
  ClearText();
  // An unreadable text does not break the stream: its 0 byte marked the end, so reading resumes
  // with the byte after it.
  if (parsed == nullptr) {
    state_ = kText;
    pending_ = nullptr;
    std::vector<char>().swap(attachment_);
    attachmentSize_ = 0;
    if (parseError.IsOk()) return true;
    parseError.Silent();  // replaced by the connection-level text
    error = Failure(L"Parse error");
    return true;
  }
  JSON::Value const* att = parsed->FindEx(L"att").second;
  if (att != nullptr && att->Type() == JSON::ObjectType_Int) {
    long long size = 0;
    try {
      size = static_cast<long long>(*att);
    } catch (...) {
      size = 0;  // not an integer after all: no attachment
    }
    if (size < 0) {
      error = Failure(L"Attachment size is less than 0");
      return true;
    }
    if (size > 0) {
      if (static_cast<unsigned long long>(size) > maxAttachment_) {
        Break(error, wstring_format(L"Attachment of %lld bytes is above the limit of %u bytes",
                                    size, maxAttachment_));
        return true;
      }
      // Kept as a pointer while the attachment bytes arrive; no new text goes to the parser until
      // it has been handed out.
      pending_ = parsed;
      attachmentSize_ = static_cast<std::uint32_t>(size);
      state_ = kAttachment;
      return false;
    }
  }
  value = parsed;
  return true;
}

}  // namespace Network
