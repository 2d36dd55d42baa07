#pragma once
// The session's peer reference as a keyed bit-stream record: after the
// record's own tag, a presence bit; when present, a bit telling a connection
// handle, then the handle's 5-bit slot and 7-bit generation, or a 7-bit
// plain number. {0, -1} is the empty reference.
#include <cstdint>

#include "engine/string.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

struct PeerRef {
  uint8_t isHandle = 0;
  uint32_t value = 0xffffffffu;

  // A signed script value: handle (kind 1) of v when v >= 0, plain -v
  // otherwise.
  static PeerRef FromSigned(int32_t v) {
    PeerRef ref;
    ref.isHandle = v >= 0 ? 1 : 0;
    ref.value = v >= 0 ? static_cast<uint32_t>(v) : 0u - static_cast<uint32_t>(v);
    return ref;
  }
};

// "no peer", "peer N" or "connection S:G" (slot and generation).
EngineString PeerRefText(const PeerRef& ref);

inline constexpr uint32_t PeerRefPresentKey = 0x0c805dc6u;
inline constexpr uint32_t PeerRefIsHandleKey = 0xa0ed9c54u;
inline constexpr uint32_t PeerRefSlotKey = 0x92bc7bbeu;
inline constexpr uint32_t PeerRefGenerationKey = 0x3a2eef69u;
inline constexpr uint32_t PeerRefPlainKey = 0x86e9d3a0u;

// False after a stream failure, and for a value that does not fit (a
// handle generation above 127, a plain number above 127: logged, nothing
// more written, the stream not marked failed).
bool WritePeerRef(BitWriter* writer, FieldKey key, const PeerRef& ref);
// `count` records in turn, the same bits as that many WritePeerRef calls;
// false at the first that fails (the rest are not written).
bool WritePeerRefs(BitWriter* writer, FieldKey key, const PeerRef* refs, int32_t count);
// False after a stream failure; `out` is written only on success.
bool ReadPeerRef(BitReader* reader, FieldKey key, PeerRef* out);

}  // namespace engine
