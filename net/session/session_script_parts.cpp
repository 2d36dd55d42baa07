/*
 * Builds the constant list of the session's native script classes and hands it out by reference.
 * It also supplies the parent table that each new ParentTableHolder starts with.
 */
#include "net/session/session_script_parts.h"

#include "net/replication/attachment_slots.h"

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
// Built from kEntries, so that array has to come first; static storage keeps the reference
// returned below valid.
constexpr NativeClassList kClasses(kEntries);

}  // namespace

const NativeClassList& SessionScriptClasses() { return kClasses; }

// Runs as a default member initializer, once per holder made without a table.
const ReplicatedParentTable* SessionParentTable() { return &SessionAttachmentSlots(); }

}  // namespace engine
