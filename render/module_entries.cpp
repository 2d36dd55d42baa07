// The start-up's entry points that the render folder defines (declared by
// the start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "effects/ribbons/ribbon_types.h"
#include "render/scene/scene_module.h"
#include "render/viewsettings/view_settings_stack.h"
#include "script/utility/mesh_descriptor.h"
#include "script/utility/presence_watcher.h"
#include "script/utility/utility_library.h"
#include "ui/ui_class_desc.h"

namespace engine {

// The script host: it brings up the libraries it hosts with the service
// table and takes them down again at its shutdown (the scene module, which
// makes its own recording device when none is registered yet, and the
// script utility library with the presence watchers beside it), then the
// view module and the view settings stack. The utility library's mesh
// module declares its descriptor type in the UI class descriptor, under the
// emitter shapes' type key, through the getters given to it first.
bool InitScriptEnvironmentModule(ServiceRegistry* registry) {
  if (!SceneModule::Init(registry)) return false;
  script::SetUiClassDescGetter(&GetUiClassDesc);
  script::SetEmitterShapeKeyGetter(&effects::GetEmitterShapeTypeKey);
  if (!script::ScriptUtilityLibrary::Initialize(registry)) return false;
  if (!script::RegisterWatchers()) return false;
  if (!InitViewModule(registry)) return false;
  return render::InitViewSettings();
}
void ShutdownScriptEnvironmentModule(ServiceRegistry* registry) {
  render::ShutdownViewSettings();
  ShutdownViewModule(registry);
  script::UnregisterWatchers();
  script::ScriptUtilityLibrary::Shutdown(registry);
  SceneModule::Shutdown(registry);
}

}  // namespace engine
