// The ballistic arc components: 256 arcs of 33 path points each simulated
// (32 segment casts each, over a floor they never reach) and drawn once a
// frame; and SegmentLengthInside over 1,000 spheres. Neither may allocate
// from the heap once warm.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/entity/attachment_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "effects/modules/arc_component.h"
#include "effects/modules/sphere_volumes.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "heap_counter.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scenedraw/effect_draws.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/utility/scene_queries.h"

namespace {

using namespace engine;

constexpr int32_t ArcCount = 256;
constexpr int32_t SphereCount = 1000;

// The frame's effects target, taking each band as the device's pass would
// (its vertices read, nothing kept).
struct CountingTarget : EffectDrawTarget {
  int64_t corners = 0;
  bool Billboard(const EffectBillboard&) override { return true; }
  // The comma expression adds the vertex count to `corners` and then yields true.
  bool Strip(const EffectStrip& strip) override { return corners += static_cast<int64_t>(strip.vertices.size()), true; }
  bool Mesh(const EffectMesh&) override { return true; }
  bool Decal(EffectDecal) override { return true; }
  bool Flare(EffectFlare) override { return true; }
  bool Surface(EffectSurface) override { return true; }
};

// Member order counts here: `environment` points at `vm` and `query` at `world`, so each is
// declared after what it uses and destroyed before it.
struct ArcScene {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef attachmentClass;
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  std::unique_ptr<phx::QueryWorld> query;
  CountingTarget frame;
  std::vector<BallisticArcComponent*> arcs;
  ScriptEnvironment* previousEnvironment;
  ScriptVm* previousVm;

  // The script environment and VM are swapped in first and the old ones kept for the destructor.
  // The attachment class is in its slot before the loop calls Fixed to make attachment objects.
  ArcScene() {
    SetEffectDrawTarget(&frame);
    previousEnvironment = SetScriptEnvironment(&environment);
    previousVm = SetScriptVm(&vm);
    attachmentClass = vm.CreateClass("BenchAttachment");
    const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
    attachmentClass->SetCallbacks(&partSize, nullptr, nullptr);
    NodeAttachmentClassSlot().Assign(attachmentClass.Get());
    // With a gravity near 9.8, an arc that leaves y = 2 at 6 units a second upwards is at about y
    // = -29 after 3.2 seconds, far above this plane, so no cast ends early on a hit.
    phx::AddStaticPlane(&world, Float3{0, -1000, 0}, Float3{0, 1, 0});
    query = std::make_unique<phx::QueryWorld>(&world);
    script::SetSceneQueryWorld(query.get());
    for (int32_t i = 0; i < ArcCount; ++i) {
      BallisticArcComponent* arc = BallisticArcComponent::Create();
      Matrix4 start;
      // The arcs start one unit apart along x, from 0 to 255.
      start.SetTranslation(Float3{static_cast<float>(i), 2.0f, 0.0f});
      Matrix4 aim;
      aim.m[2][0] = 0.0f;
      // Row 2 becomes (0, 0.6, 0.8), of length 1 since 0.36 + 0.64 = 1, so the aim does not scale
      // the speed.
      aim.m[2][1] = 0.6f;
      aim.m[2][2] = 0.8f;
      arc->startObject = Fixed(start);
      arc->aimObject = Fixed(aim);
      arc->speed = 10.0f;
      arc->timeStep = 0.1f;
      // 3.2 / 0.1 gives 32 steps, and the starting point makes one more. Changing either value
      // changes the number of casts per frame.
      arc->maxTime = 3.2f;  // 33 points
      arc->SetEnabled(true);
      arc->Start();
      arcs.push_back(arc);
    }
  }
  // The arcs are released while the VM, the environment and the query world are still installed.
  // The query world is uninstalled before the bodies are removed, and the class references are
  // dropped before the old VM and environment return, in the reverse order of their installation.
  ~ArcScene() {
    SetEffectDrawTarget(nullptr);
    for (BallisticArcComponent* arc : arcs) BallisticArcComponent::Release(arc);
    script::SetSceneQueryWorld(nullptr);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    NodeAttachmentClassSlot().Release();
    attachmentClass = ClassRef();
    SetScriptVm(previousVm);
    SetScriptEnvironment(previousEnvironment);
  }
  ScriptRef Fixed(const Matrix4& m) {
    ScriptRef out;
    NewFixedNodeAttachmentObject(m, &out);
    return out;
  }
  // One frame: every arc simulated, then the frame after it drawn.
  int32_t Frame() {
    for (BallisticArcComponent* arc : arcs) arc->Update();
    const script::MeshDrawTarget target;
    // The complement of the counter can never equal the counter, so the draw is given a different
    // frame from the one the updates ran in, without the counter being advanced. The result is the
    // number of arcs drawn.
    return DrawArcComponents(target, ~GetFrameCounter());
  }
};

void BM_ArcComponentsFrame(benchmark::State& state) {
  ArcScene scene;
  for (int32_t i = 0; i < 3; ++i) scene.Frame();  // warm
  // This is the fourth warm frame, and it also proves that the measured work is complete: an arc
  // left undrawn would make the timing look better than it is.
  if (scene.Frame() != ArcCount) state.SkipWithError("not every arc was drawn");
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(scene.Frame());
  const int64_t allocations = HeapAllocationCount() - before;
  // This is the total over the whole run, not a figure per frame, so a single allocation in one
  // frame is enough to fail the benchmark.
  state.counters["heap_allocations"] = static_cast<double>(allocations);
  state.counters["arcs"] = ArcCount;
  if (allocations != 0) state.SkipWithError("arcs allocated once warm");
}
BENCHMARK(BM_ArcComponentsFrame)->Unit(benchmark::kMicrosecond);

void BM_SegmentLengthInside(benchmark::State& state) {
  SphereVolumeSet set;
  // The set is handed raw pointers, so each volume has a heap block of its own whose address does
  // not change when the vector grows.
  std::vector<std::unique_ptr<EffectSphereVolume>> volumes;
  for (int32_t i = 0; i < SphereCount; ++i) {
    volumes.push_back(std::make_unique<EffectSphereVolume>());
    // The centres form a grid of 100 by 10 with unit spacing; i = 457 sits at (57, 4). Radii run
    // from 0.5 to 1.499, so neighbours along a row overlap.
    volumes.back()->SetCentre(Float3{static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f});
    volumes.back()->SetRadius(0.5f + 0.001f * static_cast<float>(i));
    set.Register(volumes.back().get());
  }
  // Update follows the last registration and precedes the first query, so the queries run on the
  // finished set.
  set.Update();
  // The segment starts and ends beyond the grid, outside the spheres, and crosses its full length
  // close to the middle rows.
  const Float3 a{-5.0f, 4.5f, 0.1f};
  const Float3 b{105.0f, 5.5f, -0.1f};
  // One query runs before the count is taken, so what a first call may allocate is not charged to
  // the loop.
  benchmark::DoNotOptimize(set.SegmentLengthInside(a, b));
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(set.SegmentLengthInside(a, b));
  const int64_t allocations = HeapAllocationCount() - before;
  state.counters["heap_allocations"] = static_cast<double>(allocations);
  state.counters["spheres"] = SphereCount;
  if (allocations != 0) state.SkipWithError("the query allocated");
}
BENCHMARK(BM_SegmentLengthInside)->Unit(benchmark::kMicrosecond);

}  // namespace
