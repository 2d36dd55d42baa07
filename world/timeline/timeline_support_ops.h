#pragma once
// Small operations the timeline module and its script classes share: the
// payload budget of a keyed field under the module's tag mode, a member
// looked up by its name, the script object a native belongs to, and the
// id-range record under the module's name for it.
#include <cstdint>

#include "engine/math.h"
#include "platform/scriptvm/deferred_call.h"
#include "script/bitstream/message_header.h"

namespace engine {

class MoverFollower;
class ScriptClass;
class ScriptObject;
class ScriptRef;
class TimelineOwnedNative;
class TransformAttachment;

// The bits a field's payload may take: 0x40000 when `flag` is set, else
// 1,019 less the tag the module's tag mode (the low two bits of
// `modeByte`) puts in front of the field.
int32_t FieldPayloadBudget(uint8_t flag, uint8_t modeByte);
// The index of the class member whose NameHash is the name's (its bytes
// with the terminating zero, taken as signed), or -1.
int32_t FindMemberIndexByName(const ScriptClass* scriptClass, const char* name);
// The live script object the native's `owner` points at; null when it is
// empty, gone or destroyed.
ScriptObject* GetOwnerScriptObject(const TimelineOwnedNative* native);

// A direction kept either as a rotation of the module's forward axis or as
// three floats.
struct DirectionRecord {
  uint8_t fromRotation = 0;
  Quaternion rotation;
  Float3 direction{0.0f, 0.0f, 1.0f};
};
// The record's direction at unit length (straight up when it has none),
// boxed as a script vector into `out`.
void GetDirectionValue(const DirectionRecord& record, ScriptRef* out);
Float3 DirectionOf(const DirectionRecord& record);

// A new follower (the actor component of a timeline row) with its default
// state and its companion hit record object (none while the hit record
// class is not loaded); one count for the caller, null when the memory
// cannot be had.
MoverFollower* NewTimelineActorComponent();
// A new counted attachment holding the identity matrix (one count for the
// caller); null when the memory cannot be had.
TransformAttachment* NewAttachmentRecord();

// A script member called later on the script thread with one object
// argument: the call holds a count on the target and on the argument until
// it has run or is dropped. False when nothing was queued (no queue, or the
// call lost its memory; the counts are then given back).
bool PostDeferredMemberCall(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, ScriptObject* argument);
// The call's handler, as the queue runs it: reads the target, the member
// handle and the argument in that order, and invokes the member with the
// argument unless the target is null or was destroyed meanwhile; both
// counts go either way.
void RunDeferredMemberCall(DeferredCallReader* reader);

// The block of message ids a key holds in a session's id table, under the
// timeline's name for it.
using IdRangeHandle = IdBlock;

}  // namespace engine
