#pragma once
// Small containers and helpers the transport's larger parts share: text
// splitting and joining, a running statistic (running_stat.h) and searches
// over identity and endpoint arrays.

#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "net/transport/message_types.h"
#include "net/transport/net_endpoint.h"
#include "net/transport/running_stat.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

// Splits at every separator into a small fixed list of `room` strings;
// empty pieces are skipped and pieces past the room are dropped. Returns the
// number stored.
int32_t SplitText(std::string_view text, char separator, EngineString* out, int32_t room);
// The first `limit` of `count` strings (all when -1) joined by the
// separator; when some were left out, the separator and "..." follow.
EngineString JoinTexts(char separator, const EngineString* list, int32_t count, int32_t limit);

// Raw bits at the reader's cursor, with no tag: the n (0 to 32) bits there,
// the cursor moved past them. Fewer bits left than asked, or a count
// outside 0..32, fails the reader (its error flag and message) with 0.
uint32_t ReadRaw32(BitReader* reader, int32_t n);
// The low n (0 to 32) bits of the value written at the writer's cursor,
// which stays where it is: n, or 0 with nothing written when they do not
// fit in what is left of the writer's room.
int32_t PutBitsAt(BitWriter* writer, uint32_t value, int32_t n);

// Index of the first record whose identity is set and equal to `key`; -1
// when none, or when `key` itself is unset.
int32_t FindIdentity(const PeerIdentity* records, int32_t count, const PeerIdentity& key);
// Index of the first endpoint equal to `endpoint` (same kind and address);
// -1 when none.
int32_t FindEndpoint(const NetEndpoint* endpoints, int32_t count, const NetEndpoint& endpoint);

}  // namespace engine
