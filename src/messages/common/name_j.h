#pragma once
// Numbered keys: a prefix followed by a decimal index without leading zeros
// ("chan-name-" and 12 give chan-name-12). The per-channel keys of the link
// messages and the SIP account keys of the settings block are all made so.
// Thread contract: any thread (pure functions; a NumberedKey belongs to one thread).

#include <cstddef>
#include <string>
#include <string_view>

namespace Network::Velmora {

std::wstring NameJ(const wchar_t* prefix, unsigned index);

namespace Core {
std::wstring NameJHelper(const wchar_t* prefix, unsigned index);
}  // namespace Core

// The same key built in place for lookups, so that reading a message of many
// channels makes no string per key. The view stays valid until the next
// call of At or the end of the object.
class NumberedKey {
 public:
  // A prefix longer than the buffer is cut; no key of the catalogue comes
  // near it.
  explicit NumberedKey(std::wstring_view prefix) noexcept;
  std::wstring_view At(unsigned index) noexcept;

 private:
  static constexpr std::size_t kCapacity = 64;
  wchar_t text_[kCapacity];
  std::size_t prefixSize_;
};

}  // namespace Network::Velmora
