/*
 * Decodes per-peer transform messages and steers an entity towards the result. A message is read
 * against a baseline from the receive ring; the decoded snapshot first goes through OnSnapshot and
 * OnTarget, then enters the ring, where a later message can name it as its baseline. The first
 * message also places the entity directly. After that the entity moves when OnTransformChanged
 * runs, which lets the variant adjust the new matrix. The smoothing variant parks targets in two
 * smoothers and steps them there, so CreateSmoothers has to run before it corrects anything.
 */
#include "net/replication/transform_receiver.h"

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "net/replication/quantized_vector.h"
#include "net/replication/snapshot_context.h"
#include "net/replication/transform_replicator.h"
#include "net/support/script/net_binding_tables.h"
#include "net/transport/net_log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

BitStreamMessage kNoSettings{
    "TransformReceiver: a transform message arrived for a receiver that has no replication settings (the settings "
    "reference is empty or its object was destroyed); the message cannot be decoded without the sender's settings.",
    -1};
BitStreamMessage kExpiredFailed{
    "TransformReceiver: the expired flag that leads every transform message could not be read (the stream ended, "
    "its tag did not match or the stream had already failed); without it the receiver cannot tell which baseline "
    "the sender used, so this message is lost and the receive history keeps its entries",
    -1};
BitStreamMessage kBadIndex{"TransformReceiver: the update names a history index outside 0..63", -1};
// One message per field, so a failed stream names the field at which decoding stopped.
BitStreamMessage kParentFailed{"TransformReceiver: the parent index could not be read", -1};
BitStreamMessage kLocalPositionFailed{"TransformReceiver: the local position could not be read", -1};
BitStreamMessage kWorldPositionFailed{"TransformReceiver: the world position could not be read", -1};
BitStreamMessage kAngle1Failed{"TransformReceiver: the first rotation angle could not be read", -1};
BitStreamMessage kAngle0Failed{"TransformReceiver: the second rotation angle could not be read", -1};
BitStreamMessage kAngle2Failed{"TransformReceiver: the third rotation angle could not be read", -1};
BitStreamMessage kVelocityFailed{"TransformReceiver: the velocity could not be read", -1};
BitStreamMessage kAngularVelocityFailed{"TransformReceiver: the angular velocity could not be read", -1};

// The receiving side's records of a message: the baseline it is read
// against, the position it decodes, the entry it leaves in the history.
const NetLogSite kBaselineTrace{1, "net.replication", "transform receiver: message read against baseline index"};
// Decoding and the history work without an entity too; this record tells such messages apart.
const NetLogSite kDetachedBaselineTrace{1, "net.replication",
                                        "transform receiver without an entity: message read against baseline index"};
const NetLogSite kPositionTrace{1, "net.replication", "transform receiver: baseline position, decoded position"};
const NetLogSite kStoredTrace{1, "net.replication", "transform receiver history: entry, snapshot"};
const NetLogSite kSnapshotTrace{2, "net.replication", "transform receiver: snapshot position x, y, z"};

EngineString PositionText(const Float3& p) {
  return EngineString::Format("(%.3f, %.3f, %.3f)", static_cast<double>(p.x), static_cast<double>(p.y),
                              static_cast<double>(p.z));
}

constexpr LogSite kMissingVelocity(5, "net", "smoothing receiver: {} is replicated but the receiver has no object for it");

// Fails the stream with the field's own message, so ReadMessage has nothing left to do but return
// false.
bool ReadAngle(BitReader& in, uint32_t key, const QuantizedFloatRange& range, float baseline, float* out,
               BitStreamMessage* message) {
  if (ReadDeltaFloat(&in, FieldKey::Make(key), range, baseline, out)) return true;
  in.Fail(message);
  return false;
}

bool ReadSpherical(BitReader& in, uint32_t key, const QuantizedFloatRange& magnitude,
                   const QuantizedFloatRange& direction, const Float3& baseline, Float3* out,
                   BitStreamMessage* message) {
  if (ReadSphericalVector3(&in, FieldKey::Make(key), magnitude, direction, baseline, out)) return true;
  in.Fail(message);
  return false;
}

// A missing or not finite script vector becomes zero, so no bad number gets into a smoother.
Float3 VectorOf(const ScriptRef& ref) {
  Float3 v;
  if (!ReadFiniteScriptVector3(ref, &v)) return {};
  return v;
}

}  // namespace

// Looked up on each call and not cached, so a class table that appears later is found without any
// reset.
uint32_t TeleportMemberHandle() {
  ScriptBindingTable* table = NetBindingTable(SmoothingReceiverClassHash);
  return table != nullptr ? table->MemberHandleOf(TeleportMemberHash) : InvalidMemberHandle;
}

TransformReceiver::TransformReceiver() : EntityComponent(1) {}

// Virtual calls made from here resolve to this class, because the derived part is already gone.
// The smoothing variant detaches in its own destructor, while its smoothers still exist.
TransformReceiver::~TransformReceiver() { Detach(); }

// Reads the fields in the order WriteForPeer writes them: expired flag, parent index, position,
// angles 1, 0 and 2, velocity, angular velocity. Local settings decide which of these are
// expected, so both ends need the same ones. Fields are collected in a local snapshot, and the
// hooks and the ring see it once the last read has succeeded.
bool TransformReceiver::ReadMessage(BitReader& in) {
  TransformReplicationSettings* s = settings.Get();
  if (s == nullptr) {
    in.Fail(&kNoSettings);
    return false;
  }
  // Without a context both indices become -1. The range check rejects that for the history index,
  // so the context is known to be non-null further down.
  const SnapshotContext* context = ContextOf(in);
  // The indices come from the peer's update header: bound them before they
  // index the ring.
  const int32_t c = context != nullptr ? context->ReadHistoryIndex() : -1;
  // A baseline of -1 is valid and means zeros, while a history index of -1 is not: (c 5, b -1)
  // passes, (c 64, b 3) and (c 5, b -2) fail.
  const int32_t b = context != nullptr ? context->ReadBaselineIndex() : -1;
  if (c < 0 || c >= kTransformHistorySize || b < -1 || b >= kTransformHistorySize) {
    in.Fail(&kBadIndex);
    return false;
  }
  s->PrepareQuantizers();
  // Runs before the baseline is picked, as on the sending side, so that both ends choose from a
  // ring treated the same way.
  ClearHistoryUpTo(c);
  bool expired = false;
  if (!in.ReadBool(FieldKey::Make(TransformExpiredKey), &expired)) {
    in.Fail(&kExpiredFailed);
    return false;
  }
  static const TransformSnapshot kZero{};
  // The expired flag overrides a valid index: b = 12 with the flag set decodes against zeros. The
  // reference points into the ring itself, which is why decoding fills a separate snapshot and the
  // store waits until the baseline is no longer needed.
  const TransformSnapshot& base = (b == -1 || expired) ? kZero : receiveHistory[b];
  (entity_ != nullptr ? kBaselineTrace : kDetachedBaselineTrace)(b);
  TransformSnapshot n{};
  // Stays at "no parent" when the settings send no parent index, and the position is then read
  // under the world key.
  uint8_t parent = kNoParentIndex;
  Quaternion rotation = Quaternion::Identity();

  if (s->sendPosition) {
    if (s->parentRelative && !in.ReadBits(FieldKey::Make(TransformParentKey), &parent, 8)) {
      in.Fail(&kParentFailed);
      return false;
    }
    // Both ends derive the key from the parent index, so the index has to be read first. The
    // baseline position may stem from the other frame; it still decodes, because the sender used
    // the same numbers.
    const bool local = s->parentRelative && parent != kNoParentIndex;
    if (!ReadQuantizedVector3(&in, FieldKey::Make(local ? TransformLocalPositionKey : TransformWorldPositionKey),
                              s->positionQuantizer, base.position, &n.position)) {
      in.Fail(local ? &kLocalPositionFailed : &kWorldPositionFailed);
      return false;
    }
    // The texts are built only if the record is going to be written.
    if (kPositionTrace.Writes()) kPositionTrace(PositionText(base.position), PositionText(n.position));
  }
  if (s->sendRotation) {
    // With neither flag three angles arrive; with rotationTwoAxes angles 1 and 0 do, even if
    // rotationFirstAxisOnly is set as well; with rotationFirstAxisOnly alone just angle 1 does.
    // Angles that are not sent keep the snapshot's default.
    const bool all = !s->rotationFirstAxisOnly && !s->rotationTwoAxes;
    const QuantizedFloatRange& r = s->angleQuantizer;
    if (!ReadAngle(in, TransformAngle1Key, r, base.angle1, &n.angle1, &kAngle1Failed)) return false;
    if ((all || s->rotationTwoAxes) && !ReadAngle(in, TransformAngle0Key, r, base.angle0, &n.angle0, &kAngle0Failed))
      return false;
    if (all && !ReadAngle(in, TransformAngle2Key, r, base.angle2, &n.angle2, &kAngle2Failed)) return false;
    // Angles 0, 1 and 2 are x, y and z, although y travels first.
    rotation = Quaternion::FromEulerAngles({n.angle0, n.angle1, n.angle2});
  }
  if (s->sendVelocity &&
      !ReadSpherical(in, TransformVelocityKey, s->velocityMagnitudeQuantizer, s->velocityDirectionQuantizer,
                     base.velocity, &n.velocity, &kVelocityFailed))
    return false;
  if (s->sendAngularVelocity &&
      !ReadSpherical(in, TransformAngularVelocityKey, s->angularVelocityMagnitudeQuantizer,
                     s->angularVelocityDirectionQuantizer, base.angularVelocity, &n.angularVelocity,
                     &kAngularVelocityFailed))
    return false;

  // From here on nothing can fail.
  OnSnapshot(context->ReadSnapshotTime(), parent, n.position, rotation, n.velocity, n.angularVelocity);
  // The flag is still 0 while OnFirstTransform places the entity, so an OnTransformChanged call
  // during that move returns early, unless an override is set, and the first placement is not
  // smoothed.
  if (!hasReceived) {
    OnFirstTransform(parent, n.position, rotation);
    hasReceived = 1;
  }
  StoreHistory(n, c);
  return true;
}

// Checks the index itself because it can be called from outside ReadMessage. lastHistoryIndex is
// the point ClearHistoryUpTo starts from, so it moves together with the entry.
void TransformReceiver::StoreHistory(const TransformSnapshot& snapshot, int32_t ringIndex) {
  if (ringIndex < 0 || ringIndex >= kTransformHistorySize) return;
  if (kStoredTrace.Writes()) kStoredTrace(ringIndex, TransformSnapshotText(snapshot));
  receiveHistory[ringIndex] = snapshot;
  lastHistoryIndex = ringIndex;
}

void TransformReceiver::ClearHistoryUpTo(int32_t ringIndex) {
  ClearHistoryRing(receiveHistory, lastHistoryIndex, ringIndex);
}

// Position hooks run when the flag really changes. Rotation has a hook for switching off but none
// for switching on: with position on and rotation off, SetEnabled(true) turns rotation on without
// calling anything. Flags change before the hook, so a hook sees the new state.
void TransformReceiver::SetEnabled(bool on) {
  if ((applyPosition != 0) != on) {
    applyPosition = on ? 1 : 0;
    on ? OnPositionEnabled() : OnPositionDisabled();
  }
  if (!on && applyRotation) {
    applyRotation = 0;
    OnRotationDisabled();
  }
  applyRotation = on ? 1 : 0;
}

void TransformReceiver::SetApplyPosition(bool on) {
  if ((applyPosition != 0) == on) return;
  applyPosition = on ? 1 : 0;
  on ? OnPositionEnabled() : OnPositionDisabled();
}

void TransformReceiver::SetApplyRotation(bool on) {
  if (!on && applyRotation) {
    applyRotation = 0;
    OnRotationDisabled();
  }
  applyRotation = on ? 1 : 0;
}

// Nothing in this class clears the override again. Later messages still write the transform in
// OnSnapshot, so from then on the entity takes decoded transforms directly, without
// AdjustTransform. If the other velocity cannot be read, the own one stays.
void TransformReceiver::CopyFrom(const TransformReceiver& other) {
  transform = other.transform;
  transformOverride = 1;
  Float3 v;
  if (ReadFiniteScriptVector3(other.velocityRef, &v)) WriteScriptVector3(velocityRef, v);
}

// An override wins over everything else. Without one, the entity's own motion is left alone until
// a first message has arrived; after that the new matrix goes through AdjustTransform.
void TransformReceiver::OnTransformChanged(const TransformChange* change) {
  if (entity_ == nullptr || change == nullptr || change->newWorld == nullptr) return;
  if (transformOverride) {
    entity_->SetWorldMatrix(transform);
    return;
  }
  if (!hasReceived) return;
  Matrix4 m = *change->newWorld;
  // The change is passed as writable because the smoothing variant marks a snap in it.
  AdjustTransform(const_cast<TransformChange*>(change), &m);
  entity_->SetWorldMatrix(m);
}

void TransformReceiver::OnFirstTransform(uint8_t, const Float3& position, const Quaternion& rotation) {
  if (entity_ != nullptr) entity_->MoveTo(Matrix4::FromQuaternionTranslation(rotation, position), 1);
}

// Stores the decoded transform unsmoothed, then passes it on. Variants override OnTarget and leave
// this bookkeeping alone.
void TransformReceiver::OnSnapshot(uint32_t time, uint8_t parent, const Float3& position,
                                   const Quaternion& rotation, const Float3& velocity,
                                   const Float3& angularVelocity) {
  kSnapshotTrace(position.x, position.y, position.z);
  transform = Matrix4::FromQuaternionTranslation(rotation, position);
  OnTarget(time, parent, position, rotation, velocity, angularVelocity);
}

void TransformReceiver::AdjustTransform(TransformChange*, Matrix4*) {}

void TransformReceiver::OnTarget(uint32_t, uint8_t, const Float3&, const Quaternion&, const Float3&,
                                 const Float3&) {}

// ---- SmoothingTransformReceiver ----------------------------------------------

SmoothingTransformReceiver::~SmoothingTransformReceiver() { Detach(); }

// Held weakly, so the receiver does not keep its own script object alive.
void SmoothingTransformReceiver::AttachScriptSelf(ScriptObject* object) { AssignWeak(&teleportTarget, object); }

// The constructors take the addresses of this receiver's fields and not their values, so a pair
// belongs to this object and must not be handed to another one.
void SmoothingTransformReceiver::CreateSmoothers() {
  positionSmoother =
      std::make_unique<PositionSmoother>(&snapDistance, &snapHorizontalDistance, &minCorrection, &positionCurve);
  rotationSmoother = std::make_unique<RotationSmoother>(&snapAngle, &minAngle, &rotationCurve);
}

void SmoothingTransformReceiver::OnTarget(uint32_t, uint8_t, const Float3& position, const Quaternion& rotation,
                                          const Float3& velocity, const Float3& angularVelocity) {
  const TransformReplicationSettings* s = settings.Get();
  if (s == nullptr) return;
  // Without smoothers the target waits: the next message brings a newer one.
  if (s->sendPosition && positionSmoother) {
    // Fills just the target side; AdjustTransform fills the current side. There is no queue: a
    // second message before the next step replaces the first target.
    positionSmoother->target = position;
    positionSmoother->targetVelocity = velocity;
    positionSmoother->pending = 1;
  }
  if (s->sendRotation && rotationSmoother) {
    rotationSmoother->target = rotation;
    rotationSmoother->targetAngularVelocity = angularVelocity;
    rotationSmoother->pending = 1;
  }
}

// Needs both smoothers even if just one of the two flags is on. Each part loads the current state,
// runs Update and copies the result back.
void SmoothingTransformReceiver::AdjustTransform(TransformChange* change, Matrix4* m) {
  if (!positionSmoother || !rotationSmoother) return;
  const TransformReplicationSettings* s = settings.Get();
  const float dt = FrameDeltaTime;
  Quaternion r = Quaternion::FromMatrix(*m);
  Float3 p = m->GetTranslation();
  if (applyPosition) {
    // A missing object is logged but does not stop the step, which goes on with zero velocity.
    if (s != nullptr && s->sendVelocity && !velocityRef.GetVector3() && entity_ != nullptr)
      kMissingVelocity.Log({"the velocity"});
    // Starts from the incoming matrix and not from the last smoothed result, so motion the entity
    // made by itself is corrected, not thrown away.
    positionSmoother->current = p;
    positionSmoother->currentVelocity = VectorOf(velocityRef);
    positionSmoother->Update(dt);
    // The corrected velocity goes back to the script object, from which the next step reads it
    // again.
    WriteScriptVector3(velocityRef, positionSmoother->currentVelocity);
    p = positionSmoother->current;
    if (positionSmoother->snapped) {
      if (change != nullptr) change->reserved = 1;  // the teleport byte
      // The event is queued and not run here, so no script code interrupts the transform change.
      if (ScriptVm* vm = GetScriptVm()) PostScriptEvent(&vm->EventQueue(), teleportTarget, TeleportMemberHandle());
    }
  }
  // Same scheme as the position, but a snap of the rotation is not reported.
  if (applyRotation) {
    if (s != nullptr && s->sendAngularVelocity && !angularVelocityRef.GetVector3() && entity_ != nullptr)
      kMissingVelocity.Log({"the angular velocity"});
    rotationSmoother->current = r;
    rotationSmoother->currentAngularVelocity = VectorOf(angularVelocityRef);
    rotationSmoother->Update(dt);
    WriteScriptVector3(angularVelocityRef, rotationSmoother->currentAngularVelocity);
    r = rotationSmoother->current;
  }
  // Rebuilt from rotation and translation alone, so scale in the incoming matrix is dropped, also
  // when both flags are off.
  const Matrix4 rebuilt = Matrix4::FromQuaternionTranslation(r, p);
  *m = rebuilt;
}

}  // namespace engine
