// The headless run's scene hooks: before the first frame forty objects go
// into the scene index (thirty-nine boxes along x and a volume over three of
// them) and an overlap through the overlap queries' scene finds the three;
// a scene query whose caster reaches ten units measures two of three bodied
// targets through the physics layer's measurer; an editable mesh is made and
// drawn by the renderer's draw callback every frame. After the last frame
// the line is printed ("scene hooks: overlap 3 of 40 objects, 1 mesh drawn,
// 2 targets measured"). The run's own VM, classes, index and query world are
// used when there are, else the demo's own.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/groups/object_groups.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "render/scene/environment_blend.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_type.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/demo_scripts.h"
#include "render/scene/scene_index.h"
#include "render/scene/scene_query.h"
#include "script/utility/editable_mesh.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/utility/query_filter.h"
#include "script/utility/query_functions.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr const char* kDemoGroup = "scene hooks demo";

struct HooksDemo {
  script::EditableMesh* mesh = nullptr;
  int32_t previousDrawMode = 0;
  int32_t overlapped = 0;
  int32_t objects = 0;
  int32_t measured = 0;
};

HooksDemo* g_demo = nullptr;

int32_t RunOverlap(SceneIndex* index) {
  const bool ownWorld = script::GetOverlapScene() == nullptr;
  if (ownWorld) BeginSceneIndexWorld();
  std::vector<ScriptRef> owners;
  std::vector<int32_t> added;
  for (int32_t x = 0; x < 39; ++x) {
    owners.emplace_back();
    NewScriptVector3({static_cast<float>(x), 0, 0}, &owners.back());
    added.push_back(index->Add(owners.back(), {x + 0.1f, 0, 0}, {x + 0.9f, 1, 1}));
  }
  ScriptRef volume, filter, found;
  NewScriptVector3({11, 0, 0}, &volume);
  added.push_back(index->Add(volume, {10, 0, 0}, {12.95f, 1, 1}, 0x10));  // passed by itself
  g_demo->objects = static_cast<int32_t>(added.size());
  script::NewQueryFilterObject(&filter);
  script::OverlapObjects(volume, filter, 40, &found);
  const ScriptArrayPayload* array = GetScriptArray(found);
  const int32_t count = array != nullptr ? array->Count() : 0;
  for (const int32_t i : added) index->Remove(i);
  if (ownWorld) EndSceneIndexWorld();
  return count;
}

int32_t RunMeasurement() {
  std::unique_ptr<phx::World> ownWorld;
  std::unique_ptr<phx::QueryWorld> ownQuery;
  if (script::GetSceneQueryWorld() == nullptr) {
    ownWorld = std::make_unique<phx::World>(phx::WorldDesc{}, phx::WorldVersion);
    ownQuery = std::make_unique<phx::QueryWorld>(ownWorld.get());
    script::SetSceneQueryWorld(ownQuery.get());
  }
  phx::World* world = script::GetSceneQueryWorld()->world;
  std::vector<Entity*> entities;
  std::vector<phx::Body*> bodies;
  int32_t measured = 0;
  {
    const auto member = [&](const Float3& at, ScriptRef* out) {
      Entity* anchor = Entity::Create("scene hooks anchor");
      anchor->SetWorldMatrix(Matrix4::Translation(at));
      Entity* e = Entity::Create("scene hooks member");
      e->SetWorldMatrix(Matrix4::Translation(at));
      e->AttachToEntity(anchor);
      entities.push_back(e);
      entities.push_back(anchor);
      NewEntityScriptObject(e, out);
    };
    ScriptRef owner, caster;
    member({0, 0, 0}, &owner);
    NewScriptVector3({0, 0, 0}, &caster);
    bodies.push_back(phx::AddStaticSphere(world, {0, 0, 0}, 10));
    bodies.back()->ownerObject = caster.Get();
    bodies.back()->touchOnly = 1;
    std::vector<ScriptRef> targets(3);
    const Float3 places[3] = {{3, 0, 0}, {0, 0, 4}, {-20, 0, 0}};  // the last beyond the caster's reach
    for (int32_t i = 0; i < 3; ++i) {
      member(places[i], &targets[static_cast<size_t>(i)]);
      bodies.push_back(phx::AddStaticSphere(world, places[i], 0.5f));
      bodies.back()->ownerObject = targets[static_cast<size_t>(i)].Get();
      GetObjectGroups().Add(kDemoGroup, targets[static_cast<size_t>(i)].Get());
    }
    SceneQuery query;
    query.owner = owner;
    query.caster = caster;
    NewScriptArray(&query.groupNames, ScriptType::String());
    if (ScriptArrayPayload* names = GetScriptArray(query.groupNames)) names->PushBack(ScriptValue::FromString(kDemoGroup));
    std::vector<MeasuredTarget> states;
    query.ClassifyTargets(&states);
    for (const MeasuredTarget& t : states)
      if (t.state == TargetState::Visible || t.state == TargetState::PassedSight) ++measured;
    for (const ScriptRef& t : targets) GetObjectGroups().Remove(kDemoGroup, t.Get());
  }
  for (phx::Body* b : bodies) world->RemoveBody(b);
  for (Entity* e : entities) e->Release();
  if (ownQuery != nullptr) script::SetSceneQueryWorld(nullptr);
  return measured;
}

void StartHooksDemo() {
  if (g_demo != nullptr) return;
  g_demo = new HooksDemo();
  HooksDemo& d = *g_demo;
  {
    // Result arrays and group names are made through the environment; the
    // demo's own lives only while the demo's queries run.
    DemoScriptScope scripts("SceneHooks");
    ClassRef filterClass;
    ScriptRef probe;
    script::NewQueryFilterObject(&probe);
    if (!probe) {
      filterClass = scripts.Vm()->CreateClass("SceneHooksFilter");
      script::LoadQueryFilterClass(filterClass.Get());
    }
    probe.Reset();
    if (SceneIndex* index = GetSceneIndex()) d.overlapped = RunOverlap(index);
    d.measured = RunMeasurement();
    if (filterClass) script::ForgetFilterClasses();
  }
  // Drawn by the renderer's draw callback in every frame from now on.
  d.mesh = script::EditableMesh::CreateBox("scene hooks box", {0, 1, 4}, 1.0f);
  d.previousDrawMode = script::GetMeshDrawMode();
  script::SetMeshDrawMode(1);
}

void StopHooksDemo() {
  HooksDemo* d = g_demo;
  if (d == nullptr) return;
  g_demo = nullptr;
  const int32_t drawn = script::MeshesDrawnLastFrame();
  script::SetMeshDrawMode(d->previousDrawMode);
  if (d->mesh != nullptr) d->mesh->Release();
  const EnvironmentBlend* blend = GetEnvironmentBlend();
  const std::string preset = blend == nullptr ? "off" : blend->ShownPreset().empty() ? "default" : blend->ShownPreset();
  AddRunReportF("render", "scene hooks: overlap %d of %d objects, %d mesh%s drawn, %d targets measured; environment %s",
                d->overlapped, d->objects, drawn, drawn == 1 ? "" : "es", d->measured, preset.c_str());
  delete d;
}

}  // namespace

bool InstallSceneHooksDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartHooksDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopHooksDemo(); });
  return before && after;
}

}  // namespace engine
