#pragma once
// One JSON connection over one TCP or TLS socket, made only by
// JsonTcpManager. It splits the received stream into messages and binary
// frames (JsonStreamDemux), completes waiting requests with their replies,
// hands other messages to the manager's receiver, writes messages as JSON
// units and the packets of its send pipe as binary frames, and sends
// received frames into its receive pipe.
//
// Limits against a peer that misbehaves: the stream limits of the
// demultiplexer, and a cap on the bytes of JSON units queued on the socket
// and not yet written (a peer that stays connected but does not read); past
// either the connection logs and ends. Binary frames are refused once more
// than 2000 packets wait on the socket, until 10 or fewer are left; a frame
// that finds no room in the socket's queue as it is (or no free frame
// header) is dropped and counted by the socket (TcpSendDrops).
//
// Binary frames come from the realtime audio thread (RTP over the server
// link): their way allocates nothing, and on a thread with realtime notes
// a refusal is counted there and its record made by the notes' writer.
//
// Thread contract: any thread; the socket callbacks and the stream run on the socket manager's
// service thread; Send never on that thread; Post of frames takes no lock of the connection
// (the error state's only to record a result on an ordinary thread).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "base/core/thread_annotations.h"
#include "base/stats/error_state.h"
#include "base/thread/annotated_mutex.h"
#include "net/json/frame_header_pool.h"
#include "net/json/json_stream_demux.h"
#include "net/json/json_tcp_interfaces.h"
#include "net/sockets/packet_pipe.h"
#include "net/sockets/tcp_sock_interfaces.h"

class IDebugLog;

namespace os {
struct RealtimeNote;
}

namespace Network {

class INetworkEncoder;
class JsonTcpManager;

// One pending Send.
struct JsonTcpRequest {
  explicit JsonTcpRequest(std::uint32_t id) : msgId(id) {}
  std::uint32_t msgId;
  std::condition_variable replied;
  std::shared_ptr<JsonMsg> reply;  // guarded by the connection's requests mutex
};

class JsonTcpConnect : public IJsonTcpConnect,
                       public ITcpSockManager,
                       public IPacketPipeReceiver,
                       public IPacketPipeSubscriber,
                       public IJsonStreamSink,
                       public std::enable_shared_from_this<JsonTcpConnect> {
 public:
  static constexpr std::uint32_t kMaxBinaryPacket = 65535;
  // Counted in the socket's queued packets, of which a frame takes two (its
  // header and its body): a thousand frames, a second of the 1 ms packets of
  // RTP over the link. A new connection's window takes several round trips
  // to open to an audio stream, which queues meanwhile: at 100 ms one way
  // more than half a second of it.
  static constexpr unsigned kQueueDrainStart = 2000;
  static constexpr unsigned kQueueDrainEnd = 10;
  static constexpr std::uint64_t kDefaultMaxQueuedJsonBytes = 16u * 1024u * 1024u;
  static constexpr int kReplyTimeoutSeconds = 10;

  static std::shared_ptr<JsonTcpConnect> Create(std::weak_ptr<JsonTcpManager> manager,
                                                std::shared_ptr<ITcpSock> sock,
                                                INetworkEncoder* encoder, bool outgoing);
  ~JsonTcpConnect() override;

  // IJsonTcpConnect
  void SetId(std::wstring const& id) override EXCLUDES(infoMutex_);
  std::wstring GetId() const override EXCLUDES(infoMutex_);
  unsigned int GetIndex() const override;
  void SetUserVal(unsigned int value) override { userVal_.store(value); }
  unsigned int GetUserVal() const override { return userVal_.load(); }
  std::shared_ptr<ITcpSock> GetTcpSocket() const override { return sock_; }
  bool IsOutgoingConnection() const override { return outgoing_; }
  int GetConnectState() const override;
  void SetKeepAliveSettings(JsonTcpKeepAliveSettings const& settings) override
      EXCLUDES(keepAliveMutex_);
  JsonTcpKeepAliveSettings GetKeepAliveSettings() const override EXCLUDES(keepAliveMutex_);
  std::int64_t GetLastRecvTimeStamp() const override { return lastRecvTime_.load(); }
  std::int64_t GetLastSendTimeStamp() const override { return lastSendTime_.load(); }
  ErrInfo Post(std::unique_ptr<Packet>& packet) override;
  ErrInfo Post(std::shared_ptr<Packet> const& packet) override;
  ErrInfo Post(JsonMsg const& msg) override;
  ErrInfo Send(JsonMsg const& msg, std::shared_ptr<JsonMsg>& reply) override;
  void Disconnect() override;
  void SetPreprocessingFilter(Filter const& filter) override EXCLUDES(infoMutex_);
  void RemovePreprocessingFilter() override EXCLUDES(infoMutex_);
  bool DoPreprocessingFilter(std::shared_ptr<JsonMsg> const& msg) override EXCLUDES(infoMutex_);
  void SetBinPipesEnabled(bool send, bool recv) override;
  void SetSendBinPipe(PacketPipeManager& manager, std::wstring const& name) override;
  void SetRecvBinPipe(PacketPipeManager& manager, std::wstring const& name) override;
  void ClearBinPipes() override;
  void ClearSendBinPipe();
  void ClearRecvBinPipe();
  void ResetTimeStamps();

  // How the connection ended when it ends: which receiver call tells of it.
  enum class EndReport { None, Disconnect, Error };
  // Ends the connection once: true for the call that ended it, which also
  // reports it (`error` for EndReport::Error).
  bool End(EndReport report, ErrInfo const* error = nullptr);
  bool IsConnected() const { return connected_.load(); }
  // Set while its manager opens the socket of a new outgoing connection:
  // the idle check leaves it alone then (no descriptor yet is no closed
  // connection).
  void SetOpening(bool opening) { opening_.store(opening); }
  bool IsOpening() const { return opening_.load(); }
  // Set once a message of the connection's owner (Post or Send, the idle
  // check's "idle" aside) has been queued on the socket: the idle check
  // sends no keep-alive before it, so that the owner's first message (the
  // device's "login") is the first the peer hears, however late it comes.
  bool HasSpoken() const { return spoken_.load(); }
  // The cap on JSON bytes queued on the socket and not yet written.
  void SetMaxQueuedJsonBytes(std::uint64_t bytes) { maxQueuedJsonBytes_.store(bytes); }
  // The demultiplexer's parser, for its limits; before traffic flows.
  JsonMsgStreamParser& StreamParser() { return demux_.Parser(); }

  // ITcpSockManager
  void OnConnect(ITcpSock* sock) override;
  void OnDataReceived(ITcpSock* sock, std::shared_ptr<Packet> const& packet) override;
  void OnError(ITcpSock* sock, ErrInfo const& error) override;
  void OnClose(ITcpSock* sock, ErrInfo const& error) override;

  // Pipe callbacks: packets of the send pipe. A shared packet offered to
  // the connection as receiver is taken as the unique one would be (the
  // send enable flag and the checks decide), without a copy. One the
  // connection may send but its socket does not queue (the drain rule, no
  // room) is lost here, as on the network: another link of the same pipe
  // (the server's over the second network) is not offered it. One its
  // socket cannot send, still connecting (or closed), is declined: that
  // link carries it.
  void OnDataReceived(std::unique_ptr<Packet>& packet) override;
  SharedOffer OnSharedDataReceived(std::shared_ptr<Packet> const& packet) override;
  void OnDataReceived(std::shared_ptr<Packet> const& packet) override;

 private:
  JsonTcpConnect(std::weak_ptr<JsonTcpManager> manager, std::shared_ptr<ITcpSock> sock,
                 INetworkEncoder* encoder, bool outgoing);

  // IJsonStreamSink, on the service thread.
  bool OnJsonUnit(JSON::Value const& value, std::vector<char>& attachment) override;
  bool OnBinaryPacket(std::unique_ptr<Packet> packet) override;
  bool OnUnitDropped(ErrInfo const& error) override;

  std::uint64_t PipeUserId() const { return reinterpret_cast<std::uintptr_t>(this); }
  std::wstring DbgLogStr() const;
  bool LogsAbove(int level) const;
  // Queues one JSON unit on the socket, within the byte cap.
  ErrInfo SendUnit(std::shared_ptr<Packet> packet, char const* method, char const* noSocketText)
      EXCLUDES(queuedMutex_);
  // Why a binary packet cannot be taken (not connected, too big, no
  // socket); null when it can.
  char const* BinPacketRefusal(Packet const& packet) const;
  // What became of the frame, for the send pipe (`offer`, when given):
  // taken once the socket has queued it; declined where the socket cannot
  // send (not, or not yet, connected); lost where it could but its queue
  // refused the frame (the drain rule, no room, no header).
  ErrInfo DoSendBinPacket(std::shared_ptr<Packet> const& packet, ITcpSock& sock,
                          SharedOffer* offer = nullptr);
  ErrInfo RefuseNotConnected(ITcpSock const& sock, SharedOffer* offer);
  // Records a binary send's result (`refusal` null: taken) in the error
  // state and returns it. On a thread with realtime notes (the DMA thread)
  // the result is only counted, the record is made by the notes' writer and
  // what returns is OK: that thread neither allocates nor formats.
  ErrInfo RecordBinResult(char const* method, char const* refusal) EXCLUDES(errorStateMutex_);
  void NoteBinResult(ErrInfo const& err, char const* refusal) EXCLUDES(errorStateMutex_);
  static void WriteBinNote(os::RealtimeNote const& note, std::wstring& out);
  // Leaves the send (or receive) pipe.
  void ReleasePipe(bool send) EXCLUDES(pipesMutex_);
  void JoinPipe(bool send, std::shared_ptr<PacketPipe> pipe) EXCLUDES(pipesMutex_);
  // Ends the connection for a violation of the stream or the queue, with a
  // log record.
  void EndForViolation(ErrInfo const& error);
  // The caller is the service thread of the socket's manager.
  bool OnServiceThread() const;

  JsonStreamDemux demux_;
  std::shared_ptr<ITcpSock> const sock_;
  mutable os::Mutex infoMutex_;
  std::wstring id_ GUARDED_BY(infoMutex_);
  Filter filter_ GUARDED_BY(infoMutex_);
  std::atomic<unsigned int> userVal_{0};
  os::Mutex errorStateMutex_;
  ErrorState errorState_;
  bool const outgoing_;
  std::atomic<bool> connected_{true};
  std::atomic<bool> opening_{false};
  std::atomic<bool> spoken_{false};
  std::weak_ptr<JsonTcpManager> const manager_;
  os::Mutex requestsMutex_;
  std::map<std::uint32_t, std::shared_ptr<JsonTcpRequest>> requests_ GUARDED_BY(requestsMutex_);
  INetworkEncoder* const encoder_;
  mutable os::Mutex keepAliveMutex_;
  JsonTcpKeepAliveSettings keepAlive_ GUARDED_BY(keepAliveMutex_);
  std::atomic<std::int64_t> lastRecvTime_;
  std::atomic<std::int64_t> lastSendTime_;
  os::Mutex pipesMutex_;
  std::shared_ptr<PacketPipe> sendPipe_ GUARDED_BY(pipesMutex_);
  std::shared_ptr<PacketPipe> recvPipe_ GUARDED_BY(pipesMutex_);
  std::atomic<bool> sendPipeEnabled_{true};
  std::atomic<bool> recvPipeEnabled_{true};
  std::atomic<bool> draining_{false};
  // The headers of the frames sent, reused once the socket has written them.
  FrameHeaderPool frameHeaders_;
  // JSON units handed to the socket, oldest first; one the socket has
  // written and dropped is held only here.
  os::Mutex queuedMutex_;
  std::deque<std::shared_ptr<Packet>> queuedUnits_ GUARDED_BY(queuedMutex_);
  std::uint64_t queuedBytes_ GUARDED_BY(queuedMutex_) = 0;
  std::atomic<std::uint64_t> maxQueuedJsonBytes_{kDefaultMaxQueuedJsonBytes};
  std::shared_ptr<IDebugLog> const log_;
  std::wstring const logPrefix_;
  bool const verbose_;
};

}  // namespace Network
