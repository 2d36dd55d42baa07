#pragma once
// The socket system: the process-wide owner of the network module's state
// (the receive queue and the address book of participant identities). It
// follows the network-wanted flag: every update starts or stops it when the
// flag and its running state differ. The network thread pumps the queue.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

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
