#pragma once
// The receive queue of the network module. Up to two links are registered;
// the network thread's pump drains every registered link, checks and
// decodes each datagram's two-byte frame header and keeps the payloads in
// one 512 KB ring, with a first-in first-out list per link. The transport
// takes a link's datagrams in order with Dequeue. Links are released through
// the queue so that the pump never uses a deleted link.
//
// Frame header: 0x52, then 0x1F | mode << 5; mode 0 plain payloads, mode 1
// the dictionary codec. A datagram of the other mode is dropped.
#include <cstdint>
#include <mutex>
#include <vector>

#include "net/transport/datagram_link.h"
#include "net/transport/net_endpoint.h"
#include "net/transport/payload_codecs.h"

namespace engine {

class PortLink;

inline constexpr int32_t kQueueRingBytes = 0x80000;
inline constexpr int32_t kQueueNodes = 4096;
inline constexpr int32_t kQueueLinks = 2;
inline constexpr int32_t kMaxDatagramBytes = 2048;
// The largest frame: the header, then the codec's bound of the largest body.
inline constexpr int32_t kMaxFrameBytes = 2 + 2 + kMaxDatagramBytes + kMaxDatagramBytes / 255 + 16;
inline constexpr int32_t kMaxPendingReleases = 32;
// Datagrams one pump step reads from a link at most.
inline constexpr int32_t kMaxDatagramsPerLinkStep = 256;
// Datagrams taken from a link in one call: a busy link costs one system
// call per this many datagrams, not one per datagram.
inline constexpr int32_t kReceiveBatch = 32;
inline constexpr uint8_t kFrameMarker = 0x52;

enum class QueueHolder : int32_t { Reader = 0, Pump = 1, Registration = 2 };

class DatagramQueue {
 public:
  DatagramQueue();
  ~DatagramQueue();
  DatagramQueue(const DatagramQueue&) = delete;
  DatagramQueue& operator=(const DatagramQueue&) = delete;

  // Empties the ring and the lists, enables the pump and chooses the codecs
  // from the settings (mode 1 falls back to 0 when a dictionary is missing).
  void Reset();
  // The codecs given directly (tests and tools): mode 0 or 1.
  void SetCodecs(int32_t mode, PayloadCodec* compressor, PayloadCodec* decompressor);
  int32_t CompressionMode() const { return compressionMode_; }

  // The slot (0 or 1), or -1 when two links are registered (logged). A
  // registered link belongs to the queue: it is deleted when released or
  // with the queue.
  int32_t Register(PortLink* link);
  void Rebind(PortLink* link, int32_t slot);
  // Takes a registered link out of the queue (its waiting datagrams go with
  // it) and gives it back to its owner, index -1; false when it is not
  // registered.
  bool Unregister(PortLink* link);
  // The link is released (deleted) by the next pump step or ProcessReleases;
  // false when 32 releases are already pending (logged).
  bool RequestRelease(PortLink* link);
  bool IsReleasePending(const PortLink* link) const;
  void LockedProcessReleases();

  // One step of the receive pump; false when no link is registered. With
  // `wait` the step first waits (at most 8 ms) for a link to be readable;
  // when it waited, `waitEndTicks` (if given) gets the timer ticks at which
  // the wait ended, and is left alone otherwise.
  bool Pump(bool wait = true, int64_t* waitEndTicks = nullptr);
  bool Enabled() const { return __atomic_load_n(&enabled_, __ATOMIC_ACQUIRE) != 0; }
  void Disable() { __atomic_store_n(&enabled_, 0, __ATOMIC_RELEASE); }

  // The oldest datagram of a slot: its length, 0 when there is none. A
  // datagram longer than the buffer is dropped with -1 (logged); nothing is
  // written past the buffer.
  int32_t Dequeue(int32_t slot, uint8_t* buffer, int32_t capacity, NetEndpoint* from, int32_t* arrivalMs);
  int32_t QueuedCount(int32_t slot) const;
  // Whether datagrams are expected (the transport has a connection under
  // way, whose other side sends): only then do reads that mostly find
  // nothing tell of a fault. An idle reader's empty reads are not counted.
  void SetTrafficExpected(bool on) { __atomic_store_n(&trafficExpected_, on ? 1 : 0, __ATOMIC_RELAXED); }

  // Frames a payload for sending: 0 when the codec fails or the buffer is too
  // small, else the datagram's size.
  int32_t EncodeFrame(const uint8_t* payload, int32_t size, uint8_t* out, int32_t capacity);
  // When the codec passes bytes through unchanged and a frame of a payload
  // of `size` bytes fits in `capacity`: writes the frame's header to out
  // and gives where the payload goes (the frame is then what EncodeFrame
  // would have made of the payload put there, 2 bytes longer); else null.
  uint8_t* OpenPlainFrame(uint8_t* out, int32_t size, int32_t capacity);
  // The decoded payload's length, 0 for a datagram that is not a valid
  // frame of this queue's mode (logged).
  int32_t DecodeFrame(const uint8_t* datagram, int32_t size, uint8_t* out, int32_t capacity);
  // DecodeFrame with the decoded bytes at *decoded: in the datagram itself,
  // after the frame's header, when the codec passes them through unchanged
  // (nothing is copied), else in out.
  int32_t DecodeFrameView(const uint8_t* datagram, int32_t size, uint8_t* out, int32_t capacity,
                          const uint8_t** decoded);

  QueueHolder Holder() const { return static_cast<QueueHolder>(__atomic_load_n(&holder_, __ATOMIC_ACQUIRE)); }

 private:
  struct Node {
    NetEndpoint from;
    Node* next;
    int32_t arrivalMs;
    int32_t ringPos;
    int32_t slot;
    int32_t length;
    int32_t sequence;
  };
  struct LinkEntry {
    PortLink* link;
    Node* head;
    Node* tail;
    int32_t slot;
  };
  struct RecordHeader {
    int32_t slot;
    int32_t length;
    int32_t sequence;
  };

  void Lock(QueueHolder holder);
  void Unlock();
  void ProcessReleases();
  void ReleaseLink(PortLink* link);
  void ReceiveAll();
  void Enqueue(LinkEntry* entry, const NetEndpoint& from, const uint8_t* payload, int32_t length, int32_t arrivalMs);
  void DropOldest();
  void FreeAll(LinkEntry* entry);
  Node* PopFree();
  void PushFree(Node* node);
  void RingWrite(int32_t position, const void* data, int32_t n);
  void RingRead(int32_t position, void* out, int32_t n) const;
  RecordHeader ReadHeaderAt(int32_t position) const;

  mutable std::mutex mutex_;
  uint8_t locked_ = 0;
  int32_t holder_ = 0;
  std::vector<uint8_t> ring_;
  int32_t readPos_ = 0;
  int32_t used_ = 0;
  // Nodes taken from the free list: datagrams queued and not yet read.
  int32_t queuedNodes_ = 0;
  std::vector<Node> nodes_;
  Node* freeNodes_ = nullptr;
  int32_t enabled_ = 0;
  int32_t pumping_ = 0;
  // Pumps waiting on their links outside the lock (the network thread's):
  // while one waits, the links it waits on are not freed under it; its own
  // step after the wait frees them.
  int32_t waiters_ = 0;
  int32_t nextSequence_ = 0;
  LinkEntry* slotEntries_[kQueueLinks] = {};
  LinkEntry entries_[kQueueLinks] = {};
  int32_t entryCount_ = 0;
  PortLink* pendingRelease_[kMaxPendingReleases] = {};
  int32_t pendingCount_ = 0;
  int32_t compressionMode_ = 0;
  int32_t lastCall_ = 0;
  // Reads counted over a 5-second window while traffic is expected: all
  // calls, and those that found a datagram. Reads that mostly find nothing
  // though a connection's other side should be sending: its datagrams do
  // not arrive.
  int32_t trafficExpected_ = 0;
  int32_t windowStart_ = 0;
  int32_t windowCalls_ = 0;
  int32_t windowFound_ = 0;
  PayloadCodec* compressor_ = nullptr;
  PayloadCodec* decompressor_ = nullptr;
  uint8_t decodeBuffer_[kMaxDatagramBytes] = {};
  // kReceiveBatch frames of kMaxFrameBytes each, and the batch over them
  // that every pump step reads into (set up once: a read changes only each
  // entry's endpoint and result).
  std::vector<uint8_t> receiveFrames_;
  LinkDatagram receiveBatch_[kReceiveBatch];
};

}  // namespace engine
