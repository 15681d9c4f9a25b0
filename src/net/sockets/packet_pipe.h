#pragma once
// Named in-process pipes of packets. Whoever uses a pipe gets it by name
// from the process's PacketPipeManager under a 64-bit user id, may add
// receivers (each sent packet goes to the first one that takes it) and
// subscribers (each broadcast packet goes to all), and releases it when
// done; the last release removes the pipe from the manager.
//
//   auto pipe = pipes.GetPipe(L"rtp-out", userId);
//   pipe->AddReceiver(userId, this);
//   pipe->Send(std::move(packet));          // any thread
//   pipe->Release(userId);                  // before `this` goes
//
// A sender that keeps its packets for reuse (the RTP sender's pool) offers
// a shared packet with SendShared instead: a receiver that takes it may
// hold a reference of its own (the JSON connection queues it on its
// socket), and one that only takes packets of its own gets a copy. A
// receiver whose own the packet is but that cannot send it (a link that
// refuses the frame) loses it: the offer ends there, as with a receiver
// that takes it, and its sender learns of the loss.
//
// Receivers and subscribers run on the sender's thread with the pipe's lock
// held: they must not call the same pipe. The manager must outlive every
// pipe user. The pipe's lock lends its priority to its holder
// (os::InheritPriority): the realtime audio thread sends into a pipe that
// ordinary threads join and leave.
//
// Thread contract: any thread. Send, SendShared and Broadcast allocate nothing themselves.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/packet.h"

namespace Network {

class PacketPipe;

// What became of a shared packet offered to a receiver (SendShared).
enum class SharedOffer {
  kDeclined,  // not the receiver's: the next one is offered it
  kTaken,     // on its way
  kLost,      // the receiver's, and lost there (as on a network): offered no further
};

class IPacketPipeReceiver {
 public:
  // Takes the packet by moving it out; leaves it in place to decline.
  virtual void OnDataReceived(std::unique_ptr<Packet>& packet) = 0;
  // A shared packet (SendShared). By default the receiver is offered a copy
  // through OnDataReceived, and takes the packet when it takes the copy.
  virtual SharedOffer OnSharedDataReceived(std::shared_ptr<Packet> const& packet);

 protected:
  ~IPacketPipeReceiver() = default;
};

class IPacketPipeSubscriber {
 public:
  virtual void OnDataReceived(std::shared_ptr<Packet> const& packet) = 0;

 protected:
  ~IPacketPipeSubscriber() = default;
};

class PacketPipeManager {
 public:
  PacketPipeManager() = default;
  virtual ~PacketPipeManager() = default;
  PacketPipeManager(PacketPipeManager const&) = delete;
  PacketPipeManager& operator=(PacketPipeManager const&) = delete;

  // The pipe of that name, made on first use, with `user` among its users.
  std::shared_ptr<PacketPipe> GetPipe(std::wstring const& name, std::uint64_t user)
      EXCLUDES(mutex_);
  void ReleasePipe(PacketPipe& pipe, std::uint64_t user) EXCLUDES(mutex_);

 private:
  os::Mutex mutex_;
  std::map<std::wstring, std::shared_ptr<PacketPipe>> pipes_ GUARDED_BY(mutex_);
};

class PacketPipe {
 public:
  PacketPipe(PacketPipeManager& manager, std::wstring const& id, std::uint64_t user);
  virtual ~PacketPipe() = default;
  PacketPipe(PacketPipe const&) = delete;
  PacketPipe& operator=(PacketPipe const&) = delete;

  std::wstring const& GetId() const { return id_; }
  void AddUser(std::uint64_t user) EXCLUDES(mutex_);
  // Removes the user with all its receivers and subscribers; an unknown id
  // changes nothing.
  void DelUser(std::uint64_t user) EXCLUDES(mutex_);
  bool InUse() const EXCLUDES(mutex_);
  // The user leaves; the last one's leaving takes the pipe out of its
  // manager.
  void Release(std::uint64_t user);
  // Only for a registered user; no duplicate check.
  void AddReceiver(std::uint64_t user, IPacketPipeReceiver* receiver) EXCLUDES(mutex_);
  void AddSubscriber(std::uint64_t user, IPacketPipeSubscriber* subscriber) EXCLUDES(mutex_);
  // Offers the packet to the receivers in order until one takes it; a
  // packet nobody takes is destroyed.
  void Send(std::unique_ptr<Packet> packet) EXCLUDES(mutex_);
  // The same for a packet the caller keeps a reference to, until a
  // receiver takes or loses it; what became of it (kDeclined: nobody's).
  SharedOffer SendShared(std::shared_ptr<Packet> const& packet) EXCLUDES(mutex_);
  void Broadcast(std::shared_ptr<Packet> const& packet) EXCLUDES(mutex_);

 private:
  friend class PacketPipeManager;

  PacketPipeManager& manager_;
  mutable os::Mutex mutex_;
  std::wstring const id_;
  std::set<std::uint64_t> users_ GUARDED_BY(mutex_);
  std::vector<std::pair<std::uint64_t, IPacketPipeReceiver*>> receivers_ GUARDED_BY(mutex_);
  std::vector<std::pair<std::uint64_t, IPacketPipeSubscriber*>> subscribers_ GUARDED_BY(mutex_);
};

}  // namespace Network
