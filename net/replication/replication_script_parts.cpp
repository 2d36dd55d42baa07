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

// With the script classes: the settings codecs need none of this.
void TransformReplicationSettings::AttachScriptSelf(ScriptObject* object) {
  native_class_detail::BindWeakSelfTo(&weakSelf, object);
}

}  // namespace engine
