#include "net/session/session_trace.h"

#include <atomic>

#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kPacketSent(1, "net.trace", "packet {}: {} sent, {} bytes");
constexpr LogSite kPacketReceived(1, "net.trace", "packet {}: {} received, {} bytes");
constexpr LogSite kPeerChannel(1, "net.trace", "message to peer {} on channel {}");
constexpr LogSite kMessageLine(1, "net.trace", "trace {} {} peer {}: {} bytes");
constexpr LogSite kValueLine(1, "net.trace", "trace {} value {} ({} bytes)");
constexpr LogSite kFourLine(1, "net.trace", "{} {} {} {}");
constexpr LogSite kThreeLineA(1, "net.trace", "a: {} {} {}");
constexpr LogSite kThreeLineB(1, "net.trace", "b: {} {} {}");

std::atomic<uint32_t> g_traceIds{0};

uint32_t FreshTraceId() { return g_traceIds.fetch_add(1, std::memory_order_relaxed) + 1; }
int32_t BytesOf(int32_t bits) { return (bits + 7) / 8; }
EngineString Text(int64_t value) { return EngineString::FromInt(value); }

void MessageLine(uint32_t traceId, const char* label, int32_t peer, int32_t bytes) {
  kMessageLine.Log({Text(traceId).View(), label, Text(peer).View(), Text(bytes).View()});
}

}  // namespace

void TracePacket(uint32_t traceId, const char* label, uint8_t kind, int32_t bytes) {
  if (traceId == kNoTraceId || kind > 1) return;
  const LogSite& site = kind == 0 ? kPacketSent : kPacketReceived;
  site.Log({Text(traceId).View(), label, Text(bytes).View()});
}

uint32_t TraceMessageA(uint8_t kind, int32_t peer, int32_t channel, int32_t bits) {
  const uint32_t id = FreshTraceId();
  kPeerChannel.Log({Text(peer).View(), Text(channel).View()});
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

uint32_t TraceMessageC(uint8_t kind, uint32_t traceId, int32_t peer, int32_t value, int32_t bits) {
  MessageLine(traceId, "C", peer, BytesOf(bits));
  kValueLine.Log({Text(traceId).View(), Text(value).View(), Text(BytesOf(bits)).View()});
  TracePacket(traceId, "C", kind, BytesOf(bits));
  return traceId;
}

uint32_t TraceMessageD(uint8_t kind, int32_t peer, int32_t value, int32_t bits) {
  const uint32_t id = FreshTraceId();
  MessageLine(id, "D", peer, BytesOf(bits));
  kValueLine.Log({Text(id).View(), Text(value).View(), Text(BytesOf(bits)).View()});
  TracePacket(id, "D", kind, BytesOf(bits));
  return id;
}

void TraceFour(uint32_t a, std::string_view text, uint32_t b, uint32_t c) {
  kFourLine.Log({Text(a).View(), text, Text(b).View(), Text(c).View()});
}

void TraceThreeA(int32_t a, int32_t b, int64_t c) { kThreeLineA.Log({Text(a).View(), Text(b).View(), Text(c).View()}); }
void TraceThreeB(int32_t a, int32_t b, int64_t c) { kThreeLineB.Log({Text(a).View(), Text(b).View(), Text(c).View()}); }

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
  frame.items.clear();
  frame.extra = 0;
}

void TraceRing::AddName(std::string_view first, std::string_view second, uint32_t value) {
  Name& name = names_[static_cast<size_t>(namePosition_)];
  name.first = first;
  name.second = second;
  name.value = value;
  namePosition_ = (namePosition_ + 1) % kNames;
  ++nameCount_;
}

}  // namespace engine
