/*
 * Writes an entity's transform for each peer as a delta against a snapshot that peer acknowledged,
 * and keeps quantized samples on per-peer timelines. WriteForPeer reads the entity directly and
 * stores what it sent in the peer's ring, where later baselines come from. The timeline side works
 * through the Current() sample: a capture fills it, a recording stores a quantized copy, and
 * reading a peer's state or restoring the capture puts a sample back on the entity. Both sides
 * need the peer added first, and both use the quantizers prepared by the settings, so that samples
 * match what receivers decode.
 */
#include "net/replication/transform_replicator.h"

#include <cmath>
#include <cstring>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "engine/log.h"
#include "net/replication/quantized_vector.h"
#include "net/replication/snapshot_context.h"
#include "net/transport/net_log.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

BitStreamMessage kExpiredFailed{"TransformReplicator: the expired flag could not be written", -1};
BitStreamMessage kParentFailed{"TransformReplicator: the parent index could not be written", -1};
BitStreamMessage kLocalPositionFailed{"TransformReplicator: the local position could not be written", -1};
BitStreamMessage kWorldPositionFailed{"TransformReplicator: the world position could not be written", -1};
BitStreamMessage kAngle1Failed{"TransformReplicator: the first rotation angle could not be written", -1};
BitStreamMessage kAngle0Failed{"TransformReplicator: the second rotation angle could not be written", -1};
BitStreamMessage kAngle2Failed{"TransformReplicator: the third rotation angle could not be written", -1};
BitStreamMessage kVelocityFailed{"TransformReplicator: the velocity could not be written", -1};
BitStreamMessage kAngularVelocityFailed{"TransformReplicator: the angular velocity could not be written", -1};

// The per-peer records of a message: the baseline it is written against,
// and the entry it leaves in the peer's history.
const NetLogSite kBaselineTrace{1, "net.replication", "transform message: peer slot, baseline, acknowledged index"};
const NetLogSite kStoredTrace{1, "net.replication", "transform history: entry, snapshot"};

constexpr LogSite kNoEntity(6, "net", "transform replicator: {} without an entity");
const NetLogSite kPeerEntryLog{1, "net.replication",
                               "transform replicator: peer entry older, newer, fraction, query, usable, position"};
constexpr LogSite kNoPeerEntry(1, "net", "transform replicator: no timeline entry for peer {}");
// What the replicator took from, or put back on, its entity.
const NetLogSite kCapturedTrace{1, "net.replication", "transform replicator: captured"};
const NetLogSite kRestoredTrace{1, "net.replication", "transform replicator: restored, quantized"};
const NetLogSite kAppliedTrace{1, "net.replication", "transform replicator: applied"};
// Movement and rotation below these are no change.
constexpr float kMoveEpsilon = 1e-6f;
constexpr float kRotationTolerance = 1e-5f;

// Compares per component with >=, so a threshold of 0 reports a change even for a constant
// velocity. The last value is replaced on every successful read, changed or not, so the comparison
// is with the previous look: with threshold 0.5, the steps 1.0, 1.4, 1.8 report nothing. An
// unreadable vector counts as unchanged and leaves the last value alone.
bool VelocityChanged(const ScriptRef& ref, float threshold, Float3* last) {
  Float3 v;
  if (!ReadFiniteScriptVector3(ref, &v)) return false;
  const bool changed = std::fabs(v.x - last->x) >= threshold || std::fabs(v.y - last->y) >= threshold ||
                       std::fabs(v.z - last->z) >= threshold;
  *last = v;
  return changed;
}

bool ValidIndex(int32_t index) { return index >= 0 && index < kTransformHistorySize; }

// A message carries zero for a missing or not finite vector, whereas CaptureEntity keeps the
// previous sample's velocity.
Float3 VectorOf(const ScriptRef& ref) {
  Float3 v;
  if (!ReadFiniteScriptVector3(ref, &v)) return {};
  return v;
}

// Normalizes the angle before quantizing it. The value put in stored is the one the history keeps
// as a later baseline.
bool WriteAngle(BitWriter& out, uint32_t key, const QuantizedFloatRange& range, const DeltaFloatGrids& grids,
                float baseline, float value, float* stored, BitStreamMessage* message) {
  if (WriteDeltaFloatOnGrids(&out, FieldKey::Make(key), range, grids, baseline, NormalizeDegrees(value), stored,
                             nullptr))
    return true;
  out.Fail(message);
  return false;
}

// The writer is not asked for the quantized vector, so it is computed here with the same magnitude
// and direction precision. The history must hold what the receiver decodes: with the raw value,
// the two baselines would differ and later deltas would be applied to the wrong numbers.
bool WriteSpherical(BitWriter& out, uint32_t key, const QuantizedFloatRange& magnitude,
                    const QuantizedFloatRange& direction, const Float3& baseline, const Float3& value, Float3* stored,
                    BitStreamMessage* message) {
  if (!WriteSphericalVector3(&out, FieldKey::Make(key), magnitude, direction, baseline, value, nullptr)) {
    out.Fail(message);
    return false;
  }
  *stored = QuantizeSphericalVector(magnitude.max, magnitude.precision, direction.precision, value);
  return true;
}

}  // namespace

TransformReplicator::~TransformReplicator() { Detach(); }

// Finds peers that are handles; others can be in the list but are not matched here. The result
// indexes peers_ and histories_ alike and is valid until the next RemovePeer.
int32_t TransformReplicator::PeerIndex(uint32_t peerId) const {
  for (size_t i = 0; i < peers_.size(); ++i)
    if (peers_[i].isHandle == 1 && peers_[i].value == peerId) return static_cast<int32_t>(i);
  return -1;
}

// Adding a known peer again does nothing, so its history survives. A new one is appended to both
// arrays at the same position, which keeps them parallel.
void TransformReplicator::AddPeer(const PeerAddress& peer) {
  for (const PeerAddress& known : peers_)
    if (known.isHandle == peer.isHandle && known.value == peer.value) return;
  peers_.push_back(peer);
  histories_.emplace_back();
  timelines.AddPeer(peer);
}

void TransformReplicator::RemovePeer(const PeerAddress& peer) {
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (peers_[i].isHandle != peer.isHandle || peers_[i].value != peer.value) continue;
    // The last peer fills the gap, and its history has to make the same move. Removing A from A,
    // B, C gives C, B, so C's index changes from 2 to 0.
    peers_[i] = peers_.back();
    peers_.pop_back();
    histories_[i] = histories_.back();
    histories_.pop_back();
    timelines.RemovePeer(peer);
    return;
  }
}

void TransformReplicator::Configure(ReplicaListener* registry, int32_t ringCapacity) {
  // The registry serves as a plain number here; its pointer is not followed and no ownership is
  // taken.
  timelines.Configure(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(registry)), ringCapacity);
}

// The capture also replaces the state RestoreCaptured returns to, so a restore goes back to the
// latest capture, whichever peer it was made for.
void TransformReplicator::Capture(const PeerAddress& peer, uint32_t time, uint32_t) {
  if (entity_ == nullptr) return;
  CaptureEntity();
  RecordForPeer(peer, time);
}

void TransformReplicator::Refresh() {
  if (entity_ == nullptr) return;
  // A send already due (a forced one, or a change not yet recorded for a
  // peer) stays due: the look at the entity only adds to it.
  const uint8_t due = timelines.dirty;
  // DetectChange assigns the flag outright, so the earlier value has to be merged back: 1 due and
  // an entity at rest gives 0 | 1 = 1.
  DetectChange(entity_->WorldMatrix());
  timelines.dirty = static_cast<uint8_t>(timelines.dirty | due);
}

// Resets the entry to the default snapshot, the same value as the zero baseline. The peer's
// lastIndex and lastSequence are left as they are.
void TransformReplicator::DiscardWrite(const PeerAddress& peer, int32_t ringIndex) {
  if (peer.isHandle != 1 || !ValidIndex(ringIndex)) return;
  const int32_t p = PeerIndex(peer.value);
  if (p >= 0) histories_[p].ring[ringIndex] = TransformSnapshot{};
}

// Bad indices are ignored without a message. lastIndex moves with the entry, because
// ClearHistoryUpTo works from it.
void TransformReplicator::StoreHistory(int32_t peerIndex, const TransformSnapshot& snapshot, int32_t ringIndex) {
  if (peerIndex < 0 || peerIndex >= PeerCount() || !ValidIndex(ringIndex)) return;
  if (kStoredTrace.Writes()) kStoredTrace(ringIndex, TransformSnapshotText(snapshot));
  histories_[peerIndex].ring[ringIndex] = snapshot;
  histories_[peerIndex].lastIndex = ringIndex;
}

void TransformReplicator::ClearHistoryUpTo(int32_t peerIndex, int32_t ringIndex) {
  if (peerIndex < 0 || peerIndex >= PeerCount()) return;
  ClearHistoryRing(histories_[peerIndex].ring, histories_[peerIndex].lastIndex, ringIndex);
}

// Needs an entity; the caller checks for one.
Float3 TransformReplicator::EulerOfEntity() {
  // Every peer's message asks for the same angles of one world matrix: they
  // are worked out again only when the matrix changed.
  const Matrix4& world = entity_->WorldMatrix();
  // Compares bytes, not numbers: 0.0 against -0.0 counts as a change, which costs one more
  // conversion but gives no wrong angles.
  if (!eulerValid_ || std::memcmp(&eulerSource_, &world, sizeof world) != 0) {
    eulerSource_ = world;
    euler_ = Quaternion::ToEulerAngles(Quaternion::Normalize(Quaternion::FromMatrix(world)));
    eulerValid_ = true;
  }
  return euler_;
}

// Returns false in two ways: without touching the stream if the context, settings, peer or history
// index is missing or invalid, and with the stream failed if a field cannot be written. The field
// order and the conditions must stay in step with TransformReceiver::ReadMessage. The local
// snapshot collects the quantized fields and reaches the ring only after the last write.
bool TransformReplicator::WriteForPeer(BitWriter& out) {
  SnapshotContext* context = ContextOf(out);
  TransformReplicationSettings* s = settings.Get();
  if (context == nullptr || s == nullptr) return false;
  const uint32_t peerId = context->TargetPeerId();
  const int32_t p = PeerIndex(peerId);
  if (p < 0) return false;
  const int32_t c = context->CurrentHistoryIndex(peerId);
  const int32_t sequence = context->CurrentSequence(peerId);
  if (!ValidIndex(c)) return false;
  // Has to come before the first use of the quantizers and grids below.
  s->PrepareQuantizers();

  PeerSendHistory& h = histories_[p];
  // Histories of many entities and peers outgrow the caches: ask for the
  // baseline, the entry to be written and the ring's place at once, so the
  // three misses overlap each other and the work on the entity below.
  const int32_t ackIndex = context->AcknowledgedHistoryIndex(peerId);
  __builtin_prefetch(&h.lastIndex, 1);
  __builtin_prefetch(&h.ring[c], 1);
  // An acknowledged index can be invalid, and an address outside the ring must not be formed.
  if (ValidIndex(ackIndex)) __builtin_prefetch(&h.ring[ackIndex], 0);
  Float3 euler;
  if (s->sendRotation && entity_ != nullptr) euler = EulerOfEntity();
  ClearHistoryUpTo(p, c);
  // Ring indices repeat after 64 messages, so the distance is measured in sequence numbers. With a
  // last sequence of 10, sequence 73 is 63 ahead and not expired, while 74 is 64 ahead and is. A
  // last sequence of -1 switches the test off, and the 64-bit subtraction cannot overflow.
  const bool expired = h.lastSequence != -1 && static_cast<int64_t>(sequence) - h.lastSequence >= kTransformHistorySize;
  if (!out.WriteBool(FieldKey::Make(TransformExpiredKey), expired)) {
    out.Fail(&kExpiredFailed);
    return false;
  }
  const int32_t a = ackIndex;
  static const TransformSnapshot kZero{};
  // Must agree with the choice in ReadMessage. If one end fell back to zeros and the other did
  // not, the deltas would decode to wrong values without any read failing.
  const bool zeroBaseline = !ValidIndex(a) || expired;
  const TransformSnapshot& b = zeroBaseline ? kZero : h.ring[a];
  if (kBaselineTrace.Writes()) kBaselineTrace(peerId & 31u, zeroBaseline ? "zero" : "acknowledged", a);
  TransformSnapshot n{};

  if (s->sendPosition) {
    // Counted, under the lock the owner replaces the link under: the
    // message may be written while the owner's thread reparents the entity.
    const AttachmentRef attachment = entity_ != nullptr ? entity_->ParentAttachmentRef() : AttachmentRef();
    // Without a parent table an attached entity counts as having no parent, and its world position
    // is sent.
    const uint8_t parent =
        (attachment && parentTable != nullptr) ? parentTable->IndexOf(attachment.Get()) : kNoParentIndex;
    // Precedes the position because the receiver needs it to tell which of the two position keys
    // follows.
    if (s->parentRelative && !out.WriteU8(FieldKey::Make(TransformParentKey), 8, parent)) {
      out.Fail(&kParentFailed);
      return false;
    }
    const bool local = s->parentRelative && parent != kNoParentIndex;
    Float3 value;
    // Just the position is parent-relative; the angles come from the world matrix in either case.
    // Without an entity the default value is sent, so the message keeps its full set of fields.
    if (entity_ != nullptr) value = local ? entity_->LocalMatrix().GetTranslation() : entity_->WorldMatrix().GetTranslation();
    Float3 baseline = b.position;
    if (!WriteQuantizedVector3OnGrids(&out, FieldKey::Make(local ? TransformLocalPositionKey : TransformWorldPositionKey),
                                      s->positionQuantizer, s->positionGrids, &baseline, &value, &n.position, nullptr)) {
      out.Fail(local ? &kLocalPositionFailed : &kWorldPositionFailed);
      return false;
    }
  }
  if (s->sendRotation) {
    // The same mode test as on the receiving side, and no field in the message names the mode.
    // With rotationTwoAxes, y goes out as angle 1, then x as angle 0, and angle 2 keeps its
    // default in the stored snapshot too.
    const bool all = !s->rotationFirstAxisOnly && !s->rotationTwoAxes;
    const QuantizedFloatRange& r = s->angleQuantizer;
    if (!WriteAngle(out, TransformAngle1Key, r, s->angleGrids, b.angle1, euler.y, &n.angle1, &kAngle1Failed)) return false;
    if ((all || s->rotationTwoAxes) &&
        !WriteAngle(out, TransformAngle0Key, r, s->angleGrids, b.angle0, euler.x, &n.angle0, &kAngle0Failed))
      return false;
    if (all && !WriteAngle(out, TransformAngle2Key, r, s->angleGrids, b.angle2, euler.z, &n.angle2, &kAngle2Failed)) return false;
  }
  if (s->sendVelocity &&
      !WriteSpherical(out, TransformVelocityKey, s->velocityMagnitudeQuantizer, s->velocityDirectionQuantizer,
                      b.velocity, VectorOf(velocityRef), &n.velocity, &kVelocityFailed))
    return false;
  if (s->sendAngularVelocity &&
      !WriteSpherical(out, TransformAngularVelocityKey, s->angularVelocityMagnitudeQuantizer,
                      s->angularVelocityDirectionQuantizer, b.angularVelocity, VectorOf(angularVelocityRef),
                      &n.angularVelocity, &kAngularVelocityFailed))
    return false;

  // Reached after every enabled field was written, so a failed message is neither recorded nor
  // stored, and lastSequence does not advance for it.
  if (sendRecorder != nullptr) sendRecorder->RecordSend(PeerAddress{1, peerId}, context->CurrentMessageValue());
  StoreHistory(p, n, c);
  h.lastSequence = sequence;
  return true;
}


// ---- Capture, change detection and the per-peer timelines -----------------

void TransformReplicator::CaptureEntity() {
  if (entity_ == nullptr) {
    kNoEntity.Log({"a capture"});
    return;
  }
  // Refers to the live sample, so a velocity that cannot be read keeps the value from before.
  TransformSample& current = Current();
  Float3 v;
  // A velocity the script made not finite is not sent: the last one stands.
  if (ReadFiniteScriptVector3(velocityRef, &v)) current.velocity = v;
  if (ReadFiniteScriptVector3(angularVelocityRef, &v)) current.angularVelocity = v;
  // Passes true whatever the settings say, while DetectChange passes their parentRelative flag.
  current.CaptureEntity(*entity_, true);
  // A separate copy, because ReadPeerState overwrites the live sample and RestoreCaptured needs
  // the state from before.
  captured = current;
  hasCaptured = 1;
  if (kCapturedTrace.Writes()) {
    char text[128];
    current.Describe(text, sizeof text);
    kCapturedTrace(static_cast<const char*>(text));
  }
}

// Puts the last capture back on the entity, for example after ReadPeerState has moved it. Without
// an entity there is nothing to restore and the result is true; without a capture it is false. The
// capture stays in place, so it can be restored again.
bool TransformReplicator::RestoreCaptured(bool quantize) {
  if (entity_ == nullptr) {
    kNoEntity.Log({"a restore"});
    return true;
  }
  if (!hasCaptured) return false;
  // A copy by value: the next statement overwrites the sample it comes from, and the comparison
  // needs the old state.
  const TransformSample kept = Current();
  Current() = captured;
  if (TransformSample::DiffersFrom(kept, Current()) && notifyScript) NotifyTimelineOwner(weakSelf);
  // The notified script may have cleared the capture.
  if (!hasCaptured) return false;
  // Comes after the notification and changes the live sample only, so the capture keeps its exact
  // values.
  if (quantize) QuantizeSample(&Current());
  if (kRestoredTrace.Writes()) {
    char text[128];
    Current().Describe(text, sizeof text);
    kRestoredTrace(quantize, static_cast<const char*>(text));
  }
  ApplySample(Current());
  return true;
}

// Decides whether a send is due. Without kChangeDriven each call makes one due and lastSent is not
// touched. Otherwise the entity is compared with lastSent, which then takes the present state
// whether or not it differed.
void TransformReplicator::DetectChange(const Matrix4& world) {
  if (!(flags & kChangeDriven)) {
    timelines.dirty = 1;
  } else {
    const Float3 now = world.GetTranslation();
    // Has to be read before the capture below overwrites lastSent. Both positions are in world
    // space, so a change of parent alone is not seen as movement.
    const Float3 last = lastSent.GetWorldTranslation();
    const Quaternion rotation = Quaternion::FromMatrix(world);
    const bool moved = std::fabs(now.x - last.x) >= kMoveEpsilon || std::fabs(now.y - last.y) >= kMoveEpsilon ||
                       std::fabs(now.z - last.z) >= kMoveEpsilon ||
                       !Quaternion::NearlyEquals(rotation, lastSent.rotation, kRotationTolerance);
    const TransformReplicationSettings* s = settings.Get();
    if (entity_ != nullptr) lastSent.CaptureEntity(*entity_, s != nullptr && s->parentRelative);
    // Stores the rotation of the matrix that was just compared, so that the next call compares
    // like with like.
    lastSent.rotation = rotation;
    // Both results are computed before the || below. Inside it, a detected movement would skip the
    // calls, and with them the update of the stored velocities.
    const bool velocity = VelocityChanged(velocityRef, thresholds[2], &lastSent.velocity);
    const bool angular = VelocityChanged(angularVelocityRef, thresholds[3], &lastSent.angularVelocity);
    timelines.dirty = ((flags & kForceSend) || moved || velocity || angular) ? 1 : 0;
  }
  // A forced send works once; it is cleared here in both modes.
  flags = static_cast<uint8_t>(flags & ~kForceSend);
}

// Rounds a sample to the values a message would carry. Without settings the sample stays as it is.
void TransformReplicator::QuantizeSample(TransformSample* sample) const {
  TransformReplicationSettings* s = settings.Get();
  if (s == nullptr) return;
  s->PrepareQuantizers();
  // The transform of a sample with a parent is already parent-relative;
  // its rotation is the world's.
  Matrix4 parentMatrix;
  // parentMatrix holds a usable value only if this is true, so the code below tests it before
  // inverting.
  const bool relative = sample->parent != nullptr && sample->parent->Evaluate(&parentMatrix);
  // The grids are those of the prepared quantizers, which the messages use
  // and which later changes of the tuning values do not reach: the sample
  // must stand where the receivers put it.
  const Float3 p = sample->transform.GetTranslation();
  const QuantizedBox3& box = s->positionQuantizer;
  const Float3 q{QuantizeValue(box.min.x, box.max.x, box.precision, p.x),
                 QuantizeValue(box.min.y, box.max.y, box.precision, p.y),
                 QuantizeValue(box.min.z, box.max.z, box.precision, p.z)};
  Float3 euler = Quaternion::ToEulerAngles(Quaternion::Normalize(sample->rotation));
  euler = {NormalizeDegrees(euler.x), NormalizeDegrees(euler.y), NormalizeDegrees(euler.z)};
  const bool all = !s->rotationFirstAxisOnly && !s->rotationTwoAxes;
  const QuantizedFloatRange& angle = s->angleQuantizer;
  // Follows the same mode test as the messages. Angles the mode does not send are not rounded.
  euler.y = QuantizeValue(angle.min, angle.max, angle.precision, euler.y);
  if (all || s->rotationTwoAxes) euler.x = QuantizeValue(angle.min, angle.max, angle.precision, euler.x);
  if (all) euler.z = QuantizeValue(angle.min, angle.max, angle.precision, euler.z);
  sample->rotation = Quaternion::FromEulerAngles(euler);
  // The quantized world rotation goes back into the parent's frame, so that
  // composing it with the parent gives that rotation and not one turned by
  // the parent again.
  Matrix4 transform = Matrix4::FromQuaternionTranslation(sample->rotation, {});
  Matrix4 inverse;
  // With a world rotation of 120 degrees and a parent turned 90 degrees about the same axis, 30
  // degrees remain, and composing with the parent gives 120 again. If the parent matrix cannot be
  // inverted, the world rotation stays in the transform.
  if (relative && Matrix4::Invert(&inverse, parentMatrix)) transform = transform * inverse;
  // Set last, because the product with the inverse also brings in a translation. q is already
  // relative to the parent and replaces it.
  transform.SetTranslation(q);
  sample->transform = transform;
  sample->velocity =
      QuantizeSphericalVector(s->velocityMagnitudeQuantizer.max, s->velocityMagnitudeQuantizer.precision,
                              s->velocityDirectionQuantizer.precision, sample->velocity);
  sample->angularVelocity =
      QuantizeSphericalVector(s->angularVelocityMagnitudeQuantizer.max, s->angularVelocityMagnitudeQuantizer.precision,
                              s->angularVelocityDirectionQuantizer.precision, sample->angularVelocity);
}

// Velocities are written even without an entity. On the entity the order matters: world rotation
// first, then the parent, then the position.
void TransformReplicator::ApplySample(const TransformSample& sample) {
  WriteScriptVector3(velocityRef, sample.velocity);
  WriteScriptVector3(angularVelocityRef, sample.angularVelocity);
  if (entity_ == nullptr) return;
  Matrix4 world = entity_->WorldMatrix();
  // The sample's rotation is the world's, so it replaces the entity's rotation without involving
  // the parent.
  world.Rotate(sample.rotation, MatrixOrder::Replace);
  entity_->SetWorldMatrix(world);
  const TransformReplicationSettings* s = settings.Get();
  const bool parentRelative = s != nullptr && s->parentRelative;
  if (parentRelative) sample.AttachEntity(entity_);
  // Read again, because attaching can change the world matrix. The rotation set above is therefore
  // taken as it stands after the attachment.
  world = entity_->WorldMatrix();
  world.SetTranslation(sample.GetWorldTranslation());
  parentRelative ? entity_->MoveTo(world, 1) : entity_->SetWorldMatrix(world);
  if (kAppliedTrace.Writes()) {
    char text[128];
    sample.Describe(text, sizeof text);
    kAppliedTrace(static_cast<const char*>(text));
  }
}

void TransformReplicator::RecordForPeer(const PeerAddress& peer, uint32_t time) {
  if (entity_ == nullptr) {
    kNoEntity.Log({"a recording"});
    return;
  }
  // The timelines have an index of their own; a result of PeerIndex must not be used here. An
  // unknown peer records nothing.
  const int32_t i = timelines.IndexOf(peer);
  if (i < 0) return;
  // A copy is quantized, so the live sample keeps its exact values and rounding does not build up
  // from one recording to the next.
  TransformSample quantized = Current();
  QuantizeSample(&quantized);
  timelines.Record(timelines.entries[static_cast<size_t>(i)], time, quantized);
}

void TransformReplicator::ReadPeerState(const PeerAddress& peer, uint32_t time, uint32_t usableBy) {
  if (entity_ == nullptr) {
    kNoEntity.Log({"a read"});
    return;
  }
  const int32_t i = timelines.IndexOf(peer);
  // Evaluates into the live sample and leaves the capture alone, so RestoreCaptured can bring the
  // entity back. For an unknown peer the sample stays unchanged and is still applied.
  if (i >= 0) timelines.EvaluateEntry(timelines.entries[static_cast<size_t>(i)], time, usableBy, &Current());
  ApplySample(Current());
}

// The samples hold the pointer themselves, so it has to be set in each of them. The capture gets
// it with the next CaptureEntity. The table is not owned and must outlive its use here.
void TransformReplicator::SetParentTable(const ReplicatedParentTable* table) {
  parentTable = table;
  Current().parentTable = table;
  lastSent.parentTable = table;
}

uint8_t TransformReplicator::GetParentIndex() const {
  // The counted reference keeps the attachment alive during the lookup, even if the entity is
  // given another parent meanwhile.
  const AttachmentRef attachment = entity_ != nullptr ? entity_->ParentAttachmentRef() : AttachmentRef();
  return (attachment && parentTable != nullptr) ? parentTable->IndexOf(attachment.Get()) : kNoParentIndex;
}

void TransformReplicator::TracePeerEntry(const PeerAddress& peer) const {
  const int32_t index = timelines.IndexOf(peer);
  if (index < 0) {
    kNoPeerEntry.LogInt(peer.value);
    return;
  }
  // Entities keep no name: the entity is told by where it is.
  char position[96] = "no entity";
  if (const Entity* entity = GetEntity()) {
    const Float3 p = entity->WorldMatrix().GetTranslation();
    // A float near 3.4e38 prints 39 digits before the point, so three of them do not fit into 96
    // characters; snprintf then cuts the text and still terminates it.
    std::snprintf(position, sizeof position, "(%.3f, %.3f, %.3f)", static_cast<double>(p.x), static_cast<double>(p.y),
                  static_cast<double>(p.z));
  }
  const auto& entry = timelines.entries[static_cast<size_t>(index)];
  kPeerEntryLog(static_cast<int32_t>(entry.olderTime), static_cast<int32_t>(entry.newerTime), entry.fraction,
                static_cast<int32_t>(entry.queryTime), static_cast<int32_t>(entry.usableTime),
                static_cast<const char*>(position));
}

}  // namespace engine
