/*
 * Builds the one manager and connects it to the rest of the engine. InitVolumeModule gives it type
 * lookup and view following, publishes it in gManager, then registers the script binding, the
 * volume types and the world callbacks. From then on a ready world passes its bounds through
 * gBounds to the grid, and an unloading world resets the manager. The bounds source is set
 * independently of start and shutdown, so it stays in place across a restart.
 */
#include "core/objects/volumes/volume_module.h"

#include "core/objects/volumes/volume_component_script.h"

#include <new>

#include "core/entity/transform_attachment.h"
#include "core/entity/world_callbacks.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/script/console_service.h"
#include "core/objects/volumes/volume_types.h"
#include "engine/script/script_environment.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {
VolumeManager* gManager = nullptr;
VolumeWorldBoundsSource gBounds = nullptr;
ENGINE_HOOK_SLOT(VolumeWorldBoundsSource, "game objects", gBounds != nullptr);

// The listener source follows a view's camera while the view exists; the
// view module answers for the views (none before it starts).
TransformAttachment* ViewListenerAttachment(int32_t viewIndex) {
  // The matrix is thrown away; the call only tests that the view exists, so a missing view yields
  // null instead of an attachment.
  Matrix4 camera;
  if (!GetViewCameraMatrix(viewIndex, &camera)) return nullptr;
  return NewViewAttachment(viewIndex);
}

// Binds the global function that sets the module option.
void BindModuleOptionFunction(ScriptClass*) { console::BindSetModuleOption(GetScriptEnvironment()); }
}  // namespace

void SetVolumeWorldBoundsSource(VolumeWorldBoundsSource source) { gBounds = source; }

VolumeManager* GetVolumeManager() { return gManager; }

// An unknown name gives null; the context argument is unused, which is why InitVolumeModule passes
// null for it.
VolumeTypeId ResolveObjectType(std::string_view name, void*) {
  const MemberDesc* type = FindObjectType(name);
  return type != nullptr ? type->defaultDescriptor.Get() : nullptr;
}

bool InitVolumeModule() {
  if (gManager != nullptr) return true;
  auto* manager = new (std::nothrow) VolumeManager();
  if (manager == nullptr) return false;
  // Checked before gManager is set or anything is registered, so a failed start has nothing to
  // undo but the object itself.
  if (!manager->IsUsable()) {
    delete manager;
    return false;
  }
  manager->Selectors().SetResolver(ResolveObjectType, nullptr);
  manager->SetViewSource(ViewListenerAttachment);
  gManager = manager;
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler handler(&BindModuleOptionFunction);
    environment->RegisterHash(SetModuleOptionHash, &handler);
  }
  RegisterVolumeTypes();
  AddWorldReadyCallback(OnVolumeWorldReady);
  AddWorldUnloadCallback(OnVolumeWorldTeardown);
  return true;
}

void ShutdownVolumeModule() {
  if (gManager == nullptr) return;
  // Taken out with the module, so a later start does not bind it twice.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Unregister(SetModuleOptionHash);
  }
  ReleaseVolumeComponentScriptClass(GetScriptEnvironment());
  // The callbacks come out before the manager is deleted; both also test gManager, so a direct
  // call after shutdown does nothing.
  RemoveWorldReadyCallback(OnVolumeWorldReady);
  RemoveWorldUnloadCallback(OnVolumeWorldTeardown);
  delete gManager;
  gManager = nullptr;
}

void OnVolumeWorldReady() {
  VolumeBox box;
  // Without a manager, a source or a world, the grid keeps the dimensions it had.
  if (gManager == nullptr || gBounds == nullptr || !gBounds(&box)) return;
  gManager->FitGridToWorld(box);
}

void OnVolumeWorldTeardown() {
  if (gManager != nullptr) gManager->Reset();
}

}  // namespace engine
