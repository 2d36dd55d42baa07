#pragma once
// The game-object module's start-up and shutdown. Start-up puts the
// framework's descriptor types into their class registries (typed
// descriptors in the module class descriptor, object types in the
// object-type registry, spawner descriptors in the UI class registry), and
// defines its script classes and global functions in the script
// environment (now, or on the environment installed later): Component,
// GameObject, their finalizers, the nine functions, then ObjectSpawner. It
// also starts the periodic callback thread and gives the effect lists the
// object on top of the script context stack as their context object. Each registration is made once:
// a second start-up adds nothing.
//
// The node timing half is a module of its own (its class, its descriptor
// type and the per-frame check).
//
// Main thread, among the module inits.
namespace engine {

struct ServiceRegistry;

bool InitGameObjectModule();
// Takes the spawner class out of the environment (the other classes and
// the functions stay), withdraws the context object and stops the periodic
// callback thread.
void ShutdownGameObjectModule();

// Both halves as the start-up runs them, the node timing half unless headless
// for its frame check.
bool InitGameObjectModules(ServiceRegistry* registry);
void ShutdownGameObjectModules(ServiceRegistry* registry);

}  // namespace engine
