#pragma once
// The native parts of the replication components' script classes. Each
// object of one of these classes is made with a new native of its own,
// which the object's part holds by one count; the value class of the
// replication settings holds a settings record with its defaults. The
// component classes point their native back at the object (the replicator
// and the receivers tell their script objects of changes and snaps).
#include <cstdint>
#include <new>

#include "net/replication/interpolating_receiver.h"
#include "net/replication/remote_transform_buffer.h"
#include "net/replication/transform_receiver.h"
#include "net/replication/transform_replicator.h"
#include "net/replication/transform_settings.h"
#include "script/jobbindings/native_class.h"

namespace engine {

inline constexpr uint32_t TransformSettingsClassHash = 0xd0d208a4u;

// A component whose life its script objects count: made with one count,
// deleted when the last one goes.
template <class T>
class ScriptOwned final : public T {
 public:
  static ScriptOwned* Create() { return new (std::nothrow) ScriptOwned(); }
  void AddRef() { ++count_; }
  static void Release(ScriptOwned* owned) {
    if (owned != nullptr && --owned->count_ < 1) delete owned;
  }
  int32_t RefCount() const { return count_; }

 private:
  int32_t count_ = 1;
};

using ScriptTransformReplicator = ScriptOwned<TransformReplicator>;
using ScriptInterpolatingReceiver = ScriptOwned<InterpolatingTransformReceiver>;
using ScriptSmoothingReceiver = ScriptOwned<SmoothingTransformReceiver>;
using ScriptRemoteTransformBuffer = ScriptOwned<RemoteTransformBuffer>;

using TransformReplicatorScript = NativeScriptClass<
    CountedClassTraits<ScriptTransformReplicator, TransformReplicatorClassHash, InstanceHookKind::BindWeakSelf>>;
using InterpolatingReceiverScript = NativeScriptClass<
    CountedClassTraits<ScriptInterpolatingReceiver, InterpolatingReceiverClassHash, InstanceHookKind::AttachScriptSelf>>;
using SmoothingReceiverScript = NativeScriptClass<
    CountedClassTraits<ScriptSmoothingReceiver, SmoothingReceiverClassHash, InstanceHookKind::AttachScriptSelf>>;
using RemoteTransformBufferScript = NativeScriptClass<
    CountedClassTraits<ScriptRemoteTransformBuffer, RemoteTransformBufferClassHash, InstanceHookKind::Ignore>>;
using TransformSettingsScript =
    NativeScriptClass<ValueClassTraits<TransformReplicationSettings, TransformSettingsClassHash>>;

// The five classes in registration order.
const NativeClassList& ReplicationScriptClasses();

}  // namespace engine
