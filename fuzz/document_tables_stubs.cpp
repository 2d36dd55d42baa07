// Stand-ins for what the table readers' files reach beyond the tables:
// the scene's object list, the frame's clock, the application, the view
// post-processing, the script VM, the render device and the input
// bridge's settings (no objects, frames, views, scripts, device or
// settings run here; a reader that called the ones that stop would stop
// the target).
#include <cstdlib>
#include <string_view>

#include "core/jobs/barriers.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_globals.h"
#include "core/startup/program_entry.h"
#include "input/bridge/input_bridge.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/gpu_particle_pool.h"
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
// No object is ever activated here, so none is on the scheduler's lists.
FrameScheduler& GetFrameScheduler() { std::abort(); }
void FrameScheduler::ForgetObject(ActivatableObject*) { std::abort(); }
// The timed view effects are job nodes of the frame; no frame runs here.
constinit StartupGlobal<CoreJobNode> MainBarrier;
void ReleaseAfterFrameGraph(void*, RetiredRelease) { std::abort(); }
ScriptBindingTable* GetPartBaseBindingTable() { return nullptr; }
ScriptRef* CreateWeakRefScriptObject(ScriptRef*, const ClassRef*, void*, WeakRefBlock**) { std::abort(); }
void ScriptObject::Destroy(ScriptObject*) { std::abort(); }

ScriptEnvironment* GetScriptEnvironment() { return nullptr; }
platform::ScriptObjectAllocator* ScriptEnvironment::ObjectAllocator() const { std::abort(); }
// The environment is null here, so a native class is never built on it.
int32_t ScriptEnvironment::HandlerCount(uint32_t) const { std::abort(); }
ClassRef ScriptEnvironment::BuildClass(uint32_t) { std::abort(); }

namespace platform {
ScriptVm* GetScriptVm() { return nullptr; }
ScriptClass* ScriptVm::ClassOfObject(ScriptObject*) { std::abort(); }
int32_t GetField(ScriptObject*, uint32_t, ScriptValue*) { std::abort(); }
int32_t SetField(ScriptObject*, uint32_t, const ScriptValue&) { std::abort(); }
void ScriptVm::CreateObject(ScriptObjectAllocator*, ScriptClass*, ScriptRef*) { std::abort(); }
bool ScriptVm::CreateObjectWith(ScriptObjectAllocator*, const ClassRef&, ScriptConstructionRecord*, ScriptRef*) {
  std::abort();
}
bool ScriptVm::InvokeMemberOnRef(const ScriptRef*, uint32_t, int32_t, ScriptValue*) { std::abort(); }
}  // namespace platform

void BuildInputBridgeGlobals(GlobalsRun&) { std::abort(); }

namespace platform {
// No render device: the particles' constant table keeps its blocks in
// memory and never makes or fills the device's copies.
RenderDevice* GetRenderDevice() { return nullptr; }
bool Texture::SetStorage(int32_t, int32_t, int32_t, int32_t, const void*) { std::abort(); }
void* Texture::Map(int32_t, int32_t*) { std::abort(); }
bool Texture::Unmap() { std::abort(); }
Texture* TextureRegister::CreateTexture(const char*, uint32_t, int32_t, const void*) { std::abort(); }
bool TextureRegister::DestroyTexture(Texture*) { std::abort(); }
void CommandContext::Record(ContextOp, uint32_t, uint32_t, uint32_t, const void*, const void*) { std::abort(); }
}  // namespace platform

// No frame's effects target, so no GPU particle pool to hand the tables' bytes to.
EffectDrawTarget* GetEffectDrawTarget() { return nullptr; }
void GpuParticleWork::SetTable(GpuParticleTable, const void*, size_t) {}

}  // namespace engine
