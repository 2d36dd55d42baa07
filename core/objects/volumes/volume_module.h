#pragma once
// Start-up and shutdown of the trigger-volume module: one manager in a
// module global, fitted to each world when it is ready and reset when it
// unloads.
#include "core/objects/volumes/volume_manager.h"

namespace engine {

// The bounds of the current world; false when there is none. Provided by
// whoever owns the world (null: no world).
using VolumeWorldBoundsSource = bool (*)(VolumeBox* out);
void SetVolumeWorldBoundsSource(VolumeWorldBoundsSource source);

// Makes the manager (its selectors resolving object type names), declares
// the volume types and adds the world callbacks. False, with no manager and
// no callbacks, when the manager cannot be made.
// A second call while started keeps the manager.
bool InitVolumeModule();
// Deletes the manager and takes the world callbacks out again; nothing
// without a manager.
void ShutdownVolumeModule();
// Null before start-up and after shutdown.
VolumeManager* GetVolumeManager();

// The selectors' names are object type names: a type is its default
// descriptor, the descriptor an object of it holds.
VolumeTypeId ResolveObjectType(std::string_view name, void* context);

// The world callbacks: refit the grid, reset the manager.
void OnVolumeWorldReady();
void OnVolumeWorldTeardown();

}  // namespace engine
