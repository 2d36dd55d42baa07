#pragma once
// The thunks of the session's connection classes: the connector (the
// client replica), the host replica, and the two connection objects (the
// host's view of a connection and the client's object of its host). Each
// member reaches one operation of the native; objects come back boxed
// (addresses, link samples, times), null when there is none.
#include <cstdint>

#include "net/support/script/net_thunks.h"

namespace engine::net_script {

const ThunkRow* ConnectorThunks(int32_t* count);
const ThunkRow* HostReplicaThunks(int32_t* count);
const ThunkRow* ConnectionViewThunks(int32_t* count);
const ThunkRow* RemoteNetObjectThunks(int32_t* count);
const ThunkRow* ModedRemoteObjectThunks(int32_t* count);
const ThunkRow* RecordingPlaybackThunks(int32_t* count);
const ThunkRow* PlaybackRemoteObjectThunks(int32_t* count);
const ThunkRow* PairContainerThunks(int32_t* count);

}  // namespace engine::net_script
