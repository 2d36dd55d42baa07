#pragma once
// Deferred script events: code that runs in jobs or queries never calls a
// script directly. It posts the call of a script-implemented member on the
// script event queue instead: the target object, the member handle and the
// argument values as bytes. When the queue is pumped on the script thread,
// the event's handler reads the bytes back in order, turns them into script
// values (vectors become new vector objects) and invokes the member.
//
// A queued event holds its target by a weak reference, so a target
// destroyed before the queue runs is seen and the event dropped; its string
// and record arguments are released all the same. A null target is queued
// and dropped.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/math.h"
#include "platform/scriptvm/deferred_call.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {
namespace platform {
class ScriptVm;
}

using ScriptEventQueue = platform::DeferredCallQueue;

// A point and an index, boxed on the script side as one object of the
// point class (made by the function SetScriptPointMaker installs; without
// one the argument is null).
struct ScriptPointIndex {
  Float3 point;
  int32_t index = 0;
};
static_assert(sizeof(ScriptPointIndex) == 16, "point-and-index values are 16 bytes");
using ScriptPointMaker = void (*)(const ScriptRef& vector, int32_t index, ScriptRef* out);
void SetScriptPointMaker(ScriptPointMaker maker);

// A record argument: constructed in the event's bytes by `copy`, turned into
// a script value on the script side by `convert`, destroyed by `destroy`
// (run in the event and after the conversion).
struct ScriptEventRecordOps {
  size_t size;
  void (*copy)(void* to, const void* from);
  void (*convert)(void* record, ScriptValue* out);
  void (*destroy)(void* record);
};

// The events, by the arguments after the target and the member handle. Each
// answers whether the event was queued. One handler template runs them all
// (RunScriptEvent for the event without arguments, RunScriptEventInt and the
// others are its instances, by the argument kinds).
bool PostScriptEvent(ScriptEventQueue* queue, ScriptObject* target, uint32_t member);
bool PostScriptEventInt(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, int32_t value);
// Forms for code off the script thread (jobs): the target is a copy of a
// weak reference the caller keeps, resolved only when the event runs.
bool PostScriptEvent(ScriptEventQueue* queue, const WeakRef& target, uint32_t member);
bool PostScriptEventVectorFloat(ScriptEventQueue* queue, const WeakRef& target, uint32_t member, const Float3& v,
                                float f);
bool PostScriptEventBool(ScriptEventQueue* queue, const WeakRef& target, uint32_t member, bool value);
// Four floats, passed as four float values (a surface probe's measurement).
bool PostScriptEventFloat4(ScriptEventQueue* queue, const WeakRef& target, uint32_t member, float a, float b,
                           float c, float d);
bool PostScriptEventVector2Float(ScriptEventQueue* queue, const WeakRef& target, uint32_t member, const Float3& a,
                                 const Float3& b, float f);
bool PostScriptEventFloat2(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, float a, float b);
bool PostScriptEventVectorFloat(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, const Float3& v,
                                float f);
bool PostScriptEventVector2Float(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, const Float3& a,
                                 const Float3& b, float f);
bool PostScriptEventObjectVector2(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                  ScriptObject* object, const Float3& a, const Float3& b);
bool PostScriptEventObjectVector4(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                  ScriptObject* object, const Float3 vectors[4]);
bool PostScriptEventVector4FloatString(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                       const Float3 vectors[4], float f, std::string_view text);
bool PostScriptEventStringRecordFloat2(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                       std::string_view text, const void* record, const ScriptEventRecordOps& ops,
                                       float a, float b);
bool PostScriptEventWithVector(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                               const ScriptPointIndex& value);
bool PostScriptEventWithString(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                               std::string_view text);
bool PostScriptEventVector2FloatObject(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                       const Float3& a, const Float3& b, float f, ScriptObject* object);

// The shapes movie event handlers post: one float; two ints; one object
// argument (counted until the event has run, passed as an object value even
// when the object has been destroyed meanwhile: only the target is tested);
// an object and a text.
bool PostScriptEventFloat(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, float value);
bool PostScriptEventTwoInts(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, int32_t a, int32_t b);
bool PostScriptEventObject(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, ScriptObject* object);
// A deferred call of a script member with one object argument, run by the
// queue: the target is held weakly (nothing is invoked once it is gone),
// the argument counted until the call ran or was dropped.
inline bool PostDeferredMemberCall(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                   ScriptObject* argument) {
  return PostScriptEventObject(queue, target, member, argument);
}
bool PostScriptEventObjectString(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                 ScriptObject* object, std::string_view text);
// A deferred call of a script member with a status and a value (a request's
// outcome): the member gets the status as an int and the value as it was
// given, which the event takes over (released with the event when the target
// is gone by the time it runs, or the event is dropped).
bool PostDeferredMemberCallWithStatus(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                      int32_t status, ScriptValue&& value);

// An argument of an event whose arguments are listed at the call: an int,
// a bool, a string (copied), an object value (counted until the event has
// run; arrays and other objects the raiser made) or a record (copied by its
// operations, turned into its script value when the event runs).
struct ScriptEventValue {
  enum class Kind : uint8_t { Int, Bool, String, Value, Record };
  Kind kind = Kind::Int;
  int32_t intValue = 0;
  bool boolValue = false;
  std::string_view text;
  ScriptObject* object = nullptr;
  const void* record = nullptr;
  const ScriptEventRecordOps* ops = nullptr;

  static ScriptEventValue Int(int32_t v) { ScriptEventValue a; a.kind = Kind::Int; a.intValue = v; return a; }
  static ScriptEventValue Bool(bool v) { ScriptEventValue a; a.kind = Kind::Bool; a.boolValue = v; return a; }
  static ScriptEventValue String(std::string_view v) { ScriptEventValue a; a.kind = Kind::String; a.text = v; return a; }
  static ScriptEventValue Value(ScriptObject* v) { ScriptEventValue a; a.kind = Kind::Value; a.object = v; return a; }
  static ScriptEventValue Record(const void* record, const ScriptEventRecordOps& ops) {
    ScriptEventValue a;
    a.kind = Kind::Record;
    a.record = record;
    a.ops = &ops;
    return a;
  }
};
inline constexpr int32_t ScriptEventValuesMax = 8;
// Queues the call with up to eight listed arguments; false (nothing queued)
// for more or when the queue refused it.
bool PostScriptEventValues(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                           const ScriptEventValue* values, int32_t count);
// The same for a target held weakly (jobs): nothing runs once it is gone.
// Value arguments are counted here, so they too come from the script thread.
bool PostScriptEventValues(ScriptEventQueue* queue, const WeakRef& target, uint32_t member,
                           const ScriptEventValue* values, int32_t count);

// The VM an object belongs to (its class's); the process-wide one for an
// object without a class, null for none. Events go to the object's own VM:
// the process-wide pointer may name another VM by the time they are raised.
platform::ScriptVm* ScriptVmOf(ScriptObject* object);

// Events of native objects that scripts listen to: the member raised at once
// (immediate) or queued on the event queue of the object's VM; nothing
// without a VM or for a null or destroyed object. True when the member ran or
// the event was queued.
bool RaiseScriptEvent(ScriptObject* object, uint32_t member, bool immediate);
// The same for members that take two floats boxed as one value (the VM's
// two-float vector, made by the function SetScriptPairBoxer installs;
// without one the argument is an empty value).
using ScriptPairBoxer = void (*)(float first, float second, ScriptValue* out);
void SetScriptPairBoxer(ScriptPairBoxer box);
bool RaiseScriptPairEvent(ScriptObject* object, uint32_t member, float first, float second, bool immediate);

// A float and an int, passed as a float and an int value (outside the
// table below).
bool PostScriptEventFloatInt(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, float f, int32_t value);

// Script arguments of each event kind, in the order above.
inline constexpr int32_t ScriptEventArgumentCounts[12] = {0, 1, 2, 2, 3, 3, 5, 6, 4, 1, 1, 4};

}  // namespace engine
