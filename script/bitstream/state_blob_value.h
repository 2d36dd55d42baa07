#pragma once
// The bit-stream writer and reader of timeline state blob values, the pair
// the snapshot-timeline module registers under the blob's class NameHash.
// The value must reference a live object of that class; its blob goes out
// as the bit count and that many bits of the byte array, and comes in
// straight into the existing array (nothing is allocated). Every failure,
// including a value that is not such an object, fails the stream with a
// message: a value left out would put the rest of the stream out of step.
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/value_serializers.h"

namespace engine {

class ScriptValue;

// The callbacks of the value serializer registry; `record` is the pair's
// own registration, which neither function reads.
bool WriteTimelineStateBlobValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& record);
bool ReadTimelineStateBlobValue(BitReader* reader, ScriptValue* value, const ValueSerializer& record);

}  // namespace engine
