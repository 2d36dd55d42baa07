#pragma once
// Script events raised by native code: a script-implemented member of a
// script object called at once, or queued as a deferred call on the script
// VM's event queue and delivered when the queue is pumped.
//
// A queued event holds a count on its object from the raise to the
// delivery, so the object's memory cannot go while the call waits; the
// delivery skips an object destroyed meanwhile.
#include <cstdint>

#include "platform/scriptvm/deferred_call.h"

namespace engine {

class ScriptObject;
class ScriptValue;

// The handler of argument-less deferred events: reads the object pointer
// (8 bytes) and the member handle (4 bytes), invokes the member unless the
// object is null or destroyed, then drops the event's count.
void DeliverEvent(DeferredCallReader* reader);

// Raises the member with no argument: nothing for a null or destroyed
// object or without a VM; at once with `immediate`, else queued with
// DeliverEvent. True when the member ran or the call was queued.
bool RaiseScriptEvent(ScriptObject* object, uint32_t handle, bool immediate);

// The same for members that take two floats. `box` turns the pair into the
// single argument the member receives (the VM's two-float vector); without
// one, the argument is an empty value.
using ScriptPairBoxer = void (*)(float first, float second, ScriptValue* out);
void SetScriptPairBoxer(ScriptPairBoxer box);
void DeliverPairEvent(DeferredCallReader* reader);
bool RaiseScriptPairEvent(ScriptObject* object, uint32_t handle, float first, float second, bool immediate);

}  // namespace engine
