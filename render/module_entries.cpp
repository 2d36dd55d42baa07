// The start-up's entry points that the render folder defines (declared by
// the start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "core/reflection/emitter_shape_keys.h"
#include "render/scene/scene_module.h"
#include "render/viewsettings/view_settings_stack.h"
#include "engine/startup/service_registry.h"
#include "script/utility/mesh_descriptor.h"
#include "script/utility/presence_watcher.h"
#include "script/utility/resource_handlers.h"
#include "script/utility/utility_library.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

// The script host: it brings up the libraries it hosts with the service
// table and takes them down again at its shutdown (the scene module, which
// makes its own recording device when none is registered yet, and the
// script utility library with the presence watchers beside it), then the
// view module and the view settings stack. The utility library's mesh
// module declares its descriptor type in the UI class descriptor, under the
// emitter shapes' type key, through the getters given to it first. The
// host's service for the script library (the callable lists its units add
// to) is made here when the start path brought none; the registry owns it.
bool InitScriptEnvironmentModule(ServiceRegistry* registry) {
  if (!SceneModule::Init(registry)) return false;
  script::SetUiClassDescGetter(&GetUiClassDesc);
  script::SetEmitterShapeKeyGetter(&GetEmitterShapeTypeKey);
  if (registry != nullptr && registry->GetEntry(script::UtilityLibraryTypeId()) == nullptr) {
    // A refused entry destroys the service itself.
    if (auto* service = NewService<script::LibraryHostService>()) {
      registry->SetEntry(script::UtilityLibraryTypeId(), &DestroyService<script::LibraryHostService>, service);
    }
  }
  if (!script::ScriptUtilityLibrary::Initialize(registry)) return false;
  // The renderer is up: watchers ask it whether their objects are seen.
  script::SetPresenceTest(&script::SceneObjectSeen);
  if (!script::RegisterWatchers()) return false;
  if (!InitViewModule(registry)) return false;
  return render::InitViewSettings();
}
void ShutdownScriptEnvironmentModule(ServiceRegistry* registry) {
  render::ShutdownViewSettings();
  ShutdownViewModule(registry);
  script::UnregisterWatchers();
  script::SetPresenceTest(nullptr);
  script::ScriptUtilityLibrary::Shutdown(registry);
  SceneModule::Shutdown(registry);
}

}  // namespace engine
