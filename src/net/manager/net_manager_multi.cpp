/*
 * Spreads new sockets over several NetManager members. The constructor builds the members stopped,
 * and Start and Stop are passed on to them in list order. Each create call asks LeastLoaded for a
 * member and forwards the request, so the pool keeps no record of the sockets and gets its totals
 * by asking the members. LeastLoaded may find none, and its callers pass that on as a null result.
 */
#include "net/manager/net_manager_multi.h"

#include <limits>

#include "base/core/environment.h"
#include "net/manager/net_manager.h"

namespace Network {

NetManagerMulti::NetManagerMulti(wchar_t const* name, bool start, unsigned int count,
                                 bool asyncPostProcessing)
    : log_(ProcessDebugLog()), name_(name != nullptr ? name : L"") {
  // Read once: a later change of the log level does not reach logOn_.
  if (log_) logOn_ = log_->GetLogLevel() > 3 && log_->IsLogEnabled(L"NetManager");
  if (log_)
    log_->LogRecord(
        L"NetManagerMulti \"" + name_ + L"\" created; logging is " + (logOn_ ? L"ON" : L"OFF"), 0);
  // A count of 0 or 1 is raised to 2.
  if (count < 2) count = 2;
  for (unsigned int i = 0; i < count; ++i) {
    std::wstring const memberName = name_ + L":" + std::to_wstring(i);
    // Created with start false, so that no member runs before the whole list is built and linked
    // to the pool.
    auto member = std::make_shared<NetManager>(memberName.c_str(), false, asyncPostProcessing);
    member->SetParentMultiManager(this);
    members_.push_back(std::move(member));
  }
  if (start) (void)Start();  // always true
}

// Members are stopped before the list lets go of them; Stop does nothing if the pool is not
// started.
NetManagerMulti::~NetManagerMulti() {
  Stop();
  members_.clear();
  if (log_) log_->LogRecord(L"NetManagerMulti \"" + name_ + L"\" destroyed", 0);
}

bool NetManagerMulti::Start() {
  if (started_) return true;
  for (auto& member : members_)
    if (member) (void)member->Start();  // a member that cannot start has logged why
  // Records the call, not its success: a member that failed is tried again only by a Stop followed
  // by a new Start.
  started_ = true;
  return true;
}

void NetManagerMulti::Stop() {
  if (!started_) return;
  for (auto& member : members_)
    if (member) member->Stop();
  started_ = false;
}

unsigned NetManagerMulti::GetNumSockets() {
  unsigned sum = 0;
  for (auto& member : members_)
    if (member) sum += member->GetNumSockets();
  return sum;
}

std::uint64_t NetManagerMulti::GetLoadFactor() {
  std::uint64_t sum = 0;
  for (auto& member : members_)
    if (member) sum += member->GetLoadFactor();
  return sum;
}

// The loads are read one after another without a common lock, so the choice is a snapshot. Loads
// of 40, 15 and 15 choose index 1.
INetManagerImpl* NetManagerMulti::LeastLoaded() const {
  INetManagerImpl* chosen = nullptr;
  std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
  for (auto const& member : members_) {
    if (!member) continue;
    std::uint64_t const load = member->GetLoadFactor();
    if (load < smallest) {  // strictly: ties stay with the lower index
      smallest = load;
      chosen = member.get();
    }
  }
  return chosen;
}

INetManager* NetManagerMulti::GetLeastLoadedNetManager() { return LeastLoaded(); }

std::shared_ptr<IUdpSock> NetManagerMulti::CreateUdpSock() {
  INetManagerImpl* member = LeastLoaded();
  return member != nullptr ? member->CreateUdpSock() : nullptr;
}

std::shared_ptr<ITcpSock> NetManagerMulti::CreateTcpSock() {
  INetManagerImpl* member = LeastLoaded();
  return member != nullptr ? member->CreateTcpSock() : nullptr;
}

std::shared_ptr<ITcpSock> NetManagerMulti::CreateTcpSecureSock() {
  INetManagerImpl* member = LeastLoaded();
  return member != nullptr ? member->CreateTcpSecureSock() : nullptr;
}

std::shared_ptr<ITcpListenSock> NetManagerMulti::CreateTcpListenSock() {
  INetManagerImpl* member = LeastLoaded();
  return member != nullptr ? member->CreateTcpListenSock() : nullptr;
}

// The create pointer names an INetManager method, but the call is virtual and so reaches the
// member's own version.
template <class Sock>
std::vector<std::shared_ptr<Sock>> NetManagerMulti::CreateGroup(
    unsigned int count, std::shared_ptr<Sock> (INetManager::*create)()) {
  std::vector<std::shared_ptr<Sock>> group;
  if (count == 0) return group;
  // Chosen once for the group, so the load added by the first socket can't move the rest to
  // another member.
  INetManagerImpl* member = LeastLoaded();
  group.push_back(member != nullptr ? (member->*create)() : nullptr);
  // If the first creation fails, the result is one empty pointer, not an empty vector; an empty
  // vector means that count was 0.
  if (!group.front() || count == 1) return group;
  // Later results are not checked, so the group has count entries but may hold empty pointers.
  for (unsigned int i = 1; i < count; ++i) group.push_back((member->*create)());
  return group;
}

std::vector<std::shared_ptr<IUdpSock>> NetManagerMulti::CreateUdpSocks(unsigned int count) {
  return CreateGroup<IUdpSock>(count, &INetManager::CreateUdpSock);
}

std::vector<std::shared_ptr<ITcpSock>> NetManagerMulti::CreateTcpSocks(unsigned int count) {
  return CreateGroup<ITcpSock>(count, &INetManager::CreateTcpSock);
}

std::vector<std::shared_ptr<ITcpSock>> NetManagerMulti::CreateTcpSecureSocks(unsigned int count) {
  return CreateGroup<ITcpSock>(count, &INetManager::CreateTcpSecureSock);
}

std::vector<std::shared_ptr<ITcpListenSock>> NetManagerMulti::CreateTcpListenSocks(
    unsigned int count) {
  return CreateGroup<ITcpListenSock>(count, &INetManager::CreateTcpListenSock);
}

}  // namespace Network
