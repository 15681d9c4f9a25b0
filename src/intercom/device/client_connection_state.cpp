/*
 * Converts a connection state to text and back, with one set of constants serving both directions
 * and one lookup behind both parsers.
 */
#include "intercom/device/client_connection_state.h"

namespace Velmora::Core {

namespace {

const std::wstring kDisconnected = L"Disconnected";
const std::wstring kConnected = L"Connected";
const std::wstring kNotConfigured = L"NotConfigured";

// "NotConfigured" is a miss here, like an unknown text; StrToClientConnectionState still reads it
// correctly because its fallback is that same state.
std::optional<ClientConnectionState> Find(const std::wstring& text) {
  if (text == kConnected) return ClientConnectionState::Connected;
  if (text == kDisconnected) return ClientConnectionState::Disconnected;
  return std::nullopt;
}

}  // namespace

const std::wstring& ClientConnectionStateToStr(ClientConnectionState state) {
  switch (state) {
    case ClientConnectionState::Disconnected:
      return kDisconnected;
    case ClientConnectionState::Connected:
      return kConnected;
    default:
      return kNotConfigured;
  }
}

ClientConnectionState StrToClientConnectionState(const std::wstring& text) {
  return Find(text).value_or(ClientConnectionState::NotConfigured);
}

std::optional<ClientConnectionState> StrOptToClientConnectionStateOpt(
    const std::optional<std::wstring>& text) {
  if (!text) return std::nullopt;
  return Find(*text);
}

// The default is for a field that is absent; a text that is present but unknown becomes
// NotConfigured through the parser instead.
const ClientConnectionStateConverter ClientConnectionStateString{
    ClientConnectionState::Disconnected, &ClientConnectionStateToStr, &StrToClientConnectionState};

}  // namespace Velmora::Core
