#pragma once
// The result record of every fallible operation. A method makes one bound to
// its name, file and line, marks it failed when something goes wrong and
// returns it by value. A failure that was never silenced writes its text to
// the debug log when its last holder destroys it: copies and moves hand that
// duty on and silence their source, so a failure is logged exactly once.
//
//   ErrInfo Open(...) {
//     ErrInfo err(__func__, __FILE__, __LINE__);
//     if (fd < 0) return err.ApiLastError("open failed");
//     return err;
//   }
//
// Thread contract: a record belongs to one thread at a time; copies may go to other threads.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ErrData;

class ErrInfo {
 public:
  // Type codes of ErrData::type.
  enum Type : std::int32_t {
    kFailure = 0,       // failure without details
    kApiError = 1,      // code is an errno value
    kHResError = 2,     // result-code error
    kStrError = 3,      // text error
    kGenericError = 6,  // caller's code and text
    kOkLog = 7,         // OK, carrying log text
  };

  explicit ErrInfo(char const* method = nullptr, char const* file = nullptr, int line = 0)
      : method_(method), file_(file), line_(line) {}
  ErrInfo(ErrInfo const& other);
  ErrInfo(ErrInfo&& other) noexcept;
  ErrInfo& operator=(ErrInfo const& other);
  ErrInfo& operator=(ErrInfo&& other) noexcept;
  virtual ~ErrInfo();

  // Makes the data when there is none (type 0 for a failure, 7 otherwise);
  // a failure turns type 7 into 0.
  ErrData* Data(bool failure);
  std::shared_ptr<ErrData> DataPtr(bool failure);

  // Text error (type 3); the code stays as it was. Narrow texts are UTF-8.
  ErrInfo& StrError(std::string_view text);
  ErrInfo& StrError(std::wstring&& text);
  ErrInfo& StrError(std::wstring_view text) { return StrError(std::wstring(text)); }
  ErrInfo& StrError(char const* text) { return StrError(std::string_view(text ? text : "")); }
  ErrInfo& StrError(wchar_t const* text) { return StrError(std::wstring(text)); }

  // System error (type 1) with the given errno value, or the calling
  // thread's current one. Texts: zero-terminated narrow (UTF-8, null is
  // empty) or wide, or a narrow or wide string.
  template <class Text>
  ErrInfo& ApiError(std::uint32_t code, Text&& text) {
    return _SetError(kApiError, code, _Wide(std::forward<Text>(text)));
  }
  template <class Text>
  ErrInfo& ApiLastError(Text&& text) {
    std::uint32_t const code = _LastErrno();  // before the text can change errno
    return _SetError(kApiError, code, _Wide(std::forward<Text>(text)));
  }
  // Result-code error (type 2).
  template <class Text>
  ErrInfo& HResError(std::uint32_t code, Text&& text) {
    return _SetError(kHResError, code, _Wide(std::forward<Text>(text)));
  }
  // Generic error (type 6): caller's code and text.
  template <class Text>
  ErrInfo& GenericError(std::uint32_t code, Text&& text) {
    return _SetError(kGenericError, code, _Wide(std::forward<Text>(text)));
  }

  // Appends a line to the text (after the debug log's line separator); a
  // record without data becomes OK with log text.
  ErrInfo& AddLog(std::wstring&& text);
  // Marks a failure (type 3 unless it has one) and appends the line.
  ErrInfo& AddError(std::wstring&& text);
  ErrInfo& AddError(wchar_t const* text) { return AddError(std::wstring(text)); }
  // Marks a failure: type 3 unless it already has a failure type other than 0.
  ErrInfo& Fail();
  // Drops this record's reference to its data: OK and empty again.
  ErrInfo& ClearError();
  // Appends a silenced copy of a called operation's record; a failed one
  // makes this record fail.
  ErrInfo& operator+=(ErrInfo const& nested);

  void Silent() const { silent_ = true; }
  void SilentIfOk(bool flag) const { silentIfOk_ = flag; }
  bool IsSilent() const { return silent_; }
  bool IsSilentIfOk() const { return silentIfOk_; }

  bool IsOk() const;
  explicit operator bool() const { return IsOk(); }
  bool IsOkAndEmpty() const { return !data_ && !method_; }
  bool IsMultiline() const;

  std::wstring const& GetErrorStr() const;
  std::uint32_t GetErrorCode() const;
  std::int32_t GetErrorType() const;
  // The own text, then the text of each direct nested record; the count.
  std::size_t GetErrorsStrList(std::vector<std::wstring>& list) const;

  char const* GetMethod() const { return method_; }
  char const* GetFile() const { return file_; }
  int GetLine() const { return line_; }

  // The text form: short leaves out method, file and line.
  void FormatErrorText(std::wostream& out, bool shortForm, int depth) const;
  std::wstring FormatErrorText(bool shortForm) const;
  std::wstring GetErrorText() const { return FormatErrorText(false); }
  void GetErrorText(std::wostream& out) const { FormatErrorText(out, false, 0); }
  std::wstring GetErrorTextShort() const { return FormatErrorText(true); }
  void FormatMethodFileLine(std::wostream& out) const;
  void NoLogWnd() {}

  static std::wstring const _EmptyString;

 private:
  ErrInfo& _SetError(std::int32_t type, std::uint32_t code, std::wstring&& text);
  static std::uint32_t _LastErrno();
  static std::wstring _Wide(char const* text);
  static std::wstring _Wide(wchar_t const* text);
  static std::wstring _Wide(std::string_view text);
  static std::wstring _Wide(std::wstring_view text) { return std::wstring(text); }
  static std::wstring _Wide(std::wstring&& text) { return std::move(text); }
  bool _MustLog() const;
  void _Log() const noexcept;

  std::shared_ptr<ErrData> data_;
  char const* method_ = nullptr;
  char const* file_ = nullptr;
  int line_ = 0;
  mutable bool silentIfOk_ = true;
  mutable bool silent_ = false;
};

// The error data shared by every copy of a record.
struct ErrData {
  std::uint32_t code = 0;
  std::int32_t type = ErrInfo::kFailure;
  std::wstring errorText;
  std::vector<ErrInfo> nested;
};

// Carries a record's long text (or any text) through code that cannot
// return a record; what() is UTF-8.
class ErrException : public std::exception {
 public:
  explicit ErrException(std::string message) : message_(std::move(message)) {}
  explicit ErrException(std::wstring const& message);
  // Takes the record's long text; the record keeps its own duty to log.
  explicit ErrException(ErrInfo const& error);
  ~ErrException() override;
  char const* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

namespace os {

// "<errno>: <system description>" of an errno value. The buffer forms cut
// the text to fit with its terminating zero; below 13 bytes the narrow
// buffer gets the description alone.
char* SystemErrCodeText(int err, char* buffer, std::size_t size);
wchar_t* SystemErrCodeText(int err, wchar_t* buffer, std::size_t size);
std::string& SystemErrCodeText(int err, std::string& out);
std::wstring& SystemErrCodeText(int err, std::wstring& out);
std::wstring SystemErrCodeTextW(int err);
std::string SystemErrCodeText(int err);

}  // namespace os
