/*
 * Hands each packet to the receivers or subscribers in the order they were added, on the sender's
 * thread and under the pipe's lock. Joining and leaving take the manager's lock first and the
 * pipe's second, so a pipe cannot gain a user between its last release and its removal from the
 * map. A callback already holds the pipe's lock, so it must not enter the manager, which would
 * take the two in the opposite order.
 */
#include "net/sockets/packet_pipe.h"

#include <algorithm>

#include "base/thread/priority_inheritance.h"
#include "net/sockets/datagram_packet.h"

namespace Network {

namespace {
constexpr std::size_t kReservedEntries = 10;
}

SharedOffer IPacketPipeReceiver::OnSharedDataReceived(std::shared_ptr<Packet> const& packet) {
  std::unique_ptr<Packet> copy = DatagramPacket::Make(packet->GetDataSize());
  copy->Append(packet->GetDataPtr(), packet->GetDataSize());
  OnDataReceived(copy);
  // Taking means moving the copy out, so a pointer that is still set is a refusal. This default
  // never reports kLost.
  return copy ? SharedOffer::kDeclined : SharedOffer::kTaken;
}

std::shared_ptr<PacketPipe> PacketPipeManager::GetPipe(std::wstring const& name,
                                                       std::uint64_t user) {
  os::MutexLock lock(mutex_);
  // An unknown name gets an empty entry here, which the reference then fills in place.
  std::shared_ptr<PacketPipe>& pipe = pipes_[name];
  if (!pipe) {
    pipe = std::make_shared<PacketPipe>(*this, name, user);
  } else {
    // Ids form a set: a user that gets the pipe twice under one id is gone after a single release.
    pipe->AddUser(user);
  }
  return pipe;
}

void PacketPipeManager::ReleasePipe(PacketPipe& pipe, std::uint64_t user) {
  os::MutexLock lock(mutex_);
  pipe.DelUser(user);
  if (pipe.InUse()) return;
  // Only this very pipe leaves the map: a holder of a pipe that was removed
  // before must not take a newer pipe of the same name with it.
  auto const found = pipes_.find(pipe.GetId());
  // Erasing may destroy the pipe, so nothing touches it afterwards.
  if (found != pipes_.end() && found->second.get() == &pipe) pipes_.erase(found);
}

PacketPipe::PacketPipe(PacketPipeManager& manager, std::wstring const& id, std::uint64_t user)
    : manager_(manager), id_(id) {
  // The RTP sender on the realtime audio thread sends into the pipe while
  // ordinary threads join and leave it.
  os::InheritPriority(mutex_);
  os::MutexLock lock(mutex_);
  users_.insert(user);
  // Up to ten entries join without a reallocation under the lock that the audio thread also takes.
  receivers_.reserve(kReservedEntries);
  subscribers_.reserve(kReservedEntries);
}

void PacketPipe::AddUser(std::uint64_t user) {
  os::MutexLock lock(mutex_);
  users_.insert(user);
}

void PacketPipe::DelUser(std::uint64_t user) {
  os::MutexLock lock(mutex_);
  if (users_.erase(user) == 0) return;
  auto const ofUser = [user](auto const& entry) { return entry.first == user; };
  // remove_if keeps the remaining entries in order, and with it who is offered a packet first.
  receivers_.erase(std::remove_if(receivers_.begin(), receivers_.end(), ofUser), receivers_.end());
  subscribers_.erase(std::remove_if(subscribers_.begin(), subscribers_.end(), ofUser),
                     subscribers_.end());
}

bool PacketPipe::InUse() const {
  os::MutexLock lock(mutex_);
  return !users_.empty();
}

void PacketPipe::Release(std::uint64_t user) { manager_.ReleasePipe(*this, user); }

void PacketPipe::AddReceiver(std::uint64_t user, IPacketPipeReceiver* receiver) {
  os::MutexLock lock(mutex_);
  if (users_.count(user) != 0) receivers_.emplace_back(user, receiver);
}

void PacketPipe::AddSubscriber(std::uint64_t user, IPacketPipeSubscriber* subscriber) {
  os::MutexLock lock(mutex_);
  if (users_.count(user) != 0) subscribers_.emplace_back(user, subscriber);
}

void PacketPipe::Send(std::unique_ptr<Packet> packet) {
  os::MutexLock lock(mutex_);
  for (std::size_t i = 0; i < receivers_.size() && packet; ++i)
    receivers_[i].second->OnDataReceived(packet);
}

SharedOffer PacketPipe::SendShared(std::shared_ptr<Packet> const& packet) {
  if (!packet) return SharedOffer::kDeclined;
  os::MutexLock lock(mutex_);
  for (std::size_t i = 0; i < receivers_.size(); ++i) {
    SharedOffer const offer = receivers_[i].second->OnSharedDataReceived(packet);
    // kLost ends the offer as kTaken does; only a refusal moves on to the next receiver.
    if (offer != SharedOffer::kDeclined) return offer;
  }
  return SharedOffer::kDeclined;
}

void PacketPipe::Broadcast(std::shared_ptr<Packet> const& packet) {
  os::MutexLock lock(mutex_);
  for (std::size_t i = 0; i < subscribers_.size(); ++i)
    subscribers_[i].second->OnDataReceived(packet);
}

}  // namespace Network
