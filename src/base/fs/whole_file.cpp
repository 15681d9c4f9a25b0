#include "base/fs/whole_file.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "base/fs/file_system.h"
#include "base/fs/memory_buffer.h"
#include "base/text/text.h"

namespace fs {
namespace {

FsPointer fsys;

// A file name as the caller gave it, wide or narrow: the file is opened by
// that form, so a narrow name is never converted to wide and back, and the
// wide text of an error message is made only when there is an error.
struct FileName {
  const wchar_t* wide = nullptr;
  const char* narrow = nullptr;

  std::unique_ptr<IFile> Open(std::uint32_t flags) const {
    return wide != nullptr ? fsys->OpenFile(wide, flags, 0) : fsys->OpenFile(narrow, flags, 0);
  }
  std::wstring Text() const {
    if (wide != nullptr) return wide;
    return narrow != nullptr ? text::UTF8_UTF16(narrow) : std::wstring();
  }
};

FileName Name(const wchar_t* name) { return {name, nullptr}; }
FileName Name(const char* name) { return {nullptr, name}; }

ErrInfo& Fail(ErrInfo& err, std::uint32_t code, const char* what, const FileName& name) {
  std::wstring text = text::UTF8_UTF16(what);
  text += L": file \"";
  text += name.Text();
  text += L"\"";
  return err.ApiError(code, std::move(text));
}

// Reads exactly `size` bytes into `data`. A file that ends early (it shrank
// after its size was taken) fails with ENODATA, so a caller never takes a
// cut-off file for the whole one. `got` tells how far the read came.
bool ReadExactly(IFile& file, std::uint8_t* data, std::uint32_t size, std::uint32_t& got,
                 std::uint32_t& error) {
  got = 0;
  while (got < size) {
    std::uint32_t n = 0;
    if (!file.Read(data + got, size - got, n)) {
      error = file.GetLastError();
      return false;
    }
    if (n == 0) {
      error = ENODATA;
      return false;
    }
    got += n;
  }
  return true;
}

// Opens the file and takes its size; the shared first steps of both readers.
std::unique_ptr<IFile> OpenForReading(ErrInfo& err, const FileName& name, std::uint32_t& size) {
  std::unique_ptr<IFile> file = name.Open(kOpenRead);
  if (!file) {
    Fail(err, fsys->GetLastError(), "open error", name);
    return nullptr;
  }
  std::uint64_t file_size = 0;
  if (!file->GetSize(file_size)) {
    Fail(err, file->GetLastError(), "getsize error", name);
    return nullptr;
  }
  if (file_size > std::numeric_limits<std::uint32_t>::max()) {
    Fail(err, EFBIG, "read error", name);
    return nullptr;
  }
  size = static_cast<std::uint32_t>(file_size);
  // A folder opens for reading, and some report a size of 0 (/proc/self,
  // folders under /sys): a read of no bytes tells it from an empty file.
  char probe = 0;
  std::uint32_t got = 0;
  if (size == 0 && !file->Read(&probe, 0, got)) {
    Fail(err, file->GetLastError(), "read error", name);
    return nullptr;
  }
  return file;
}

ErrInfo ReadInto(const FileName& name, std::string& out) {
  ErrInfo err("ReadWholeFile", __FILE__, __LINE__);
  std::uint32_t size = 0;
  std::unique_ptr<IFile> file = OpenForReading(err, name, size);
  if (!file) {
    out.clear();
    return err;
  }
  // Resized without emptying first: the read overwrites every byte, and a
  // string that is reused is not filled with zeros again.
  out.resize(size);
  std::uint32_t got = 0, error = 0;
  if (size != 0 &&
      !ReadExactly(*file, reinterpret_cast<std::uint8_t*>(out.data()), size, got, error)) {
    return Fail(err, error, "read error", name);
  }
  return err;
}

ErrInfo ReadInto(const FileName& name, MemoryBuffer& out) {
  ErrInfo err("ReadWholeFile", __FILE__, __LINE__);
  out.SetDataSize(0);
  std::uint32_t size = 0;
  std::unique_ptr<IFile> file = OpenForReading(err, name, size);
  if (!file) return err;
  if (out.SetDataSize(size) != size) return Fail(err, ENOMEM, "read error", name);
  std::uint32_t got = 0, error = 0;
  const bool ok = size == 0 || ReadExactly(*file, out.GetData(), size, got, error);
  out.SetDataSize(got);
  if (!ok) return Fail(err, error, "read error", name);
  return err;
}

ErrInfo ReadWide(const FileName& name, std::wstring& out) {
  std::string bytes;
  ErrInfo err = ReadInto(name, bytes);
  out = text::UTF8_UTF16(bytes);
  return err;
}

ErrInfo Write(const FileName& name, const void* data, std::size_t count, bool replace, bool flush) {
  ErrInfo err("WriteToFile", __FILE__, __LINE__);
  if (count > std::numeric_limits<std::uint32_t>::max())
    return Fail(err, EFBIG, "write error", name);
  std::unique_ptr<IFile> file = name.Open(replace ? kOpenWrite | kOpenTruncate : kOpenWrite);
  if (!file) return Fail(err, fsys->GetLastError(), "open error", name);
  if (!replace && !file->SetPointer(0, kFileEnd)) {
    return Fail(err, file->GetLastError(), "SetPointer error", name);
  }
  std::uint32_t written = 0;
  if (!file->Write(data, static_cast<std::uint32_t>(count), written) || written != count) {
    return Fail(err, file->GetLastError(), "write error", name);
  }
  if (flush && !file->Flush()) return Fail(err, file->GetLastError(), "flush error", name);
  // A failed close can be the first report of a failed write-back.
  if (!file->Close()) return Fail(err, file->GetLastError(), "write error", name);
  return err;
}

ErrInfo WriteWideText(const FileName& name, const wchar_t* text, std::size_t length) {
  const std::string utf8 = text::UTF16_UTF8(std::wstring_view(text, length));
  // Up to the first NUL of the result.
  return Write(name, utf8.data(), std::strlen(utf8.c_str()), true, true);
}

}  // namespace

ErrInfo WriteToFile(const wchar_t* name, const void* data, std::uint32_t count, bool replace,
                    bool flush) {
  return Write(Name(name), data, count, replace, flush);
}

ErrInfo WriteWholeFile(const wchar_t* name, const void* data, std::uint32_t count) {
  return Write(Name(name), data, count, true, true);
}

ErrInfo WriteStringToFile(const wchar_t* name, const char* text) {
  return Write(Name(name), text, std::strlen(text), true, true);
}
ErrInfo WriteStringToFile(const wchar_t* name, const std::string& text) {
  return Write(Name(name), text.data(), text.size(), true, true);
}
ErrInfo WriteStringToFile(const wchar_t* name, const wchar_t* text) {
  return WriteWideText(Name(name), text, std::wcslen(text));
}
ErrInfo WriteStringToFile(const wchar_t* name, const std::wstring& text) {
  return WriteWideText(Name(name), text.data(), text.size());
}
ErrInfo WriteStringToFile(const char* name, const char* text) {
  return Write(Name(name), text, std::strlen(text), true, true);
}
ErrInfo WriteStringToFile(const char* name, const std::string& text) {
  return Write(Name(name), text.data(), text.size(), true, true);
}
ErrInfo WriteStringToFile(const char* name, const wchar_t* text) {
  return WriteWideText(Name(name), text, std::wcslen(text));
}
ErrInfo WriteStringToFile(const char* name, const std::wstring& text) {
  return WriteWideText(Name(name), text.data(), text.size());
}

ErrInfo ReadWholeFile(const wchar_t* name, std::string& out) { return ReadInto(Name(name), out); }
ErrInfo ReadWholeFile(const char* name, std::string& out) { return ReadInto(Name(name), out); }
ErrInfo ReadWholeFile(const wchar_t* name, MemoryBuffer& out) { return ReadInto(Name(name), out); }

ErrInfo ReadStringFromFile(const wchar_t* name, std::string& out) {
  return ReadInto(Name(name), out);
}
ErrInfo ReadStringFromFile(const char* name, std::string& out) { return ReadInto(Name(name), out); }
ErrInfo ReadStringFromFile(const wchar_t* name, std::wstring& out) {
  return ReadWide(Name(name), out);
}
ErrInfo ReadStringFromFile(const char* name, std::wstring& out) {
  return ReadWide(Name(name), out);
}

}  // namespace fs
