#pragma once
// The socket system: the process-wide owner of the network module's state
// (the receive queue and the address book of participant identities). It
// follows the network-wanted flag: every update starts or stops it when the
// flag and its running state differ. The network thread pumps the queue.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "net/transport/datagram_link.h"
#include "net/transport/datagram_queue.h"
#include "net/transport/message_types.h"
#include "net/transport/net_endpoint.h"
#include "platform/os/thread.h"

namespace engine {

void MakeRandomIdentity(PeerIdentity* out);
// Six random bytes (the address book's suffix).
void RandomBytes6(uint8_t out[6]);

// Identities of the endpoints that presented one, and this process's own.
// The book is bounded: an entry is one endpoint, found by endpoint and by
// identity through two indexes; entries untouched for kExpiryMs whose
// endpoint holds no peer go at the next sweep, and a full book drops its
// oldest entry for a new one. Only requesters that proved they receive at
// their endpoint are entered (the transport's challenge), so the book's
// size follows real participants, not the datagrams anyone sends.
class AddressBook {
 public:
  static constexpr int32_t kCapacity = 1024;
  static constexpr int32_t kExpiryMs = 60000;
  using HoldsPeer = bool (*)(void* context, const NetEndpoint& endpoint);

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
  // Only a set identity finds anything (the endpoint that presented it
  // last); true when the endpoint has a scheme.
  bool FindEndpoint(const PeerIdentity& identity, NetEndpoint* out) const;
  // Drops the entries older than kExpiryMs whose endpoint holds no peer.
  void Expire(int32_t nowMs, HoldsPeer holds, void* context);
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

 private:
  struct EndpointKey {
    uint8_t bytes[NetEndpoint::kKeyBytes];
    bool operator==(const EndpointKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
  };
  struct IdentityKey {
    uint8_t bytes[16];
    bool operator==(const IdentityKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
  };
  struct KeyHash {
    size_t operator()(const EndpointKey& k) const { return Fold(k.bytes, sizeof k.bytes); }
    size_t operator()(const IdentityKey& k) const { return Fold(k.bytes, sizeof k.bytes); }
    static size_t Fold(const uint8_t* p, size_t n);
  };
  struct Entry {
    NetEndpoint endpoint;
    PeerIdentity identity;
    int32_t stampMs;
  };
  static EndpointKey KeyOf(const NetEndpoint& endpoint);
  void Remove(int32_t index);
  void IndexIdentity(int32_t index);

  PeerIdentity ownIdentity_;
  uint8_t suffix_[6] = {};
  std::vector<Entry> entries_;
  std::unordered_map<EndpointKey, int32_t, KeyHash> byEndpoint_;
  std::unordered_map<IdentityKey, int32_t, KeyHash> byIdentity_;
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
// without protection (the plain byte of its scheme). The operations that
// reach the socket library first check that the socket system runs.
inline constexpr int32_t kDatagramDropped = -4;

// Link flag bits the slot keeps: a connected link is active (and was
// opened); a stop on shutdown is only for an active one.
enum : uint32_t {
  kLinkActive = 0x1,
  kLinkOpened = 0x20,
};

// The bytes a receive or send takes over: the slot empties the caller's
// view in every case, so that nothing of it is used again after the hand-over.
struct SlotBuffer {
  uint8_t* data = nullptr;
  int32_t size = 0;
};
struct SlotFrame {
  const uint8_t* data = nullptr;
  int32_t size = 0;
};

struct SocketSlot {
  PortLink* link = nullptr;
  uint8_t plain = 0;

  // A link for the scheme; the numbered scheme has no socket class and opens
  // nothing (false).
  bool Create(EndpointKind scheme);
  // Connects the link to the address: false unless the system runs; on
  // success the link is active.
  bool Open(SocketSystem& system, const NetEndpoint& address);
  // Binds the address's port range; a link still registered with the
  // receive queue leaves it then. False unless the system runs.
  bool CloseRegistration(SocketSystem& system, const NetEndpoint& address);
  // The same whether the system runs or not.
  bool CloseRegistrationAnyway(SocketSystem& system, const NetEndpoint& address);
  // Mode 0 non-blocking, any other low byte blocking; false for a link that
  // holds no socket (logged) and unless the system runs.
  bool SetMode(SocketSystem& system, int32_t mode);
  // A socket option, unchanged (false unless the system runs).
  bool ForwardA(SocketSystem& system, int32_t optionId, int32_t value);
  // Lets the system join received datagrams where it can (false where it
  // does not, and unless the system runs).
  bool ForwardB(SocketSystem& system);
  // Whether a datagram is waiting (false unless the system runs).
  bool ForwardC(SocketSystem& system);
  // Registers the link with the receive queue: false when the queue has no
  // room (the link keeps index -1).
  bool Register(SocketSystem& system);
  // The next datagram's payload (registered links read the queue): its
  // length, 0 when none, kDatagramDropped for one that was read and
  // dropped (longer than the buffer, not a frame: the next may be fine),
  // -3 for an unregistered link while the system is stopped, other
  // negative values on failure.
  int32_t Receive(SocketSystem& system, SlotBuffer* view, NetEndpoint* from, int32_t* arrivalMs);
  // The frame goes out as it is: -3 unless the system runs.
  int32_t Send(SocketSystem& system, SlotFrame* view, const NetEndpoint& to);
  // Every frame of the batch as Send would send it, each result set.
  void SendBatch(SocketSystem& system, LinkDatagram* frames, int32_t count);
  // Stops an active link, then closes it: the close's result; false for a
  // link that holds no socket.
  bool Shutdown();
  // Shutdown, then the link is deleted and the slot emptied.
  void Destroy();
  // A registered link is released through the queue; any other is
  // destroyed at once.
  void Release(SocketSystem& system);
  // The link's local address.
  bool Query(NetEndpoint* out) const;
  EngineString Describe() const;
  bool IsActive() const { return link && (link->Flags() & kLinkActive); }
  bool StateBit4() const { return link && (link->Flags() & kLinkBlocking); }
  bool Registered() const { return link && link->QueueSlot() >= 0; }
};

void SetNetworkWanted(bool wanted);
bool GetNetworkWanted();

// The network thread: pumps the queue until stopped and notes passes that
// took longer than the stall threshold (event kind 24 for peer 0).
class NetworkThread {
 public:
  // The pump's frames are small (one receive batch of addresses and
  // headers, a few pages): a small stack keeps the thread cheap.
  static constexpr int64_t kStackBytes = 0x20000;
  static constexpr const char* kName = "network";

  ~NetworkThread() { Stop(); }
  // False when the system gives no thread; nothing runs then.
  bool Start(DatagramQueue* queue, int64_t stackBytes = kStackBytes);
  void Stop();
  bool Running() const { return thread_ != nullptr; }
  const platform::OsThread* Os() const { return thread_; }
  // One pass of the loop (the thread runs it repeatedly).
  static bool Pass(DatagramQueue* queue);

 private:
  static void Main(void* self);

  platform::OsThread* thread_ = nullptr;
  DatagramQueue* queue_ = nullptr;
  std::atomic<int32_t> stop_{0};
};

}  // namespace engine
