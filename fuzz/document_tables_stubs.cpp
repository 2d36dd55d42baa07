// Stand-ins for what the table readers' files reach beyond the tables:
// the scene's object list, the frame's clock, the application, the view
// post-processing and the script VM (no objects, frames, views or scripts
// here; a reader that called the ones that stop would stop the target).
#include <cstdlib>
#include <string_view>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_globals.h"
#include "core/startup/program_entry.h"
#include "render/scenedraw/view_post.h"

#include "core/objects/object_attachments.h"
#include "core/objects/script/part_script.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

// The view-settings folder: empty, so no entry reads a file.
constinit StartupVariable<StringVariable> ViewSettingsFolder;
float FrameDeltaTime = 0.0f;
Application* GetCurrentApplication() { return nullptr; }
void SetViewCurveSampler(ViewCurveSampler) {}
void UnregisterSceneObject(CompositeObject*) {}
ScriptBindingTable* GetPartBaseBindingTable() { return nullptr; }
ScriptRef* CreateWeakRefScriptObject(ScriptRef*, const ClassRef*, void*, WeakRefBlock**) { std::abort(); }
void ScriptObject::Destroy(ScriptObject*) { std::abort(); }

ScriptEnvironment* GetScriptEnvironment() { return nullptr; }
platform::ScriptObjectAllocator* ScriptEnvironment::ObjectAllocator() const { std::abort(); }

namespace platform {
ScriptVm* GetScriptVm() { return nullptr; }
ScriptClass* ScriptVm::ClassOfObject(ScriptObject*) { std::abort(); }
int32_t GetField(ScriptObject*, uint32_t, ScriptValue*) { std::abort(); }
void ScriptVm::CreateObject(ScriptObjectAllocator*, ScriptClass*, ScriptRef*) { std::abort(); }
bool ScriptVm::CreateObjectWith(ScriptObjectAllocator*, const ClassRef&, ScriptConstructionRecord*, ScriptRef*) {
  std::abort();
}
bool ScriptVm::InvokeMemberOnRef(const ScriptRef*, uint32_t, int32_t, ScriptValue*) { std::abort(); }
}  // namespace platform

}  // namespace engine
