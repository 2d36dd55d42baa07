#pragma once
// Start-up of the module components (animated models and effect lists):
// their part types, update jobs, the animated entity group, the per-frame
// owner pass, their script classes and their handlers in the object
// model's handler table. Runs after the script environment and the entity
// worlds; the shutdown takes them down in reverse.
namespace engine {

bool InitModuleComponents();
void ShutdownModuleComponents();

}  // namespace engine
