// The start-up's entry points of the network modules (declared by the
// start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "net/replication/replication_module.h"
#include "net/replication/transform_stream_module.h"
#include "net/transport/transport_module.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(TransportModule)
ENGINE_MODULE_ENTRY_POINTS(ReplicationModule)
ENGINE_MODULE_ENTRY_POINTS(TransformStreamModule)

}  // namespace engine
