#pragma once
// The socket system: the process-wide owner of the network module's state
// (the receive queue and the address book of participant identities). It
// follows the network-wanted flag: every update starts or stops it when the
// flag and its running state differ. The network thread pumps the queue.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "net/transport/datagram_link.h"
#include "net/transport/datagram_queue.h"
#include "net/transport/message_types.h"
#include "net/transport/net_endpoint.h"

namespace engine {

void MakeRandomIdentity(PeerIdentity* out);

// Identities of the endpoints that presented one, and this process's own.
class AddressBook {
 public:
  void RegenerateIdentity() { MakeRandomIdentity(&ownIdentity_); }
  void RegenerateSuffix();
  void RegenerateAll() {
    RegenerateSuffix();
    RegenerateIdentity();
  }
  const PeerIdentity& OwnIdentity() const { return ownIdentity_; }
  const uint8_t* Suffix() const { return suffix_; }
  // One entry per endpoint: a new identity replaces the old one.
  void SetIdentity(const NetEndpoint& endpoint, const PeerIdentity& identity);
  bool FindIdentity(const NetEndpoint& endpoint, PeerIdentity* out) const;
  // Only a set identity finds anything; true when the endpoint has a scheme.
  bool FindEndpoint(const PeerIdentity& identity, NetEndpoint* out) const;
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

 private:
  struct Entry {
    NetEndpoint endpoint;
    PeerIdentity identity;
  };
  PeerIdentity ownIdentity_;
  uint8_t suffix_[6] = {};
  std::vector<Entry> entries_;
};

using SocketListener = void (*)(void* context);
class SocketSystem;

class SocketSystem {
 public:
  SocketSystem();
  ~SocketSystem();

  void Start();
  void Stop();
  // Starts or stops to follow the network-wanted flag.
  void Update();
  bool Running() const { return running_; }
  void AddStartListener(SocketListener fn, void* context) { start_.push_back({fn, context}); }
  void AddStopListener(SocketListener fn, void* context) { stop_.push_back({fn, context}); }
  void AddOpenListener(SocketListener fn, void* context) { open_.push_back({fn, context}); }
  void AddCloseListener(SocketListener fn, void* context) { close_.push_back({fn, context}); }
  void AddEventListener(SocketListener fn, void* context) { events_.push_back({fn, context}); }
  void NotifyEvent();
  AddressBook& Book() { return book_; }
  DatagramQueue& Queue() { return queue_; }
  bool FindIdentity(const NetEndpoint& endpoint, PeerIdentity* out) const { return book_.FindIdentity(endpoint, out); }

 private:
  struct Listener {
    SocketListener fn;
    void* context;
  };
  static void Invoke(const std::vector<Listener>& list);

  std::vector<Listener> start_, stop_, open_, events_, close_;
  bool running_ = false;
  AddressBook book_;
  DatagramQueue queue_;
};

// A socket of the transport: its link and whether it carries packets
// without protection (the plain byte of its scheme). Every operation first
// checks that the socket system runs.
struct SocketSlot {
  PortLink* link = nullptr;
  uint8_t plain = 0;

  // A link for the scheme; the numbered scheme has no socket class and opens
  // nothing (false).
  bool Create(EndpointKind scheme);
  // Binds the address's port range, turns the link non-blocking, sets
  // broadcast when asked, lets the system join received datagrams where it
  // can and registers the link with the receive queue.
  bool Open(SocketSystem& system, const NetEndpoint& address, bool broadcast);
  // The next datagram's payload (registered links read the queue): its
  // length, 0 when none, negative on failure.
  int32_t Receive(SocketSystem& system, uint8_t* buffer, int32_t capacity, NetEndpoint* from, int32_t* arrivalMs);
  // The frame goes out as it is: -3 unless the system runs.
  int32_t Send(SocketSystem& system, const uint8_t* frame, int32_t size, const NetEndpoint& to);
  // Every frame of the batch as Send would send it, each result set.
  void SendBatch(SocketSystem& system, LinkDatagram* frames, int32_t count);
  // A registered link is released through the queue; any other at once.
  void Release(SocketSystem& system);
  bool Registered() const { return link && link->QueueSlot() >= 0; }
};

void SetNetworkWanted(bool wanted);
bool GetNetworkWanted();

// The network thread: pumps the queue until stopped and notes passes that
// took longer than the stall threshold (event kind 24 for peer 0).
class NetworkThread {
 public:
  ~NetworkThread() { Stop(); }
  bool Start(DatagramQueue* queue);
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // One pass of the loop (the thread runs it repeatedly).
  static bool Pass(DatagramQueue* queue);

 private:
  std::thread thread_;
  std::atomic<int32_t> stop_{0};
};

}  // namespace engine
