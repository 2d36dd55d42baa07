#pragma once
// The context at the head of a BitWriter or BitReader (its `context` word)
// while a client update is written or read. The client update writer and
// reader implement it; replicated objects only ask it questions.
#include <cstdint>

#include "script/bitstream/bit_stream.h"

namespace engine {

class SnapshotContext {
 public:
  virtual ~SnapshotContext() = default;

  // Writing side.
  // The target peer: connection slot in bits 0-4, serial above.
  virtual uint32_t TargetPeerId() const = 0;
  // The 32-bit value of the current message, handed to send records.
  virtual uint32_t CurrentMessageValue() const = 0;
  // The peer's current snapshot sequence and its history index (sequence
  // modulo 64).
  virtual int32_t CurrentSequence(uint32_t peerId) const = 0;
  virtual int32_t CurrentHistoryIndex(uint32_t peerId) const = 0;
  // The history index the peer has acknowledged, or -1.
  virtual int32_t AcknowledgedHistoryIndex(uint32_t peerId) const = 0;

  // Reading side: the history index of the update being read (0..63), the
  // baseline it names (0..63, or -1) and its snapshot time.
  virtual int32_t ReadHistoryIndex() const = 0;
  virtual int32_t ReadBaselineIndex() const = 0;
  virtual uint32_t ReadSnapshotTime() const = 0;
  // The time values of the stream are written against (both sides).
  virtual uint64_t TimeBase() const { return 0; }
};

inline SnapshotContext* ContextOf(const BitWriter& writer) { return static_cast<SnapshotContext*>(writer.context); }
inline SnapshotContext* ContextOf(const BitReader& reader) { return static_cast<SnapshotContext*>(reader.context); }

}  // namespace engine
