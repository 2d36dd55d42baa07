#include "net/replication/replication_script_parts.h"

namespace engine {

namespace {

constexpr NativeClassEntry kEntries[] = {
    NativeClassEntryOf<TransformReplicatorScript>(),   NativeClassEntryOf<InterpolatingReceiverScript>(),
    NativeClassEntryOf<SmoothingReceiverScript>(),     NativeClassEntryOf<RemoteTransformBufferScript>(),
    NativeClassEntryOf<TransformSettingsScript>(),
};
constexpr NativeClassList kClasses(kEntries);

}  // namespace

const NativeClassList& ReplicationScriptClasses() { return kClasses; }

}  // namespace engine
