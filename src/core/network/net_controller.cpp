/*
 * Mirrors the host's network interfaces into the store from a monitoring thread and reports
 * changes to the event core. The core's start event leads to Init, which creates a context and
 * starts _process; that builds the monitor, subscribes the handlers and runs the context. The
 * first enumeration writes the whole map, and each later change copies the stored map, edits the
 * copy and writes it back. The stop event leads to Deinit, which stops the context and joins the
 * thread. The context must outlive the thread, so it is replaced or released only after
 * StopThread.
 */
#include "core/network/net_controller.h"

#include <system_error>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "core/events/framework_events.h"
#include "core/network/net_interface_events.h"
#include "core/network/net_monitor.h"

namespace Core {

namespace {

constexpr wchar_t kLogStringKey[] = L"NetworkController";
constexpr wchar_t kPrefix[] = L"NetworkController: ";
constexpr std::chrono::milliseconds kStopWait{1000};

std::wstring NameOf(Network::NetInterface const& interface) {
  return text::UTF8_UTF16(interface.GetName());
}

}  // namespace

NetController::NetController(BrainDispatcher& brain, std::shared_ptr<INetworkStateStore> store,
                             MonitorFactory monitorFactory)
    : brain_(brain), store_(std::move(store)), monitorFactory_(std::move(monitorFactory)) {
  brain_.AddEventHandler(Sync::kCoreStartedEventId, [this](Sync::Event const&) {
    Init();  // always OK
  });
  brain_.AddEventHandler(Sync::kCoreStoppingEventId, [this](Sync::Event const&) { Deinit(); });
  log_ = ProcessDebugLog();
  // Read once, so a later switch of the log setting has no effect here. True implies that log_ is
  // set, which Log relies on.
  loggingOn_ = log_ && log_->IsLogEnabled(kLogStringKey);
}

NetController::~NetController() {
  // Joins the thread before the context it runs on is released; this also takes the settle time.
  Deinit();
  context_.reset();
}

void NetController::Log(std::wstring const& text, int level) const {
  if (loggingOn_) log_->LogRecord(kPrefix + text, level);
}

ErrInfo NetController::Init() {
  ErrInfo result(__func__, __FILE__, __LINE__);
  Log(L"Starting monitoring.", 0);
  // Assigning to a std::thread that is still joinable would terminate the process.
  if (thread_.joinable()) StopThread();
  context_ = std::make_unique<boost::asio::io_context>();
  enumerated_ = false;
  // Clears a signal left from an earlier run before the new thread can send its own; otherwise the
  // next stop could take the old one for an answer.
  stopWaiter_.Reset();
  try {
    // The thread gets the context as a pointer, so it never reads the context_ member.
    thread_ = std::thread([this, context = context_.get()] { _process(*context); });
  } catch (std::system_error const&) {
    // Reported below: the thread has no id.
  }
  if (thread_.get_id() != std::thread::id())
    Log(L"Start monitoring thread successful, thread is runnning", 4);
  else
    Log(L"Start monitoring failed, closing thread", 0);
  return result;
}

void NetController::Deinit() {
  Log(L"Stopping monitoring thread", 4);
  StopThread();
  // Clears the context's stopped state, which is possible only now that no thread runs it.
  if (context_) context_->restart();
  std::this_thread::sleep_for(settleTime_);  // sleeps on after a signal
}

void NetController::StopThread() {
  if (context_) {
    // The stop request persists: if the thread has not reached run() yet, run() returns at once
    // when it does.
    context_->stop();
    // Only a running thread can signal: an ended one has nothing to stop.
    if (thread_.joinable()) {
      // The time limit only decides whether the record below is written; the join that follows
      // waits without a limit.
      bool const signalled = stopWaiter_.WaitFor(kStopWait);
      // Uses log_ directly instead of Log, so the record is passed on even when loggingOn_ is
      // false.
      if ((!signalled || !context_->stopped()) && log_)
        log_->LogRecord(
            std::wstring(kPrefix) + L"ASIO service could not be stopped during last 1 second", 0);
    }
  }
  if (thread_.joinable()) thread_.join();
}

void NetController::_process(boost::asio::io_context& context) {
  try {
    // Runs until stopped, also while the monitor waits for nothing.
    auto const work = boost::asio::make_work_guard(context);
    enumerated_ = false;
    std::unique_ptr<Network::NetMonitor> const monitor =
        monitorFactory_ ? monitorFactory_(context) : std::make_unique<Network::NetMonitor>(context);
    // Deletes the state of an earlier run, so readers find nothing until the new enumeration is
    // written.
    store_->Write(nullptr, std::wstring());
    // The handlers may hold this reference because the monitor is a local that outlives run(). All
    // of them are subscribed before run() starts.
    Network::NetMonitor& events = *monitor;
    events.SubscribeEnumerationCompleted([this, &events] { _onEnumerationCompleted(events); });
    events.SubscribeStateChanged([this](auto interface, auto oldState, auto newState) {
      _onNetworkStateChanged(interface, oldState, newState);
    });
    events.SubscribeAddressRemoved(
        [this](auto interface, auto const& address) { _onAddressRemoved(interface, address); });
    events.SubscribeAddressAdded(
        [this](auto interface, auto const& address) { _onAddressAdded(interface, address); });
    events.SubscribeInterfaceRemoved([this](auto interface) { _onInterfaceRemoved(interface); });
    events.SubscribeInterfaceAdded([this](auto interface) { _onInterfaceAdded(interface); });
    context.run();
    // Sent only after run() has returned; StopThread waits for it.
    stopWaiter_.NotifyOne();
  } catch (std::exception const& error) {
    // An exception that left the thread function would terminate the process; caught here, it ends
    // only the monitoring.
    Log(L"NetController exception: " + text::UTF8_UTF16(error.what()), 0);
  }
}

void NetController::_onEnumerationCompleted(Network::NetMonitor const& monitor) {
  auto state = std::make_shared<NetworkInterfaceMap>();
  // The map holds copies of the interfaces, and if two share a name the later one wins.
  for (auto const& interface : monitor.ListNetworkInterfaces())
    state->insert_or_assign(NameOf(*interface), *interface);
  store_->Write(std::move(state), std::wstring());
  // Opens the gate in CopyForChange: until now the change handlers returned without writing,
  // logging or firing anything.
  enumerated_ = true;
  brain_.FireAsyncEvent(std::make_shared<Network::NetInterfaceEnumerationCompletedEvent>());
}

std::shared_ptr<NetworkInterfaceMap> NetController::CopyForChange(
    std::shared_ptr<Network::NetInterface> const& interface) {
  // The result is null before the enumeration, for a null interface and when nothing is stored;
  // each handler then drops the change.
  if (!enumerated_ || !interface) return nullptr;
  auto const stored = store_->Read();
  if (!stored) return nullptr;
  // The stored map is shared with its readers: changes go to a copy.
  return std::make_shared<NetworkInterfaceMap>(*stored);
}

void NetController::_onInterfaceAdded(std::shared_ptr<Network::NetInterface> const& interface) {
  auto state = CopyForChange(interface);
  if (!state) return;
  std::wstring const name = NameOf(*interface);
  // An entry already stored under this name is kept as it is, yet the write, the log record and
  // the event still follow.
  state->emplace(name, *interface);
  if (loggingOn_) Log(wstring_format(L"Network interface %ls was added", name.c_str()), 2);
  store_->Write(std::move(state), L"NetController::InterfaceAdded");
  brain_.FireAsyncEvent(std::make_shared<Network::NetInterfaceAddedEvent>(*interface));
}

void NetController::_onInterfaceRemoved(std::shared_ptr<Network::NetInterface> const& interface) {
  auto state = CopyForChange(interface);
  if (!state) return;
  std::wstring const name = NameOf(*interface);
  // For an unknown name the write is skipped, but the removal is still logged and announced.
  if (state->erase(name) != 0) store_->Write(std::move(state), L"NetController::InterfaceRemoved");
  if (loggingOn_) Log(wstring_format(L"Network interface %ls was removed", name.c_str()), 2);
  brain_.FireAsyncEvent(std::make_shared<Network::NetInterfaceRemovedEvent>(*interface));
}

void NetController::_onAddressAdded(std::shared_ptr<Network::NetInterface> const& interface,
                                    Network::NetAddress const& address) {
  ChangeAddress(interface, address, true);
}

void NetController::_onAddressRemoved(std::shared_ptr<Network::NetInterface> const& interface,
                                      Network::NetAddress const& address) {
  ChangeAddress(interface, address, false);
}

// Address changes reach other code only through the store and its tag, as no event is fired here.
void NetController::ChangeAddress(std::shared_ptr<Network::NetInterface> const& interface,
                                  Network::NetAddress const& address, bool added) {
  auto state = CopyForChange(interface);
  if (!state) return;
  std::wstring const name = NameOf(*interface);
  auto const entry = state->find(name);
  if (entry != state->end()) {
    if (added)
      entry->second.AddNetworkAddress(address);
    else
      entry->second.RemoveNetworkAddress(address);
  }
  if (loggingOn_)
    Log(wstring_format(added ? L"Network address %ls was added to interface %ls"
                             : L"Network address %ls was removed from interface %ls",
                       text::UTF8_UTF16(address.getIpString()).c_str(), name.c_str()),
        2);
  store_->Write(std::move(state), added ? L"NetController::InterfaceAddressAdded"
                                        : L"NetController::InterfaceAddressRemoved");
}

void NetController::_onNetworkStateChanged(std::shared_ptr<Network::NetInterface> const& interface,
                                           Network::InterfaceState oldState,
                                           Network::InterfaceState newState) {
  auto state = CopyForChange(interface);
  if (!state) return;
  std::wstring const name = NameOf(*interface);
  auto const entry = state->find(name);
  // A known entry changes only its state and keeps its stored addresses; an unknown interface is
  // inserted whole, as the monitor sees it.
  if (entry != state->end())
    entry->second.SetState(newState);
  else
    state->emplace(name, *interface);
  if (loggingOn_)
    Log(wstring_format(L"Network interface %ls changed state from %ls to %ls", name.c_str(),
                       Network::InterfaceState2Str(oldState).c_str(),
                       Network::InterfaceState2Str(newState).c_str()),
        2);
  store_->Write(std::move(state), L"NetController::InterfaceStateChanged");
  // Built from the monitor's interface, not from the map entry just written, so the two may
  // differ.
  brain_.FireAsyncEvent(std::make_shared<Network::NetInterfaceStateChangedEvent>(*interface));
}

}  // namespace Core
