/*
 * Moves complete files between storage and memory, reporting failures as an ErrInfo that carries
 * the error code, the failed step and the file name. The text writers turn narrow names into wide
 * ones and wide text into UTF-8, then meet in WriteToFile, which opens, writes, flushes on request
 * and closes. The readers share OpenForReading and ReadExactly and fill a string or a
 * MemoryBuffer. Both directions count bytes in 32 bits, so longer data is refused with EFBIG. All
 * opens go through the one fsys object.
 */
#include "base/whole_file.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "base/file_system.h"
#include "base/memory_buffer.h"
#include "base/text.h"

namespace fs {
namespace {

FsPointer fsys;

std::wstring FileText(const char* what, const wchar_t* name) {
  std::wstring text = text::UTF8_UTF16(what);
  text += L": file \"";
  text += name;
  text += L"\"";
  return text;
}

// Fills the caller's err and returns a reference, so a function can record and return a failure in
// one statement. OpenForReading drops the reference because its err already belongs to the caller.
ErrInfo& Fail(ErrInfo& err, std::uint32_t code, const char* what, const wchar_t* name) {
  return err.ApiError(code, FileText(what, name));
}

// Reads exactly `size` bytes into `data`. A file that ends early (it shrank
// after its size was taken) fails with ENODATA, so a caller never takes a
// cut-off file for the whole one. `got` tells how far the read came.
bool ReadExactly(IFile& file, std::uint8_t* data, std::uint32_t size, std::uint32_t& got,
                 std::uint32_t& error) {
  got = 0;
  // One Read may deliver less than asked: for size 10, a first read of 6 leaves got at 6 and the
  // next asks for 4 bytes at data + 6.
  while (got < size) {
    std::uint32_t n = 0;
    if (!file.Read(data + got, size - got, n)) {
      error = file.GetLastError();
      return false;
    }
    // A successful read of 0 bytes means end of file; without this exit the loop would never
    // finish.
    if (n == 0) {
      error = ENODATA;
      return false;
    }
    got += n;
  }
  return true;
}

// Opens the file and takes its size; the shared first steps of both readers.
std::unique_ptr<IFile> OpenForReading(ErrInfo& err, const wchar_t* name, std::uint32_t& size) {
  std::unique_ptr<IFile> file = fsys->OpenFile(name, kOpenRead, 0);
  if (!file) {
    Fail(err, fsys->GetLastError(), "open error", name);
    return nullptr;
  }
  std::uint64_t file_size = 0;
  if (!file->GetSize(file_size)) {
    Fail(err, file->GetLastError(), "getsize error", name);
    return nullptr;
  }
  // Checked before the cast below: 4294967295 bytes still pass, while 4294967296 would be cut to a
  // size of 0 and read as an empty file.
  if (file_size > std::numeric_limits<std::uint32_t>::max()) {
    Fail(err, EFBIG, "read error", name);
    return nullptr;
  }
  size = static_cast<std::uint32_t>(file_size);
  return file;
}

ErrInfo WriteText(const wchar_t* name, const char* text, std::size_t length) {
  // Refused before the file is opened, so its old content stays. Narrowed unchecked, a length of
  // 4294967296 would become 0 and truncate the file to nothing.
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    ErrInfo err("WriteToFile", __FILE__, __LINE__);
    return Fail(err, EFBIG, "write error", name);
  }
  return WriteWholeFile(name, text, static_cast<std::uint32_t>(length));
}

ErrInfo WriteWideText(const wchar_t* name, const std::wstring& text) {
  const std::string utf8 = text::UTF16_UTF8(text);
  // Only the bytes before the first NUL are written, whereas the std::string overload writes
  // text.size() bytes, embedded NULs included.
  return WriteText(name, utf8.c_str(), std::strlen(utf8.c_str()));
}

}  // namespace

ErrInfo WriteToFile(const wchar_t* name, const void* data, std::uint32_t count, bool replace,
                    bool flush) {
  ErrInfo err("WriteToFile", __FILE__, __LINE__);
  std::unique_ptr<IFile> file =
      fsys->OpenFile(name, replace ? kOpenWrite | kOpenTruncate : kOpenWrite, 0);
  if (!file) return Fail(err, fsys->GetLastError(), "open error", name);
  // Appending opens without truncation, so the position must be moved to the end first or the
  // write would overwrite existing bytes.
  if (!replace && !file->SetPointer(0, kFileEnd)) {
    return Fail(err, file->GetLastError(), "SetPointer error", name);
  }
  std::uint32_t written = 0;
  // A short write counts as a failure; the rest is not retried, unlike the loop in ReadExactly.
  if (!file->Write(data, count, written) || written != count) {
    return Fail(err, file->GetLastError(), "write error", name);
  }
  if (flush && !file->Flush()) return Fail(err, file->GetLastError(), "flush error", name);
  // A failed close can be the first report of a failed write-back.
  if (!file->Close()) return Fail(err, file->GetLastError(), "write error", name);
  return err;
}

ErrInfo WriteWholeFile(const wchar_t* name, const void* data, std::uint32_t count) {
  return WriteToFile(name, data, count, true, true);
}

ErrInfo WriteStringToFile(const wchar_t* name, const char* text) {
  return WriteText(name, text, std::strlen(text));
}
ErrInfo WriteStringToFile(const wchar_t* name, const std::string& text) {
  return WriteText(name, text.data(), text.size());
}
ErrInfo WriteStringToFile(const wchar_t* name, const wchar_t* text) {
  return WriteWideText(name, text);
}
ErrInfo WriteStringToFile(const wchar_t* name, const std::wstring& text) {
  return WriteWideText(name, text);
}
ErrInfo WriteStringToFile(const char* name, const char* text) {
  // The converted name is a temporary that lives until the whole call has returned, so its c_str()
  // stays valid throughout.
  return WriteStringToFile(text::UTF8_UTF16(name).c_str(), text);
}
ErrInfo WriteStringToFile(const char* name, const wchar_t* text) {
  return WriteStringToFile(text::UTF8_UTF16(name).c_str(), text);
}
ErrInfo WriteStringToFile(const char* name, const std::string& text) {
  return WriteStringToFile(text::UTF8_UTF16(name).c_str(), text);
}
ErrInfo WriteStringToFile(const char* name, const std::wstring& text) {
  return WriteStringToFile(text::UTF8_UTF16(name).c_str(), text);
}

ErrInfo ReadWholeFile(const wchar_t* name, std::string& out) {
  ErrInfo err("ReadWholeFile", __FILE__, __LINE__);
  // Emptied before the open, so that a failed open cannot leave the previous content looking like
  // this file's.
  out.clear();
  std::uint32_t size = 0;
  std::unique_ptr<IFile> file = OpenForReading(err, name, size);
  if (!file) return err;
  out.resize(size);
  std::uint32_t got = 0, error = 0;
  if (size != 0 && !ReadExactly(*file, reinterpret_cast<std::uint8_t*>(out.data()), size, got, error)) {
    return Fail(err, error, "read error", name);
  }
  return err;
}

ErrInfo ReadWholeFile(const char* name, std::string& out) {
  return ReadWholeFile(text::UTF8_UTF16(name).c_str(), out);
}

ErrInfo ReadWholeFile(const wchar_t* name, MemoryBuffer& out) {
  ErrInfo err("ReadWholeFile", __FILE__, __LINE__);
  out.SetDataSize(0);
  std::uint32_t size = 0;
  std::unique_ptr<IFile> file = OpenForReading(err, name, size);
  if (!file) return err;
  if (out.SetDataSize(size) != size) return Fail(err, ENOMEM, "read error", name);
  std::uint32_t got = 0, error = 0;
  const bool ok = size == 0 || ReadExactly(*file, out.GetData(), size, got, error);
  // Trims the buffer to what arrived, before the error return: if 60 of 100 expected bytes came,
  // the caller gets ENODATA together with those 60 bytes.
  out.SetDataSize(got);
  if (!ok) return Fail(err, error, "read error", name);
  return err;
}

ErrInfo ReadStringFromFile(const wchar_t* name, std::string& out) { return ReadWholeFile(name, out); }
ErrInfo ReadStringFromFile(const char* name, std::string& out) { return ReadWholeFile(name, out); }

ErrInfo ReadStringFromFile(const wchar_t* name, std::wstring& out) {
  std::string bytes;
  ErrInfo err = ReadWholeFile(name, bytes);
  // Assigned even after a failed read, so earlier text in out does not survive; the returned
  // ErrInfo tells whether the new text is complete.
  out = text::UTF8_UTF16(bytes);
  return err;
}

ErrInfo ReadStringFromFile(const char* name, std::wstring& out) {
  return ReadStringFromFile(text::UTF8_UTF16(name).c_str(), out);
}

}  // namespace fs
