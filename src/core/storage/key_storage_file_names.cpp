#include <cstdint>
#include <utility>

#include "base/text/string_format.h"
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

// A code unit that UTF-8, and so the file's name and text, cannot carry as
// it is: a surrogate (alone or as half of a pair: the text would read back
// as U+FFFD or as the one character of the pair) or a unit above U+10FFFF.
bool Unkept(wchar_t c) {
  auto const unit = static_cast<std::uint32_t>(c);
  return (unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF;
}

std::wstring Describe(wchar_t const* what, std::wstring const& text) {
  for (wchar_t c : text) {
    if (Unkept(c)) {
      return wstring_format(L"its %ls holds the code unit U+%04X, which a file cannot keep", what,
                            static_cast<unsigned>(static_cast<std::uint32_t>(c)));
    }
  }
  return {};
}

}  // namespace

std::wstring KeyStorageFiler::_UnkeptCharacters(std::wstring const& typeId,
                                                std::wstring const& key) {
  std::wstring why = Describe(L"key", key);
  if (why.empty()) why = Describe(L"type id", typeId);
  return why;
}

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
