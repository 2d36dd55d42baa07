#pragma once
// The session's trace points and small utilities: level-1 trace lines of
// sent and received messages with the transport's packet trace, the base
// of weak-reference targets, a ring of 1,024 per-frame trace records with
// their 12-byte typed items, presence-bit tables and kind-tagged ids.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

// Trace id that writes no packet trace line.
inline constexpr uint32_t kNoTraceId = static_cast<uint32_t>(-2);

// A level-1 line for kind 0, another for kind 1 (none for kind 1 with
// kNoTraceId), nothing for other kinds.
void TracePacket(uint32_t traceId, const char* label, uint8_t kind, int32_t bytes);
// Each returns the trace id it used (a fresh one unless given).
uint32_t TraceMessageA(uint8_t kind, int32_t peer, int32_t channel, int32_t bits);
uint32_t TraceMessageB(uint8_t kind, int32_t peer, int32_t bits);
uint32_t TraceMessageC(uint8_t kind, uint32_t traceId, int32_t peer, int32_t value, int32_t bits);
uint32_t TraceMessageD(uint8_t kind, int32_t peer, int32_t value, int32_t bits);
void TraceFour(uint32_t a, std::string_view text, uint32_t b, uint32_t c);
void TraceThreeA(int32_t a, int32_t b, int64_t c);
void TraceThreeB(int32_t a, int32_t b, int64_t c);

// The object side of weak references: the destructor detaches the block,
// which outlives the target (reading null) while weak references hold it.
class WeakTargetBase {
 public:
  WeakTargetBase() = default;
  WeakTargetBase(const WeakTargetBase&) = delete;
  WeakTargetBase& operator=(const WeakTargetBase&) = delete;
  virtual ~WeakTargetBase() { WeakRefBlock::DetachTarget(&weakBlock_); }
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  WeakRefBlock* weakBlock_ = nullptr;
};

// {id; kind in bits 0-2, flag in bit 3; 4-byte payload}.
struct TraceItem {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint8_t payload[4] = {};

  uint32_t Kind() const { return flags & 7u; }
  bool Flag() const { return (flags & 8u) != 0; }

  static TraceItem Value(uint32_t id, uint32_t value, bool flag) { return Make(id, 0, flag, &value, 4); }
  static TraceItem Mark(uint32_t id, bool flag) { return Make(id, 1, flag, nullptr, 0); }
  static TraceItem Event(uint32_t id, bool flag) { return Make(id, 2, flag, nullptr, 0); }
  static TraceItem Pair(uint32_t id, uint8_t a, uint8_t b, uint16_t c, bool flag) {
    const uint8_t bytes[4] = {a, b, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
    return Make(id, 3, flag, bytes, 4);
  }
  static TraceItem Count(uint32_t id, uint32_t value, bool flag) { return Make(id, 4, flag, &value, 4); }

 private:
  static TraceItem Make(uint32_t id, uint32_t kind, bool flag, const void* bytes, size_t size) {
    TraceItem item;
    item.id = id;
    item.flags = kind | (flag ? 8u : 0u);
    if (bytes != nullptr) std::memcpy(item.payload, bytes, size);
    return item;
  }
};
static_assert(sizeof(TraceItem) == 12, "a trace item is 12 bytes");

inline constexpr uint32_t kDefaultTraceFrameId = 0xffffffffu;

class TraceRing {
 public:
  static constexpr int32_t kFrames = 1024;
  static constexpr int32_t kNames = 1024;
  static constexpr size_t kReservedItems = 256;

  struct Frame {
    uint32_t frameId = kDefaultTraceFrameId;
    std::vector<TraceItem> items;
    uint32_t extra = 0;
    int32_t unset = -1;
  };
  struct Name {
    EngineString first;
    EngineString second;
    uint32_t value = 0;
  };

  TraceRing() : frames_(kFrames), names_(kNames) {}

  // A new mode reserves room for 256 items in every frame.
  void SetMode(uint32_t mode);
  uint32_t Mode() const { return mode_; }
  // The next frame record (index modulo 1,024), reset.
  void Advance();
  Frame& CurrentFrame() { return frames_[static_cast<size_t>(current_)]; }
  int32_t CurrentIndex() const { return current_; }
  int32_t FrameCount() const { return frameCount_; }
  void AddName(std::string_view first, std::string_view second, uint32_t value);
  const Name& NameAt(int32_t index) const { return names_[static_cast<size_t>(index % kNames)]; }
  int32_t NameCount() const { return nameCount_; }

 private:
  uint32_t mode_ = 0;
  std::vector<Frame> frames_;
  int32_t frameCount_ = 0;
  std::vector<Name> names_;
  int32_t nameCount_ = 0;
  int32_t namePosition_ = 0;
  int32_t current_ = 0;
};

// A presence mask over up to 32 entries of N bytes.
template <size_t N>
struct PresenceTable {
  uint32_t mask = 0;
  uint8_t entries[32][N] = {};

  // False for an index outside the table.
  bool Set(int32_t index, const void* bytes) {
    if (index < 0 || index >= 32) return false;
    std::memcpy(entries[index], bytes, N);
    mask |= 1u << index;
    return true;
  }
  bool Has(int32_t index) const { return index >= 0 && index < 32 && (mask & (1u << index)) != 0; }
};
using PresenceTable16 = PresenceTable<16>;
using PresenceTable8 = PresenceTable<8>;

// Ids whose bit 0 is a kind: id * 2 (kind 0) or id * 2 + 1 (kind 1).
inline constexpr uint32_t IdOf(uint32_t tagged) { return tagged >> 1; }
inline constexpr uint32_t MakeKind0(uint32_t id) { return id * 2; }
inline constexpr uint32_t MakeKind1(uint32_t id) { return id * 2 + 1; }

}  // namespace engine
