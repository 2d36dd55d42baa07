// What the session's script-object serializer reaches beyond the session
// join the target reads: received objects are not made (the join carries
// no replicated objects) and no class has a binding table.
#include "net/replication/received_objects.h"
#include "net/support/script/net_binding_tables.h"

namespace engine {

bool CreateReceivedScriptObject(const ClassRef&, ScriptRef*) { return false; }
ScriptBindingTable* NetBindingTable(uint32_t) { return nullptr; }

}  // namespace engine
