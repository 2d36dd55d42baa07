#pragma once
// The script classes of time values: TimePoint (unsigned milliseconds since
// the Unix epoch) and Duration (signed milliseconds), each a script object
// whose native part holds the 64-bit payload; boxing for native code, the
// classes' members and the fifteen global time functions.
#include <cstdint>

#include "engine/script/values/script_object.h"

namespace engine {
class BitReader;
class BitWriter;
class ScriptClass;
class ScriptEnvironment;
class ScriptValue;
}  // namespace engine

namespace script {

// Registers the two class loaders and the fifteen global-function binders
// with the environment (nothing without one); Unregister removes them and
// forgets the classes.
void RegisterTimeFunctions(engine::ScriptEnvironment* environment);
void UnregisterTimeFunctions(engine::ScriptEnvironment* environment);
// The duration value's stream functions alone (RegisterTimeFunctions
// registers them too).
void RegisterDurationValueSerializer();

// The class loaders: native-part callables and members; the class is kept
// weakly for boxing.
void LoadTimePointClass(engine::ScriptClass* timePointClass);
void LoadDurationClass(engine::ScriptClass* durationClass);
void ForgetTimePointClass();
void ForgetDurationClass();

// New objects holding the value; `out` is null when the class is not loaded
// or the VM refuses the object.
void NewScriptTimePoint(engine::ScriptRef* out, const uint64_t* value);
void NewScriptDuration(engine::ScriptRef* out, const int64_t* value);

// The payload of a live object of that class; false (out untouched) for
// null, destroyed or foreign objects.
bool ReadScriptTimePoint(engine::ScriptObject* object, uint64_t* out);
bool ReadScriptDuration(engine::ScriptObject* object, int64_t* out);
bool WriteScriptDuration(engine::ScriptObject* object, int64_t value);

// -1, 0 or 1 of *value against the object's payload (unsigned for time
// points, signed for durations); an object that holds no value of the class
// orders before every value (the result is 1).
int32_t CompareWithTimePoint(const uint64_t* value, const engine::ScriptRef& object);
int32_t CompareWithDuration(const int64_t* value, const engine::ScriptRef& object);

// The bit-stream pair of duration values, for the value serializer
// registry under kDurationClassHash: false (nothing written or read) when
// the value holds no live duration; the reader stores into that object.
bool WriteDurationValue(engine::BitWriter* writer, const engine::ScriptValue& value);
bool ReadDurationValue(engine::BitReader* reader, engine::ScriptValue* value);

}  // namespace script
