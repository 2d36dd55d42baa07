#pragma once
// Transform nodes in the keyed bit stream: a 4-bit type code, the flag byte
// with the pre and post matrices it selects, then the fields of the kind
// (kind 1 the 16-bit index of its node, kind 3 its id in [0, 2], kind 4 its
// matrix, kind 6 its two child nodes). The override matrix and the targets
// of kinds 1 and 2 do not travel: a received node is always a fresh object
// without a target. Kind 5 (an entity follower) cannot travel.
//
// Node values (script objects of class 0x8c68a61d) and matrices
// (0xca91fe1d) cross the network as typed script values through the
// serializers RegisterNodeValueSerializers installs; effect values
// (0x9e83ef7b) are the effect gameplay module's request events and travel
// in its stream form, which the module registers at its start-up.
#include <cstdint>

#include "core/entity/transform_attachment.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/value_serializers.h"

namespace engine {

class TransformLink;

// Kind-6 nodes nest at most this deep in one stream: a received stream
// could otherwise run the reader out of stack (and links that reach each
// other the writer).
inline constexpr int32_t kMaxNodeDepth = 16;

inline constexpr uint32_t kMatrixValueHash = 0xca91fe1du;
inline constexpr uint32_t kEffectValueHash = 0x9e83ef7bu;
inline constexpr uint32_t kNodeValueHash = 0x8c68a61du;

bool WriteTransformNode(BitWriter* writer, const TransformAttachment* node);
// Replaces `out` by a fresh node of the received kind (kept as it was for
// codes outside 1 to 6, and for a kind-6 nesting past kMaxNodeDepth).
bool ReadTransformNode(BitReader* reader, AttachmentRef* out);
// The base part and the kind's fields of a node whose kind both ends know
// (kinds 1, 2, 3, 4 and 6; false at once, with no message, for others).
// Reading fills the given node in place; a look-at node's children go into
// the two values it holds.
bool WriteNodeFields(BitWriter* writer, const TransformAttachment& node);
bool ReadNodeFields(BitReader* reader, TransformAttachment* node);
bool WriteNodeBase(BitWriter* writer, const TransformAttachment& node);
bool ReadNodeBase(BitReader* reader, TransformAttachment* node);
bool WriteNodeValue(BitWriter* writer, const TransformLink& value);
// Installs what was read (also a partly read node, or null) as the value's
// attachment, its offsets not kept.
bool ReadNodeValue(BitReader* reader, TransformLink* value);

// Registers the serializers of 0xca91fe1d and 0x8c68a61d, in that order
// (0x9e83ef7b is the gameplay module's); the session manager's creation
// calls it once.
void RegisterNodeValueSerializers();
// A caller's writer and reader in place of the ones of one of the three
// value types (the same registration, under that type's hash).
void RegisterMatrixValueSerializer(ValueWriteCallback write, ValueReadCallback read);
void RegisterEffectValueSerializer(ValueWriteCallback write, ValueReadCallback read);
void RegisterNodeValueSerializer(ValueWriteCallback write, ValueReadCallback read);

}  // namespace engine
