#include "net/session/session_script_parts.h"

namespace engine {

namespace {

constexpr NativeClassEntry kEntries[] = {
    NativeClassEntryOf<ModedRemoteObjectScript>(), NativeClassEntryOf<PairContainerScript>(),
    NativeClassEntryOf<SessionMarkerAScript>(),    NativeClassEntryOf<HostReplicaScript>(),
    NativeClassEntryOf<ConnectionViewScript>(),    NativeClassEntryOf<ClientReplicaScript>(),
    NativeClassEntryOf<RemoteNetObjectScript>(),   NativeClassEntryOf<PeerAddressScript>(),
    NativeClassEntryOf<LinkSampleScript>(),        NativeClassEntryOf<TextBufferScript>(),
    NativeClassEntryOf<SessionMarkerCScript>(),    NativeClassEntryOf<SessionMarkerBScript>(),
    NativeClassEntryOf<RecordingPlaybackScript>(), NativeClassEntryOf<PlaybackRemoteObjectScript>(),
};
constexpr NativeClassList kClasses(kEntries);

}  // namespace

const NativeClassList& SessionScriptClasses() { return kClasses; }

}  // namespace engine
