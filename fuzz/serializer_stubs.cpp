// What the session's script-object serializer reaches beyond the session
// join the target reads: received objects are not made (the join carries
// no replicated objects), no class has a binding table, and the id of the
// object being made goes nowhere.
#include "net/replication/received_objects.h"
#include "net/replication/replica_binding.h"
#include "net/support/script/net_binding_tables.h"

namespace engine {

bool CreateReceivedScriptObject(const ClassRef&, ScriptRef*) { return false; }
void PublishCreatingObjectId(int32_t) {}
ScriptBindingTable* NetBindingTable(uint32_t) { return nullptr; }

}  // namespace engine
