/*
 * Gives NamedEventService its type id, taken once and kept in function-local statics.
 */
#include "engine/named_callbacks.h"

#include "engine/startup/service_registry.h"

namespace engine {

int32_t NamedEventService::ServiceTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

}  // namespace engine
