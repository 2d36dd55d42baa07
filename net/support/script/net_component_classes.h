#pragma once
// The thunks of the replicated component classes: the two receivers, the
// transform replicator and the remote transform buffer. Scripts attach the
// component to an entity, set its settings, velocity and curve objects,
// switch what a receiver applies (through the receiver's own switches, so
// its notifications run), read its state and feed the buffer samples.
#include <cstdint>

#include "net/support/script/net_thunks.h"

namespace engine::net_script {

const ThunkRow* SmoothingReceiverThunks(int32_t* count);
const ThunkRow* InterpolatingReceiverThunks(int32_t* count);
const ThunkRow* TransformReplicatorThunks(int32_t* count);
const ThunkRow* RemoteTransformBufferThunks(int32_t* count);

}  // namespace engine::net_script
