#include "effects/runtime/updated_models.h"

#include <algorithm>

#include "core/startup/program_entry.h"
#include "engine/application.h"
#include "engine/log.h"
#include "effects/runtime/effect_script_classes.h"
#include "engine/script/script_environment.h"
#include "render/scene/render_objects.h"

namespace engine {

namespace {

std::vector<RenderObject*> g_models;  // counted
int32_t g_frameKey = -1;
Application* g_frameOwner = nullptr;

}  // namespace

void UpdatedModels::SetUpdated(bool on, RenderObject* model) {
  if (model == nullptr) return;
  auto it = std::find(g_models.begin(), g_models.end(), model);
  if (on && it == g_models.end()) {
    model->AddRef();
    g_models.push_back(model);
  } else if (!on && it != g_models.end()) {
    *it = g_models.back();
    g_models.pop_back();
    CountedObject::Release(model);
  }
}

bool UpdatedModels::Contains(const RenderObject* model) {
  return std::find(g_models.begin(), g_models.end(), model) != g_models.end();
}

int32_t UpdatedModels::Count() { return static_cast<int32_t>(g_models.size()); }

void UpdatedModels::ReleaseAll() {
  std::vector<RenderObject*> models;
  models.swap(g_models);
  for (RenderObject* model : models) CountedObject::Release(model);
}

void UpdateListedModels(const void* frame) {
  for (RenderObject* model : g_models) GetModelUpdater().UpdateModel(model, frame, true);
}

WeakRef& UpdatedModelModule::ClassRef() { return EffectScriptClassSlot(EffectScriptClassId::UpdatedModel); }

bool UpdatedModelModule::Init() {
  if (!Ready()) {
    LogFatal("Updated models", "The updated-model module is not ready.");
    return false;
  }
  AnnounceEffectScriptClass(EffectScriptClassId::UpdatedModel);
  Application* app = GetCurrentApplication();
  if (app != nullptr && g_frameOwner == nullptr) {
    g_frameKey = app->FrameBeginCallbacks().Add([](Application& running) { UpdateListedModels(&running); });
    g_frameOwner = app;
  }
  return true;
}

// Unlike a step that stays listed for the application's life, the step
// leaves with the module: a later start (or another application) adds its
// own, and no frame advances models after the effects are gone. The listed
// models are let go here too, while the renderer that made them still runs,
// rather than at process exit.
void UpdatedModelModule::Shutdown() {
  WithdrawEffectScriptClass(EffectScriptClassId::UpdatedModel);
  if (g_frameOwner != nullptr) {
    g_frameOwner->FrameBeginCallbacks().Remove(g_frameKey);
    g_frameOwner = nullptr;
    g_frameKey = -1;
  }
  UpdatedModels::ReleaseAll();
}

}  // namespace engine
