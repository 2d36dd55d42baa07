#pragma once
// The native parts of the replication components' and replicated values'
// script classes. Each object of a component or value class is made with a
// new native of its own, which the object's part holds by one count; the
// record classes (the replication settings among them, with their
// defaults) hold a record of their own. The
// component classes point their native back at the object (the replicator
// and the receivers tell their script objects of changes and snaps).
#include <cstdint>
#include <new>

#include "net/replication/interpolating_receiver.h"
#include "net/replication/remote_transform_buffer.h"
#include "net/replication/replica_binding.h"
#include "net/replication/replica_object.h"
#include "net/replication/replicated_values.h"
#include "net/replication/transform_receiver.h"
#include "net/replication/transform_replicator.h"
#include "net/replication/transform_settings.h"
#include "net/session/script_owned.h"
#include "net/support/script/net_binding_tables.h"
#include "script/jobbindings/native_class.h"

namespace engine {

inline constexpr uint32_t TransformSettingsClassHash = 0xd0d208a4u;
inline constexpr uint32_t FloatRecord3ClassHash = 0x28065f67u;
inline constexpr uint32_t LinkedFloatRecord6ClassHash = 0x6acfbbf7u;
inline constexpr uint32_t LinkedFloatRecord3ClassHash = 0xa124f67fu;
inline constexpr uint32_t LinkedObjectRecordClassHash = 0xba7eb9c2u;

// Records scripts keep as values. The linked ones lead with a weak
// reference that the object's instance hook points at the object itself.
struct FloatRecord3 {
  float first = 0;
  float second = 0;
  float third = 0;
};
template <class Fields>
struct SelfLinkedRecord {
  // Nothing for an object without a live native part.
  void AttachScriptSelf(ScriptObject* object) { native_class_detail::BindWeakSelfTo(&weakSelf, object); }
  WeakRef weakSelf;
  Fields fields{};
};
struct Floats6 {
  float values[6] = {};
};
struct Floats3 {
  float values[3] = {};
};
struct ObjectField {
  ScriptRef object;
};

using ScriptTransformReplicator = ScriptOwned<TransformReplicator>;
using ScriptInterpolatingReceiver = ScriptOwned<InterpolatingTransformReceiver>;
using ScriptSmoothingReceiver = ScriptOwned<SmoothingTransformReceiver>;
using ScriptRemoteTransformBuffer = ScriptOwned<RemoteTransformBuffer>;

using TransformReplicatorScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptTransformReplicator, TransformReplicatorClassHash, InstanceHookKind::BindWeakSelf>>>;
using InterpolatingReceiverScript = NativeScriptClass<WithNetBindingTable<CountedClassTraits<
    ScriptInterpolatingReceiver, InterpolatingReceiverClassHash, InstanceHookKind::AttachScriptSelf>>>;
using SmoothingReceiverScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptSmoothingReceiver, SmoothingReceiverClassHash, InstanceHookKind::AttachScriptSelf>>>;
using RemoteTransformBufferScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptRemoteTransformBuffer, RemoteTransformBufferClassHash, InstanceHookKind::BindWeakSelf>>>;
using ScriptStateNotifier = ScriptOwned<StateNotifier>;
using ScriptReceivedFlag = ScriptOwned<ReceivedFlag>;
using ScriptSentFlag = ScriptOwned<SentFlag>;
using ScriptReceivedFloat = ScriptOwned<ReceivedFloat>;
using ScriptSentFloat = ScriptOwned<SentFloat>;

using StateNotifierScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptStateNotifier, StateNotifierClassHash, InstanceHookKind::BindWeakSelf>>>;
using ReceivedFlagScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptReceivedFlag, ReceivedFlagClassHash, InstanceHookKind::BindWeakSelf>>>;
using SentFlagScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptSentFlag, SentFlagClassHash, InstanceHookKind::BindWeakSelf>>>;
using ReceivedFloatScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptReceivedFloat, ReceivedFloatClassHash, InstanceHookKind::BindWeakSelf>>>;
using SentFloatScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptSentFloat, SentFloatClassHash, InstanceHookKind::BindWeakSelf>>>;

template <class Payload, uint32_t Hash>
struct SelfLinkedValueTraits : WithNetBindingTable<ValueClassTraits<Payload, Hash>> {
  static constexpr InstanceHookKind Hook = InstanceHookKind::AttachScriptSelf;
};
using FloatRecord3Script =
    NativeScriptClass<WithNetBindingTable<ValueClassTraits<FloatRecord3, FloatRecord3ClassHash>>>;
using LinkedFloatRecord6Script =
    NativeScriptClass<SelfLinkedValueTraits<SelfLinkedRecord<Floats6>, LinkedFloatRecord6ClassHash>>;
using LinkedFloatRecord3Script =
    NativeScriptClass<SelfLinkedValueTraits<SelfLinkedRecord<Floats3>, LinkedFloatRecord3ClassHash>>;
using LinkedObjectRecordScript =
    NativeScriptClass<SelfLinkedValueTraits<SelfLinkedRecord<ObjectField>, LinkedObjectRecordClassHash>>;

using TransformSettingsScript =
    NativeScriptClass<SelfLinkedValueTraits<TransformReplicationSettings, TransformSettingsClassHash>>;

// The fourteen classes in registration order.
const NativeClassList& ReplicationScriptClasses();

// The registry's classes: the hub of a received object (its native is the
// object's replica, whose ready and closed calls go to the hub object it
// points back at) and the replica member of a locally made replicated
// object (its native is the object's ObjectReplica, which the local
// binding binds: no owner, id or target at first; scripts send the
// object's remote calls through it, set its target and name the object a
// timed field holds when that object changed).
inline constexpr uint32_t ReplicaHubClassHash = 0xc51b8f4cu;
inline constexpr uint32_t OwnedReplicatedClassHash = 0x3e52a231u;

class HubReplica : public ReplicaObject {
 public:
  void AttachScriptSelf(ScriptObject* object) { native_class_detail::BindWeakSelfTo(&hubObject, object); }
};
class OwnedReplicated : public ObjectReplica {
 public:
  static OwnedReplicated* Create() { return new (std::nothrow) OwnedReplicated(); }
  // The last count gives the id back to a live owner (ObjectReplica).
  static void Release(OwnedReplicated* replica) { ObjectReplica::Release(replica); }
};
using ScriptHubReplica = ScriptOwned<HubReplica>;
using ScriptOwnedReplicated = OwnedReplicated;
using ReplicaHubScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptHubReplica, ReplicaHubClassHash, InstanceHookKind::AttachScriptSelf>>>;
using OwnedReplicatedScript = NativeScriptClass<WithNetBindingTable<
    CountedClassTraits<ScriptOwnedReplicated, OwnedReplicatedClassHash, InstanceHookKind::Ignore>>>;

// The two in the registry set-up's order.
const NativeClassList& RegistryScriptClasses();

}  // namespace engine
