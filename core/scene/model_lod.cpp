/*
 * Counts how often the controller updates and sums the elapsed time.
 */
#include "core/scene/model_lod.h"

namespace engine {

void ModelLodController::Update(float deltaTime, void*) {
  ++updates;
  elapsed += deltaTime;
}

}  // namespace engine
