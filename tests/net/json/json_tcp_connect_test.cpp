/*
 * Tests a JSON connection over fake sockets, with the test playing the peer: it injects bytes with
 * Receive, reads the output with Sent and sets off closes and failures by hand. Incoming messages
 * end up in a recording receiver and binary frames in a named packet pipe, while posted messages
 * and packets come out at the fake socket. One fixture runs the connections under a manager, the
 * other builds a connection without one. A connection that joined pipes has to leave them with
 * ClearBinPipes before their PacketPipeManager is destroyed.
 */
#include "net/json/json_tcp_connect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "json_test_util.h"
#include "net/sockets/packet_pipe.h"
#include "support/test_environment.h"

namespace {

using namespace json_test;
using namespace std::chrono_literals;
using Network::JsonTcpConnect;

// The error's own text, without the error-state note after it.
std::wstring FirstLine(ErrInfo const& err) {
  if (err.IsOk()) return {};
  std::wstring const& text = err.GetErrorStr();
  // Without a line break find returns npos, and substr then keeps the whole text.
  return text.substr(0, text.find(L"\r\n"));
}

// Keeps a copy of the bytes of each packet it is handed. The mutex is needed because packets can
// arrive on another thread while the test reads the list.
struct PipeTaker : Network::IPacketPipeReceiver {
  void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override {
    std::lock_guard<std::mutex> lock(mutex);
    got.push_back(BytesOf(*packet));
    // The pointer belongs to the caller, so the reset frees the packet and leaves the caller with
    // an empty pointer.
    packet.reset();
  }
  std::vector<Bytes> Got() {
    std::lock_guard<std::mutex> lock(mutex);
    return got;
  }
  std::mutex mutex;
  std::vector<Bytes> got;
};

// A manager on fake sockets with one outgoing connection.
class JsonTcpConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = Network::JsonTcpManager::Create({L"Test"}, 3, net_, nullptr);
    Network::JsonTcpManagerInfo info;
    info.receiver = &receiver_;
    info.msgFactory = &catalogue_;
    ASSERT_TRUE(manager_->Init(info).IsOk());
    ASSERT_TRUE(manager_->Start().IsOk());
  }

  // Returns the concrete type, because the tests also set limits that they reach through
  // JsonTcpConnect.
  std::shared_ptr<JsonTcpConnect> Connect(std::shared_ptr<FakeSock>* sock = nullptr) {
    std::shared_ptr<Network::IJsonTcpConnect> connect;
    EXPECT_TRUE(
        manager_->CreateClientConnect(connect, {}, net_test::Loopback(1), L"peer", false).IsOk());
    // The fake socket does not connect by itself. The newest one belongs to the connection just
    // created, so nothing else may create a socket in between.
    net_.made.back()->Connected();
    if (sock != nullptr) *sock = net_.made.back();
    return std::dynamic_pointer_cast<JsonTcpConnect>(connect);
  }

  ScopedTestEnvironment env_;
  FakeNetManager net_;
  RecordingReceiver receiver_;
  Catalogue catalogue_;
  // Declared last and so destroyed first, while the receiver and the catalogue it holds pointers
  // to still exist.
  std::shared_ptr<Network::JsonTcpManager> manager_;
};

TEST_F(JsonTcpConnectTest, MessagesGoToTheReceiverAndFramesToTheReceivePipeInAnyPieces) {
  // Of the eight units only messages 5 and 8 and the two frames with a body are delivered. The
  // "idle" message and the empty frame vanish silently; the text with "oops" and the unknown name
  // "nobody" leave a log record.
  Bytes stream;
  AddJson(stream, "{\"msg\":\"hello\",\"msg_id\":5,\"att\":3}", "abc");
  AddFrame(stream, {0xAA, 0xBB});
  AddJson(stream, "{\"msg\":\"idle\",\"msg_id\":6}");
  AddFrame(stream, {});
  AddJson(stream, "{\"msg\":\"hello\",\"msg_id\":oops}");
  AddFrame(stream, {0x01, 0x02}, 0x55);
  AddJson(stream, "{\"msg\":\"nobody\",\"msg_id\":7}");
  AddJson(stream, "{\"msg\":\"hello\",\"msg_id\":8}");
  for (std::size_t piece : {stream.size(), std::size_t{1}}) {
    std::shared_ptr<FakeSock> sock;
    auto connect = Connect(&sock);
    Network::PacketPipeManager pipes;
    PipeTaker taker;
    connect->SetRecvBinPipe(pipes, L"rx");
    auto pipe = pipes.GetPipe(L"rx", 1);
    pipe->AddReceiver(1, &taker);
    auto const before = connect->GetLastRecvTimeStamp();
    // Lets the clock move on, or the receive time could equal the one read before and the strict
    // comparison would fail.
    std::this_thread::sleep_for(2ms);
    // The receiver serves both passes, so messages are counted from here. The pipe taker is new in
    // each pass and can be compared as a whole.
    std::size_t const msgsBefore = receiver_.Msgs().size();
    for (std::size_t pos = 0; pos < stream.size(); pos += piece)
      sock->Receive(
          Bytes(stream.begin() + static_cast<long>(pos),
                stream.begin() + static_cast<long>(std::min(stream.size(), pos + piece))));
    EXPECT_GT(connect->GetLastRecvTimeStamp(), before);
    auto const msgs = receiver_.Msgs();
    ASSERT_EQ(msgs.size(), msgsBefore + 2) << "piece " << piece;
    EXPECT_EQ(msgs[msgsBefore]->msgId, 5u);
    EXPECT_EQ(msgs[msgsBefore]->attData, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(msgs[msgsBefore]->senderAddr, net_test::Loopback(1));
    EXPECT_EQ(msgs[msgsBefore + 1]->msgId, 8u);
    EXPECT_EQ(taker.Got(), (std::vector<Bytes>{{0xAA, 0xBB}, {0x01, 0x02}}));
    EXPECT_TRUE(connect->IsConnected());
    pipe->Release(1);
    connect->ClearBinPipes();  // the pipes' manager goes first
    connect->Disconnect();
  }
  auto const texts = env_.Log().Texts();
  // One record per pass, and there are two passes.
  EXPECT_EQ(net_test::CountContaining(texts, L"peer: JSON parse error: Parse error"), 2);
  EXPECT_EQ(net_test::CountContaining(texts, L"peer: Can not create JsonMsg"), 2);
}

TEST_F(JsonTcpConnectTest, AStreamViolationEndsTheConnectionWithOneErrorReport) {
  // The three violations are a negative size, a size beyond 32 bits, and 2000 characters of text
  // against the limit of 1000 set below.
  for (std::string const& text :
       {std::string("{\"msg\":\"hello\",\"msg_id\":1,\"att\":-1}"),
        std::string("{\"msg\":\"hello\",\"msg_id\":1,\"att\":99999999999}"),
        "{\"msg\":\"" + std::string(2000, 'x') + "\"}"}) {
    std::shared_ptr<FakeSock> sock;
    auto connect = Connect(&sock);
    connect->StreamParser().SetMaxTextSize(1000);
    Bytes stream;
    AddJson(stream, text, "abc");
    AddFrame(stream, {1});
    // The receiver keeps its events over the whole loop, so only the increase is checked.
    long const errorsBefore = receiver_.Count(L"error:");
    sock->Receive(stream);
    EXPECT_FALSE(connect->IsConnected()) << text.substr(0, 60);
    EXPECT_EQ(sock->closes, 1);
    EXPECT_EQ(receiver_.Count(L"error:"), errorsBefore + 1);
    sock->Receive(stream);  // late data of a closed connection changes nothing
    EXPECT_EQ(receiver_.Count(L"error:"), errorsBefore + 1);
  }
  // A violation is reported as an error and not as a disconnect as well.
  EXPECT_EQ(receiver_.Count(L"disconnect"), 0);
  EXPECT_EQ(manager_->ConnectCount(), 0u);
  // Each end is logged once, with what ended it.
  auto const texts = env_.Log().Texts();
  EXPECT_EQ(net_test::CountContaining(texts, L"peer: connection closed: "), 3);
  // Of the three texts only the one with -1 gives this reason.
  EXPECT_EQ(net_test::CountContaining(texts, L"connection closed: Attachment size is less than 0"),
            1);
}

TEST_F(JsonTcpConnectTest, EveryEndIsReportedExactlyOnce) {
  std::shared_ptr<FakeSock> closedSock, failedSock;
  auto closed = Connect(&closedSock);
  auto failed = Connect(&failedSock);
  auto dropped = Connect();
  // The first event decides how an end is reported and later ones add nothing: the peer's close
  // and the local disconnect give the two disconnects, the socket failure gives the one error.
  closedSock->PeerCloses();
  closedSock->Fails();
  closed->Disconnect();
  failedSock->Fails();
  failedSock->PeerCloses();
  failed->Disconnect();
  dropped->Disconnect();
  dropped->Disconnect();
  EXPECT_EQ(receiver_.Count(L"disconnect"), 2);
  EXPECT_EQ(receiver_.Count(L"error:socket failure"), 1);
  auto a = Connect();
  auto b = Connect();
  manager_->Stop();
  // Stop ends the two connections still open, which brings the count from 2 to 4.
  EXPECT_EQ(receiver_.Count(L"disconnect"), 4);
  EXPECT_EQ(manager_->ConnectCount(), 0u);
  EXPECT_FALSE(a->IsConnected());
  EXPECT_FALSE(b->IsConnected());
}

TEST_F(JsonTcpConnectTest, RequestsAreAnsweredByTheMessageThatNamesThem) {
  std::shared_ptr<FakeSock> sock;
  auto connect = Connect(&sock);
  // Send blocks until the reply is there, so it runs on a thread of its own while this one waits
  // for the request's bytes, fills its id into the template and injects the answer. The request
  // and the reply are captured by reference and stay valid because result.get() waits for that
  // thread.
  auto sendAndAnswer = [&](std::string const& replyTemplate,
                           std::shared_ptr<Network::JsonMsg>& reply) {
    HelloMsg request;
    sock->ClearSent();
    auto result = std::async(std::launch::async, [&] { return connect->Send(request, reply); });
    EXPECT_TRUE(net_test::Eventually([&] { return !sock->Sent().empty(); }));
    Bytes const sent = sock->Sent();
    // The last byte sent closes the unit and is not part of the JSON text.
    std::string const text(sent.begin(), sent.end() - 1);
    EXPECT_NE(text.find("\"req\":1"), std::string::npos);
    std::string answer = replyTemplate;
    answer.replace(answer.find("ID"), 2, std::to_string(request.msgId));
    Bytes stream;
    AddJson(stream, answer);
    sock->Receive(stream);
    return result.get();
  };
  std::shared_ptr<Network::JsonMsg> reply;
  ErrInfo ok = sendAndAnswer("{\"msg\":\"ok\",\"msg_id\":70,\"ack_msg_id\":ID}", reply);
  EXPECT_TRUE(ok.IsOk());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->msgId, 70u);
  ErrInfo error = sendAndAnswer(
      "{\"msg\":\"error\",\"msg_id\":71,\"ack_msg_id\":ID,\"code\":3,\"txt\":\"no such thing\"}",
      reply);
  EXPECT_FALSE(error.IsOk());
  EXPECT_EQ(error.GetErrorStr(), L"no such thing");
  error.Silent();
  // An error reply makes Send fail with the reply's text, yet the message itself is still handed
  // out.
  EXPECT_EQ(reply->msgId, 71u);
  // Replies go to the waiting request only and do not reach the receiver.
  EXPECT_EQ(receiver_.Msgs().size(), 0u);

  // No request waits for this one: it is an ordinary message.
  Bytes late;
  AddJson(late, "{\"msg\":\"hello\",\"msg_id\":72,\"ack_msg_id\":9999}");
  sock->Receive(late);
  EXPECT_EQ(receiver_.Msgs().size(), 1u);

  // A request whose connection ends does not wait out its 10 s.
  HelloMsg lost;
  auto const start = std::chrono::steady_clock::now();
  auto result = std::async(std::launch::async, [&] { return connect->Send(lost, reply); });
  // The two answered requests made the earlier calls, so the third one shows that this request has
  // reached the socket.
  EXPECT_TRUE(net_test::Eventually([&] { return sock->sendCalls >= 3; }));
  connect->Disconnect();
  ErrInfo ended = result.get();
  EXPECT_EQ(ended.GetErrorStr(), L"Not connected");
  ended.Silent();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);
}

TEST_F(JsonTcpConnectTest, BinaryFramesAndTheQueueLimits) {
  std::shared_ptr<FakeSock> sock;
  auto connect = Connect(&sock);
  std::unique_ptr<Network::Packet> small = PacketOf({0xAA, 0xBB});
  EXPECT_TRUE(connect->Post(small).IsOk());
  // Post takes the packet over from a unique_ptr.
  EXPECT_FALSE(small);
  // The header is 0xFF, 0x00 and the body length with the low byte first, here 2.
  EXPECT_EQ(sock->Sent(), (Bytes{0xFF, 0x00, 0x02, 0x00, 0xAA, 0xBB}));

  sock->ClearSent();
  // 65535 is the largest length two bytes can hold; with the header of 4 bytes, 65539 bytes go
  // out. One byte more in the body is refused.
  std::shared_ptr<Network::Packet> largest = PacketOf(Bytes(65535, 0x5A));
  EXPECT_TRUE(connect->Post(largest).IsOk());
  Bytes const sent = sock->Sent();
  ASSERT_EQ(sent.size(), 65539u);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{0xFF, 0x00, 0xFF, 0xFF}));
  std::shared_ptr<Network::Packet> tooBig = PacketOf(Bytes(65536, 0));
  ErrInfo refused = connect->Post(tooBig);
  EXPECT_EQ(FirstLine(refused), L"Binary packet is too big");
  refused.Silent();

  struct Step {
    unsigned queued;
    wchar_t const* result;  // null: sent
  };
  // The order of the steps matters, as the connection remembers that it is draining. 2000 is still
  // accepted and 2001 starts the drain; from then on even 11 is refused, until 10 ends it. After
  // that 1900 is accepted, although 500 was not while draining.
  for (Step const& step : std::vector<Step>{
           {2000, nullptr},
           {2001, L"Can not send: queue size is too big, starting to drain"},
           {500, L"Can not send: queue draining in progress"},
           {11, L"Can not send: queue draining in progress"},
           {10, nullptr},
           {1900, nullptr},
       }) {
    sock->queueSize.store(step.queued);
    std::shared_ptr<Network::Packet> packet = PacketOf({1, 2, 3});
    ErrInfo err = connect->Post(packet);
    EXPECT_EQ(FirstLine(err), step.result ? std::wstring(step.result) : std::wstring())
        << step.queued;
    err.Silent();
  }
  // With the queue empty, the refusal below can only come from the closed connection.
  sock->queueSize.store(0);
  connect->Disconnect();
  std::shared_ptr<Network::Packet> after = PacketOf({1});
  ErrInfo notConnected = connect->Post(after);
  EXPECT_EQ(FirstLine(notConnected), L"Not connected");
  notConnected.Silent();
}

TEST_F(JsonTcpConnectTest, PipesAndTheirEnableFlags) {
  std::shared_ptr<FakeSock> sock;
  auto connect = Connect(&sock);
  Network::PacketPipeManager pipes;
  connect->SetBinPipes(pipes, L"tx", L"rx");
  auto tx = pipes.GetPipe(L"tx", 1);
  PipeTaker fallback;
  // The connection joined the pipe before this receiver and is offered the packet first, so the
  // fallback gets nothing while sending is enabled.
  tx->AddReceiver(1, &fallback);
  tx->Send(PacketOf({7}));
  EXPECT_EQ(sock->Sent(), (Bytes{0xFF, 0x00, 0x01, 0x00, 0x07}));
  EXPECT_TRUE(fallback.Got().empty());

  // The first flag is for sending, the second for receiving. With sending off the connection
  // declines a packet from Send, which then goes to the fallback, but a Broadcast still reaches
  // the socket.
  connect->SetBinPipesEnabled(false, true);
  sock->ClearSent();
  tx->Send(PacketOf({8}));
  EXPECT_EQ(fallback.Got(), (std::vector<Bytes>{{8}}));
  tx->Broadcast(PacketOf({9}));
  EXPECT_EQ(sock->Sent(), (Bytes{0xFF, 0x00, 0x01, 0x00, 0x09}));

  PipeTaker rxTaker;
  auto rx = pipes.GetPipe(L"rx", 2);
  rx->AddReceiver(2, &rxTaker);
  Bytes frame;
  AddFrame(frame, {4, 5});
  sock->Receive(frame);
  connect->SetBinPipesEnabled(true, false);
  sock->Receive(frame);
  // The same frame came twice, and the second one was dropped because receiving was off by then.
  EXPECT_EQ(rxTaker.Got(), (std::vector<Bytes>{{4, 5}}));

  // Changing pipes leaves the old one first; an empty name joins none.
  connect->SetSendBinPipe(pipes, L"tx2");
  sock->ClearSent();
  tx->Send(PacketOf({1}));
  EXPECT_TRUE(sock->Sent().empty());
  connect->SetSendBinPipe(pipes, L"");
  // The connection has left "tx2" too, so a packet sent there does not reach the socket.
  pipes.GetPipe(L"tx2", 3)->Send(PacketOf({1}));
  EXPECT_TRUE(sock->Sent().empty());
  tx->Release(1);
  rx->Release(2);
  connect->ClearBinPipes();
}

TEST_F(JsonTcpConnectTest, AJsonQueueAboveItsByteCapEndsTheConnection) {
  std::shared_ptr<FakeSock> sock;
  auto connect = Connect(&sock);
  sock->holdPackets = true;  // a peer that does not read
  connect->SetMaxQueuedJsonBytes(4096);
  HelloMsg msg;
  msg.attData.assign(1000, 1);
  int posted = 0;
  // Three units make about 3120 bytes. The fourth would bring the queue to about 4160, past the
  // cap of 4096, so its Post fails and the loop breaks before counting it.
  for (; posted < 100; ++posted) {
    ErrInfo err = connect->Post(msg);
    if (!err.IsOk()) {
      err.Silent();
      break;
    }
  }
  EXPECT_EQ(posted, 3);  // units of about 1040 bytes under 4096
  EXPECT_FALSE(connect->IsConnected());
  EXPECT_EQ(receiver_.Count(L"error:JSON send queue"), 1);
  EXPECT_EQ(net_test::CountContaining(env_.Log().Texts(),
                                      L"peer: connection closed: JSON send queue of "),
            1);

  // Written units no longer count.
  std::shared_ptr<FakeSock> reading;
  auto other = Connect(&reading);
  reading->holdPackets = true;
  other->SetMaxQueuedJsonBytes(4096);
  for (int i = 0; i < 20; ++i) {
    ErrInfo err = other->Post(msg);
    EXPECT_TRUE(err.IsOk()) << i;
    err.Silent();
    // Lets the held unit go before the next Post. Twenty units come to about 20800 bytes, far over
    // the cap if they all still counted.
    reading->DropHeld();
  }
  EXPECT_TRUE(other->IsConnected());
}

// A connection made without a manager, on an open fake socket, with a pipe
// manager and a pipe receiver.
class JsonTcpConnectAloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Network::TcpSockInfo info;
    info.SockManager = connect;
    ASSERT_TRUE(sock->Open(info).IsOk());
  }

  ScopedTestEnvironment env;
  FakeNetManager net;
  // The order of these members matters: the socket is built from the net and the connection from
  // the socket.
  std::shared_ptr<FakeSock> sock = std::make_shared<FakeSock>(net);
  std::shared_ptr<JsonTcpConnect> connect = JsonTcpConnect::Create({}, sock, nullptr, false);
  Network::PacketPipeManager pipes;
  PipeTaker taker;
};

TEST_F(JsonTcpConnectAloneTest, WithTheManagerGoneMessagesAreDroppedAndFramesStillParsed) {
  connect->SetRecvBinPipe(pipes, L"rx");
  auto rx = pipes.GetPipe(L"rx", 1);
  rx->AddReceiver(1, &taker);
  Bytes stream;
  AddJson(stream, "{\"msg\":\"ok\",\"msg_id\":1}");
  // The body begins like a frame header, so it comes through whole only if the parser goes by the
  // length.
  AddFrame(stream, {0xFF, 0x00, 0x01});
  for (std::uint8_t byte : stream) sock->Receive({byte});
  sock->Receive(stream);
  // The stream was sent twice, first byte by byte and then whole, so its frame arrives twice.
  EXPECT_EQ(taker.Got(), (std::vector<Bytes>{{0xFF, 0x00, 0x01}, {0xFF, 0x00, 0x01}}));
  EXPECT_EQ(connect->GetIndex(), 0u);
  rx->Release(1);
  connect->ClearBinPipes();
}

// The application changes pipes while frames arrive on the service thread.
TEST_F(JsonTcpConnectAloneTest, PipesChangeSafelyWhileFramesArrive) {
  auto rx = pipes.GetPipe(L"rx", 1);
  rx->AddReceiver(1, &taker);
  // Ends the service thread's loop. How many frames get through depends on timing, so the test
  // checks no count: it passes if the changes and the receiving run side by side without a crash
  // or a hang.
  std::atomic<bool> done{false};
  std::thread service([&] {
    Bytes frame;
    AddFrame(frame, {1, 2, 3});
    while (!done.load()) sock->Receive(frame);
  });
  for (int i = 0; i < 2000; ++i) {
    connect->SetRecvBinPipe(pipes, L"rx");
    connect->SetSendBinPipe(pipes, i % 2 ? L"tx" : L"tx2");
    connect->ClearBinPipes();
  }
  done.store(true);
  // The thread must be finished before the pipe is released and the connection closed, as it uses
  // both through Receive.
  service.join();
  rx->Release(1);
  connect->Disconnect();
}

}  // namespace

namespace {

// What a receiver reads of the connection while its end is reported.
class StateAtEndReceiver : public RecordingReceiver {
 public:
  // The state is read before the base class handles the event, so it is the one a receiver sees on
  // entering the callback.
  void OnDisconnect(std::shared_ptr<Network::IJsonTcpConnect> connect) override {
    Record(*connect);
    RecordingReceiver::OnDisconnect(connect);
  }
  void OnError(std::shared_ptr<Network::IJsonTcpConnect> connect, ErrInfo error) override {
    Record(*connect);
    RecordingReceiver::OnError(connect, error);
  }
  std::vector<int> States() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  void Record(Network::IJsonTcpConnect& connect) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(connect.GetConnectState());
  }
  std::mutex mutex_;
  std::vector<int> states_;
};

// Whoever counts the live connections on hearing that one ended (the
// device decides from that count whether it lost its last server) must not
// count the one that ended, although its socket closes only after the
// report: a peer's close, a socket failure and a local disconnect alike.
TEST(JsonTcpConnectEnd, AConnectionIsNotConnectedOnceItsEndIsReported) {
  ScopedTestEnvironment env;
  FakeNetManager net;
  StateAtEndReceiver receiver;
  Catalogue catalogue;
  auto manager = Network::JsonTcpManager::Create({L"Test"}, 3, net, nullptr);
  Network::JsonTcpManagerInfo info;
  info.receiver = &receiver;
  info.msgFactory = &catalogue;
  ASSERT_TRUE(manager->Init(info).IsOk());
  ASSERT_TRUE(manager->Start().IsOk());
  std::vector<std::shared_ptr<Network::IJsonTcpConnect>> connects(3);
  for (auto& connect : connects) {
    ASSERT_TRUE(
        manager->CreateClientConnect(connect, {}, net_test::Loopback(1), L"peer", false).IsOk());
    net.made.back()->Connected();
    // 2 is the state of an open connection and 0, expected below, that of an ended one.
    EXPECT_EQ(connect->GetConnectState(), 2);
  }
  // Sockets are made in the order of the connections, so made[0] belongs to connects[0] and
  // made[1] to connects[1]. The third is ended from our side.
  net.made[0]->PeerCloses();
  net.made[1]->Fails();
  connects[2]->Disconnect();
  // One entry per connection also shows that each end was reported once.
  EXPECT_EQ(receiver.States(), (std::vector<int>{0, 0, 0}));
  for (auto& connect : connects) EXPECT_EQ(connect->GetConnectState(), 0);
}

}  // namespace
