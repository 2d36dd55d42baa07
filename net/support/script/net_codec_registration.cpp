// The codecs of the transform components, which reach their natives'
// message writer and readers, and the seven registrations of the set-up.
#include "net/replication/replication_script_parts.h"
#include "net/replication/snapshot_context.h"
#include "net/support/script/net_value_codecs.h"

namespace engine::net_script {

namespace {

template <class Script>
typename Script::Native* NativeOfValue(const ScriptValue& value) {
  ScriptObject* object = value.Is(ScriptValueTag::Object) ? value.AsObject() : nullptr;
  return CountedNativeOf<typename Script::Native>(object);
}

}  // namespace

bool WriteTransformReplicatorValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  ScriptTransformReplicator* replicator = NativeOfValue<TransformReplicatorScript>(value);
  if (replicator == nullptr || !replicator->WriteForPeer(*writer)) return false;
  // What went to the peer is its timeline's newest state, and no send is
  // due until the entity changes again (for a change-driven replicator).
  if (const SnapshotContext* context = ContextOf(*writer)) {
    replicator->Capture(PeerAddress{1, context->TargetPeerId()}, context->CurrentMessageValue(), 0);
  }
  return true;
}

bool ReadSmoothingReceiverValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  ScriptSmoothingReceiver* receiver = NativeOfValue<SmoothingReceiverScript>(*value);
  return receiver != nullptr && receiver->ReadMessage(*reader);
}

bool ReadInterpolatingReceiverValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  ScriptInterpolatingReceiver* receiver = NativeOfValue<InterpolatingReceiverScript>(*value);
  return receiver != nullptr && receiver->ReadMessage(*reader);
}

namespace {

struct CodecEntry {
  uint32_t classHash;
  ValueWriteCallback write;
  ValueReadCallback read;
};
constexpr CodecEntry kCodecs[] = {
    {TransformReplicatorClassHash, &WriteTransformReplicatorValue, &CodecNoOpRead},
    {SentFlagClassHash, &WriteNotifyingBoolValue, &CodecNoOpRead},
    {SentFloatClassHash, &WriteNotifyingFloatValue, &ReadNotifyingFloatValue},
    {SmoothingReceiverClassHash, &CodecNoOpWrite, &ReadSmoothingReceiverValue},
    {InterpolatingReceiverClassHash, &CodecNoOpWrite, &ReadInterpolatingReceiverValue},
    {ReceivedFlagClassHash, &CodecNoOpWrite, &ReadReceivedBoolValue},
    {ReceivedFloatClassHash, &WriteRangedFloatValue, &ReadRangedFloatValue},
};

}  // namespace

void RegisterReplicatedValueCodecs() {
  for (const CodecEntry& codec : kCodecs) {
    RegisterValueSerializer(codec.classHash, codec.write, codec.read, 0xffffffffu);
  }
}

void UnregisterReplicatedValueCodecs() {
  for (const CodecEntry& codec : kCodecs) UnregisterValueSerializer(codec.classHash);
}

}  // namespace engine::net_script
