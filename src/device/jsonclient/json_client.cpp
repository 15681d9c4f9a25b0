/*
 * Holds one server link's fixed settings beside a replaceable connection, whose greeted mark
 * counts only for the connection stored at that moment. SetPeer swaps connections and clears the
 * mark, and Greet sets it. The getters hand out shared copies, so callers can use a connection
 * without holding the entry's lock.
 */
#include "device/jsonclient/json_client.h"

#include <utility>

#include "net/json/json_tcp_interfaces.h"

namespace VelClient {

JsonClient::JsonClient(const ConnectInfo& info, std::size_t position)
    : id_(info.name + kIdInfix + std::to_wstring(position)),
      serverAddr_(info.serverAddr),
      serverPort_(info.serverPort),
      selfAddr_(info.selfAddr),
      selfPort_(info.selfPort),
      secure_(info.secure),
      sendPipeId_(info.sendPipeId),
      recvPipeId_(info.recvPipeId),
      errState_((info.secure ? L"Secure JsonClient." : L"JsonClient.") + id_) {}

// Only lets go of the connection: whoever ends the client disconnects it.
JsonClient::~JsonClient() = default;

std::shared_ptr<Network::IJsonTcpConnect> JsonClient::GetPeer() const {
  os::MutexLock lock(mutex_);
  return peer_;
}

std::shared_ptr<Network::IJsonTcpConnect> JsonClient::GetGreetedPeer() const {
  os::MutexLock lock(mutex_);
  return greeted_ ? peer_ : nullptr;
}

bool JsonClient::Greet(const std::shared_ptr<Network::IJsonTcpConnect>& peer) {
  os::MutexLock lock(mutex_);
  // Without the null test, a null argument would equal an empty peer_ and mark an entry without
  // connection as greeted.
  if (!peer || peer != peer_) return false;
  greeted_ = true;
  return true;
}

int JsonClient::GetConnectState() const {
  const std::shared_ptr<Network::IJsonTcpConnect> peer = GetPeer();
  return peer ? peer->GetConnectState() : 0;
}

void JsonClient::SetPeer(std::shared_ptr<Network::IJsonTcpConnect> peer) {
  std::shared_ptr<Network::IJsonTcpConnect> previous;
  {
    os::MutexLock lock(mutex_);
    if (peer == peer_) return;
    previous = std::exchange(peer_, std::move(peer));
    // Cleared under the same lock as the swap, so GetGreetedPeer can't return the new connection
    // on the old one's mark.
    greeted_ = false;
  }
  if (previous) previous->Disconnect();
}

void JsonClient::Disconnect() { SetPeer(nullptr); }

}  // namespace VelClient
