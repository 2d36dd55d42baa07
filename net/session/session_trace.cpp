/*
 * Writes trace records for session messages and keeps recent frames and names in a ring. The
 * message functions turn a bit count into bytes, write a message record and then a packet record
 * under one trace id, and return that id so the caller can tie further records to it. Ids come
 * from one process-wide counter, except where the caller brings its own.
 */
#include "net/session/session_trace.h"

#include <atomic>

#include "engine/log.h"
#include "net/transport/net_log.h"

namespace engine {

namespace {

// Level-1 trace records: typed arguments, written only while the network
// log threshold lets level 1 through.
constexpr const char* kTrace = "net.trace";
constexpr NetLogSite kPacketSent(1, kTrace, "packet sent: trace id, label, bytes");
constexpr NetLogSite kPacketReceived(1, kTrace, "packet received: trace id, label, bytes");
constexpr NetLogSite kPeerChannel(1, kTrace, "message to a peer: peer, channel");
constexpr NetLogSite kMessageLine(1, kTrace, "message: trace id, label, peer, bytes");
constexpr NetLogSite kValueLine(1, kTrace, "message value: trace id, value, bytes");
constexpr NetLogSite kFourLine(1, kTrace, "trace record");
constexpr NetLogSite kThreeLineA(1, kTrace, "trace record a");
constexpr NetLogSite kThreeLineB(1, kTrace, "trace record b");

std::atomic<uint32_t> g_traceIds{0};

// fetch_add returns the old value, so the first id is 1. Relaxed order is enough because the ids
// only have to differ; after 4294967295 the count wraps to 0.
uint32_t FreshTraceId() { return g_traceIds.fetch_add(1, std::memory_order_relaxed) + 1; }
// Rounds up to whole bytes: 8 bits give 15 / 8 = 1, 9 bits give 16 / 8 = 2, and 0 stays 0.
int32_t BytesOf(int32_t bits) { return (bits + 7) / 8; }

void MessageLine(uint32_t traceId, const char* label, int32_t peer, int32_t bytes) {
  kMessageLine(traceId, label, peer, bytes);
}

}  // namespace

// Kind 0 is a send and 1 a receive. A message function given a higher kind still writes its
// message record, but no packet record.
void TracePacket(uint32_t traceId, const char* label, uint8_t kind, int32_t bytes) {
  // A receive without a trace id writes nothing; a send is always traced.
  if (kind > 1 || (kind == 1 && traceId == kNoTraceId)) return;
  const NetLogSite& site = kind == 0 ? kPacketSent : kPacketReceived;
  site(traceId, label, bytes);
}

uint32_t TraceMessageA(uint8_t kind, int32_t peer, int32_t channel, int32_t bits) {
  const uint32_t id = FreshTraceId();
  // This record carries no trace id; only its place just before the message record links the two.
  kPeerChannel(peer, channel);
  MessageLine(id, "A", peer, BytesOf(bits));
  TracePacket(id, "A", kind, BytesOf(bits));
  return id;
}

uint32_t TraceMessageB(uint8_t kind, int32_t peer, int32_t bits) {
  const uint32_t id = FreshTraceId();
  MessageLine(id, "B", peer, BytesOf(bits));
  TracePacket(id, "B", kind, BytesOf(bits));
  return id;
}

// Continues an id the caller already holds instead of drawing one. With kNoTraceId and kind 1, the
// message and value records are written but the packet record is not.
uint32_t TraceMessageC(uint8_t kind, uint32_t traceId, int32_t peer, int32_t value, int32_t bits) {
  MessageLine(traceId, "C", peer, BytesOf(bits));
  kValueLine(traceId, value, BytesOf(bits));
  TracePacket(traceId, "C", kind, BytesOf(bits));
  return traceId;
}

uint32_t TraceMessageD(uint8_t kind, int32_t peer, int32_t value, int32_t bits) {
  const uint32_t id = FreshTraceId();
  MessageLine(id, "D", peer, BytesOf(bits));
  kValueLine(id, value, BytesOf(bits));
  TracePacket(id, "D", kind, BytesOf(bits));
  return id;
}

void TraceFour(uint32_t a, std::string_view text, uint32_t b, uint32_t c) { kFourLine(a, text, b, c); }

void TraceThreeA(int32_t a, int32_t b, int64_t c) { kThreeLineA(a, b, c); }
void TraceThreeB(int32_t a, int32_t b, int64_t c) { kThreeLineB(a, b, c); }

// Setting the current mode again does nothing, so buffers are reserved only on a real change.
void TraceRing::SetMode(uint32_t mode) {
  if (mode == mode_) return;
  mode_ = mode;
  for (Frame& frame : frames_) {
    if (frame.items.capacity() < kReservedItems) frame.items.reserve(kReservedItems);
  }
}

void TraceRing::Advance() {
  ++frameCount_;
  current_ = (current_ + 1) % kFrames;
  Frame& frame = frames_[static_cast<size_t>(current_)];
  frame.frameId = kDefaultTraceFrameId;
  // Clearing keeps the capacity reserved in SetMode, so a reused frame need not allocate again.
  frame.items.clear();
  frame.extra = 0;
}

// Overwrites the oldest entry once kNames are stored. nameCount_ keeps growing past that, so it
// tells how many were added, not how many are held.
void TraceRing::AddName(std::string_view first, std::string_view second, uint32_t value) {
  Name& name = names_[static_cast<size_t>(namePosition_)];
  name.first = first;
  name.second = second;
  name.value = value;
  namePosition_ = (namePosition_ + 1) % kNames;
  ++nameCount_;
}

}  // namespace engine
