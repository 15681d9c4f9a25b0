#pragma once
// One entry of the JSON client's connection list: the server it leads to,
// the local address it connects from, its current connection object, when
// it was last tried and the state of its connect attempts. Its id is the
// server name, "#Abonent-JSON-client." and the entry's position in the
// list ("A#Abonent-JSON-client.0"); the connection carries the same id.
//
// A connection is heard by the sends to every server only once it has been
// greeted (its login posted on it): a connection that is up before the
// brain has handled its connect event would otherwise hear a report ahead
// of its login.
//
// Thread contract: any thread. The connection and its greeting are guarded
// by the entry's lock; the last attempt belongs to the client thread.
// Replacing or dropping the connection tells the previous one to Disconnect
// outside the lock, so the disconnect report it gives on the calling thread
// never runs under it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/core/thread_annotations.h"
#include "base/stats/error_state.h"
#include "base/thread/annotated_mutex.h"
#include "device/jsonclient/connect_info.h"

namespace Network {
class IJsonTcpConnect;
}

namespace VelClient {

class JsonClient {
 public:
  static constexpr wchar_t kIdInfix[] = L"#Abonent-JSON-client.";

  JsonClient(const ConnectInfo& info, std::size_t position);
  ~JsonClient();
  JsonClient(const JsonClient&) = delete;
  JsonClient& operator=(const JsonClient&) = delete;

  const std::wstring& GetId() const { return id_; }
  const std::wstring& GetAddr() const { return serverAddr_; }
  std::uint32_t GetPort() const { return serverPort_; }
  const std::wstring& GetSelfAddr() const { return selfAddr_; }
  std::uint32_t GetSelfPort() const { return selfPort_; }
  bool IsSecure() const { return secure_; }
  const std::wstring& GetSendPipeId() const { return sendPipeId_; }
  const std::wstring& GetRecvPipeId() const { return recvPipeId_; }
  ErrorState& GetErrState() { return errState_; }

  std::shared_ptr<Network::IJsonTcpConnect> GetPeer() const EXCLUDES(mutex_);
  // The connection when it has been greeted, else null.
  std::shared_ptr<Network::IJsonTcpConnect> GetGreetedPeer() const EXCLUDES(mutex_);
  // Marks `peer` greeted when it is this entry's connection; false when not.
  bool Greet(const std::shared_ptr<Network::IJsonTcpConnect>& peer) EXCLUDES(mutex_);
  // The connection's state; 0 without connection.
  int GetConnectState() const EXCLUDES(mutex_);
  // Stores the connection, not yet greeted; the previous one, unless it is
  // the same, is told to Disconnect.
  void SetPeer(std::shared_ptr<Network::IJsonTcpConnect> peer) EXCLUDES(mutex_);
  // Drops the connection and tells it to Disconnect.
  void Disconnect() EXCLUDES(mutex_);

  // Monotonic milliseconds of the last connect attempt; 0: none since the
  // entry was made or disconnected. Client thread only.
  std::uint64_t GetLastAttempt() const { return lastAttempt_; }
  void SetLastAttempt(std::uint64_t ms) { lastAttempt_ = ms; }

 private:
  const std::wstring id_;
  const std::wstring serverAddr_;
  const std::uint32_t serverPort_;
  const std::wstring selfAddr_;
  const std::uint32_t selfPort_;
  const bool secure_;
  const std::wstring sendPipeId_;
  const std::wstring recvPipeId_;
  std::uint64_t lastAttempt_ = 0;
  mutable os::Mutex mutex_;
  std::shared_ptr<Network::IJsonTcpConnect> peer_ GUARDED_BY(mutex_);
  bool greeted_ GUARDED_BY(mutex_) = false;
  ErrorState errState_;
};

}  // namespace VelClient
