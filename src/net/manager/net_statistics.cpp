/*
 * Collects a manager's durations and counters and turns them into a text report. Durations are
 * guarded by a mutex that AddStep only tries to take, while counters are atomics that need no
 * lock. TakeReport holds the mutex for its whole run and sets the counters back to zero, so each
 * report shows what was counted since the one before.
 */
#include "net/manager/net_statistics.h"

#include "base/time/hrt.h"

namespace Network {

namespace {

// Looked up by NetStats value, so the order must follow that enum.
constexpr wchar_t const* kTitles[INetManagerImpl::NetStatCount] = {
    L"Total (mks)",           L"Wait (mks)",        L"UdpRecv (mks)",      L"UdpRecvCallback (mks)",
    L"UdpSendSleep (mks)",    L"UdpSendSync (mks)", L"UdpSendAsync (mks)", L"TcpRecv (mks)",
    L"TcpRecvCallback (mks)", L"TcpSend (mks)",     L"TlsHandshake (mks)"};

// In the order of NetStatCounters. The leading space and the "=" let TakeReport append just the
// number, as in " UdpRecvBytes=1500".
constexpr wchar_t const* kLabels[INetManagerImpl::NetStatCounterCount] = {
    L" UdpRecvBytes=",      L" UdpSentSyncBytes=",  L" UdpSentAsyncBytes=",  L" UdpSendSyncDrops=",
    L" UdpSendAsyncDrops=", L" UdpSendSyncBlocks=", L" UdpSendAsyncBlocks=", L" TcpRecvBytes=",
    L" TcpSendBytes=",      L" UdpRecvDrops=",      L" UdpRecvTruncated=",   L" UdpSendSyncBusy=",
    L" TcpSendDrops="};

}  // namespace

// Unlike AddStep, this does not check the index: it must be below NetStatCount.
wchar_t const* NetStatistics::Title(INetManagerImpl::NetStats index) { return kTitles[index]; }

wchar_t const* NetStatistics::CounterLabel(INetManagerImpl::NetStatCounters index) {
  return kLabels[index];
}

NetStatistics::NetStatistics(std::wstring const& managerName)
    : prefix_(L"STATISTICS: " + managerName + L": ") {
  os::MutexLock lock(mutex_);
  for (int i = 0; i < INetManagerImpl::NetStatCount; ++i) {
    durations_[i] = std::make_unique<DurStatistic>(kTitles[i]);
    // The factor is microseconds per clock tick: at 10,000,000 ticks a second it is 0.1, so 250
    // ticks make 25.
    durations_[i]->Init(1, 1e6 / static_cast<double>(hrt::GetClockFreq()));
  }
}

void NetStatistics::AddStep(INetManagerImpl::NetStats index, std::uint64_t start,
                            std::uint64_t end) {
  if (index < 0 || index >= INetManagerImpl::NetStatCount) return;
  // The sending DMA thread feeds these too: it never waits for the report
  // (or the socket thread's step), the step is left out and counted.
  if (!mutex_.TryLock()) {
    skippedSteps_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  durations_[index]->AddStep(static_cast<std::int64_t>(start), static_cast<std::int64_t>(end));
  mutex_.Unlock();
}

void NetStatistics::AddToCounter(INetManagerImpl::NetStatCounters index, std::uint64_t value) {
  if (index < 0 || index >= INetManagerImpl::NetStatCounterCount) return;
  // Relaxed order is enough, since a counter is a plain sum that guards no other data.
  counters_[index].fetch_add(value, std::memory_order_relaxed);
}

std::uint64_t NetStatistics::Counter(INetManagerImpl::NetStatCounters index) const {
  return counters_[index].load(std::memory_order_relaxed);
}

std::wstring NetStatistics::TakeReport(unsigned sockets, std::wstring const& lineSeparator) {
  os::MutexLock lock(mutex_);
  std::wstring text = prefix_ + L"IoStat: Sockets=" + std::to_wstring(sockets);
  for (int i = 0; i < INetManagerImpl::NetStatCounterCount; ++i) {
    // Reads and clears in one step, so a value added meanwhile lands in this report or the next
    // and is not lost.
    std::uint64_t const value = counters_[i].exchange(0, std::memory_order_relaxed);
    if (value == 0) continue;
    text += kLabels[i];
    text += std::to_wstring(value);
  }
  if (std::uint64_t const skipped = skippedSteps_.exchange(0, std::memory_order_relaxed)) {
    text += L" SkippedSteps=";
    text += std::to_wstring(skipped);
  }
  for (auto& duration : durations_) {
    DurStatData const data = duration->GetStatData(true);
    // Durations without a step get no line; each of the others starts a new line with the prefix.
    if (data.steps == 0) continue;
    text += lineSeparator;
    text += prefix_;
    text += data.ToString();
  }
  return text;
}

}  // namespace Network
