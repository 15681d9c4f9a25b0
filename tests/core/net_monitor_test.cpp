#include "core/network/net_monitor.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "base/json/json_value.h"
#include "brain_test_util.h"
#include "core/brain/network_state.h"
#include "core/network/netlink_tracker.h"
#include "core_test_util.h"
#include "net_controller_test_util.h"
#include "support/patience.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;
using namespace std::chrono_literals;

TEST(NetMonitor, EnumeratesThisHostOverRoutingNetlink) {
  ScopedTestEnvironment env;
  boost::asio::io_context context;
  std::unique_ptr<Network::NetMonitor> monitor;
  try {
    monitor = std::make_unique<Network::NetMonitor>(context);
  } catch (Network::INetMonitor::Error const& error) {
    GTEST_SKIP() << "routing netlink is not open to this process: " << error.what();
  }
  int completed = 0;
  std::vector<std::string> added;
  monitor->SubscribeEnumerationCompleted([&] { ++completed; });
  monitor->SubscribeInterfaceAdded([&](auto interface) { added.push_back(interface->GetName()); });
  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (completed == 0 && std::chrono::steady_clock::now() < deadline) context.run_for(50ms);
  ASSERT_EQ(completed, 1);
  EXPECT_EQ(monitor->GetCapabilities(), 31u);
  auto const lo = monitor->GetNetworkInterface("lo");
  ASSERT_TRUE(lo);
  EXPECT_EQ(lo->GetType(), Network::InterfaceType::Loopback);
  EXPECT_TRUE(lo->IsLoopback());
  EXPECT_GT(lo->GetIndex(), 0);
  EXPECT_GT(lo->GetMtu(), 0u);
  EXPECT_EQ(std::count(added.begin(), added.end(), "lo"), 1);
  EXPECT_EQ(monitor->ListNetworkInterfaces().size(), added.size());
  EXPECT_FALSE(monitor->GetNetworkInterface("no-such-interface"));
}

// What the socket hands on: the sender's port (another process can send to
// ours) and whether the datagram was longer than the 16 KiB buffer.
TEST(NetlinkSocket, TellsTheSenderAndACutOffEnd) {
  ScopedTestEnvironment env;
  boost::asio::io_context context;
  std::unique_ptr<Network::INetlinkTransport> socket;
  try {
    socket = Network::CreateNetlinkSocket(context, Network::NetMonitorLog());
  } catch (Network::INetMonitor::Error const& error) {
    GTEST_SKIP() << "routing netlink is not open to this process: " << error.what();
  }
  struct Seen {
    std::size_t size;
    bool truncated;
    std::uint32_t sender;
  };
  std::vector<Seen> seen;
  socket->Start(
      [&](Network::NetlinkDatagram const& d) {
        seen.push_back({d.size, d.truncated, d.senderPort});
      },
      [] {});

  int const other = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  ASSERT_GE(other, 0);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  socklen_t length = sizeof(local);
  ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&local), &length), 0);
  sockaddr_nl target{};
  target.nl_family = AF_NETLINK;
  target.nl_pid = socket->PortId();
  std::vector<std::uint8_t> const big(20000, 0);
  ASSERT_EQ(::sendto(other, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&target),
                     sizeof(target)),
            static_cast<ssize_t>(big.size()));
  ::close(other);
  // And a reply from the kernel.
  socket->Send(Network::NetlinkTracker::MakeDumpRequest(RTM_GETLINK, 1, socket->PortId()));

  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline) context.run_for(50ms);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].size, 16384u);
  EXPECT_TRUE(seen[0].truncated);
  EXPECT_EQ(seen[0].sender, local.nl_pid);
  EXPECT_NE(seen[0].sender, 0u);
  EXPECT_FALSE(seen[1].truncated);
  EXPECT_EQ(seen[1].sender, 0u);
  EXPECT_GT(seen[1].size, 0u);
}

// The scenario below runs in a test program started by this test inside a
// new user and network namespace (`unshare -rn`), where it may add, change
// and delete links.
constexpr char kChildVariable[] = "NODE_NET_NAMESPACE_CHILD";

TEST(NetNamespace, EveryLinkAndAddressActionIsReported) {
  auto const probe = test_support::RunCommand("unshare -rn true 2>&1");
  if (probe.status != 0)
    GTEST_SKIP() << "network namespaces are not allowed here (unshare -rn: " << probe.out << ")";
  std::string const command =
      std::string(kChildVariable) + "=1 unshare -rn " + test_support::SelfCommand() +
      " --gtest_filter=NetNamespaceChild.ActionsGiveTheirNotifications 2>&1";
  auto const child = test_support::RunCommand(command);
  std::size_t const skipped = child.out.find("[  SKIPPED ]");
  if (child.status == 0 && skipped != std::string::npos)
    GTEST_SKIP() << "inside the namespace: " << child.out;
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

// The monitor's notifications as text, in order, from its own thread.
class MonitorNotes {
 public:
  void Subscribe(Network::NetMonitor& monitor) {
    monitor.SubscribeMtuChanged([this](auto interface, unsigned from, unsigned to) {
      Add("mtu " + interface->GetName() + " " + std::to_string(from) + "->" + std::to_string(to));
    });
    monitor.SubscribeStateChanged([this](auto interface, auto from, auto to) {
      Add("state " + interface->GetName() + " " + Str(from) + "->" + Str(to));
    });
    monitor.SubscribeInterfaceAdded(
        [this](auto interface) { Add("added " + interface->GetName()); });
    monitor.SubscribeInterfaceRemoved(
        [this](auto interface) { Add("removed " + interface->GetName()); });
    monitor.SubscribeAddressAdded([this](auto interface, Network::NetAddress const& address) {
      std::ostringstream text;
      text << "addr+ " << interface->GetName() << " " << address;
      Add(text.str());
    });
    monitor.SubscribeAddressRemoved([this](auto interface, Network::NetAddress const& address) {
      std::ostringstream text;
      text << "addr- " << interface->GetName() << " " << address;
      Add(text.str());
    });
    monitor.SubscribeEnumerationCompleted([this] { Add("enumerated"); });
  }

  // The notes about one interface (and the end of the enumeration).
  std::vector<std::string> About(std::string const& name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (auto const& note : notes_) {
      std::istringstream words(note);
      std::string word;
      while (words >> word)
        if (word == name) {
          found.push_back(note);
          break;
        }
    }
    return found;
  }
  bool Has(std::string const& note) const {
    std::lock_guard lock(mutex_);
    return std::find(notes_.begin(), notes_.end(), note) != notes_.end();
  }
  std::string All() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (auto const& note : notes_) all += note + "\n";
    return all;
  }

 private:
  static std::string Str(Network::InterfaceState state) {
    return text::UTF16_UTF8(Network::InterfaceState2Str(state));
  }
  void Add(std::string note) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(note));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> notes_;
};

bool Shell(std::string const& command) {
  auto const result = test_support::RunCommand(command + " 2>&1");
  if (result.status != 0) std::printf("%s: %s", command.c_str(), result.out.c_str());
  return result.status == 0;
}

// Adds an Ethernet-type link of the first kind this kernel has; the
// dummy kind is not built into every kernel. Returns the kind, or "".
std::string AddEthernetLink(std::string const& name) {
  for (char const* kind : {"dummy", "ifb"})
    if (Shell("ip link add " + name + " type " + kind)) return kind;
  if (Shell("ip link add " + name + " type veth peer name " + name + "p") &&
      Shell("ip link set " + name + "p up"))
    return "veth";
  return "";
}

TEST(NetNamespaceChild, ActionsGiveTheirNotifications) {
  if (std::getenv(kChildVariable) == nullptr)
    GTEST_SKIP()
        << "runs inside the namespace that NetNamespace.EveryLinkAndAddressActionIsReported "
           "makes";
  ScopedTestEnvironment env;
  env.Log().SetLogLevel(4);
  env.Log().SetLogEnabled(L"NetMonitor", true);

  // A monitor of our own, and the controller with its store and events.
  boost::asio::io_context context;
  auto work = boost::asio::make_work_guard(context);
  Network::NetMonitor monitor(context);
  MonitorNotes notes;
  notes.Subscribe(monitor);
  std::thread runner([&] { context.run(); });

  // The controller the core makes, keeping "NetworkState" in the core's
  // store (and on disk).
  TestBrain brain;
  EventLog events(brain);
  ASSERT_TRUE(brain.Init().IsOk());
  Core::NetController* const controller = brain.CreateNetworkController(1);
  ASSERT_NE(controller, nullptr);
  controller->SetSettleTime(0ms);
  ASSERT_TRUE(brain.Start().IsOk());

  auto const stored = [&](std::wstring const& name) -> std::shared_ptr<Network::NetInterface> {
    auto const state = brain.GetValueProxyT<Core::NetworkStateValue>();
    if (!state || state->interfaces.count(name) == 0) return nullptr;
    return std::make_shared<Network::NetInterface>(state->interfaces.at(name));
  };
  bool stopped = false;
  auto const stop = [&] {
    if (!stopped) brain.Stop();
    stopped = true;
  };
  auto const finish = [&] {
    stop();
    brain.Deinit();
    context.stop();
    runner.join();
  };

  ASSERT_TRUE(Eventually([&] { return notes.Has("enumerated"); })) << notes.All();
  ASSERT_TRUE(Eventually([&] { return stored(L"lo") != nullptr; }));

  std::string const kind = AddEthernetLink("d0");
  if (kind.empty()) {
    finish();
    GTEST_SKIP() << "this kernel makes no Ethernet-type virtual link (dummy, ifb, veth)";
  }
  std::printf("links of kind %s\n", kind.c_str());
  ASSERT_TRUE(Eventually([&] { return notes.Has("added d0"); })) << notes.All();
  EXPECT_EQ(notes.About("d0"),
            (std::vector<std::string>{"mtu d0 0->1500", "state d0 Undefined->Down", "added d0"}));

  ASSERT_TRUE(Shell("ip addr add 192.0.2.1/24 dev d0"));
  ASSERT_TRUE(Eventually([&] { return notes.Has("addr+ d0 192.0.2.1/24"); })) << notes.All();
  ASSERT_TRUE(Shell("ip link set d0 mtu 1400"));
  ASSERT_TRUE(Eventually([&] { return notes.Has("mtu d0 1500->1400"); })) << notes.All();
  ASSERT_TRUE(Shell("ip link set d0 up"));
  ASSERT_TRUE(Eventually([&] { return notes.Has("state d0 Down->Running"); })) << notes.All();
  ASSERT_TRUE(Eventually([&] {
    auto const d0 = stored(L"d0");
    return d0 && d0->GetState() == Network::InterfaceState::Running && d0->HasAddress("192.0.2.1");
  }));
  ASSERT_TRUE(Shell("ip link set d0 down"));
  ASSERT_TRUE(Eventually([&] { return notes.Has("state d0 Running->Down"); })) << notes.All();
  ASSERT_TRUE(Eventually([&] {
    auto const d0 = stored(L"d0");
    return d0 && d0->GetState() == Network::InterfaceState::Down;
  }));
  ASSERT_TRUE(Shell("ip addr del 192.0.2.1/24 dev d0"));
  ASSERT_TRUE(Eventually([&] { return notes.Has("addr- d0 192.0.2.1/24"); })) << notes.All();
  ASSERT_TRUE(Shell("ip link del d0"));
  ASSERT_TRUE(Eventually([&] { return notes.Has("removed d0"); })) << notes.All();
  ASSERT_TRUE(Eventually([&] { return !stored(L"d0") && stored(L"lo"); }));

  // Tunnels: a tun link (no link-layer header) and, where the kernel has
  // it, a sit link. A link added after them shows that their messages were
  // read; they were logged and left out.
  bool const tun = Shell("ip tuntap add t0 mode tun");
  bool const sit = Shell("ip link add s0 type sit remote 192.0.2.9 local 192.0.2.8");
  ASSERT_FALSE(AddEthernetLink("d1").empty());
  ASSERT_TRUE(Eventually([&] { return notes.Has("added d1"); })) << notes.All();
  EXPECT_TRUE(notes.About("t0").empty()) << notes.All();
  EXPECT_TRUE(notes.About("s0").empty() && notes.About("sit0").empty()) << notes.All();
  auto const logged = env.Log().Texts();
  if (tun) {
    EXPECT_GE(CountContaining(logged, L"NetMonitor: unhandled interface type 65534"), 1);
  }
  if (sit) {
    EXPECT_GE(CountContaining(logged, L"NetMonitor: unhandled interface type 776"), 1);
  } else {
    std::printf("this kernel has no sit links\n");
  }
  ASSERT_TRUE(Eventually([&] { return stored(L"d1") != nullptr; }));
  // The controller stores a change before it fires the core's event; the
  // event may still be queued here, and stopping would drop it.
  ASSERT_TRUE(Eventually([&] {
    auto const now = events.Events();
    return std::any_of(now.begin(), now.end(),
                       [](std::string const& event) { return event.rfind("110022 d1/", 0) == 0; });
  }));
  EXPECT_FALSE(stored(L"t0"));
  EXPECT_FALSE(stored(L"s0"));

  // The stored value on disk names the links there are, and only those.
  stop();
  ASSERT_TRUE(brain.SyncStorage());
  std::string const file =
      test_support::ReadAll(brain.RootPath() + "/storage/NetworkState-NetworkState.json");
  Core::NetworkState onDisk;
  JSON::Value form;
  ASSERT_TRUE(JSON::Value::Parse(file, form)) << file;
  onDisk.SetFromJson(form[L"value"]);
  EXPECT_EQ(onDisk.interfaces.count(L"lo"), 1u) << file;
  EXPECT_EQ(onDisk.interfaces.count(L"d1"), 1u) << file;
  EXPECT_EQ(onDisk.interfaces.count(L"d0") + onDisk.interfaces.count(L"t0"), 0u) << file;

  finish();
  // The core saw the enumeration once, each link come and go and the
  // state changes.
  auto const seen = events.Events();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "110021"), 1);
  auto const starting = [&](std::string const& prefix, std::string const& part = "") {
    return std::count_if(seen.begin(), seen.end(), [&](std::string const& event) {
      return event.rfind(prefix, 0) == 0 && event.find(part) != std::string::npos;
    });
  };
  EXPECT_EQ(starting("110022 d0/"), 1);
  EXPECT_EQ(starting("110023 d0/"), 1);
  EXPECT_EQ(starting("110024 d0/", "Running"), 1);
  // From "Undefined" when it came (before its 110022), and when it went down.
  EXPECT_EQ(starting("110024 d0/", "Down"), 2);
  EXPECT_EQ(starting("110022 d1/"), 1);
  EXPECT_EQ(starting("110022 t0/") + starting("110022 s0/"), 0);
}

// Hundreds of links made and removed in bursts while the monitors are held
// up, so that their receive queues overflow, and once more while they
// enumerate again: every time, what they keep comes back to the links
// there are. Runs in a namespace of its own, like the test above.
TEST(NetNamespace, OverrunsInBurstsOfHundredsOfLinksConverge) {
  auto const probe = test_support::RunCommand("unshare -rn true 2>&1");
  if (probe.status != 0)
    GTEST_SKIP() << "network namespaces are not allowed here (unshare -rn: " << probe.out << ")";
  // Bounded: a monitor that never converged would otherwise keep it waiting.
  std::string const command = std::string(kChildVariable) + "=1 timeout 300 unshare -rn " +
                              test_support::SelfCommand() +
                              " --gtest_filter=NetNamespaceChild.BurstsOverflowTheQueues 2>&1";
  auto const child = test_support::RunCommand(command);
  if (child.status == 0 && child.out.find("[  SKIPPED ]") != std::string::npos)
    GTEST_SKIP() << "inside the namespace: " << child.out;
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  // What the child found: the kind of links, the overruns it caused.
  std::istringstream lines(child.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("links ") != std::string::npos) std::printf("%s\n", line.c_str());
  }
}

// Runs `ip` over a list of commands in one go.
bool IpBatch(std::vector<std::string> const& commands) {
  test_support::TempDir folder;
  std::string const file = folder.path() + "/batch";
  {
    std::ofstream out(file);
    for (std::string const& line : commands) out << line << "\n";
  }
  return Shell("ip -force -batch " + file);
}

// The names of the Ethernet and loopback links of this namespace.
std::set<std::string> LinksThereAre() {
  auto const listing = test_support::RunCommand("ip -o link show 2>&1");
  std::set<std::string> names;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("link/ether") == std::string::npos &&
        line.find("link/loopback") == std::string::npos)
      continue;
    // "7: name@peer: <...>" or "7: name: <...>"
    std::size_t const start = line.find(": ") + 2;
    std::size_t const end = line.find_first_of("@:", start);
    names.insert(line.substr(start, end - start));
  }
  return names;
}

std::string Joined(std::set<std::string> const& names) {
  std::string text;
  for (auto const& name : names) text += name + " ";
  return text;
}

TEST(NetNamespaceChild, BurstsOverflowTheQueues) {
  if (std::getenv(kChildVariable) == nullptr)
    GTEST_SKIP() << "runs inside the namespace that "
                    "NetNamespace.OverrunsInBurstsOfHundredsOfLinksConverge makes";
  ScopedTestEnvironment env;
  env.Log().SetLogLevel(4);
  env.Log().SetLogEnabled(L"NetMonitor", true);

  // Of the kinds that make Ethernet-type links, the first this kernel has;
  // a veth pair is two links.
  std::string kind;
  for (char const* candidate : {"dummy", "tap", "veth"}) {
    std::string const add = std::string(candidate) == "tap" ? "ip tuntap add probe mode tap"
                            : std::string(candidate) == "veth"
                                ? "ip link add probe type veth peer name probep"
                                : "ip link add probe type dummy";
    if (Shell(add) && Shell("ip link del probe")) {
      kind = candidate;
      break;
    }
  }
  if (kind.empty()) GTEST_SKIP() << "this kernel makes no dummy, tap or veth links";
  std::printf("links of kind %s\n", kind.c_str());
  auto const add = [&](int i) {
    std::string const name = "b" + std::to_string(i);
    if (kind == "tap") return "tuntap add " + name + " mode tap";
    if (kind == "veth") return "link add " + name + " type veth peer name " + name + "p";
    return "link add " + name + " type dummy";
  };
  auto const del = [](int i) { return "link del b" + std::to_string(i); };
  int const made = kind == "veth" ? 150 : 300;  // 300 links either way

  // Our own monitor, and the controller that keeps "NetworkState".
  boost::asio::io_context context;
  auto work = boost::asio::make_work_guard(context);
  Network::NetMonitor monitor(context);
  std::atomic<bool> enumerated{false};
  monitor.SubscribeEnumerationCompleted([&] { enumerated = true; });
  std::thread runner([&] { context.run(); });
  TestBrain brain;
  ASSERT_TRUE(brain.Init().IsOk());
  Core::NetController* const controller = brain.CreateNetworkController(1);
  ASSERT_NE(controller, nullptr);
  controller->SetSettleTime(0ms);
  ASSERT_TRUE(brain.Start().IsOk());
  auto const finish = [&] {
    brain.Stop();
    brain.Deinit();
    context.stop();
    runner.join();
  };

  auto const monitored = [&] {
    std::promise<std::set<std::string>> names;
    boost::asio::post(context, [&] {
      std::set<std::string> found;
      for (auto const& link : monitor.ListNetworkInterfaces()) found.insert(link->GetName());
      names.set_value(std::move(found));
    });
    return names.get_future().get();
  };
  auto const stored = [&] {
    std::set<std::string> names;
    if (auto const state = brain.GetValueProxyT<Core::NetworkStateValue>()) {
      for (auto const& [name, link] : state->interfaces) names.insert(text::UTF16_UTF8(name));
    }
    return names;
  };
  // Both follow the links there are within the limit.
  auto const converged = [&](char const* when) {
    std::set<std::string> const there = LinksThereAre();
    bool const ok = Eventually([&] { return monitored() == there && stored() == there; });
    EXPECT_TRUE(ok) << when << ": there are " << there.size() << " links: " << Joined(there)
                    << "\nthe monitor has " << monitored().size() << ": " << Joined(monitored())
                    << "\nstored are " << stored().size() << ": " << Joined(stored());
    return ok;
  };
  ASSERT_TRUE(Eventually([&] { return enumerated.load(); }));
  if (!converged("at the start")) return finish();

  // Holds both monitors up: ours on its context, the controller's on the
  // queue thread that its store calls wait for.
  struct Hold {
    Gate context;
    Gate queue;
  };
  auto const hold = [&](Hold& held) {
    boost::asio::post(context, [&held] { held.context.Pass(); });
    brain.DoVoidFuncAsync([&held] { held.queue.Pass(); });
  };
  auto const release = [](Hold& held) {
    held.context.Open();
    held.queue.Open();
  };

  auto const start = std::chrono::steady_clock::now();
  {
    // Round one, while held up: all of them come, and half of them go again
    // (the queue keeps the news of their coming and drops that of their
    // going); then more go while the monitors enumerate anew.
    Hold held;
    hold(held);
    std::vector<std::string> burst;
    for (int i = 0; i < made; ++i) burst.push_back(add(i));
    for (int i = 0; i < made; i += 2) burst.push_back(del(i));
    ASSERT_TRUE(IpBatch(burst));
    release(held);
    burst.clear();
    for (int i = 1; i < made; i += 4) burst.push_back(del(i));
    ASSERT_TRUE(IpBatch(burst));
    if (!converged("after the first round")) return finish();
  }
  {
    // Round two: new ones come and old ones go while held up, and more go
    // while the monitors catch up.
    Hold held;
    hold(held);
    std::vector<std::string> burst;
    for (int i = made; i < made + made / 2; ++i) burst.push_back(add(i));
    for (int i = 3; i < made; i += 8) burst.push_back(del(i));
    for (int i = made; i < made + made / 2; i += 3) burst.push_back(del(i));
    ASSERT_TRUE(IpBatch(burst));
    release(held);
    burst.clear();
    for (int i = made + 1; i < made + made / 2; i += 3) burst.push_back(del(i));
    ASSERT_TRUE(IpBatch(burst));
    if (!converged("after the second round")) return finish();
  }
  long const overruns = CountContaining(env.Log().Texts(), L"Netlink receive queue overrun");
  std::printf("%zu links at the end, %ld receive queue overruns, %.1f s\n", LinksThereAre().size(),
              overruns, MillisecondsSince(start) / 1000.0);
  EXPECT_GE(overruns, 1) << "the bursts did not overflow a receive queue: nothing was tested";
  finish();
}

}  // namespace
