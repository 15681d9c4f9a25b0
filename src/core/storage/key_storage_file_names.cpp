#include "core/storage/key_storage_filer.h"

namespace Storage {

namespace {

// The letter that follows "." for each character a file name must not hold
// as it is; 0 for the characters that stay.
wchar_t EscapeLetter(wchar_t c) {
  switch (c) {
    case L'"': return L'q';
    case L'%': return L'P';
    case L'\'': return L'a';
    case L'*': return L'A';
    case L',': return L'c';
    case L'/': return L'S';
    case L':': return L'C';
    case L';': return L's';
    case L'?': return L'Q';
    case L'\\': return L'B';
    case L'^': return L'u';
    case L'`': return L'b';
    case L'~': return L'T';
    default: return 0;
  }
}

void AppendEscaped(std::wstring& out, std::wstring const& text) {
  for (wchar_t c : text) {
    if (wchar_t const letter = EscapeLetter(c); letter != 0) {
      out += L'.';
      out += letter;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::wstring KeyStorageFiler::_MakeFileName(std::wstring const& typeId, std::wstring const& key) {
  std::wstring name;
  name.reserve(typeId.size() + key.size() + 8);
  AppendEscaped(name, typeId);
  name += L'-';
  AppendEscaped(name, key);
  name += L".json";
  return name;
}

std::wstring KeyStorageFiler::_MakeErrFilePath(std::wstring const& path) { return path + L".err"; }

}  // namespace Storage
