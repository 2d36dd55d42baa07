#include "effects/decals/decal_demo.h"

#include <cmath>
#include <cstdio>

#include "views/view_registry.h"
#include "effects/decals/decal_frame_draws.h"
#include "effects/decals/decal_manager.h"
#include "effects/runtime/effect_scene_sources.h"
#include "engine/application.h"
#include "platform/physics/physics_engine.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr uint32_t MovingEntityKey = 0xdec0u;

struct DecalDemo {
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  // The ground's receiver: the world data's when the loaded world brought
  // receivers, else the demo's own.
  DecalReceiverNode ground;
  bool ownGround = false;
  CatalogueDescriptorRef scorch;
  CatalogueDescriptorRef mark;
  View view;
  bool ownView = false;
  int32_t frame = 0;
  int32_t cast = 0;
  float nextScorch = -1.0f;  // the decal clock's time of the next scorch
  int32_t hits = 0;
  Matrix4 entity;
  // The ground under the lamp, where its bolt strikes and its sparks land.
  Float3 scorchCentre;
  // The marks on the unseen moving entity are the test bench's.
  bool marks = false;
  Application* app = nullptr;
  int32_t callbackKey = -1;
};
DecalDemo* g_demo = nullptr;

// The moving entity's place now, for the decals kept in its space.
bool MovingEntityWorld(uint32_t objectKey, int32_t, Matrix4* world, void*) {
  if (g_demo == nullptr || objectKey != MovingEntityKey) return false;
  *world = g_demo->entity;
  return true;
}

// Its fade curve: whole for `hold` seconds, gone at `lifetime` (the last
// key's time, when the manager lets the decal go).
FloatCurveRef HoldThenFade(float hold, float lifetime) {
  auto* curve = new FloatCurve();
  curve->keys = {Float2{0.0f, 1.0f}, Float2{hold, 1.0f}, Float2{lifetime, 0.0f}};
  return FloatCurveRef::Adopt(curve);
}

CatalogueDescriptorRef DemoType(const char* category, float size) {
  CatalogueDescriptorRef ref = CatalogueDescriptorRef::Adopt(MakeDescriptor<DecalDescriptor>());
  auto* type = ref.As<DecalDescriptor>();
  if (type == nullptr) return ref;
  type->fadeCurve = HoldThenFade(DecalDemoHoldSeconds, DecalDemoLifetimeSeconds);
  type->category = InternedString::FromCString(category);
  type->variants.emplace_back();
  type->variants.back().SetPath(EngineString(category));
  type->sizeMin = type->sizeMax = size;
  type->angleRange = 3.14159265f;
  return ref;
}

}  // namespace

bool StartDecalDemo() {
  DecalManager* manager = GetDecalManager();
  if (g_demo != nullptr || manager == nullptr) return false;
  g_demo = new DecalDemo();
  phx::AddStaticBox(&g_demo->world, Float3{0.0f, -0.5f, 0.0f}, Float3{20.0f, 0.5f, 20.0f});
  g_demo->ownGround = GetDecalReceiverIndex().Nodes().empty();
  if (g_demo->ownGround) {
    g_demo->ground.receiverKind = 1;
    g_demo->ground.triangles = 2;
    g_demo->ground.boundsMin = Float3{-20.0f, -1.0f, -20.0f};
    g_demo->ground.boundsMax = Float3{20.0f, 0.0f, 20.0f};
    GetDecalReceiverIndex().Add(&g_demo->ground);
  }
  // The decals need a view to be seen from; the run may have none.
  if (CountViews() == 0) g_demo->ownView = SetView(0, &g_demo->view, false);
  manager->OnWorldLoaded();
  SetDecalObjectWorlds(&MovingEntityWorld, nullptr);
  g_demo->scorch = DemoType("scorch", 0.3f);
  g_demo->mark = DemoType("mark", 0.25f);
  g_demo->scorchCentre = GetEffectSceneSources().lampFoot;
  g_demo->marks = EffectTestBenchShown();
  return true;
}

void StepDecalDemo(float) {
  DecalManager* manager = GetDecalManager();
  if (g_demo == nullptr || manager == nullptr) return;
  const int32_t frame = g_demo->frame++;
  const float angle = 0.05f * static_cast<float>(frame);
  g_demo->entity = Matrix4::Translation(Float3{3.0f * std::cos(angle), 1.0f, 3.0f * std::sin(angle)});
  // On the decal clock, which their fades run on: at most the lifetime over
  // the interval alive, however long the frames take.
  const float now = DecalTime();
  if (g_demo->nextScorch >= 0.0f && now < g_demo->nextScorch) return;
  g_demo->nextScorch = (g_demo->nextScorch < 0.0f ? now : g_demo->nextScorch) + DecalDemoSecondsApart;
  if (g_demo->nextScorch <= now) g_demo->nextScorch = now + DecalDemoSecondsApart;  // a long frame skips the missed ones
  // A ray down at a point on a spiral round the lamp's foot, out to the
  // reach of its sparks.
  const int32_t n = g_demo->cast;
  const float turn = 2.39996f * static_cast<float>(n);  // the golden angle: the marks spread evenly
  const float reach = DecalDemoReach * std::sqrt(static_cast<float>(n % 16 + 1) / 16.0f);
  const float x = g_demo->scorchCentre.x + reach * std::cos(turn);
  const float z = g_demo->scorchCentre.z + reach * std::sin(turn);
  const phx::QueryWorld query(&g_demo->world);
  phx::QueryFilter filter;
  phx::RayHit hit;
  ++g_demo->cast;
  if (query.CastRay(Vector4{x, 5.0f, z, 0.0f}, Vector4{x, -5.0f, z, 0.0f}, filter, &hit) && hit.HasHit()) {
    ++g_demo->hits;
    hit.normal = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
    manager->SpawnAtHit(g_demo->scorch, hit);
  }
  if (!g_demo->marks) return;
  // A mark on the moving entity, kept in its space.
  phx::RayHit onEntity;
  onEntity.hit = true;
  const Float3 at = g_demo->entity.GetTranslation();
  onEntity.position = Vector4{at.x, at.y, at.z, 0.0f};
  onEntity.normal = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
  DecalSpawn spawn;
  DecalSpawn::FromHit(&spawn, InternedString(), g_demo->mark, onEntity, false);
  if (manager->RegisterMaterials(spawn)) manager->SpawnOnNode(spawn, MovingEntityKey, -1, g_demo->entity);
}

int StopDecalDemo(bool print) {
  DecalDemo* demo = g_demo;
  if (demo == nullptr) return 0;
  DecalManager* manager = GetDecalManager();
  int32_t alive = 0;
  if (manager != nullptr) {
    alive = manager->ActiveStatic().count;
    if (print) {
      AddRunReportF("decals", "%d rays cast, %d hit, %d static decals alive (%d pending), %d on the moving entity, "
                  "%d material records, receivers from the %s\n",
                  demo->cast, demo->hits, alive, manager->Pending().count + manager->Submitted().count,
                  manager->AttachedCount(MovingEntityKey, -1), manager->MaterialCount(),
                  demo->ownGround ? "sample" : "world");
    }
    manager->ClearAll();
  }
  SetDecalObjectWorlds(nullptr, nullptr);
  if (demo->ownGround) GetDecalReceiverIndex().Remove(&demo->ground);
  if (demo->ownView) SetView(0, nullptr, false);
  if (demo->app != nullptr && demo->callbackKey >= 0) demo->app->FrameEndCallbacks().Remove(demo->callbackKey);
  while (!demo->world.bodies.empty()) demo->world.RemoveBody(demo->world.bodies.back());
  delete demo;
  g_demo = nullptr;
  return alive;
}

bool InstallDecalDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [&app](ServiceRegistry*) {
    if (!StartDecalDemo()) return;
    g_demo->app = &app;
    g_demo->callbackKey = app.FrameEndCallbacks().Add([](Application&) { StepDecalDemo(1.0f / 60.0f); });
  });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopDecalDemo(true); });
  return before && after;
}

}  // namespace engine
