#pragma once
// The thunks of the network module's plain data classes: the five records
// scripts keep as values (the replication settings among them) and the five
// small natives of the state notifier and the replicated values. Every
// member is a property on one field; the two sent values' setters store,
// mark the value for sending and flag it as written.
#include <cstdint>

#include "net/support/script/net_thunks.h"

namespace engine::net_script {

const ThunkRow* FloatRecord3Thunks(int32_t* count);
const ThunkRow* TransformSettingsThunks(int32_t* count);
const ThunkRow* LinkedFloatRecord6Thunks(int32_t* count);
const ThunkRow* LinkedFloatRecord3Thunks(int32_t* count);
const ThunkRow* LinkedObjectRecordThunks(int32_t* count);
const ThunkRow* StateNotifierThunks(int32_t* count);
const ThunkRow* ReceivedFlagThunks(int32_t* count);
const ThunkRow* SentFlagThunks(int32_t* count);
const ThunkRow* ReceivedFloatThunks(int32_t* count);
const ThunkRow* SentFloatThunks(int32_t* count);
// The registry's replicated object with an owner: its remote calls, its
// target and the report of a changed object.
const ThunkRow* OwnedReplicatedThunks(int32_t* count);
// The registry's hub: remote calls, field listeners and the creator's
// address.
const ThunkRow* ReplicaHubThunks(int32_t* count);

}  // namespace engine::net_script
