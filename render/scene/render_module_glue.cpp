/*
 * Passes the module's calls on to function pointers held in one global table that
 * SetRenderModuleTargets fills. Each forwarder tests its pointer before the call, so an entry left
 * null turns that operation into a no-op. Deactivating a renderer, clearing a view set and
 * visiting elements act on the caller's own object instead.
 */
#include "render/scene/render_module_glue.h"

#include "core/scene/model_instance.h"
#include "render/frame/renderer.h"
#include "render/frame/view_set.h"

namespace engine {
namespace {

RenderModuleTargets g_targets;
constexpr int32_t ModuleRecordCount = 12;
constexpr int32_t ContextOperationKind = 4;

}  // namespace

// Replaces the whole table: to change one entry, copy the current table first, or the others fall
// back to null.
void SetRenderModuleTargets(const RenderModuleTargets& targets) { g_targets = targets; }
const RenderModuleTargets& GetRenderModuleTargets() { return g_targets; }

void ForwardToRenderHost(int32_t a, int32_t b, int32_t c) {
  if (g_targets.hostOperation != nullptr) g_targets.hostOperation(g_targets.hostObject, a, b, c);
}

void ForwardToContext(platform::CommandContext* context, int32_t a, int32_t b) {
  if (g_targets.contextOperation != nullptr) g_targets.contextOperation(context, ContextOperationKind, a, b);
}

void ForwardToViewSet(ViewSet* views) {
  if (g_targets.viewSetOperation != nullptr) g_targets.viewSetOperation(views, 0, 0, 0);
}

void ForwardDeactivate(Renderer* renderer) {
  if (renderer != nullptr) renderer->Deactivate();
}

bool SceneNodeStep(int32_t a) {
  if (g_targets.sceneTree == nullptr || g_targets.sceneStep == nullptr) return false;
  // The node is only a condition; the step receives the stored values and record, not the node.
  if (g_targets.sceneTree->FindNode(g_targets.sceneKey) == nullptr) return false;
  g_targets.sceneStep(a, g_targets.sceneValues[0], g_targets.sceneValues[1], g_targets.sceneRecord);
  return true;
}

void ResetTwelveRecords(ViewSet* views) {
  if (g_targets.resetRecords != nullptr) g_targets.resetRecords(ModuleRecordCount);
  if (views != nullptr) views->Clear();
}

CallbackVisitable::~CallbackVisitable() = default;

void VisitWithCallback(CallbackVisitable* object, void* a, void* b, void (*each)(void* element, void* a, void* b)) {
  if (object == nullptr || each == nullptr) return;
  // The callable lives on this stack frame, so Visit must finish with it before returning.
  const Callable<void(void*)> callback = [a, b, each](void* element) { each(element, a, b); };
  object->Visit(callback);
}

}  // namespace engine
