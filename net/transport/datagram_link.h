#pragma once
// A link is the transport's handle on one local port: packets are received
// from it and sent through it. PortLink is the abstract link; DatagramLink is
// the link of the IP schemes, a UDP socket bound to the first free port of a
// range, with a 256 KB send buffer.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/string.h"
#include "net/transport/net_endpoint.h"
#include "net/transport/net_socket.h"

namespace engine {

enum : uint32_t {
  kLinkReadable = 0x4,       // with kLinkReadinessKnown: the link is readable
  kLinkReadinessKnown = 0x8,
  kLinkBlocking = 0x10,
  kLinkReleasePending = 0x80,
};

// One datagram of a batch: where its bytes are (or go), how many, and its
// sender or receiver. `result` is what a single ReceiveFrom or SendTo would
// have answered for it.
struct LinkDatagram {
  uint8_t* data = nullptr;
  int32_t size = 0;
  NetEndpoint endpoint;
  int32_t result = 0;
};
inline constexpr int32_t kMaxLinkBatch = platform::kMaxDatagramBatch;

class PortLink {
 public:
  explicit PortLink(EndpointKind scheme) : scheme_(scheme) {}
  virtual ~PortLink() = default;
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  // Bytes received (the datagram's full length, also when it was longer than
  // the buffer), or a socket result code; `from` is set for 1 or more.
  virtual int32_t ReceiveFrom(void* buffer, int32_t size, NetEndpoint* from) = 0;
  virtual int32_t SendTo(const void* data, int32_t size, const NetEndpoint& to) = 0;
  // The waiting datagrams, up to `count` (each into its entry's buffer of
  // `size` bytes, `result` its full length, `endpoint` its sender): the
  // number received, or the result code of the first receive when it found
  // none. This link receives one at a time; links of system sockets take
  // the batch in one call.
  virtual int32_t ReceiveBatch(LinkDatagram* datagrams, int32_t count);
  // Sends every entry (`size` bytes to `endpoint`), setting each `result`
  // as SendTo would.
  virtual void SendBatch(LinkDatagram* datagrams, int32_t count);
  virtual bool Bind(const NetEndpoint& address) = 0;
  virtual bool Connect(const NetEndpoint& address) = 0;
  virtual bool Shutdown() = 0;
  virtual bool Close() = 0;
  virtual bool SetBlocking(bool blocking) = 0;
  virtual bool SetOption(int32_t optionId, int32_t value) = 0;
  virtual bool IsOpen() const = 0;
  virtual bool IsReadable() = 0;
  virtual bool IsWritable() = 0;
  virtual bool GetLocalAddress(NetEndpoint* out) = 0;
  virtual EngineString Describe() const = 0;
  // The socket that a wait on several links waits on (null: none).
  virtual NetSocket* WaitSocket() { return nullptr; }
  // Lets the system join datagrams that arrive back to back from one sender;
  // the link cuts them apart again, so receives give the same datagrams in
  // the same order either way. False when the system does not join.
  virtual bool EnableReceiveJoining() { return false; }
  // Datagrams the link took from the system and has not handed out yet: a
  // wait must not wait while there are some.
  virtual bool HasHeldDatagrams() const { return false; }

  EndpointKind Scheme() const { return scheme_; }
  uint32_t Flags() const { return __atomic_load_n(&flags_, __ATOMIC_ACQUIRE); }
  void SetFlags(uint32_t flags) { __atomic_store_n(&flags_, flags, __ATOMIC_RELEASE); }
  int64_t QueueSlot() const { return queueSlot_; }
  void SetQueueSlot(int64_t slot) { queueSlot_ = slot; }

 protected:
  uint32_t flags_ = 0;
  EndpointKind scheme_;
  int64_t queueSlot_ = -1;
};

inline constexpr int32_t kLinkSendBufferBytes = 0x40000;
// Receives with joining on: buffers taken from the system in one call, each
// with room for the most the system joins, and the most datagrams a buffer
// may be cut into (one claiming more is dropped).
inline constexpr int32_t kJoinedBuffers = 32;
inline constexpr int32_t kJoinedBufferBytes = 0x10000;
inline constexpr int32_t kMaxJoinedPieces = 128;

class DatagramLink : public PortLink {
 public:
  explicit DatagramLink(EndpointKind scheme);
  static DatagramLink* Create(EndpointKind scheme);

  int32_t ReceiveFrom(void* buffer, int32_t size, NetEndpoint* from) override;
  int32_t SendTo(const void* data, int32_t size, const NetEndpoint& to) override;
  int32_t ReceiveBatch(LinkDatagram* datagrams, int32_t count) override;
  void SendBatch(LinkDatagram* datagrams, int32_t count) override;
  // Binds the first free port from the address's first to its last port.
  bool Bind(const NetEndpoint& address) override;
  bool Connect(const NetEndpoint& address) override { return socket_.Connect(address); }
  bool Shutdown() override { return socket_.Shutdown(0); }
  bool Close() override;
  bool SetBlocking(bool blocking) override;
  // Option ids 0 to 4.
  bool SetOption(int32_t optionId, int32_t value) override;
  bool IsOpen() const override { return socket_.IsOpen(); }
  bool IsReadable() override;
  bool IsWritable() override;
  bool GetLocalAddress(NetEndpoint* out) override { return socket_.GetLocalAddress(out); }
  EngineString Describe() const override;
  NetSocket* WaitSocket() override { return &socket_; }
  bool EnableReceiveJoining() override;
  // Read by a wait outside the queue's lock, while a receive under it may
  // hand the held datagrams out: hence the published answer, not the counts.
  bool HasHeldDatagrams() const override { return holding_.load(std::memory_order_acquire); }

  NetSocket& Socket() { return socket_; }
  // Batches of equal datagrams to one address go out with segmentation
  // offload until the system refuses it once; from then on this socket
  // sends them one by one.
  bool OffloadRefused() const { return offloadRefused_; }
  bool Joining() const { return joining_; }

 private:
  struct HeldBuffer {
    int32_t length;   // the received length (the full one when cut)
    int32_t segment;  // 0: one datagram
    NetEndpoint from;
  };
  struct AddressRecord {
    alignas(8) uint8_t bytes[128];
  };
  void SetUp(EndpointKind scheme);
  void SendPlain(LinkDatagram* datagrams, int32_t count);
  // The datagrams from `first` that can go in one offloaded send (at least
  // 2), with their buffers; 0 when there is no such run there.
  int32_t JoinableRun(LinkDatagram* datagrams, int32_t count, platform::DatagramBuffer* buffers,
                      uint8_t* record) const;
  int32_t ReceiveJoined(LinkDatagram* datagrams, int32_t count);
  int32_t TakeHeld(LinkDatagram* datagrams, int32_t count);
  void PublishHeld() { holding_.store(heldIndex_ < heldCount_, std::memory_order_release); }

  NetSocket socket_{SocketKind::Datagram, EndpointKind::None};
  bool offloadRefused_ = false;
  bool joining_ = false;
  // kJoinedBuffers buffers of kJoinedBufferBytes, made when joining starts.
  std::unique_ptr<uint8_t[]> heldBytes_;
  HeldBuffer held_[kJoinedBuffers] = {};
  int32_t heldCount_ = 0;
  int32_t heldIndex_ = 0;
  int32_t heldOffset_ = 0;
  // Whether heldIndex_ < heldCount_, as last set by the receiving side.
  std::atomic<bool> holding_{false};
  // A batched read's buffers and senders' addresses: kept here, so that a
  // read sets up only the entries it uses instead of making them all anew.
  platform::DatagramBuffer receiveBuffers_[kMaxLinkBatch];
  AddressRecord receiveAddresses_[kMaxLinkBatch];
};

// Waits until one of the links is readable or the time-out passes; callers
// then ask each link.
void WaitReadableLinks(PortLink* const* links, int32_t count, int32_t timeoutMs);

}  // namespace engine
