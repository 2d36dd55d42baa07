/*
 * Start-up and shutdown hooks that do nothing; Init reports success.
 */
#include "net/replication/transform_stream_module.h"

namespace engine {

bool TransformStreamModule::Init(ServiceRegistry*) { return true; }

void TransformStreamModule::Shutdown(ServiceRegistry*) {}

}  // namespace engine
