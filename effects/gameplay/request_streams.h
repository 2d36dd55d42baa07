#pragma once
// Requests and their events in the payload stream: the compact form that
// request-event script values (class 0x9e83ef7b) travel in, and that other
// classes' writers use for the requests they carry.
//
// Target: x, y, z quantized in the world box and w in [0, TargetWMax]
// (16 bits each); the low 6 flag bits (read back with bit 0 set); the
// index in 16 bits (0xffff for none: the reader keeps its own); the object
// as its index among the live scene objects (16 bits, 0xffff for none or a
// dead one); the tag in 8 bits (255 for none); the node's index in 16 bits
// (0xffff for none), resolved in the read object's model.
// Request: the target; the owner and link objects (as the target's
// object); position and vector (3 raw floats each); the isPrimary bit; one
// bit telling whether the weight differs from NoWeight, then the weight
// (32 bits) when it does.
// Event: the request; the definition's name (16-bit length, then its
// bytes); score and threshold in the ranged float form over [0, ScoreRange]
// in ScoreStep units.
//
// Script values of class 0x9e83ef7b hold an EffectRequestEvent; the keyed
// form of the same fields that replication code knows as `EffectValue`
// (net/replication/effect_value_stream.h) reads and writes plain values of
// its own and is not what these objects travel in.
#include <cstdint>

#include "engine/math.h"

namespace engine {
class BitReader;
class BitWriter;
class ScriptValue;
struct ValueSerializer;
}  // namespace engine

namespace engine::gameplay {

class PayloadStream;
struct EffectTargetRef;
struct EffectRequest;
struct EffectRequestEvent;

// The box target points are quantized in (no scene gives bounds of its own).
inline constexpr float WorldBoundsDefault[6] = {-8192.0f, -8192.0f, -8192.0f, 8192.0f, 8192.0f, 8192.0f};
inline constexpr float TargetWMax = 256.0f;
// The weight of a request that was given none.
inline constexpr float NoWeight = 0.0f;
inline constexpr float ScoreRange = 1000.0f;
inline constexpr float ScoreStep = 0.01f;
// Longest definition name a reader takes.
inline constexpr uint32_t MaxDefinitionNameLength = 255;

bool WriteEffectTargetRef(PayloadStream& stream, const EffectTargetRef& target);
bool ReadEffectTargetRef(PayloadStream& stream, EffectTargetRef* target);
bool WriteEffectRequest(PayloadStream& stream, const EffectRequest& request);
bool ReadEffectRequest(PayloadStream& stream, EffectRequest* request);
// An unknown name (logged at level 5) leaves the event without a
// definition; a length past MaxDefinitionNameLength or past the bits left
// fails the read before the name is taken.
bool WriteEffectRequestEvent(PayloadStream& stream, const EffectRequestEvent& event);
bool ReadEffectRequestEvent(PayloadStream& stream, EffectRequestEvent* event);

// The stream functions of class 0x9e83ef7b: the event inside the script
// object; false (nothing written or read) for a value without one.
bool WriteRequestEventValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool ReadRequestEventValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
// Registers them under the class's hash (start-up), and removes them.
void RegisterRequestEventStreamFunctions();
void UnregisterRequestEventStreamFunctions();

}  // namespace engine::gameplay
