#include <utility>

#include "core/storage/key_storage_filer.h"

namespace Storage {

namespace {

// The characters a file name must not hold as they are, each with the
// letter that follows "." in its place. The last five came later: a zero
// cuts a name short, and the folder listing's pattern does not match the
// four line terminators, so a value of such a key was written but never
// read back. No readable file ever held them, so old folders read the same.
constexpr std::pair<wchar_t, wchar_t> kEscapes[] = {
    {L'"', L'q'}, {L'%', L'P'},  {L'\'', L'a'}, {L'*', L'A'},  {L',', L'c'},      {L'/', L'S'},
    {L':', L'C'}, {L';', L's'},  {L'?', L'Q'},  {L'\\', L'B'}, {L'^', L'u'},      {L'`', L'b'},
    {L'~', L'T'}, {L'\0', L'Z'}, {L'\n', L'n'}, {L'\r', L'r'}, {L'\u2028', L'l'}, {L'\u2029', L'p'},
};

// 0 for the characters that stay.
wchar_t EscapeLetter(wchar_t c) {
  for (auto const& [character, letter] : kEscapes) {
    if (c == character) return letter;
  }
  return 0;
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
