/*
 * Holds the states of a client's four server links and passes them, with the RTP peers, to and
 * from JSON. The link states are the source: SetOverallConnectionState folds them into one state
 * per server and then into the overall state, which decides whether GetPeerRtpParams returns a
 * peer. SetFromJson does this folding itself; code that assigns a link state directly must call
 * SetOverallConnectionState before it relies on the derived states.
 */
#include "intercom/device/connection_state.h"

#include <utility>

#include "base/json/json_value.h"

namespace Velmora::Core {

namespace {

// An absent key gives the converter's default, Disconnected, but a present text that is not
// recognised gives NotConfigured.
ClientConnectionState ReadState(const JSON::Value& in, std::wstring_view key) {
  const ClientConnectionStateConverter& conv = ClientConnectionStateString;
  if (auto text = in.TryGetOpt<std::wstring>(key)) return conv.fromText(*text);
  return conv.defaultValue;
}

// Never returns NotConfigured: two links that are both NotConfigured fold to Disconnected.
ClientConnectionState Either(ClientConnectionState first, ClientConnectionState second) {
  const bool connected =
      first == ClientConnectionState::Connected || second == ClientConnectionState::Connected;
  return connected ? ClientConnectionState::Connected : ClientConnectionState::Disconnected;
}

}  // namespace

void PeerRtpParams::GetToJson(JSON::Value& out) const {
  out.Clear();
  // Keeps the result an object even when no member is known and none of the lines below adds a
  // key.
  out.SetTypeObject();
  if (PeerRtpIpAddr0) out[L"PeerRtpIpAddr0"] = *PeerRtpIpAddr0;
  if (PeerRtpIpAddr1) out[L"PeerRtpIpAddr1"] = *PeerRtpIpAddr1;
  if (PeerRtpPort) out[L"PeerRtpPort"] = *PeerRtpPort;
}

bool PeerRtpParams::SetFromJson(const JSON::Value& in) {
  PeerRtpIpAddr0 = in.TryGetOpt<std::wstring>(L"PeerRtpIpAddr0");
  PeerRtpIpAddr1 = in.TryGetOpt<std::wstring>(L"PeerRtpIpAddr1");
  PeerRtpPort = in.TryGetOpt<unsigned short>(L"PeerRtpPort");
  return true;
}

// Writes the derived states as they are stored, without folding the links again first.
void ConnectionState::GetToJson(JSON::Value& out) const {
  const ClientConnectionStateConverter& conv = ClientConnectionStateString;
  out.Clear();
  out[L"OverallConnState"] = conv.toText(OverallConnState);
  out[L"ConnectionStateA"] = conv.toText(ConnectionStateA);
  out[L"ConnectionStateB"] = conv.toText(ConnectionStateB);
  out[L"ConnectionStateA0"] = conv.toText(ConnectionStateA0);
  out[L"ConnectionStateA1"] = conv.toText(ConnectionStateA1);
  out[L"ConnectionStateB0"] = conv.toText(ConnectionStateB0);
  out[L"ConnectionStateB1"] = conv.toText(ConnectionStateB1);
  RtpA.GetToJson(out[L"RtpA"]);
  RtpB.GetToJson(out[L"RtpB"]);
  out[L"ActiveServer"] = ActiveServer == ActiveServerRole::B ? L"B" : L"A";
}

bool ConnectionState::SetFromJson(const JSON::Value& in) {
  ConnectionStateA0 = ReadState(in, L"ConnectionStateA0");
  ConnectionStateA1 = ReadState(in, L"ConnectionStateA1");
  ConnectionStateB0 = ReadState(in, L"ConnectionStateB0");
  ConnectionStateB1 = ReadState(in, L"ConnectionStateB1");
  // An absent peer keeps its previous value, unlike a link state, which falls back to
  // Disconnected. A peer that is present replaces all three of its members, so those it lacks
  // become unknown.
  if (const JSON::Value* rtp = in.FindEx(L"RtpA").second) RtpA.SetFromJson(*rtp);
  if (const JSON::Value* rtp = in.FindEx(L"RtpB").second) RtpB.SetFromJson(*rtp);
  const bool b = in.TryGet<std::wstring>(L"ActiveServer", L"A") == L"B";
  ActiveServer = b ? ActiveServerRole::B : ActiveServerRole::A;
  // Has to come after the four link states are read, since it computes the other three from them.
  SetOverallConnectionState();
  return true;
}

void ConnectionState::SetOverallConnectionState() {
  ConnectionStateA = Either(ConnectionStateA0, ConnectionStateA1);
  ConnectionStateB = Either(ConnectionStateB0, ConnectionStateB1);
  // Uses the two results just computed, so it must stay last. With only A1 connected, A is
  // Connected, B is Disconnected and the whole is Connected.
  OverallConnState = Either(ConnectionStateA, ConnectionStateB);
}

// The pointer leads into this object: it must not outlive it, and a later SetFromJson can change
// what it shows.
const PeerRtpParams* ConnectionState::GetPeerRtpParams() const {
  if (OverallConnState != ClientConnectionState::Connected) return nullptr;
  return ActiveServer == ActiveServerRole::B ? &RtpB : &RtpA;
}

PeerRtpParams* ConnectionState::GetPeerRtpParams() {
  // Without as_const this would pick the non-const overload and call itself without end. Casting
  // the const away is allowed because the object was reached as non-const.
  return const_cast<PeerRtpParams*>(std::as_const(*this).GetPeerRtpParams());
}

// Includes the derived states, so two objects with equal links still differ if only one of them
// has been folded since its links changed.
bool ConnectionState::operator==(const ConnectionState& other) const {
  return OverallConnState == other.OverallConnState && ConnectionStateA == other.ConnectionStateA &&
         ConnectionStateB == other.ConnectionStateB &&
         ConnectionStateA0 == other.ConnectionStateA0 &&
         ConnectionStateA1 == other.ConnectionStateA1 &&
         ConnectionStateB0 == other.ConnectionStateB0 &&
         ConnectionStateB1 == other.ConnectionStateB1 && ActiveServer == other.ActiveServer &&
         RtpA == other.RtpA && RtpB == other.RtpB;
}

}  // namespace Velmora::Core
