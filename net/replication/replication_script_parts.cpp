#include "net/replication/replication_script_parts.h"

namespace engine {

namespace {

// The order of the replication class set-up.
constexpr NativeClassEntry kEntries[] = {
    NativeClassEntryOf<LinkedFloatRecord3Script>(),  NativeClassEntryOf<LinkedFloatRecord6Script>(),
    NativeClassEntryOf<LinkedObjectRecordScript>(),  NativeClassEntryOf<TransformSettingsScript>(),
    NativeClassEntryOf<StateNotifierScript>(),       NativeClassEntryOf<TransformReplicatorScript>(),
    NativeClassEntryOf<RemoteTransformBufferScript>(), NativeClassEntryOf<SentFlagScript>(),
    NativeClassEntryOf<SentFloatScript>(),           NativeClassEntryOf<SmoothingReceiverScript>(),
    NativeClassEntryOf<InterpolatingReceiverScript>(), NativeClassEntryOf<FloatRecord3Script>(),
    NativeClassEntryOf<ReceivedFlagScript>(),        NativeClassEntryOf<ReceivedFloatScript>(),
};
constexpr NativeClassList kClasses(kEntries);

constexpr NativeClassEntry kRegistryEntries[] = {
    NativeClassEntryOf<ReplicaHubScript>(),
    NativeClassEntryOf<OwnedReplicatedScript>(),
};
constexpr NativeClassList kRegistryClasses(kRegistryEntries);

}  // namespace

const NativeClassList& ReplicationScriptClasses() { return kClasses; }
const NativeClassList& RegistryScriptClasses() { return kRegistryClasses; }

// Each kind by the holder its objects are made with, so a native is only
// ever read as the type it is.
TimedValue* TimedValueOfObject(ScriptObject* object) {
  if (auto* flag = CountedNativeOf<ReceivedFlagScript::Native>(object)) return flag;
  if (auto* received = CountedNativeOf<ReceivedFloatScript::Native>(object)) return received;
  if (auto* sent = CountedNativeOf<SentFlagScript::Native>(object)) return sent;
  if (auto* sentFloat = CountedNativeOf<SentFloatScript::Native>(object)) return sentFloat;
  if (auto* interpolating = CountedNativeOf<InterpolatingReceiverScript::Native>(object)) return interpolating;
  return nullptr;
}

TimedValue* SentTimedValueOfObject(ScriptObject* object) {
  if (TimedValue* timed = TimedValueOfObject(object)) return timed;
  if (auto* replicator = CountedNativeOf<TransformReplicatorScript::Native>(object)) return replicator;
  return nullptr;
}

// With the script classes: the settings codecs need none of this.
void TransformReplicationSettings::AttachScriptSelf(ScriptObject* object) {
  native_class_detail::BindWeakSelfTo(&weakSelf, object);
}

}  // namespace engine
