#pragma once
// The bit-stream codecs of the replicated component and value classes, as
// the replication class set-up registers them per class hash. Senders and
// receivers come in twins: the sent flag writes what the received flag
// reads, the replicator writes what the two receivers read; the two float
// classes read and write the same field. The side a class does not have
// answers false (CodecNoOp) and leaves the stream alone.
//
// Every callback first finds the value's native: a null or destroyed
// object, one without a native part or with a null native answers false
// with nothing written or read. The send records and received samples are
// stamped from the stream's SnapshotContext; without one the value still
// travels and nothing is recorded.
#include <cstdint>

#include "script/bitstream/value_serializers.h"

namespace engine::net_script {

inline constexpr uint32_t kReplicatedFlagFieldHash = 0x1a50f987u;
inline constexpr uint32_t kReplicatedFloatFieldHash = 0xf07c2497u;

bool CodecNoOpWrite(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool CodecNoOpRead(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);

bool WriteTransformReplicatorValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool WriteNotifyingBoolValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool WriteNotifyingFloatValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool ReadNotifyingFloatValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
bool ReadSmoothingReceiverValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
bool ReadInterpolatingReceiverValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
bool ReadReceivedBoolValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
bool WriteRangedFloatValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool ReadRangedFloatValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);

// Time points: in a snapshot stream the distance from the context's time
// base in 1 to 4 bytes (a 3-bit count, then the bytes); elsewhere all 64
// bits. A count above 4 is refused.
bool WriteTimeValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool ReadTimeValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);

// The seven registrations, in the set-up's order, and their removal.
void RegisterReplicatedValueCodecs();
void UnregisterReplicatedValueCodecs();

}  // namespace engine::net_script
