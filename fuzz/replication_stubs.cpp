// The replicator's clock for the fuzz target: a fixed time and frame, so
// that every input is read against the same state; no script value
// classes, so no received field is a timed value; and no update pool, so
// nothing is staged (the staging's job system is not linked).
#include "net/replication/entity_replicator.h"
#include "net/replication/replicated_values.h"

namespace engine {

uint32_t EntityReplicator::Now() { return 1000; }
uint32_t EntityReplicator::Frame() { return 1; }
TimedValue* TimedValueOfObject(ScriptObject*) { return nullptr; }
TimedValue* SentTimedValueOfObject(ScriptObject*) { return nullptr; }
void EntityReplicator::StagePayloads(const PayloadStage*, int32_t) {}
void EntityReplicator::EndSendPass() {}

}  // namespace engine
