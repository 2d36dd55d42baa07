/*
 * Packs script member calls into a deferred queue and unpacks them later, and supplies small
 * helpers for directions, payload sizes, member lookup and object creation. Posting and reading a
 * call are two halves of one format: target, handle and argument go in and come out in the same
 * order. Running and dropping a call share one reader, so the object counts taken when posting are
 * given back on either path.
 */
#include "world/timeline/timeline_support_ops.h"

#include <cmath>
#include <new>

#include "core/entity/transform_attachment.h"
#include "engine/memory.h"

#include "engine/hash.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_value.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/bit_stream.h"
#include "script/values/script_vector.h"
#include "world/timeline/timeline_natives.h"

namespace engine {

namespace {
// The field whose text tag the budget leaves room for.
constexpr uint32_t kBudgetFieldHash = 0xb2b09f5cu;
constexpr int32_t kPayloadBits = 1019;
// Below this squared length a direction has none.
constexpr float kDirectionThreshold = 1e-12f;
constexpr float kDirectionUnit = 1.0f;
// Reads a packed member call; invokes it only when asked (a dropped call
// only gives its counts back).
void ReadMemberCall(DeferredCallReader* reader, bool invoke) {
  // Adopting takes over the count added when the call was posted, so leaving this function by any
  // return releases it. All three values are read before any test, since a dropped call must
  // release its argument as well.
  ScriptRef target = ScriptRef::Adopt(reader->Read<ScriptObject*>());
  const uint32_t handle = reader->Read<uint32_t>();
  ScriptValue argument;
  argument.AdoptObject(reader->Read<ScriptObject*>());
  ScriptObject* object = target.Get();
  if (!invoke || reader->Failed() || object == nullptr || object->IsDestroyed()) return;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
  if (ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr) {
    vm->InvokeMemberOnRef(&target, handle, 1, &argument);
  }
}

void DropMemberCall(DeferredCallReader* reader) { ReadMemberCall(reader, false); }

}  // namespace

bool PostDeferredMemberCall(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, ScriptObject* argument) {
  if (queue == nullptr) return false;
  DeferredCall call;
  const DeferredCallHandler handler(&RunDeferredMemberCall);
  DeferredCall::Begin(queue, &call, &handler);
  // Installed before anything is packed, so the call has a way to return its counts from the first
  // one on.
  DeferredCall::SetDrop(&call, &DropMemberCall);
  // Each count is taken only once its pointer is packed, so a refused call
  // gives back exactly what it took.
  if (call.Add(target) && target != nullptr) target->AddRef();
  call.Add(handle);
  if (call.Add(argument) && argument != nullptr) argument->AddRef();
  return DeferredCall::Submit(&call);
}

void RunDeferredMemberCall(DeferredCallReader* reader) { ReadMemberCall(reader, true); }

Float3 DirectionOf(const DirectionRecord& record) {
  const Float3 d = record.fromRotation != 0 ? Quaternion::RotateVector(record.rotation, kTimelineForward)
                                            : record.direction;
  const float s = d.x * d.x + d.y * d.y + d.z * d.z;
  // Written as a negated comparison so that a NaN length also ends up here. Otherwise (0, 3, 4)
  // has s = 25 and is scaled by 0.2 to (0, 0.6, 0.8).
  if (!(s >= kDirectionThreshold)) return {0.0f, kDirectionUnit, 0.0f};
  return d * (kDirectionUnit / std::sqrt(s));
}

void GetDirectionValue(const DirectionRecord& record, ScriptRef* out) { NewScriptVector3(DirectionOf(record), out); }

int32_t FieldPayloadBudget(uint8_t flag, uint8_t modeByte) {
  if (flag != 0) return 0x40000;
  // Only the low two bits count, so a modeByte of 6 acts as 2. Mode 1 leaves 1019 - 8 = 1011 bits;
  // mode 2 takes 16 bits and 8 more for each unit of the formatted text's length.
  switch (modeByte & 3) {
    case 1:
      return kPayloadBits - 8;
    case 2: {
      char text[16];
      return kPayloadBits - 16 - 8 * FormatFieldHashText(text, kBudgetFieldHash);
    }
    default:
      return kPayloadBits;
  }
}

int32_t FindMemberIndexByName(const ScriptClass* scriptClass, const char* name) {
  return scriptClass != nullptr ? scriptClass->FindMemberIndex(NameHash(name)) : -1;
}

MoverFollower* NewTimelineActorComponent() {
  void* memory = EngineAllocSecondary(sizeof(MoverFollower), alignof(MoverFollower));
  if (memory == nullptr) return nullptr;
  try {
    return ::new (memory) MoverFollower();
  } catch (const std::bad_alloc&) {
    // The constructor threw, so no object exists to destroy; only the raw memory has to go back.
    EngineFree(memory);
    return nullptr;
  }
}

TransformAttachment* NewAttachmentRecord() { return NewFixedAttachment(Matrix4::Identity()); }

// The pointer is borrowed: no count is added here, so a caller that keeps it must take its own.
ScriptObject* GetOwnerScriptObject(const TimelineOwnedNative* native) {
  if (native == nullptr) return nullptr;
  auto* object = static_cast<ScriptObject*>(native->owner.Get());
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

}  // namespace engine
