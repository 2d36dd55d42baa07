#pragma once
// The render module's small operations for components outside this
// system: each passes its arguments on to a target the owner of that
// component installs (nothing happens without one), or answers a constant.
#include <cstdint>

#include "engine/callable.h"

namespace engine {

namespace platform {
class CommandContext;
}  // namespace platform

class Renderer;
class SceneNodeTree;
class ViewSet;

struct RenderModuleTargets {
  // The render host's operation on the engine's global object.
  void* hostObject = nullptr;
  void (*hostOperation)(void* object, int32_t a, int32_t b, int32_t c) = nullptr;
  void (*contextOperation)(platform::CommandContext* context, int32_t kind, int32_t a, int32_t b) = nullptr;
  void (*viewSetOperation)(ViewSet* views, int32_t a, int32_t b, int32_t c) = nullptr;
  // The scene SceneNodeStep looks at, and the outside step it runs.
  SceneNodeTree* sceneTree = nullptr;
  uint32_t sceneKey = 0;
  float sceneValues[2] = {};
  const void* sceneRecord = nullptr;
  void (*sceneStep)(int32_t a, float first, float second, const void* record) = nullptr;
  // The engine's reset of a number of the module's records.
  void (*resetRecords)(int32_t count) = nullptr;
};
void SetRenderModuleTargets(const RenderModuleTargets& targets);
const RenderModuleTargets& GetRenderModuleTargets();

void ForwardToRenderHost(int32_t a, int32_t b, int32_t c);
// The command context's operation of kind 4.
void ForwardToContext(platform::CommandContext* context, int32_t a, int32_t b);
// The view set's operation with (0, 0, 0), run by the job system.
void ForwardToViewSet(ViewSet* views);
void ForwardDeactivate(Renderer* renderer);
// Runs the scene step with `a` when the scene's tree holds the node of the
// scene's key.
bool SceneNodeStep(int32_t a);
// The engine's reset of the module's twelve records, then the view set's.
void ResetTwelveRecords(ViewSet* views);

// Objects that call a callable on each of their elements.
class CallbackVisitable {
 public:
  virtual ~CallbackVisitable();
  virtual void Visit(const Callable<void(void* element)>& callback) = 0;
};
// Calls the object's visit with a callable that holds `a` and `b` and hands
// them to `each` with every element.
void VisitWithCallback(CallbackVisitable* object, void* a, void* b, void (*each)(void* element, void* a, void* b));

// The module's constant answers.
inline uint32_t RenderModuleWord() { return 0; }
inline bool RenderModuleYes() { return true; }
inline bool RenderModuleNo() { return false; }

}  // namespace engine
