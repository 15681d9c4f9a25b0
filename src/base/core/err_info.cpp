/*
 * Holds error records from the point of failure until their text is formatted and logged. The
 * setters get their storage through DataPtr, which creates an ErrData on first need; copies share
 * that block, so a change through one holder shows in the others. Copying, moving and appending
 * silence the source through a mutable flag, which decides whose destructor writes to the process
 * debug log. Formatting recurses through the nested records and takes errno descriptions from the
 * functions in os.
 */
#include "base/core/err_info.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>

#include "base/core/environment.h"
#include "base/text/num_format.h"
#include "base/text/text.h"

std::wstring const ErrInfo::_EmptyString;

namespace {

std::wstring Widen(char const* text) { return text::UTF8_UTF16(text ? text : ""); }

// The debug log's line separator; false when the process has no debug log.
bool DebugLogSeparator(std::wstring& separator) {
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) return false;
  separator = log->lineSeparator;
  return true;
}

bool StartsWith(std::wstring const& text, std::wstring_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Fills the buffer from the right, lowest digit first: 31 stores F, then 1, and prints 1F. Nine
// places hold the eight digits of a 32-bit value and the zero; testing after the first pass makes
// 0 print as one digit.
void WriteHex(std::wostream& out, std::uint32_t value) {
  wchar_t digits[9];
  int at = 8;
  digits[at] = 0;
  do {
    digits[--at] = L"0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out << (digits + at);
}

// Writes space-separated pieces: the first one is preceded by nothing.
class Pieces {
 public:
  explicit Pieces(std::wostream& out) : out_(out) {}
  std::wostream& Next() {
    if (!first_) out_ << L' ';
    first_ = false;
    return out_;
  }

 private:
  std::wostream& out_;
  bool first_ = true;
};

// A text that already opens with the word stands alone, so "Error reading" gets no second
// "Error:", while "open failed" becomes "Error: open failed". An empty text leaves just the label.
void WriteTextPieces(Pieces& pieces, std::wstring const& text, std::wstring_view word,
                     wchar_t const* label) {
  if (StartsWith(text, word)) {
    pieces.Next() << text;
    return;
  }
  pieces.Next() << label;
  if (!text.empty()) pieces.Next() << text;
}

}  // namespace

// Shares the data block instead of cloning it, and takes the source's silent flag before setting
// it: a copy of a silenced record stays silent.
ErrInfo::ErrInfo(ErrInfo const& other)
    : data_(other.data_),
      method_(other.method_),
      file_(other.file_),
      line_(other.line_),
      silentIfOk_(other.silentIfOk_),
      silent_(other.silent_) {
  other.silent_ = true;
}

ErrInfo::ErrInfo(ErrInfo&& other) noexcept
    : data_(std::move(other.data_)),
      method_(other.method_),
      file_(other.file_),
      line_(other.line_),
      silentIfOk_(other.silentIfOk_),
      silent_(other.silent_) {
  other.silent_ = true;
}

ErrInfo& ErrInfo::operator=(ErrInfo const& other) {
  // Without this test, self-assignment would reach the last step and silence the record, losing
  // its log entry.
  if (this == &other) return *this;
  data_ = other.data_;
  method_ = other.method_;
  file_ = other.file_;
  line_ = other.line_;
  silentIfOk_ = other.silentIfOk_;
  silent_ = other.silent_;
  other.silent_ = true;
  return *this;
}

ErrInfo& ErrInfo::operator=(ErrInfo&& other) noexcept {
  if (this == &other) return *this;
  data_ = std::move(other.data_);
  method_ = other.method_;
  file_ = other.file_;
  line_ = other.line_;
  silentIfOk_ = other.silentIfOk_;
  silent_ = other.silent_;
  other.silent_ = true;
  return *this;
}

ErrInfo::~ErrInfo() {
  if (_MustLog()) _Log();
}

bool ErrInfo::_MustLog() const {
  if (silent_) return false;
  // With silentIfOk_ at its default of true only a failure passes; with false an OK record is
  // logged too, even one without data.
  return !silentIfOk_ || (data_ && data_->type != kOkLog);
}

void ErrInfo::_Log() const noexcept {
  try {
    if (std::shared_ptr<IDebugLog> const log = ProcessDebugLog())
      log->LogRecord(FormatErrorText(false));
  } catch (...) {
    // A record being destroyed has no one left to report to.
  }
}

ErrData* ErrInfo::Data(bool failure) { return DataPtr(failure).get(); }

// Only the OK type is raised to kFailure: a more specific failure type stays, and passing false
// never turns a failure back into OK.
std::shared_ptr<ErrData> ErrInfo::DataPtr(bool failure) {
  if (!data_) {
    data_ = std::make_shared<ErrData>();
    data_->type = failure ? kFailure : kOkLog;
  } else if (failure && data_->type == kOkLog) {
    data_->type = kFailure;
  }
  return data_;
}

// Replaces the code, type and text of an earlier error but leaves nested records in place. Copies
// that share the block see the new error too.
ErrInfo& ErrInfo::_SetError(std::int32_t type, std::uint32_t code, std::wstring&& text) {
  ErrData* data = Data(true);
  data->code = code;
  data->type = type;
  data->errorText = std::move(text);
  return *this;
}

ErrInfo& ErrInfo::StrError(std::string_view text) { return StrError(text::UTF8_UTF16(text)); }

ErrInfo& ErrInfo::StrError(std::wstring&& text) {
  ErrData* data = Data(true);
  data->type = kStrError;
  data->errorText = std::move(text);
  return *this;
}

std::uint32_t ErrInfo::_LastErrno() { return static_cast<std::uint32_t>(errno); }

std::wstring ErrInfo::_Wide(char const* text) { return Widen(text); }

std::wstring ErrInfo::_Wide(wchar_t const* text) { return std::wstring(text); }

std::wstring ErrInfo::_Wide(std::string_view text) { return text::UTF8_UTF16(text); }

ErrInfo& ErrInfo::AddLog(std::wstring&& text) {
  ErrData* data = Data(false);
  if (data->errorText.empty()) {
    data->errorText = std::move(text);
  } else {
    std::wstring separator;
    if (!DebugLogSeparator(separator)) separator = L"\r\n";
    data->errorText += separator;
    data->errorText += text;
  }
  return *this;
}

ErrInfo& ErrInfo::AddError(std::wstring&& text) {
  ErrData* data = Data(true);
  // Data(true) has already turned an OK type into kFailure, so both end as kStrError here, while
  // an API error keeps its type and code. AddLog then asks for data without failure, which leaves
  // the type alone.
  if (data->type == kFailure) data->type = kStrError;
  return AddLog(std::move(text));
}

ErrInfo& ErrInfo::Fail() {
  ErrData* data = Data(true);
  if (data->type == kFailure) data->type = kStrError;
  return *this;
}

ErrInfo& ErrInfo::ClearError() {
  data_.reset();
  return *this;
}

// A failed record makes this one fail, an OK one with data or a method name is kept as a trace,
// and an empty one adds nothing. Both kept cases create data_ before the push below.
ErrInfo& ErrInfo::operator+=(ErrInfo const& nested) {
  nested.Silent();
  if (nested.data_ && nested.data_->type != kOkLog) {
    Fail();
  } else if (nested.data_ || nested.method_) {
    Data(false);
  } else {
    return *this;
  }
  // Copied after Fail or Data has run, so a record appended to itself shows the same block in both
  // and the comparison below finds it. A separate copy sharing the block is caught too.
  ErrInfo copy(nested);
  copy.Silent();
  // A record appended to itself gets a snapshot of its data: sharing it
  // would make the data contain itself.
  if (copy.data_ && copy.data_ == data_) copy.data_ = std::make_shared<ErrData>(*data_);
  data_->nested.push_back(std::move(copy));
  return *this;
}

bool ErrInfo::IsOk() const { return !data_ || data_->type == kOkLog; }

bool ErrInfo::IsMultiline() const {
  if (!data_) return false;
  return !data_->nested.empty() || data_->errorText.find_first_of(L"\r\n") != std::wstring::npos;
}

std::wstring const& ErrInfo::GetErrorStr() const { return data_ ? data_->errorText : _EmptyString; }

std::uint32_t ErrInfo::GetErrorCode() const { return data_ ? data_->code : 0; }

// Without data this gives 0, the same number as kFailure; use IsOk to tell them apart.
std::int32_t ErrInfo::GetErrorType() const { return data_ ? data_->type : 0; }

std::size_t ErrInfo::GetErrorsStrList(std::vector<std::wstring>& list) const {
  list.clear();
  if (!data_) return 0;
  list.push_back(data_->errorText);
  for (ErrInfo const& nested : data_->nested) list.push_back(nested.GetErrorStr());
  return list.size();
}

void ErrInfo::FormatMethodFileLine(std::wostream& out) const {
  if (method_) out << L"Method=" << Widen(method_);
  if (!file_) return;
  std::string_view path(file_);
  auto const slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  out << L" File=" << text::UTF8_UTF16(path) << L':' << line_ << L' ';
}

// A kApiError with code 2 and text "open failed" reads "ErrType: 1 ErrCode: 2/2h (2: No such file
// or directory) Error: open failed"; a kStrError starts at its text piece. The depth prefix marks
// nested records and a top record that has some: "0>" first, then "1>" lines.
void ErrInfo::FormatErrorText(std::wostream& out, bool shortForm, int depth) const {
  if ((data_ && !data_->nested.empty()) || depth > 0) out << depth << L'>';
  Pieces pieces(out);
  if (!data_) {
    pieces.Next() << L"Ok:";
  } else if (data_->type == kOkLog) {
    WriteTextPieces(pieces, data_->errorText, L"Ok", L"Ok:");
  } else {
    if (data_->type != kStrError) {
      std::wostream& piece = pieces.Next();
      piece << L"ErrType: " << static_cast<std::uint32_t>(data_->type) << L" ErrCode: "
            << data_->code << L'/';
      WriteHex(piece, data_->code);
      piece << L'h';
      if (data_->type == kApiError)
        piece << L" (" << os::SystemErrCodeTextW(static_cast<int>(data_->code)) << L')';
    }
    WriteTextPieces(pieces, data_->errorText, L"Error", L"Error:");
  }
  if (!shortForm && (method_ || file_)) FormatMethodFileLine(pieces.Next());
  if (!data_) return;
  if (data_->nested.empty()) return;
  std::wstring separator;
  bool const hasLog = DebugLogSeparator(separator);
  for (ErrInfo const& nested : data_->nested) {
    if (!hasLog) {
      out << L'\n';
      out.flush();
    } else {
      out << separator;
    }
    nested.FormatErrorText(out, shortForm, depth + 1);
  }
}

std::wstring ErrInfo::FormatErrorText(bool shortForm) const {
  std::wostringstream out;
  FormatErrorText(out, shortForm, 0);
  return std::move(out).str();
}

ErrException::ErrException(std::wstring const& message) : message_(text::UTF16_UTF8(message)) {}

ErrException::ErrException(ErrInfo const& error)
    : message_(text::UTF16_UTF8(error.FormatErrorText(false))) {}

ErrException::~ErrException() = default;

namespace os {
namespace {

constexpr std::size_t kNumberedMinimum = 13;
constexpr std::size_t kTextBuffer = 512;

// Copies at most size - 1 bytes and a terminating zero; returns the count.
std::size_t CopyCut(char* out, std::size_t size, std::string_view text) {
  // Size 0 must leave first: size - 1 would wrap to a huge count and the copy would overrun the
  // buffer.
  if (size == 0) return 0;
  std::size_t const count = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), count);
  out[count] = 0;
  return count;
}

}  // namespace

char* SystemErrCodeText(int err, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return buffer;
  char scratch[kTextBuffer];
  // This form of strerror_r returns the address of the text, which need not be scratch, so the
  // returned pointer is the one to read.
  char const* description = strerror_r(err, scratch, sizeof(scratch));
  std::size_t written = 0;
  if (size >= kNumberedMinimum) {
    char number[16];
    cmn::int2ch(static_cast<std::int32_t>(err), number);
    std::string prefix(number);
    prefix += ": ";
    // A long number may leave no room: the terminating zero always fits.
    written = CopyCut(buffer, size, prefix);
  }
  // With size 20 and errno 2 the prefix "2: " takes 3 bytes and 17 remain: 16 for the description,
  // one for the zero. With size 13 and -2147483648 the cut prefix takes 12, leaving room for the
  // zero alone.
  CopyCut(buffer + written, size - written, description ? description : "");
  return buffer;
}

// Numbered at every size, unlike the narrow form, because the whole text is built first and then
// cut. copy adds no terminator, hence the explicit zero.
wchar_t* SystemErrCodeText(int err, wchar_t* buffer, std::size_t size) {
  if (!buffer || size == 0) return buffer;
  std::wstring const wide = SystemErrCodeTextW(err);
  std::size_t const count = wide.size() < size - 1 ? wide.size() : size - 1;
  wide.copy(buffer, count);
  buffer[count] = 0;
  return buffer;
}

std::string& SystemErrCodeText(int err, std::string& out) {
  char narrow[kTextBuffer];
  out = SystemErrCodeText(err, narrow, sizeof(narrow));
  return out;
}

std::wstring& SystemErrCodeText(int err, std::wstring& out) {
  char narrow[kTextBuffer];
  out = text::UTF8_UTF16(SystemErrCodeText(err, narrow, sizeof(narrow)));
  if (out.size() > kTextBuffer - 1) out.resize(kTextBuffer - 1);
  return out;
}

std::wstring SystemErrCodeTextW(int err) {
  std::wstring out;
  return SystemErrCodeText(err, out);
}

std::string SystemErrCodeText(int err) {
  std::string out;
  return SystemErrCodeText(err, out);
}

}  // namespace os
