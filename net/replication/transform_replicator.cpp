#include "net/replication/transform_replicator.h"

#include "core/entity/entity.h"
#include "net/replication/quantized_vector.h"
#include "net/replication/snapshot_context.h"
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

bool ValidIndex(int32_t index) { return index >= 0 && index < kTransformHistorySize; }

Float3 VectorOf(const ScriptRef& ref) {
  Float3 v;
  if (!ReadScriptVector3(ref, &v)) return {};
  return v;
}

bool WriteAngle(BitWriter& out, uint32_t key, const QuantizedFloatRange& range, float baseline, float value,
                float* stored, BitStreamMessage* message) {
  if (WriteDeltaFloat(&out, FieldKey::Make(key), range, baseline, NormalizeDegrees(value), stored, nullptr)) return true;
  out.Fail(message);
  return false;
}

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

int32_t TransformReplicator::PeerIndex(uint32_t peerId) const {
  for (size_t i = 0; i < peers_.size(); ++i)
    if (peers_[i].isHandle == 1 && peers_[i].value == peerId) return static_cast<int32_t>(i);
  return -1;
}

void TransformReplicator::AddPeer(const PeerAddress& peer) {
  for (const PeerAddress& known : peers_)
    if (known.isHandle == peer.isHandle && known.value == peer.value) return;
  peers_.push_back(peer);
  histories_.emplace_back();
}

void TransformReplicator::RemovePeer(const PeerAddress& peer) {
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (peers_[i].isHandle != peer.isHandle || peers_[i].value != peer.value) continue;
    peers_[i] = peers_.back();
    peers_.pop_back();
    histories_[i] = histories_.back();
    histories_.pop_back();
    return;
  }
}

void TransformReplicator::DiscardWrite(const PeerAddress& peer, int32_t ringIndex) {
  if (peer.isHandle != 1 || !ValidIndex(ringIndex)) return;
  const int32_t p = PeerIndex(peer.value);
  if (p >= 0) histories_[p].ring[ringIndex] = TransformSnapshot{};
}

void TransformReplicator::StoreHistory(int32_t peerIndex, const TransformSnapshot& snapshot, int32_t ringIndex) {
  if (peerIndex < 0 || peerIndex >= PeerCount() || !ValidIndex(ringIndex)) return;
  histories_[peerIndex].ring[ringIndex] = snapshot;
  histories_[peerIndex].lastIndex = ringIndex;
}

void TransformReplicator::ClearHistoryUpTo(int32_t peerIndex, int32_t ringIndex) {
  if (peerIndex < 0 || peerIndex >= PeerCount()) return;
  ClearHistoryRing(histories_[peerIndex].ring, histories_[peerIndex].lastIndex, ringIndex);
}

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
  s->PrepareQuantizers();

  PeerSendHistory& h = histories_[p];
  ClearHistoryRing(h.ring, h.lastIndex, c);
  const bool expired = h.lastSequence != -1 && static_cast<int64_t>(sequence) - h.lastSequence >= kTransformHistorySize;
  if (!out.WriteBool(FieldKey::Make(TransformExpiredKey), expired)) {
    out.Fail(&kExpiredFailed);
    return false;
  }
  const int32_t a = context->AcknowledgedHistoryIndex(peerId);
  static const TransformSnapshot kZero{};
  const TransformSnapshot& b = (!ValidIndex(a) || expired) ? kZero : h.ring[a];
  TransformSnapshot n{};

  if (s->sendPosition) {
    TransformAttachment* attachment = entity_ != nullptr ? entity_->GetParentAttachment() : nullptr;
    const uint8_t parent =
        (attachment != nullptr && parentTable != nullptr) ? parentTable->IndexOf(attachment) : kNoParentIndex;
    if (s->parentRelative && !out.WriteU8(FieldKey::Make(TransformParentKey), 8, parent)) {
      out.Fail(&kParentFailed);
      return false;
    }
    const bool local = s->parentRelative && parent != kNoParentIndex;
    Float3 value;
    if (entity_ != nullptr) value = local ? entity_->LocalMatrix().GetTranslation() : entity_->WorldMatrix().GetTranslation();
    Float3 baseline = b.position;
    if (!WriteQuantizedVector3(&out, FieldKey::Make(local ? TransformLocalPositionKey : TransformWorldPositionKey),
                               s->positionQuantizer, &baseline, &value, &n.position, nullptr)) {
      out.Fail(local ? &kLocalPositionFailed : &kWorldPositionFailed);
      return false;
    }
  }
  if (s->sendRotation) {
    Float3 euler;
    if (entity_ != nullptr)
      euler = Quaternion::ToEulerAngles(Quaternion::Normalize(Quaternion::FromMatrix(entity_->WorldMatrix())));
    const bool all = !s->rotationFirstAxisOnly && !s->rotationTwoAxes;
    const QuantizedFloatRange& r = s->angleQuantizer;
    if (!WriteAngle(out, TransformAngle1Key, r, b.angle1, euler.y, &n.angle1, &kAngle1Failed)) return false;
    if ((all || s->rotationTwoAxes) &&
        !WriteAngle(out, TransformAngle0Key, r, b.angle0, euler.x, &n.angle0, &kAngle0Failed))
      return false;
    if (all && !WriteAngle(out, TransformAngle2Key, r, b.angle2, euler.z, &n.angle2, &kAngle2Failed)) return false;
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

  if (sendRecorder != nullptr) sendRecorder->RecordSend(PeerAddress{1, peerId}, context->CurrentMessageValue());
  h.ring[c] = n;
  h.lastIndex = c;
  h.lastSequence = sequence;
  return true;
}

}  // namespace engine
