#pragma once
// The native parts of the session's value and marker classes: a peer
// address (kind 0, no id until set), a connection's link sample, a text,
// three classes whose objects hold nothing but their count; and the
// classes of the session's replicas, connection views, remote objects and
// containers, each object with a new native of its own held by one count
// (session_objects.h). The replicas and the connection and remote views
// point their native's self link at their object.
#include <cstdint>

#include "engine/string.h"
#include "net/session/peer_ref.h"
#include "net/session/peer_stats.h"
#include "net/session/script_owned.h"
#include "net/session/link_identity.h"
#include "net/session/session_objects.h"
#include "net/support/script/net_binding_tables.h"
#include "script/jobbindings/native_class.h"

namespace engine {

inline constexpr uint32_t PeerAddressClassHash = 0x0341460fu;
inline constexpr uint32_t LinkSampleClassHash = 0x59b56a54u;
inline constexpr uint32_t TextBufferClassHash = 0x2f1fbf26u;
inline constexpr uint32_t SessionMarkerAClassHash = 0x016f95c4u;
inline constexpr uint32_t SessionMarkerBClassHash = 0xe5788a6cu;
inline constexpr uint32_t SessionMarkerCClassHash = 0xaff45026u;
inline constexpr uint32_t ClientReplicaClassHash = kReplicaClassHash;
inline constexpr uint32_t HostReplicaClassHash = 0x1105db87u;
inline constexpr uint32_t ConnectionViewClassHash = 0x53e848a7u;
inline constexpr uint32_t RemoteNetObjectClassHash = 0x90fa4543u;
inline constexpr uint32_t PlaybackRemoteObjectClassHash = 0xf1dd24ddu;
inline constexpr uint32_t ModedRemoteObjectClassHash = 0x53c84380u;
inline constexpr uint32_t RecordingPlaybackClassHash = 0x98932e95u;
inline constexpr uint32_t PairContainerClassHash = 0xb67c1ca9u;

template <uint32_t Hash>
using SessionMarkerScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptOwned<EmptyNative<Hash>>, Hash, InstanceHookKind::Ignore>>>;

using PeerAddressScript = NativeScriptClass<WithNetBindingTable<ValueClassTraits<PeerRef, PeerAddressClassHash>>>;
using LinkSampleScript = NativeScriptClass<WithNetBindingTable<ValueClassTraits<LinkSample, LinkSampleClassHash>>>;
using TextBufferScript = NativeScriptClass<WithNetBindingTable<ValueClassTraits<EngineString, TextBufferClassHash>>>;
// Link identities are values of the first marker class.
using LinkIdentityScript =
    NativeScriptClass<WithNetBindingTable<ValueClassTraits<SecureLinkRecord, SessionMarkerAClassHash>>>;
using SessionMarkerAScript = LinkIdentityScript;
using SessionMarkerBScript = SessionMarkerScript<SessionMarkerBClassHash>;
// Objects of the parent-table class carry the table transform components
// encode their parents with: the session's attachment slot table when the
// object is made (it lives for the process, so the components hold the
// pointer without a count); whoever owns another table may set that.
class ReplicatedParentTable;
const ReplicatedParentTable* SessionParentTable();
struct ParentTableHolder {
  const ReplicatedParentTable* table = SessionParentTable();
};
using ParentTableObjectScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptOwned<ParentTableHolder>, SessionMarkerCClassHash, InstanceHookKind::Ignore>>>;
using SessionMarkerCScript = ParentTableObjectScript;

// Counted classes whose parts hold an interface inside the native.
template <class NativeType, uint32_t Hash, class InterfaceType>
struct InterfaceClassTraits
    : WithNetBindingTable<CountedClassTraits<NativeType, Hash, InstanceHookKind::BindWeakSelf>> {
  using Interface = InterfaceType;
};

using ScriptClientReplica = ScriptOwned<ClientReplica>;
using ScriptHostReplica = ScriptOwned<HostReplica>;
using ScriptConnectionView = ScriptOwned<ConnectionView>;
using ScriptRemoteNetObject = ScriptOwned<RemoteNetObject>;
using ScriptPlaybackRemoteObject = ScriptOwned<PlaybackRemoteObject>;
using ScriptModedRemoteObject = ScriptOwned<ModedRemoteObject>;
using ScriptRecordingPlayback = ScriptOwned<RecordingPlayback>;
using ScriptPairContainer = ScriptOwned<PairBindingContainer>;

using ClientReplicaScript =
    NativeScriptClass<InterfaceClassTraits<ScriptClientReplica, ClientReplicaClassHash, ReplicaScriptSide>>;
using HostReplicaScript =
    NativeScriptClass<InterfaceClassTraits<ScriptHostReplica, HostReplicaClassHash, ReplicaScriptSide>>;
using ConnectionViewScript =
    NativeScriptClass<InterfaceClassTraits<ScriptConnectionView, ConnectionViewClassHash, RemoteObjectSide>>;
using RemoteNetObjectScript =
    NativeScriptClass<InterfaceClassTraits<ScriptRemoteNetObject, RemoteNetObjectClassHash, RemoteObjectSide>>;
using PlaybackRemoteObjectScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptPlaybackRemoteObject, PlaybackRemoteObjectClassHash, InstanceHookKind::Ignore>>>;
using ModedRemoteObjectScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptModedRemoteObject, ModedRemoteObjectClassHash, InstanceHookKind::Ignore>>>;
using RecordingPlaybackScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptRecordingPlayback, RecordingPlaybackClassHash, InstanceHookKind::Ignore>>>;
using PairContainerScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptPairContainer, PairContainerClassHash, InstanceHookKind::Ignore>>>;

// The fourteen classes in the session's registration order.
const NativeClassList& SessionScriptClasses();

}  // namespace engine
