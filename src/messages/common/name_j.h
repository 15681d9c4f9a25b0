#pragma once
// Numbered keys: a prefix followed by a decimal index without leading zeros
// ("chan-name-" and 12 give chan-name-12). The per-channel keys of the link
// messages and the SIP account keys of the settings block are all made so.
// Thread contract: any thread (pure functions).

#include <string>

namespace Network::Velmora {

std::wstring NameJ(const wchar_t* prefix, unsigned index);

namespace Core {
std::wstring NameJHelper(const wchar_t* prefix, unsigned index);
}  // namespace Core

}  // namespace Network::Velmora
