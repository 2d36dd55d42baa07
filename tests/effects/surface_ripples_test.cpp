/*
 * Checks rippling surfaces from their source slots and impact rings up to drawn pixels. Many of
 * the tests build a small node tree of flat boxes, give a manager a ground probe and let Gather or
 * SetUp turn the nodes into surfaces and proxies. Sources and impacts then go in, and
 * UpdateRipples or Simulate advances them in fixed time steps. Drawing is judged by the device's
 * recorded events, by the effect recorder and by pixels read back. The module, the global render
 * device and the frame delta are shared by the whole process, so a test that changes them restores
 * them before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/scene/model_instance.h"
#include "core/jobs/frame_pacing.h"
#include "core/scene/scene_hooks.h"
#include "effects/surfaces/ripple_field.h"
#include "effects/particles/impulse_volumes.h"
#include "effects/surfaces/surface_module.h"
#include "effects/surfaces/surface_ripples.h"
#include "engine/log_capture.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/frame_journal.h"
#include "render/frame/renderer.h"
#include "render/frame/view_set.h"
#include "render/scene/render_pass_jobs.h"
#include "render/scene_renderer_fixture.h"

#include "tests/core/entity_script_support.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

using Parameters = SurfaceMaterialParameters;

// A scene tree with a root and surface nodes: flat boxes with their own
// surface materials.
class SurfaceScene {
 public:
  // The root is kept as an index because the tree moves its nodes as it grows; a stored pointer
  // would dangle after a later Add.
  SurfaceScene() { root_ = tree_.Add("root", 1, -1, Float3{}); }

  // Registers a material under a name of its own, sets its kind and parameters, then adds a node
  // under the root that uses it. The returned pointer holds until the next node is added, so a
  // test that adds more surfaces looks the node up again by name.
  SceneNode* AddSurface(const char* name, int32_t kind, std::shared_ptr<Parameters> parameters,
                        const SurfaceBox& box, const char* properties = "surface") {
    const uint32_t material = MaterialLibrary::Add(std::string("surface test ") + name);
    MaterialLibrary::SetKind(material, kind, 7, std::move(parameters));
    // Count is read before the node goes in, so with the root present the first surface gets id
    // 101 and the next 102, clear of the root's 1.
    const int32_t index = tree_.Add(name, 100 + tree_.Count(), root_, Float3{});
    SceneNode* node = tree_.At(index);
    node->index = index;
    node->hasMesh = true;
    node->properties = properties;
    node->items.resize(1);
    // The item points into the library's entry and does not own it; lookups by kind on the node go
    // through this pointer.
    node->items[0].material = &MaterialLibrary::Entry(material)->single;
    node->itemCount = 1;
    const Float3 a = box.minimum, b = box.maximum;
    // Two triangles that share the diagonal from a to b and touch both extremes of the box on all
    // three axes, so bounds taken from the mesh equal the box. The sheet is level only if a.y
    // equals b.y; otherwise it rises from a.y at a.z to b.y at b.z.
    node->meshTriangles = {a, {b.x, a.y, a.z}, {b.x, b.y, b.z}, a, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    return node;
  }
  SceneNodeTree* Tree() { return &tree_; }
  SceneNode* Root() { return tree_.At(root_); }

 private:
  SceneNodeTree tree_;
  int32_t root_;
};

// Makes a fresh parameter block on each call, so a test can change one surface without touching
// another. The mode is the material's own numbering, which the surface maps to another: 1 becomes
// 2 and 2 becomes 1.
std::shared_ptr<Parameters> Enabled(int32_t mode = 1) {
  auto p = std::make_shared<Parameters>();
  p->enabled = 1;
  p->visibilityMode = mode;
  return p;
}

// A ground probe that finds nothing and leaves the height unwritten, so callers must look at the
// result before they read it.
bool NoGround(void*, const Float3&, const Float3&, float*) { return false; }
// A ground probe that finds ground at height 0 under any segment.
bool FlatGround(void*, const Float3&, const Float3&, float* y) {
  *y = 0.0f;
  return true;
}

// A view well above the origin looking down.
SurfaceView DownView() { return MakeSurfaceView({0.0f, 50.0f, 0.001f}, {0.0f, -1.0f, 0.0f}, 1.0f, 0.5f, 1000.0f); }

// ---------------------------------------------------------------------------
// Sources

TEST(SurfaceSources, FreeListHandsOutEverySlotOnceAndIgnoresBadFrees) {
  SurfaceRippleManager manager;
  std::set<int32_t> taken;
  // The manager has 512 slots, 0 to 511, and this loop takes them all. The insert reports false
  // for a slot already in the set, which is how a repeat would show.
  for (int32_t k = 0; k < 512; ++k) {
    const int32_t slot = manager.AllocateSource();
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(taken.insert(slot).second);
    // An allocated source starts with radius 1; a freed one reads 0, so the radius tells the two
    // states apart.
    EXPECT_EQ(manager.SourceAt(slot).radius, 1.0f);
  }
  EXPECT_EQ(manager.AllocateSource(), -1);
  // The second refusal matters: if a failed allocation left the cursor moved, the free list would
  // be out of step for the frees below.
  EXPECT_EQ(manager.AllocateSource(), -1) << "a refused allocation gives its cursor step back";
  manager.FreeSource(17);
  manager.FreeSource(17);  // a second free of the same slot changes nothing
  // Both values lie just outside 0 to 511 and must be ignored, not pushed as slots that a later
  // allocation would hand out.
  manager.FreeSource(-1);
  manager.FreeSource(512);
  // All other slots are still held, so 17 is the one possible answer, and the list must be empty
  // again after it.
  EXPECT_EQ(manager.AllocateSource(), 17);
  EXPECT_EQ(manager.AllocateSource(), -1) << "the double free did not push 17 twice";
}

// Runs the free list under contention and then checks that no slot is held by two threads at once.
TEST(SurfaceSources, RacingThreadsNeverShareASlot) {
  SurfaceRippleManager manager;
  // Eight threads make 200 attempts and give back 67 of them, rounds 0, 3 and so on up to 198.
  // That would leave 8 * 133 = 1,064 held, more than the 512 slots, so the run also covers the
  // empty list.
  constexpr int32_t kThreads = 8;
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t round = 0; round < 200; ++round) {
        const int32_t slot = manager.AllocateSource();
        if (slot < 0) continue;
        // A thread writes just its own list, and the outer vector was sized before the threads
        // began, so no lock is needed here.
        got[t].push_back(slot);
        if (round % 3 == 0) {
          manager.FreeSource(slot);
          // The freed slot must leave the list, since another thread may rightly hold it from now
          // on and the final check would count it as shared.
          got[t].pop_back();
        }
      }
    });
  }
  // The lists may be read after the joins and not before, as the threads write them without a
  // lock.
  for (std::thread& thread : threads) thread.join();
  std::set<int32_t> held;
  for (const auto& list : got) {
    for (int32_t slot : list) EXPECT_TRUE(held.insert(slot).second) << "slot " << slot << " handed out twice";
  }
}

TEST(SurfaceSources, SettingAFreeSourceMakesItsFirstUpdateAMove) {
  SurfaceRippleManager manager;
  // The slot is set without being allocated first. SetSource looks at the source's state: a free
  // one gets a last position far from any real place, so the next update sees it as moved.
  manager.SetSource(3, {1.0f, 2.0f, 3.0f}, 0.5f, 0.25f);
  const RippleSource& s = manager.SourceAt(3);
  EXPECT_EQ(s.lastPosition.x, RippleSource::FarAway);
  EXPECT_EQ(s.lastPosition.y, RippleSource::FarAway);
  EXPECT_EQ(s.lastPosition.z, FLT_MIN);
  EXPECT_EQ(s.radius, 0.5f);
  // The slot is in use now, so its last position is left alone. Resetting it here would make a
  // source look moved on each set, even when it rests.
  manager.SetSource(3, {9.0f, 9.0f, 9.0f}, 0.5f, 0.25f);
  EXPECT_EQ(s.lastPosition.z, FLT_MIN) << "a set source keeps its last position";
  manager.SetSource(600, {0.0f, 0.0f, 0.0f}, 1.0f, 1.0f);  // ignored
}

// ---------------------------------------------------------------------------
// Steps

TEST(SurfaceSteps, FixedStepsAreCountedCappedAndTheRestDropped) {
  RippleSurface counted;
  counted.stepRate = 30.0f;
  counted.stepTime = 1.0f / 30.0f;
  // 0.2 s at 30 steps a second is 6 steps. CountSteps takes them all out of the accumulator and
  // knows no cap; the cap belongs to Simulate.
  EXPECT_EQ(counted.CountSteps(0.2f), 6);
  EXPECT_NEAR(counted.stepAccumulator, 0.0f, 1e-6f);

  const SurfaceView view = DownView();
  RippleSurface run;
  run.stepRate = 30.0f;
  run.stepTime = 1.0f / 30.0f;
  // The same 0.2 s makes 6 steps due but 3 run. The other 3 are discarded, not carried over, so a
  // long frame does not burden the frames after it. No targets were made for this surface, and its
  // steps are counted all the same.
  EXPECT_EQ(run.Simulate(0.2f, view, nullptr, 0), 3);
  EXPECT_EQ(run.stepCount, 3);
  EXPECT_NEAR(run.stepAccumulator, 0.0f, 1e-6f) << "the steps beyond 3 are dropped";
  // 0.05 s is 1.5 steps: one runs and the half step, 1/60 s, stays for the next call.
  EXPECT_EQ(run.Simulate(0.05f, view, nullptr, 0), 1);
  EXPECT_NEAR(run.stepAccumulator, 1.0f / 60.0f, 1e-5f);

  for (float rate : {0.0f, -5.0f, NAN}) {
    RippleSurface still;
    still.stepRate = rate;
    // The comparison is false for NaN as well as for zero and negative rates, so the three cases
    // get a step time of 0 and no division by a bad rate.
    still.stepTime = rate > 0.0f ? 1.0f / rate : 0.0f;
    // Ten seconds would give many steps at a usable rate; here the call must end with none and not
    // loop on a zero step time.
    EXPECT_EQ(still.Simulate(10.0f, view, nullptr, 0), 0) << rate;
    EXPECT_EQ(still.stepCount, 0);
  }
}

// With its targets, a surface's steps draw the node's mesh into the
// ping-pong targets by turns, each cleared before its first step, reading
// the other target and the drawing target (the source over white, made
// once); the impacts go with the first step only, the sources with every
// step, and the frame's targets are put back.
TEST(SurfaceSteps, StepsDrawIntoThePingPongTargetsByTurns) {
  SurfaceScene scene;
  SceneNode* node = scene.AddSurface("drawn", RippleSurfaceMaterialKind, Enabled(0), {{-5, 0, -5}, {5, 0.1f, 5}});
  // The surface is configured from this block, not from the one on the node's material, so the
  // rate, size and strength scale below are the ones that count.
  Parameters parameters;
  parameters.stepRate = 30.0f;
  parameters.width = 8;
  parameters.height = 4;
  parameters.strengthScale = 2.0f;
  RippleSurface surface;
  surface.Configure(0, node, parameters);
  platform::RenderDevice device;
  ASSERT_TRUE(surface.CreateTargets(&device));
  // Stands for the frame's own target. It is bound before the simulation so that the end of the
  // test can see it bound again.
  platform::Texture* frameTarget = platform::GetTextureRegister()->CreateTexture("surface frame target", 1, 1, nullptr);
  device.BeginFrame(1);
  device.Context()->SetRenderTargets(frameTarget, nullptr);
  surface.AddImpact({0.0f, 0.0f, 0.0f}, 1.0f, 0.5f, {0.0f, 0.0f, 0.0f});
  // A radius of 0 marks an empty entry, so the two sources are given one.
  RippleImpact sources[2];
  sources[0].radius = sources[1].radius = 1.0f;

  // What one simulation step was given: the target it wrote, whether that was cleared since it was
  // bound, the two textures it read and the two buffer counts.
  struct Draw {
    const void* target;
    bool cleared;
    const void* reads[2];
    uint32_t impacts, sources;
  };
  // Replays the recorded events from the given index and returns one entry for each use of the
  // simulation pipeline. It carries the bound target, the clear flag and the buffer counts along,
  // as the device's state would be carried.
  auto drawsFrom = [&](int32_t first) {
    std::vector<Draw> draws;
    const void* target = nullptr;
    bool cleared = false;
    uint32_t impacts = 0, bound = 0;
    for (int32_t k = first; k < device.EventCount(); ++k) {
      const platform::RenderEvent& e = device.Events()[k];
      // Binding a target resets the flag, so a clear counts just for the target bound when it
      // happened.
      if (e.op == platform::ContextOp::SetRenderTargets) target = e.object, cleared = false;
      if (e.op == platform::ContextOp::Clear) cleared = true;
      // Here e.a is the buffer slot and e.b the number of entries. Any slot other than the impact
      // one is taken as the sources.
      if (e.op == platform::ContextOp::BindShaderBuffer) {
        (e.a == RippleSurface::ImpactBufferSlot ? impacts : bound) = e.b;
      }
      if (e.op == platform::ContextOp::SetPipeline && e.a == RippleSurface::SimulationPipeline) {
        const auto* options = static_cast<const platform::PipelineOptions*>(e.args);
        // The factor carries the surface's strength scale, 2, times its texels per unit, so
        // ripples keep their strength whatever the target's resolution.
        EXPECT_FLOAT_EQ(options->colourFactors[0], 2.0f * surface.texelsPerUnitU);
        draws.push_back({target, cleared, {options->textures[0], options->textures[1]}, 0, 0});
      }
      // The counts are read at the draw because buffers may be bound after the pipeline. They
      // persist between steps in this replay, so a step without impacts has to bind a count of 0
      // to be seen as such.
      if (e.op == platform::ContextOp::DrawVertices && !draws.empty()) {
        EXPECT_EQ(e.object, node);
        draws.back().impacts = impacts, draws.back().sources = bound;
      }
    }
    return draws;
  };
  int32_t first = device.EventCount();
  // Six steps are due and three run, which is enough to see both targets used and the first one
  // used again.
  EXPECT_EQ(surface.Simulate(0.2f, DownView(), sources, 2), 3);
  ASSERT_NE(surface.drawTarget, nullptr);
  EXPECT_EQ(surface.drawTarget->Width(), surface.sourceTexture->Width());
  platform::Texture* const a = surface.pingPong[0];
  platform::Texture* const b = surface.pingPong[1];
  platform::Texture* const d = surface.drawTarget;
  std::vector<Draw> draws = drawsFrom(first);
  ASSERT_EQ(draws.size(), 3u);
  // Step 0 writes a and reads b, step 1 writes b and reads a, step 2 writes a again, now without a
  // clear because its content is the history. The impact appears in step 0 alone; repeating it
  // would strengthen it with the number of steps.
  const Draw expected[3] = {{a, true, {b, d}, 1, 2}, {b, true, {a, d}, 0, 2}, {a, false, {b, d}, 0, 2}};
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(draws[k].target, expected[k].target) << k;
    EXPECT_EQ(draws[k].cleared, expected[k].cleared) << k;
    EXPECT_EQ(draws[k].reads[0], expected[k].reads[0]) << k;
    EXPECT_EQ(draws[k].reads[1], expected[k].reads[1]) << k;
    EXPECT_EQ(draws[k].impacts, expected[k].impacts) << k;
    EXPECT_EQ(draws[k].sources, expected[k].sources) << k;
  }
  EXPECT_EQ(surface.boundTexture, a) << "the next step reads the last one's target";
  // The simulation changes the bound target in the middle of a frame, so it must put back the one
  // it found, or later draws would land in a ripple target.
  EXPECT_EQ(device.Context()->CurrentTargets().colours[0], frameTarget);

  // The drawing target is made once and the targets stay cleared.
  first = device.EventCount();
  // Slightly more than one step, so that rounding cannot leave the accumulator just short. The
  // last step wrote a, so this one must write b.
  EXPECT_EQ(surface.Simulate(1.0f / 30.0f + 1e-4f, DownView(), nullptr, 0), 1);
  EXPECT_EQ(surface.drawTarget, d);
  draws = drawsFrom(first);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].target, b);
  EXPECT_FALSE(draws[0].cleared);
  EXPECT_EQ(draws[0].sources, 0u);
  // Making the drawing target takes a full-screen draw; none in this call shows that the target
  // was reused.
  int32_t fullscreen = 0;
  for (int32_t k = first; k < device.EventCount(); ++k) {
    fullscreen += device.Events()[k].op == platform::ContextOp::DrawFullscreen ? 1 : 0;
  }
  EXPECT_EQ(fullscreen, 0);
  device.EndFrame();
  surface.ReleaseTargets();
  EXPECT_EQ(surface.drawTarget, nullptr);
  // The test created this texture in the shared register and gives it back itself; ReleaseTargets
  // frees what the surface made.
  platform::GetTextureRegister()->ReleaseTexture(frameTarget);
}

TEST(SurfaceSteps, VisibilityModesDecideWhetherASurfaceSimulates) {
  SurfaceScene scene;
  SceneNode* node = scene.AddSurface("seen", RippleSurfaceMaterialKind, Enabled(), {{-1, 0, -1}, {1, 0.1f, 1}});
  const SurfaceView looking = DownView();
  const SurfaceView away = MakeSurfaceView({0.0f, 50.0f, 0.0f}, {0.0f, 1.0f, 0.001f}, 1.0f, 0.5f, 1000.0f);
  // The camera is 49.9 above the surface's top. Looking away, a visible distance of 1000 keeps a
  // mode 2 surface running and a distance of 1 does not, while a mode 1 surface stops in spite of
  // its 1000 because distance has no say there.
  struct Case {
    int32_t materialMode;  // mapped: 1 -> 2, 2 -> 1
    const SurfaceView* view;
    float visibleDistance;
    bool simulates;
  } cases[] = {
      {1, &looking, 0.0f, true},   {1, &away, 1000.0f, false},  // only when visible
      {2, &away, 1000.0f, true},   {2, &away, 1.0f, false},     // visible or near
      {0, &away, 0.0f, true},                                   // always
  };
  for (const Case& c : cases) {
    auto p = Enabled(c.materialMode);
    p->visibleDistance = c.visibleDistance;
    RippleSurface surface;
    surface.Configure(0, node, *p);
    // The delta has to cover at least one step at the default rate; otherwise a surface allowed to
    // simulate would also return 0 and the cases could not be told apart.
    EXPECT_EQ(surface.Simulate(1.0f / 60.0f + 1e-4f, *c.view, nullptr, 0) > 0, c.simulates)
        << c.materialMode << " " << c.visibleDistance;
    EXPECT_EQ(surface.active != 0, c.simulates);
  }
}

// ---------------------------------------------------------------------------
// Impacts

TEST(SurfaceImpacts, LandOnEveryTouchedSurfaceInARingOfSixteen) {
  SurfaceScene scene;
  auto scaled = Enabled();
  scaled->strengthScale = 2.0f;
  // Box a ends at x = 10 and box b begins at 10.5. The impact at 10.25 with radius 1 spans 9.25 to
  // 11.25 and so touches both, though its centre lies in neither.
  scene.AddSurface("a", RippleSurfaceMaterialKind, scaled, {{0, 0, 0}, {10, 1, 10}});
  scene.AddSurface("b", RippleSurfaceMaterialKind, Enabled(), {{10.5f, 0, 0}, {20, 1, 10}});
  scene.AddSurface("far", RippleSurfaceMaterialKind, Enabled(), {{100, 0, 100}, {110, 1, 110}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.Gather(scene.Tree(), scene.Root());
  ASSERT_EQ(manager.Surfaces().size(), 3u);
  // The manager offers the impact to its surfaces, and the ones it touches keep their own copy
  // with their own strength: 1.5 / 2 = 0.75 for a, and 1.5 / 1 cut to 1 for b.
  manager.AddImpact({10.25f, 0.5f, 5.0f}, 1.0f, 1.5f);
  EXPECT_EQ(manager.Surfaces()[0].ImpactCount(), 1);
  EXPECT_EQ(manager.Surfaces()[1].ImpactCount(), 1);
  EXPECT_EQ(manager.Surfaces()[2].ImpactCount(), 0);
  EXPECT_FLOAT_EQ(manager.Surfaces()[0].ImpactAt(0).strength, 0.75f) << "1.5 / scale 2";
  EXPECT_FLOAT_EQ(manager.Surfaces()[1].ImpactAt(0).strength, 1.0f) << "clamped to 1";

  RippleSurface& b = manager.Surfaces()[1];
  // Surface b already holds one impact, so these 16 make 17. The last goes round to entry 0, which
  // is why ImpactAt(0) shows z = 16 and the count stays at 16.
  for (int32_t k = 1; k <= 16; ++k) b.AddImpact({11.0f, 0.0f, static_cast<float>(k)}, 1.0f, -1.0f, {});
  EXPECT_EQ(b.ImpactCount(), 16);
  EXPECT_EQ(b.ImpactAt(0).position.z, 16.0f) << "the 17th impact overwrote the oldest";
  EXPECT_EQ(b.ImpactAt(0).strength, 0.0f) << "negative strength clamps to 0";
  RippleImpact taken[16];
  // Taking hands over the whole ring and empties it. The caller's array must have room for 16.
  EXPECT_EQ(b.TakeImpacts(taken), 16);
  EXPECT_EQ(b.ImpactCount(), 0);
}

TEST(SurfaceImpacts, EightThreadsAddWhileTheSimulationTakes) {
  RippleSurface surface;
  // Holds the threads back until all have been created, so that the adds truly overlap with the
  // takes below.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      // All threads write the same x, y and strength, so a complete impact can be recognised
      // whoever wrote it. Only z differs, and it is not compared.
      for (int32_t k = 0; k < 2000; ++k) surface.AddImpact({1.0f, 2.0f, static_cast<float>(t)}, 1.0f, 0.5f, {});
    });
  }
  go = true;
  RippleImpact taken[16];
  for (int32_t k = 0; k < 500; ++k) {
    // Taken while 16,000 adds are under way; the result must stay within the ring's 16 however far
    // the adders have got.
    const int32_t n = surface.TakeImpacts(taken);
    ASSERT_LE(n, 16);
    for (int32_t i = 0; i < n; ++i) {
      // A slot being written reads as empty, never torn.
      const bool empty = taken[i].radius == 0.0f;
      EXPECT_TRUE(empty || (taken[i].position.x == 1.0f && taken[i].position.y == 2.0f && taken[i].strength == 0.5f));
    }
  }
  for (std::thread& thread : threads) thread.join();
  // The last take may come after every add (a busy machine runs the adders
  // first), so the count is only bounded here; it saturates at the ring's
  // size however many impacts come after.
  EXPECT_LE(surface.ImpactCount(), 16);
  // The adders are done, so 20 adds are certain to fill a ring of 16 whatever the last take left
  // in it.
  for (int32_t k = 0; k < 20; ++k) surface.AddImpact({1.0f, 2.0f, 0.0f}, 1.0f, 0.5f, {});
  EXPECT_EQ(surface.ImpactCount(), 16);
}

// ---------------------------------------------------------------------------
// Gathering and the ripple update

TEST(SurfaceGathering, ParametersModesLogsReplacementAndDepth) {
  SurfaceScene scene;
  // The five surfaces differ in one respect or two: this one replaces its mesh and has a depth,
  // and the others cover a bad mode with a missing property, a disabled block and the second
  // material kind.
  auto replaced = Enabled(2);
  replaced->replaceMesh = 1;
  replaced->hasDepth = 1;
  replaced->depth = 4.0f;
  auto badMode = Enabled(7);
  auto disabled = std::make_shared<Parameters>();
  scene.AddSurface("one", RippleSurfaceMaterialKind, Enabled(1), {{0, 0, 0}, {1, 1, 1}});
  SceneNode* second = scene.AddSurface("two", RippleSurfaceMaterialKind, replaced, {{0, 0, 0}, {1, 1, 1}});
  scene.AddSurface("keyless", RippleSurfaceMaterialKind, badMode, {{0, 0, 0}, {1, 1, 1}}, "other");
  scene.AddSurface("off", RippleSurfaceMaterialKind, disabled, {{0, 0, 0}, {1, 1, 1}});
  scene.AddSurface("simulated", SimulatedSurfaceMaterialKind, Enabled(2), {{0, 0, 0}, {1, 1, 1}});
  // The capture has to be open before Gather, which is when the messages are written.
  LogCapture capture;
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.Gather(scene.Tree(), scene.Root());
  second = scene.Tree()->FindByName("two");  // the tree grew since

  // The disabled surface is the one left out, so the indices below mean one, two, keyless and
  // simulated. The proxy count is also 4, but it includes the disabled one.
  ASSERT_EQ(manager.Surfaces().size(), 4u);
  EXPECT_EQ(manager.Surfaces()[0].visibilityMode, 2);
  EXPECT_EQ(manager.Surfaces()[1].visibilityMode, 1);
  // Mode 7 lies outside the known ones and falls back to 0, which simulates whether seen or not,
  // with one warning in the log.
  EXPECT_EQ(manager.Surfaces()[2].visibilityMode, 0);
  EXPECT_EQ(manager.Surfaces()[3].kind, 1);
  EXPECT_EQ(manager.Surfaces()[3].strengthScale, 1.0f);
  EXPECT_EQ(manager.AllProxies().size(), 4u) << "a disabled record still gets its proxy";
  ASSERT_EQ(manager.ReplacedProxies().size(), 1u);
  EXPECT_EQ(manager.ReplacedProxies()[0]->Node(), second);
  EXPECT_EQ(second->stateFlags & 0xffu, 224u);
  EXPECT_EQ(manager.PlainProxies().size(), 3u);
  ASSERT_EQ(manager.DrawRecords().size(), 4u);
  // The box starts at y = 0 and half the depth is taken off its bottom: 0 - 4 / 2 = -2. The record
  // without a depth keeps 0.
  EXPECT_FLOAT_EQ(manager.DrawRecords()[1].bounds.minimum.y, -2.0f) << "depth 4 lowers the bottom by 2";
  EXPECT_FLOAT_EQ(manager.DrawRecords()[0].bounds.minimum.y, 0.0f);

  // Messages are matched by their text, and the missing property also by node name. Exactly one of
  // each shows that the surfaces in good order log neither.
  int32_t missingKey = 0, badModes = 0;
  for (const LogEntry& e : capture.Entries()) {
    if (e.text.find("lacks its surface property") != std::string::npos && e.text.find("keyless") != std::string::npos) {
      EXPECT_EQ(e.level, 5u);
      ++missingKey;
    }
    if (e.text.find("visibility mode") != std::string::npos) {
      EXPECT_EQ(e.level, 4u);
      ++badModes;
    }
  }
  EXPECT_EQ(missingKey, 1);
  EXPECT_EQ(badModes, 1);
}

// Nodes added to the tree after the gathering move the ones before them:
// proxies, records, ripple surfaces and queued items still reach their node
// (and see it hidden).
TEST(SurfaceGathering, HoldersFollowTheirNodeWhenTheTreeGrowsPastThem) {
  SurfaceScene scene;
  scene.AddSurface("pool", RippleSurfaceMaterialKind, Enabled(1), {{-5, 0, -5}, {5, 0.1f, 5}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.Gather(scene.Tree(), scene.Root());
  ASSERT_EQ(manager.AllProxies().size(), 1u);
  ASSERT_EQ(manager.DrawRecords().size(), 1u);
  ASSERT_EQ(manager.Surfaces().size(), 1u);
  SurfaceView view = DownView();
  // The queue entry gets its node from the draw record, so it follows the node in the same way; a
  // plain pointer in its place would be stale after the adds below.
  std::vector<SurfaceQueuedItem> queue{{0, manager.DrawRecords()[0].node}};
  view.queue = queue.data();
  view.queueCount = 1;

  // This pointer is kept for its address alone and must not be read once the tree has grown.
  const SceneNode* before = scene.Tree()->FindByName("pool");
  // Enough nodes to force the tree to move its storage. The assertion after it makes sure that it
  // did, since the checks below would otherwise prove nothing.
  for (int32_t k = 0; k < 200; ++k) scene.Tree()->Add("later", 1000 + k, 0, Float3{});
  SceneNode* pool = scene.Tree()->FindByName("pool");
  ASSERT_NE(pool, before) << "the tree's nodes moved as it grew";

  EXPECT_EQ(manager.AllProxies()[0]->Node(), pool);
  EXPECT_TRUE(manager.DrawRecords()[0].node == pool);
  EXPECT_TRUE(manager.Surfaces()[0].node == pool);
  EXPECT_TRUE(queue[0].node == pool);
  EXPECT_TRUE(manager.AnyProxyVisible(view));
  // A null context is accepted here: the queued surface is still found and counted.
  EXPECT_EQ(manager.DrawAllQueued(nullptr, view), 1);
  EXPECT_GT(manager.Surfaces()[0].Simulate(1.0f / 30.0f, view, nullptr, 0), 0);

  // The flag is set on the node at its new address. A holder that still reached the old one would
  // go on seeing the surface as visible.
  pool->SetFlags(SceneNode::MarkBit, true);
  EXPECT_FALSE(manager.AnyProxyVisible(view)) << "the proxy reads the node where it lies now";
  EXPECT_EQ(manager.Surfaces()[0].Simulate(1.0f / 30.0f, view, nullptr, 0), 0)
      << "a hidden surface does not simulate";
}

TEST(SurfaceGathering, MovingSourcesBindToTheSurfaceTheyTouchAndLeaveIt) {
  SurfaceScene scene;
  // The two boxes leave a gap from x = -2 to 2. The source goes from -5 to 5 with radius 0.5, so
  // at either place it touches just one of them.
  scene.AddSurface("left", RippleSurfaceMaterialKind, Enabled(0 + 3), {{-10, 0, -1}, {-2, 1, 1}});
  scene.AddSurface("right", RippleSurfaceMaterialKind, Enabled(3), {{2, 0, -1}, {10, 1, 1}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.Gather(scene.Tree(), scene.Root());
  const SurfaceView view = DownView();
  const int32_t slot = manager.AllocateSource();
  manager.SetSource(slot, {-5.0f, 0.5f, 0.0f}, 0.5f, 0.5f);
  // A delta of 0 runs no steps, but sources are still compared with their last position, bound to
  // a surface and counted.
  manager.UpdateRipples(0.0f, view);
  EXPECT_EQ(manager.SourceAt(slot).surfaceIndex, 0);
  RippleImpact collected[16];
  EXPECT_EQ(manager.CollectSources(0, collected), 1) << "the move of this update is still collected";
  // This is the source's first move, so the previous position is the far-away one given when the
  // source was set.
  EXPECT_EQ(collected[0].extra[0], RippleSource::FarAway) << "a collected source carries its previous position";
  // The source was not set again, so its position now equals its last one and it is passed over,
  // though it stays bound to the left surface.
  manager.UpdateRipples(0.0f, view);
  EXPECT_EQ(manager.CollectSources(0, collected), 0) << "a source at rest makes no ripples";
  EXPECT_EQ(manager.SourceImpacts(), 1) << "the updates count the move once, the rest not at all";
  // The new place lies outside the left box, so the update must drop the old binding before it
  // looks for a new one. This second move brings the total to 2.
  manager.SetSource(slot, {5.0f, 0.5f, 0.0f}, 0.5f, 0.5f);
  manager.UpdateRipples(0.0f, view);
  EXPECT_EQ(manager.SourceAt(slot).surfaceIndex, 1) << "unbound from the left, bound to the right";
  EXPECT_EQ(manager.SourceImpacts(), 2);
}

// A surface takes 16 sources at once, so the 17th has to displace one or be refused.
TEST(SurfaceGathering, ASeventeenthSourceReplacesTheWeakest) {
  SurfaceScene scene;
  scene.AddSurface("pool", RippleSurfaceMaterialKind, Enabled(3), {{-100, 0, -100}, {100, 1, 100}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.Gather(scene.Tree(), scene.Root());
  for (int32_t k = 0; k < 17; ++k) {
    // Source 4 is the weakest at 0.1 and source 16 the strongest at 0.9, and the others are equal
    // at 0.5, so there is one clear entry to give up.
    const float strength = k == 4 ? 0.1f : k == 16 ? 0.9f : 0.5f;
    manager.SetSource(k, {static_cast<float>(k), 0.5f, 0.0f}, 0.5f, strength);
  }
  manager.UpdateRipples(0.0f, DownView());
  // The update collected already; a second collection sees the same moves.
  RippleImpact collected[16];
  ASSERT_EQ(manager.CollectSources(0, collected), 16);
  // Each source has its own number as x, so 16 in entry 4 shows that the strong source took the
  // weak one's place and that the others kept theirs.
  EXPECT_EQ(collected[4].position.x, 16.0f);
  EXPECT_FLOAT_EQ(collected[4].strength, 0.9f);
}

// ---------------------------------------------------------------------------
// Grid proxies and level meshes

TEST(SurfaceGrid, CellCountsAndLevels) {
  constexpr float cell = GridSurfaceProxy::CellSize;
  // A length under two cells gives one cell, so even an empty box has a cell to hold its state.
  // From there the count follows the length: 2.6 cells give 3.
  EXPECT_EQ(GridSurfaceProxy::CellsAlong(1.4f * cell), 1) << "under 2 cells gives one";
  EXPECT_EQ(GridSurfaceProxy::CellsAlong(0.0f), 1);
  EXPECT_EQ(GridSurfaceProxy::CellsAlong(2.6f * cell), 3);
  // The bound has to be applied before the conversion to an integer, as converting a float this
  // large is undefined.
  EXPECT_EQ(GridSurfaceProxy::CellsAlong(1.0e30f), GridSurfaceProxy::MaxCellsPerSide);
  // Infinity and NaN are not lengths and give a single cell, not the maximum; the maximum would
  // build a full grid from broken bounds.
  EXPECT_EQ(GridSurfaceProxy::CellsAlong(INFINITY), 1);
  EXPECT_EQ(GridSurfaceProxy::CellsAlong(NAN), 1);
  // Level 7 is the finest and serves the nearest cells, level 0 the farthest. Negative and NaN
  // distances count as near, so a bad distance costs detail and does not index outside the eight
  // levels.
  EXPECT_EQ(GridSurfaceProxy::LevelAt(0.0f), 7);
  EXPECT_EQ(GridSurfaceProxy::LevelAt(-5.0f), 7);
  EXPECT_EQ(GridSurfaceProxy::LevelAt(1.0e30f), 0);
  EXPECT_EQ(GridSurfaceProxy::LevelAt(NAN), 7);
  // 2.5 levels' worth of distance is cut to 2 whole levels, and 7 - 2 = 5.
  EXPECT_EQ(GridSurfaceProxy::LevelAt(2.5f / GridSurfaceProxy::LevelsPerDistance), 5);
}

// One probed corner is enough to give a cell its ground; the corners that found none take over the
// height that was found.
TEST(SurfaceGrid, OneCornerOverGroundFillsTheCell) {
  SurfaceScene scene;
  SceneNode* node = scene.AddSurface("corner", RippleSurfaceMaterialKind, Enabled(), {{0, 0, 0}, {16, 1, 16}});
  // Only the corner (1, 1) finds ground, at 3.
  auto probe = [](void*, const Float3& from, const Float3&, float* y) {
    // The comparison is exact, so it relies on the grid placing its corners at whole multiples of
    // the cell size from the box's minimum, here 0. The other three corners of the single cell
    // find nothing.
    if (from.x != GridSurfaceProxy::CellSize || from.z != GridSurfaceProxy::CellSize) return false;
    *y = 3.0f;
    return true;
  };
  GridSurfaceProxy proxy(node, node->index, probe, nullptr);
  ASSERT_EQ(proxy.CellsX(), 1);
  const SurfaceCell* cell = proxy.CellAt(0, 0);
  // The cell has ground and has not been collected for a view yet. A cell without ground has a
  // state of its own, which the second proxy below shows.
  EXPECT_EQ(cell->state, SurfaceCell::NotDrawn);
  for (float h : cell->corners) EXPECT_EQ(h, 3.0f);
  // The cell's box and centre come from the corner heights, not from the node's box, which begins
  // at y = 0.
  EXPECT_EQ(cell->boxMinimum.y, 3.0f);
  EXPECT_EQ(cell->centre.y, 3.0f);
  EXPECT_EQ(cell->visibility.registered != 0, true);

  // The first proxy is still alive and its cell is part of this count, so the count must stay as
  // it is while the second proxy exists: a cell without ground registers nothing.
  const int32_t before = platform::VisibilityRegistrationCount(GridSurfaceProxy::CellVisibilityKind);
  {
    GridSurfaceProxy bare(node, node->index, &NoGround, nullptr);
    EXPECT_EQ(bare.CellAt(0, 0)->state, SurfaceCell::NoGround);
    EXPECT_EQ(platform::VisibilityRegistrationCount(GridSurfaceProxy::CellVisibilityKind), before);
  }
}

TEST(SurfaceGrid, CollectionFollowsTheFootprintAndEndsAFullLevel) {
  SurfaceScene scene;
  // 40 by 40 cells make 1,600, more than the 1,024 instances that one level holds.
  constexpr float side = 40.0f * GridSurfaceProxy::CellSize;
  SceneNode* node = scene.AddSurface("grid", RippleSurfaceMaterialKind, Enabled(), {{0, 0, 0}, {side, 1, side}});
  GridSurfaceProxy proxy(node, node->index, &FlatGround, nullptr);
  auto arrays = std::make_unique<RippleInstanceArrays>();
  int32_t counts[8];

  const SurfaceView outside = MakeSurfaceView({-5000.0f, 50.0f, -5000.0f}, {0.0f, -1.0f, 0.001f}, 1.0f, 0.5f, 40.0f);
  // Seeing nothing is a success with all counts at 0. A false result is kept for a level that ran
  // full.
  EXPECT_TRUE(proxy.CollectInstances(outside, counts, arrays.get()));
  for (int32_t c : counts) EXPECT_EQ(c, 0);
  EXPECT_EQ(proxy.NearestVisible(0), GridSurfaceProxy::NoneVisible);

  // From high above, all 1,600 cells lie at one level: the 1,025th ends it.
  const SurfaceView above = MakeSurfaceView({side / 2, 2000.0f, side / 2 + 0.01f}, {0.0f, -1.0f, 0.0f}, 0.5f, 1.0f,
                                            5000.0f);
  LogCapture capture;
  // The collection ends when a level is full and reports it by its result and by the log. The
  // 1,024 instances already stored stay valid, and the remaining 576 cells are dropped.
  EXPECT_FALSE(proxy.CollectInstances(above, counts, arrays.get()));
  int32_t total = 0;
  for (int32_t c : counts) total += c;
  EXPECT_EQ(total, 1024);
  EXPECT_TRUE(capture.Contains("1,024 instances"));
  EXPECT_LT(proxy.NearestVisible(0), GridSurfaceProxy::NoneVisible);
}

// The manager collects every grid proxy of the view into one set of arrays:
// the second proxy's instances follow the first's instead of overwriting
// them.
TEST(SurfaceGrid, TheViewsProxiesShareTheArraysWithoutOverwriting) {
  SurfaceScene scene;
  constexpr float cell = GridSurfaceProxy::CellSize;
  // Two grids of 4 by 4 cells, west at columns 0 to 3 and east at columns 10 to 13, so an
  // instance's minimum x tells which grid it came from.
  scene.AddSurface("west", RippleSurfaceMaterialKind, Enabled(), {{0, 0, 0}, {4 * cell, 1, 4 * cell}});
  scene.AddSurface("east", RippleSurfaceMaterialKind, Enabled(), {{10 * cell, 0, 0}, {14 * cell, 1, 4 * cell}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&FlatGround, nullptr);
  // SetUp is used here, not Gather, since this test needs the grid proxies. No device is passed,
  // and the grids are built all the same.
  manager.SetUp(scene.Tree(), scene.Root(), nullptr);
  ASSERT_EQ(manager.GridProxies().size(), 2u);
  const SurfaceView above =
      MakeSurfaceView({7 * cell, 2000.0f, 2 * cell + 0.01f}, {0.0f, -1.0f, 0.0f}, 0.5f, 1.0f, 5000.0f);
  int32_t counts[8];
  manager.CollectGridInstances(above, counts);
  // Each column of cells of both grids, four cells deep.
  std::map<float, int32_t> columns;
  for (int32_t level = 0; level < 8; ++level) {
    // Instances are counted over all levels, as the cells' distance decides which level they land
    // in. Had the second grid started again at entry 0, columns of the first would be missing from
    // the map.
    for (int32_t k = 0; k < counts[level]; ++k) ++columns[manager.GridInstances()->instances[level][k].minimumX];
  }
  std::map<float, int32_t> expected;
  // Eight columns of four cells make 32 instances. The map compares its float keys exactly, which
  // works because both sides are whole multiples of the cell size.
  for (const float x : {0.0f, 1.0f, 2.0f, 3.0f, 10.0f, 11.0f, 12.0f, 13.0f}) expected[x * cell] = 4;
  EXPECT_EQ(columns, expected);
}

TEST(SurfaceGrid, LevelMeshesHaveTheirSizesAndMorphs) {
  struct Case {
    // Level n has 2^n squares a side, so (2^n + 1)^2 vertices and 2 * 4^n triangles. Level 3 gives
    // 9 * 9 = 81 and 2 * 64 = 128.
    int32_t level, vertices, triangles;
  } cases[] = {{0, 4, 2}, {3, 81, 128}, {7, 129 * 129, 32768}};
  for (const Case& c : cases) {
    ASSERT_EQ(RippleGridMeshSet::VertexCount(c.level), c.vertices);
    ASSERT_EQ(RippleGridMeshSet::TriangleCount(c.level), c.triangles);
    std::vector<RippleGridMeshSet::Vertex> v(static_cast<size_t>(c.vertices));
    // Indices have 16 bits. The finest level has 129 * 129 = 16,641 vertices, which fits; level 8
    // would have 257 * 257 = 66,049 and would not.
    std::vector<uint16_t> idx(static_cast<size_t>(c.triangles) * 3);
    RippleGridMeshSet::BuildLevel(c.level, v.data(), idx.data());
    EXPECT_LT(*std::max_element(idx.begin(), idx.end()), c.vertices);
    // The size of one square: level 7 uses one base cell, level 3 uses 1 << 4 = 16. With 8 squares
    // a side, level 3 is 128 base cells wide, the same as level 7, so all levels cover one grid
    // cell.
    const float cellSize = static_cast<float>(1 << (7 - c.level)) * GridSurfaceProxy::BaseCellSize;
    const int32_t n = (1 << c.level) + 1;
    EXPECT_FLOAT_EQ(v.back().x, GridSurfaceProxy::CellSize);
    if (c.level > 0) {
      // Vertices lie row by row, n to a row, so this is column 1 of row 1. Moving it by one square
      // puts it on its even neighbour, which is a vertex of the next coarser level; that lets two
      // levels blend without a gap.
      const RippleGridMeshSet::Vertex& odd = v[static_cast<size_t>(1 * n + 1)];
      EXPECT_FLOAT_EQ(odd.morphX, odd.x + cellSize) << "odd vertices morph by one cell";
      EXPECT_FLOAT_EQ(odd.morphZ, odd.z + cellSize);
      // Column 2 of row 2 exists in the coarser level too, so it has nowhere to move.
      const RippleGridMeshSet::Vertex& even = v[static_cast<size_t>(2 * n + 2)];
      EXPECT_EQ(even.morphX, even.x);
    } else {
      // Level 0 has no coarser level to blend into, so its four corners stay where they are.
      for (const auto& vertex : v) EXPECT_EQ(vertex.morphX, vertex.x);
    }
  }
}

// The scene's set-up uploads the eight level meshes once where the run has
// a recorder, and no more than they hold; the scene's release gives every
// buffer and query back. A run on the drawing device alone makes none.
TEST(SurfaceGrid, SceneSetUpUploadsTheLevelMeshesOnTheRecorderOnly) {
  // The exact bytes of the eight levels, vertices and 16-bit indices together, so padding or a
  // second upload would show as a difference.
  int64_t meshBytes = 0;
  for (int32_t l = 0; l < RippleGridMeshSet::Levels; ++l) {
    meshBytes += RippleGridMeshSet::VertexCount(l) * int64_t{sizeof(RippleGridMeshSet::Vertex)} +
                 RippleGridMeshSet::TriangleCount(l) * 3 * int64_t{sizeof(uint16_t)};
  }
  platform::RenderDevice device;
  for (bool recorder : {true, false}) {
    // The previous global device is kept and put back at the end of the pass. Whether one is set
    // decides if the module uploads at all.
    platform::RenderDevice* previousDevice = platform::SetRenderDevice(recorder ? &device : nullptr);
    ASSERT_TRUE(SurfaceRippleModule::Init());
    SurfaceRippleManager* manager = GetSurfaceRippleManager();
    // Taken after Init, so the differences below belong to the scene's set-up alone.
    const int32_t buffers = platform::DeviceBufferCount();
    const uint64_t bytes = platform::DeviceBufferBytes();
    device.BeginFrame(1);
    SurfaceRippleModule::OnSceneReady();
    SurfaceRippleModule::OnSceneReady();  // a second notice builds nothing more
    const RippleGridMeshSet* meshes = manager->GridMeshes();
    ASSERT_EQ(meshes != nullptr, recorder);
    // Each of the eight levels has a vertex buffer and an index buffer, 16 in all. The second
    // notice must not double that.
    EXPECT_EQ(platform::DeviceBufferCount(), buffers + (recorder ? 2 * RippleGridMeshSet::Levels : 0));
    EXPECT_EQ(platform::DeviceBufferBytes(), bytes + static_cast<uint64_t>(recorder ? meshBytes : 0));
    if (recorder) {
      EXPECT_EQ(meshes->LevelAt(7).vertexCount, 129 * 129);
      EXPECT_TRUE(meshes->IsPending()) << "the uploads wait for the frame";
    }
    device.EndFrame();
    if (recorder) {
      EXPECT_FALSE(meshes->IsPending()) << "the frame answered every upload";
    }
    // The release has to happen while the module still exists, as the manager is asked right after
    // it whether its meshes are gone.
    SurfaceRippleModule::OnSceneReleased();
    EXPECT_EQ(manager->GridMeshes(), nullptr);
    EXPECT_EQ(platform::DeviceBufferCount(), buffers);
    SurfaceRippleModule::Shutdown();
    platform::SetRenderDevice(previousDevice);
  }
}

// A set of the meshes holds every level in its buffers, filled and
// unmapped, and is pending until the device's frame answers the uploads;
// the set gives its buffers and queries back.
TEST(SurfaceGrid, AMeshSetUploadsEveryLevelAndWaitsForItsQueries) {
  platform::RenderDevice device;
  const int32_t buffers = platform::DeviceBufferCount();
  {
    // The set lives inside this block so that its destructor has run when the buffers are counted
    // after it.
    RippleGridMeshSet set(&device);
    EXPECT_FALSE(set.IsPending()) << "nothing uploaded yet";
    device.BeginFrame(1);
    ASSERT_TRUE(set.Build());
    EXPECT_EQ(platform::DeviceBufferCount(), buffers + 2 * RippleGridMeshSet::Levels);
    for (int32_t l = 0; l < RippleGridMeshSet::Levels; ++l) {
      const RippleGridMeshSet::Level& level = set.LevelAt(l);
      ASSERT_NE(level.vertices, nullptr) << l;
      EXPECT_EQ(level.vertexCount, RippleGridMeshSet::VertexCount(l));
      EXPECT_EQ(level.indexCount, RippleGridMeshSet::TriangleCount(l) * 3);
      // The levels are written through a mapping, which has to be closed again before the device
      // can use the buffers.
      EXPECT_FALSE(level.vertices->IsMapped() || level.indices->IsMapped()) << l;
      // The buffers hold the level's mesh as BuildLevel gives it.
      std::vector<RippleGridMeshSet::Vertex> v(static_cast<size_t>(level.vertexCount));
      std::vector<uint16_t> idx(static_cast<size_t>(level.indexCount));
      RippleGridMeshSet::BuildLevel(l, v.data(), idx.data());
      // Compared byte for byte, so a level that was cut short or written into another level's
      // buffer does not pass.
      EXPECT_EQ(std::memcmp(level.vertices->Data(), v.data(), v.size() * sizeof(v[0])), 0) << l;
      EXPECT_EQ(std::memcmp(level.indices->Data(), idx.data(), idx.size() * sizeof(idx[0])), 0) << l;
    }
    EXPECT_TRUE(set.IsPending());
    device.EndFrame();
    EXPECT_FALSE(set.IsPending()) << "the frame answered every upload";

    // Without a device the levels are filled all the same, with no query
    // to wait for.
    RippleGridMeshSet deviceless(nullptr);
    EXPECT_TRUE(deviceless.Build());
    EXPECT_EQ(deviceless.LevelAt(7).vertexCount, 129 * 129);
    EXPECT_FALSE(deviceless.IsPending());
  }
  // Covers both sets, the one without a device as well: its buffers are counted in the same place.
  EXPECT_EQ(platform::DeviceBufferCount(), buffers);
}

// ---------------------------------------------------------------------------
// Rendering entry points

TEST(SurfaceRendering, ReflectionNeedsDrawsAndRotatesOverProxies) {
  SurfaceScene scene;
  scene.AddSurface("a", RippleSurfaceMaterialKind, Enabled(), {{-5, 0, -5}, {5, 0.1f, 5}});
  scene.AddSurface("b", RippleSurfaceMaterialKind, Enabled(), {{-5, 1, -5}, {5, 1.1f, 5}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.Gather(scene.Tree(), scene.Root());
  SurfaceView view = DownView();
  std::vector<SurfaceQueuedItem> queue;
  // Both items go to the queue but are not passed to the view until later, so the first half of
  // the test runs with a view that has nothing to draw.
  for (const SurfaceDrawRecord& r : manager.DrawRecords()) queue.push_back({0, r.node});
  // No draws in the slot: nothing chosen, nothing touched.
  EXPECT_FALSE(manager.DrawOpaqueSurfaces(view));
  EXPECT_EQ(manager.OpaqueCount(0), 0);
  EXPECT_TRUE(manager.HasSurfacesInView(0)) << "the translucent count is still the constructed 1";
  // This call stores the view's translucent count, 0 here, over the initial value.
  // HasSurfacesInView therefore gives a true answer only once both draw calls have run for the
  // view.
  EXPECT_FALSE(manager.DrawTranslucentSurfaces(view));
  EXPECT_FALSE(manager.HasSurfacesInView(0));
  Float3 point{7, 7, 7}, normal{7, 7, 7};
  // A failed selection leaves its outputs alone, so the sevens survive and the caller keeps the
  // plane it had.
  EXPECT_FALSE(manager.SelectReflection(view, &point, &normal));
  EXPECT_EQ(point.x, 7.0f);
  EXPECT_EQ(manager.AllProxies()[0]->ViewCount(0), 0) << "no proxy was counted";

  view.queue = queue.data();
  view.queueCount = static_cast<int32_t>(queue.size());
  EXPECT_TRUE(manager.DrawOpaqueSurfaces(view));
  EXPECT_EQ(manager.OpaqueCount(0), 2);
  // maxViews 1: every visible proxy is a candidate; the first one can win.
  ASSERT_TRUE(manager.SelectReflection(view, &point, &normal));
  // The sheet rises 0.1 over a depth of 10, a slope of 0.01, so the normal's y is about 0.99995
  // and within the tolerance. The absolute value accepts either facing of the mesh.
  EXPECT_NEAR(std::fabs(normal.y), 1.0f, 1e-3f);
  EXPECT_EQ(manager.AllProxies()[1]->ViewCount(0), 0) << "a tie goes to the later proxy";
  // The count is the number of selections a proxy has waited through. Proxy 1 won and is back at
  // 0; proxy 0 lost and stands at 1, which gives it the next turn.
  EXPECT_EQ(manager.AllProxies()[0]->ViewCount(0), 1);
  ASSERT_TRUE(manager.SelectReflection(view, &point, &normal));
  EXPECT_EQ(manager.AllProxies()[0]->ViewCount(0), 0) << "the one that waited longest goes next";
  Matrix4 stored;
  // The selection stored a matrix for this view as it chose the plane; one still equal to the
  // default would mean that nothing had been stored.
  manager.GetReflectionMatrix(view, &stored);
  EXPECT_FALSE(stored.NearlyEquals(Matrix4{}, 1e-6f));
}

// A proxy's distance in a view: an unseen node gives its distance as a
// positive value and collects nothing; a seen one within the reflection
// range also collects its casters; a seen one beyond it collects none.
TEST(SurfaceRendering, VisibleDistanceCollectsCastersOnlyWhenSeenWithinRange) {
  SurfaceScene scene;
  SceneNode* node = scene.AddSurface("d", RippleSurfaceMaterialKind, Enabled(), {{-5, 0, -5}, {5, 0.1f, 5}});
  SurfaceProxy proxy(node);
  // Distances run from the camera to the box's top at y = 0.1, so 50 gives 49.9 and 600.1 gives
  // 600. The second row keeps the first one's place and turns the view away, so just the caster
  // disappears.
  const struct {
    Float3 position;
    Float3 forward;
    float distance;
    int32_t casters;
  } cases[] = {
      {{0.0f, 50.0f, 0.001f}, {0.0f, -1.0f, 0.0f}, 49.9f, 1},    // seen, near
      {{0.0f, 50.0f, 0.001f}, {0.0f, 0.0f, 1.0f}, 49.9f, 0},     // out of the view
      {{0.0f, 600.1f, 0.001f}, {0.0f, -1.0f, 0.0f}, 600.0f, 0},  // seen, past the range
  };
  for (const auto& c : cases) {
    // A new list for each case, since collecting adds to the list it is given.
    SurfaceCasterList casters;
    SurfaceView view = MakeSurfaceView(c.position, c.forward, 1.0f, 0.5f, 1000.0f);
    view.casters = &casters;
    EXPECT_NEAR(proxy.GetVisibleDistance(view), c.distance, 1e-2f) << c.position.y << " " << c.forward.y;
    EXPECT_EQ(casters.count, c.casters) << c.position.y << " " << c.forward.y;
    if (casters.count > 0) {
      // The caster stores the squared distance, here 49.9 * 49.9 = 2,490, hence the wider
      // tolerance.
      EXPECT_NEAR(casters.casters[0].distanceSquared, c.distance * c.distance, 1.0f);
    }
  }
  EXPECT_EQ(proxy.ViewCount(0), 0) << "asking for the distance counts no view";
}

// A node's surface material by kind, and the plane frame rendering asks of
// an object: its proxy's, else the chosen reflection plane.
TEST(SurfaceRendering, MaterialLookupsAndAnObjectsPlane) {
  SurfaceScene scene;
  // The blocks are kept here so that the lookups can be compared by address: they must return the
  // material's own block, not a copy.
  auto ripples = Enabled();
  auto simulated = Enabled(2);
  scene.AddSurface("rippling", RippleSurfaceMaterialKind, ripples, {{-5, 0, -5}, {5, 0.1f, 5}});
  scene.AddSurface("simulated", SimulatedSurfaceMaterialKind, simulated, {{-5, 1, -5}, {5, 1.1f, 5}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.Gather(scene.Tree(), scene.Root());
  const SceneNode* rippling = scene.Tree()->FindByName("rippling");
  const SceneNode* second = scene.Tree()->FindByName("simulated");
  const SceneNode* root = scene.Root();
  ASSERT_NE(rippling, nullptr);
  ASSERT_NE(second, nullptr);

  EXPECT_EQ(SurfaceRippleManager::GetSurfaceParameters(rippling), ripples.get());
  // Each lookup answers for one kind and gives null for the other, so a caller cannot read a
  // simulated surface's block as a rippling one's.
  EXPECT_EQ(SurfaceRippleManager::GetSurfaceParameters(second), nullptr);
  EXPECT_EQ(SurfaceRippleManager::GetSecondKindParameters(second), simulated.get());
  EXPECT_EQ(SurfaceRippleManager::GetSecondKindParameters(rippling), nullptr);
  const MaterialEntry* resource = SurfaceRippleManager::GetSurfaceResource(rippling);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->kind, RippleSurfaceMaterialKind);
  EXPECT_EQ(SurfaceRippleManager::GetSurfaceResource(second), nullptr);
  EXPECT_TRUE(SurfaceRippleManager::IsMaterialKind(second, SimulatedSurfaceMaterialKind));
  EXPECT_FALSE(SurfaceRippleManager::IsMaterialKind(second, RippleSurfaceMaterialKind));
  // The root has no surface material and the other entry is no node at all; both get the same
  // empty answers. The cast gives the braced list a single element type.
  for (const SceneNode* none : {root, static_cast<const SceneNode*>(nullptr)}) {
    EXPECT_EQ(SurfaceRippleManager::GetSurfaceParameters(none), nullptr);
    EXPECT_EQ(SurfaceRippleManager::GetSecondKindParameters(none), nullptr);
    EXPECT_EQ(SurfaceRippleManager::GetSurfaceResource(none), nullptr);
    EXPECT_FALSE(SurfaceRippleManager::IsMaterialKind(none, RippleSurfaceMaterialKind));
  }

  ASSERT_FALSE(manager.AllProxies().empty());
  Float3 proxyPoint, proxyNormal;
  const SurfaceProxy* proxy = manager.AllProxies()[0];
  // GetPlane takes the normal first, while GetPlaneForObject takes the point first. Both are
  // Float3 pointers, so swapped arguments would still compile.
  proxy->GetPlane(&proxyNormal, &proxyPoint);
  Float3 point{7, 7, 7}, normal{7, 7, 7};
  manager.GetPlaneForObject(proxy->Node(), &point, &normal);
  EXPECT_EQ(point.y, proxyPoint.y);
  EXPECT_EQ(normal.y, proxyNormal.y);
  // An object with no proxy: the manager's reflection plane (none chosen
  // yet: the one it was made with).
  Float3 otherPoint{7, 7, 7}, otherNormal{7, 7, 7};
  // The root is no surface, so the answer is the manager's starting plane, through the origin and
  // facing up, and not the sevens passed in.
  manager.GetPlaneForObject(root, &otherPoint, &otherNormal);
  EXPECT_EQ(otherPoint.x, 0.0f);
  EXPECT_EQ(otherPoint.y, 0.0f);
  EXPECT_EQ(otherNormal.y, 1.0f);
  // Either output may be null when the caller does not want it.
  manager.GetPlaneForObject(root, nullptr, nullptr);
}

TEST(SurfaceRendering, ProjectBoxToScreen) {
  SurfaceView view;  // identity view-projection: clip = (x, y, z, 1)
  // The plane makes positive z the side in front of the view, so the sign of a box's z decides
  // whether it counts as behind.
  view.clipPlane = {0.0f, 0.0f, 1.0f, 0.0f};
  float rect[4];
  // x maps as (x + 1) / 2, so -0.5 gives 0.25. y is turned over, (1 - y) / 2, so the box's top at
  // 0.75 gives 0.125 and its bottom at -0.25 gives 0.625. The order is left, top, right, bottom.
  ProjectBoxToScreen(view, {{-0.5f, -0.25f, 0.1f}, {0.5f, 0.75f, 0.2f}}, rect);
  EXPECT_FLOAT_EQ(rect[0], 0.25f);
  EXPECT_FLOAT_EQ(rect[1], 0.125f);
  EXPECT_FLOAT_EQ(rect[2], 0.75f);
  EXPECT_FLOAT_EQ(rect[3], 0.625f);
  // x = -3 would land at -1 and is cut to 0; y = -3 would land at 2 and is cut to 1.
  ProjectBoxToScreen(view, {{-3.0f, -3.0f, 0.1f}, {0.0f, 0.0f, 0.2f}}, rect);
  EXPECT_FLOAT_EQ(rect[0], 0.0f) << "clamped to the screen";
  EXPECT_FLOAT_EQ(rect[3], 1.0f);
  // An empty rectangle is one whose left lies right of its right edge, so callers have to compare
  // the edges before they use it.
  ProjectBoxToScreen(view, {{0.2f, 0.0f, -1.0f}, {0.4f, 0.1f, -0.5f}}, rect);
  EXPECT_GT(rect[0], rect[2]) << "a box wholly behind leaves the rectangle empty";

  const SurfaceView camera = MakeSurfaceView({0, 0, 0}, {0, 0, 1}, 1.0f, 0.5f, 100.0f);
  // The same with a true perspective, where dividing by a negative depth would mirror the box back
  // onto the screen if it were not left out first.
  ProjectBoxToScreen(camera, {{-1, -1, -10}, {1, 1, -5}}, rect);
  EXPECT_GT(rect[0], rect[2]);
}

// The screen rectangles project the union of the visible proxies' bounds
// (plain ones with the grid's, or the replaced ones) as one box: two pools
// apart give the rectangle of the box around both, not of each alone.
TEST(SurfaceRendering, ScreenRectsProjectTheUnionOfTheVisibleBounds) {
  auto replacing = [] {
    auto p = Enabled();
    p->replaceMesh = 1;
    return p;
  };
  SurfaceScene scene;
  scene.AddSurface("near left", RippleSurfaceMaterialKind, Enabled(), {{-6, 0, 8}, {-4, 0.1f, 10}});
  scene.AddSurface("far right", RippleSurfaceMaterialKind, Enabled(), {{4, 0, 40}, {6, 0.1f, 42}});
  scene.AddSurface("replaced", RippleSurfaceMaterialKind, replacing(), {{-1, 0, 20}, {1, 0.1f, 22}});
  // This pool lies behind the camera and must not widen the union; with it the box would begin at
  // z = -30.
  scene.AddSurface("behind", RippleSurfaceMaterialKind, Enabled(), {{-1, 0, -30}, {1, 0.1f, -28}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.SetUp(scene.Tree(), scene.Root(), nullptr);
  ASSERT_EQ(manager.ReplacedProxies().size(), 1u);
  const SurfaceView view = MakeSurfaceView({0.0f, 3.0f, 0.0f}, {0.0f, -0.1f, 1.0f}, 1.0f, 0.5f, 500.0f);

  // The plain pools in view span x from -6 to 6 and z from 8 to 42. The replaced pool between them
  // is left out of that box and forms the second case alone.
  struct Case {
    const char* name;
    bool replaced;
    SurfaceBox expected;  // the union of what the view sees
  } cases[] = {
      {"plain", false, {{-6, 0, 8}, {6, 0.1f, 42}}},
      {"replaced", true, {{-1, 0, 20}, {1, 0.1f, 22}}},
  };
  for (const Case& c : cases) {
    float rect[4], expected[4], alone[4];
    if (c.replaced) {
      manager.GetReplacedScreenRect(view, rect);
    } else {
      manager.GetSurfaceScreenRect(view, rect);
    }
    ProjectBoxToScreen(view, c.expected, expected);
    for (int32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(rect[k], expected[k]) << c.name << " " << k;
    if (!c.replaced) {
      // The far pool alone reaches less far down the screen than the box
      // around both, whose near right corner lies below it.
      ProjectBoxToScreen(view, {{4, 0, 40}, {6, 0.1f, 42}}, alone);
      EXPECT_GT(rect[3], alone[3]) << c.name;
    }
  }
  // Nothing in view: the rectangle stays empty.
  const SurfaceView away = MakeSurfaceView({0.0f, 3.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f, 0.5f, 500.0f);
  float rect[4];
  manager.GetSurfaceScreenRect(away, rect);
  EXPECT_GT(rect[0], rect[2]);
  manager.GetReplacedScreenRect(away, rect);
  EXPECT_GT(rect[0], rect[2]);
  manager.TearDown();
}

TEST(SurfaceModule, InitRegistersTheSceneHandlersAndShutdownRemovesThem) {
  // Other modules may have hooks of their own, so the counts are compared with what was there
  // before and not with fixed numbers.
  const int32_t ready = SceneHookCount(SceneHookList::SceneStart);
  const int32_t released = SceneHookCount(SceneHookList::SceneUnload);
  ASSERT_TRUE(SurfaceRippleModule::Init());
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneStart), ready + 1);
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneUnload), released + 1);
  // A newly started module has all its slots free, and the script function reaches the same
  // manager that GetSurfaceRippleManager returns.
  EXPECT_EQ(ScriptAllocateSource(), 0);
  const float at[3] = {1.0f, 2.0f, 3.0f};
  ScriptSetSource(0, at, 2.0f, 1.0f);
  EXPECT_EQ(GetSurfaceRippleManager()->SourceAt(0).position.y, 2.0f);
  ScriptFreeSource(0);
  EXPECT_EQ(GetSurfaceRippleManager()->SourceAt(0).radius, 0.0f);
  SurfaceRippleModule::Shutdown();
  EXPECT_EQ(GetSurfaceRippleManager(), nullptr);
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneStart), ready);
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneUnload), released);
  // With the module gone the script function has to refuse with -1, since there is no manager left
  // to ask.
  EXPECT_EQ(ScriptAllocateSource(), -1);
}

// The script functions as a script calls them: a source set with a position
// or a radius that is not finite is refused and keeps what it had.
class SurfaceScriptFixture : public EntityScriptFixture, public ::testing::Test {};

TEST_F(SurfaceScriptFixture, SourcesSetByScriptsTakeOnlyFiniteValues) {
  ASSERT_TRUE(SurfaceRippleModule::Init());
  environment.BindGlobalFunctions();
  const int32_t slot = Call(nullptr, kAllocateSourceHash).AsInt();
  ASSERT_EQ(slot, 0);
  const ScriptValue at = ScriptValue::FromInt(slot);
  // The reference keeps the script's vector alive until the call has read it.
  ScriptRef finite = Vector({1, 2, 3});
  Call(nullptr, kSetSourceHash, {at, ScriptValue::FromObject(finite.Get()), ScriptValue::FromFloat(2.0f),
                                 ScriptValue::FromFloat(1.0f)});
  EXPECT_FALSE(TakeError());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Float3 position;
    float radius;
  };
  // One bad value at a time: x, y, then the radius. In the last case the position 4, 5, 6 is
  // usable but must be refused along with the radius, so all values are checked before any is
  // stored.
  for (const Case& c : {Case{{nan, 0, 0}, 1.0f}, Case{{0, -inf, 0}, 1.0f}, Case{{4, 5, 6}, nan}}) {
    ScriptRef position = Vector(c.position);
    Call(nullptr, kSetSourceHash, {at, ScriptValue::FromObject(position.Get()), ScriptValue::FromFloat(c.radius),
                                   ScriptValue::FromFloat(1.0f)});
    EXPECT_TRUE(TakeError());
    // Still y = 2 and radius 2 from the first call, so a refused set changes nothing.
    const RippleSource& source = GetSurfaceRippleManager()->SourceAt(slot);
    EXPECT_EQ(source.position.y, 2.0f);
    EXPECT_EQ(source.radius, 2.0f);
  }
  Call(nullptr, kFreeSourceHash, {at});
  EXPECT_EQ(GetSurfaceRippleManager()->SourceAt(slot).radius, 0.0f);
  SurfaceRippleModule::Shutdown();
}

// Particle hits reach the surfaces of the running module, and nothing
// once it is gone.
TEST(SurfaceModule, ParticleImpactsReachTheModulesSurfaces) {
  SurfaceScene scene;
  scene.AddSurface("pool", RippleSurfaceMaterialKind, Enabled(), {{0, 0, 0}, {10, 1, 10}});
  ASSERT_TRUE(SurfaceRippleModule::Init());
  SurfaceRippleManager* manager = GetSurfaceRippleManager();
  manager->SetGroundProbe(&NoGround, nullptr);
  manager->Gather(scene.Tree(), scene.Root());
  ASSERT_EQ(manager->Surfaces().size(), 1u);
  // The free function takes no manager; it finds the running module's own, which is why the impact
  // shows in this manager's surface.
  AddSurfaceImpact({5.0f, 0.5f, 5.0f}, 1.0f, 0.5f);
  EXPECT_EQ(manager->Surfaces()[0].ImpactCount(), 1);
  AddSurfaceImpact({50.0f, 0.5f, 50.0f}, 1.0f, 0.5f);  // far from the pool
  EXPECT_EQ(manager->Surfaces()[0].ImpactCount(), 1);
  SurfaceRippleModule::Shutdown();
  // No module is running, so the impact is dropped. The manager pointer above is not used past the
  // shutdown.
  AddSurfaceImpact({5.0f, 0.5f, 5.0f}, 1.0f, 0.5f);
}

// The render modules call the entry points at their steps of a view.
// With a recorder in the run or none (the drawing device's alone), the
// frame's steps reach the module: the ripples update in the view's
// constants under their marker, the pool goes to the frame, and the
// surface pass, the mip chain and the reflection draw go to the renderer's
// context. The ripple targets are the recorder's alone.
TEST(SurfaceModule, FrameRenderingStepsReachTheEntryPoints) {
  platform::RenderDevice device;
  ViewSet views;
  // The renderer draws on this device in both passes; what changes between them is the global
  // render device, on which the ripple targets depend.
  Renderer renderer(&device, &views, GetModuleRenderPassJobs());
  // Remembered so that the end of each pass can see the renderer back on the modules it had before
  // the installation.
  RenderModules* plain = renderer.Modules();
  for (bool recorder : {true, false}) {
    platform::RenderDevice* previousDevice = platform::SetRenderDevice(recorder ? &device : nullptr);
    ASSERT_TRUE(SurfaceRippleModule::Init());
    ASSERT_TRUE(InstallSurfaceRendering(&renderer));
    EXPECT_FALSE(InstallSurfaceRendering(&renderer)) << "installed once";
    SurfaceScene scene;
    scene.AddSurface("pool", RippleSurfaceMaterialKind, Enabled(), {{-5, 0, -5}, {5, 0.1f, 5}});
    SurfaceRippleManager* manager = GetSurfaceRippleManager();
    manager->SetGroundProbe(&FlatGround, nullptr);
    manager->SetUp(scene.Tree(), scene.Root(), platform::GetRenderDevice());
    EXPECT_EQ(manager->TargetsCreated(), recorder);

    ViewRecord record;
    record.viewFlags = MainViewFlags;
    const SurfaceView view = DownView();
    // The record's camera is filled from the same view, so the module, which reads the record,
    // sees the pool just as the test expects.
    record.camera.viewProjection = view.viewProjection;
    record.camera.position = view.position;
    // Three mip levels, so the chain has two to draw, 1 and 2.
    platform::Texture* colour = platform::GetTextureRegister()->CreateTexture("surface test colour", 1, 3, nullptr);
    RenderStepArgs args;
    args.view = &record;
    args.current = &colour;
    device.BeginFrame(1);
    FrameJournal* journal = renderer.Journal();
    journal->BeginFrame(1);
    const float savedDelta = FrameDeltaTime;
    // The delta is a global that UpdateRipples is fed from. It is set to a little over one step,
    // for exactly one step, and put back at the end.
    FrameDeltaTime = 1.0f / 60.0f + 1.0e-4f;
    EffectRecorder frame;
    SetEffectDrawTarget(&frame);
    // The order is a frame's order: the constants update the ripples before anything is drawn.
    // SceneDrawList and ViewEnd come twice, as a frame may step them again, and the module must do
    // its work in the first one alone.
    for (RenderStep step : {RenderStep::ViewConstants, RenderStep::SceneDrawB, RenderStep::PostLightingInput,
                            RenderStep::SceneDrawList, RenderStep::SceneDrawList, RenderStep::PostColour,
                            RenderStep::ViewEnd, RenderStep::ViewEnd}) {
      renderer.Modules()->Step(renderer, step, args);
    }
    SetEffectDrawTarget(nullptr);
    EXPECT_EQ(manager->LastSteps(), 1) << "the ripple update ran in the view's constants";
    // The pool goes to the frame with its field and is counted as drawn
    // opaque. The renderer's context is given the surface pass (the pool's
    // node under pipeline 51), the scene colour's mip chain (levels 1 and 2
    // from the level above) and, the main view being of the mirrored
    // facing, the reflection draw of the queued pool: once each, though the
    // frame steps the draw list and the view end again.
    EXPECT_EQ(frame.surfaces.size(), 1u) << recorder;
    EXPECT_EQ(manager->OpaqueCount(0), 1) << "the pool was queued and drawn opaque";
    EXPECT_EQ(manager->TranslucentCount(0), 0);
    // The frame's steps, apart from the ripple simulation's own draws into
    // the surface's targets (from its first target to the frame's targets
    // put back).
    const RippleSurface& pool = manager->Surfaces()[0];
    int32_t simulationDraws = 0;
    // Counts the events of one kind outside the ripple simulation and, as a side result, the
    // simulation's own draws. The latter starts at 0 on each call, so repeated counts do not add
    // up.
    auto count = [&](platform::ContextOp op) {
      int32_t n = 0;
      bool simulating = false;
      simulationDraws = 0;
      for (int32_t k = 0; k < device.EventCount(); ++k) {
        const platform::RenderEvent& e = device.Events()[k];
        // Binding one of the pool's own targets opens the simulation's stretch, and restoring the
        // frame's set of targets closes it.
        if (e.op == platform::ContextOp::SetRenderTargets &&
            (e.object == pool.drawTarget || e.object == pool.pingPong[0] || e.object == pool.pingPong[1])) {
          simulating = true;
        }
        if (e.op == platform::ContextOp::SetRenderTargetSet) simulating = false;
        if (simulating) {
          simulationDraws += e.op == platform::ContextOp::DrawVertices ? 1 : 0;
          continue;
        }
        n += e.op == op ? 1 : 0;
      }
      return n;
    };
    int32_t surfacePipelines = 0;
    std::vector<uint32_t> levels;
    for (int32_t k = 0; k < device.EventCount(); ++k) {
      const platform::RenderEvent& e = device.Events()[k];
      if (e.op == platform::ContextOp::SetPipeline && e.a == platform::CommandContext::SurfacePipeline) {
        ++surfacePipelines;
      }
      if (e.op == platform::ContextOp::SetTargetLevel && e.object == colour) levels.push_back(e.a);
      // Each level is drawn from the one just above it, so the source's number plus 1 has to equal
      // the target bound last.
      if (e.op == platform::ContextOp::SelectSourceLevel && !levels.empty()) {
        EXPECT_EQ(e.a + 1, levels.back());
      }
    }
    EXPECT_EQ(surfacePipelines, 1);
    EXPECT_EQ(levels, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(count(platform::ContextOp::DrawFullscreen), 2);
    EXPECT_EQ(count(platform::ContextOp::RestoreLevels), 1);
    EXPECT_EQ(count(platform::ContextOp::DrawVertices), 2) << "the surface pass and the reflection draw";
    // The value comes from the count made just before; without such a call it would still be 0.
    EXPECT_EQ(simulationDraws, recorder ? 1 : 0) << "the ripple targets are the recorder's alone";
    // A view of the other facing sees no reflection draw.
    const int32_t before = count(platform::ContextOp::DrawVertices);
    // With the mirror flag off, the view runs from its constants to its end once more and the
    // number of draws must not change. Ripple steps run by these constants are not counted here.
    record.viewFlags = MainViewFlags & ~SurfaceView::MirrorFlag;
    renderer.Modules()->Step(renderer, RenderStep::ViewConstants, args);
    renderer.Modules()->Step(renderer, RenderStep::ViewEnd, args);
    EXPECT_EQ(count(platform::ContextOp::DrawVertices), before);
    bool marker = false;
    for (int32_t k = 0; k < journal->EventCount(); ++k) {
      const platform::RenderEvent& e = journal->Events()[k];
      marker = marker || (e.kind == platform::RenderEventKind::BeginMarker && e.a == SurfaceRippleManager::RippleMarker);
    }
    EXPECT_TRUE(marker) << recorder;
    EXPECT_TRUE(journal->EndFrame().Clean());
    device.EndFrame();
    FrameDeltaTime = savedDelta;
    // The renderer gives up the module's entry points before the module is shut down, so no step
    // can reach a manager that is gone.
    RemoveSurfaceRendering();
    EXPECT_EQ(renderer.Modules(), plain);
    SurfaceRippleModule::Shutdown();
    platform::GetTextureRegister()->ReleaseTexture(colour);
    platform::SetRenderDevice(previousDevice);
  }
}

// A mip chain draws each level from the one above it in one scope and
// gives the texture its whole range back; a single level draws nothing.
// The full-screen pass hands the texel size of its size.
TEST(SurfaceRendering, MipChainsAndTheFullScreenPassRecordTheirDraws) {
  platform::RenderDevice device;
  platform::CommandContext* context = device.Context();
  SurfaceRippleManager manager;
  platform::TextureRegister* textures = platform::GetTextureRegister();
  platform::Texture* single = textures->CreateTexture("surface one level", 1, 1, nullptr);
  platform::Texture* chain = textures->CreateTexture("surface chain", 1, 5, nullptr);
  device.BeginFrame(1);
  int32_t before = device.EventCount();
  EXPECT_EQ(manager.BuildMipChain(context, single), 0);
  // A missing context is refused just like a chain of one level, with a result of 0 and no event.
  EXPECT_EQ(manager.BuildMipChain(nullptr, chain), 0);
  EXPECT_EQ(device.EventCount(), before) << "one mip level, or no context, draws nothing";
  // Five levels need four draws, as level 0 is the image itself and is not drawn.
  EXPECT_EQ(manager.BuildMipChain(context, chain), 4);
  std::vector<uint32_t> targets, sources;
  int32_t draws = 0, restores = 0, scopes = 0;
  for (int32_t k = before; k < device.EventCount(); ++k) {
    const platform::RenderEvent& e = device.Events()[k];
    if (e.op == platform::ContextOp::SetTargetLevel) targets.push_back(e.a);
    if (e.op == platform::ContextOp::SelectSourceLevel) sources.push_back(e.a);
    if (e.op == platform::ContextOp::SetPipeline) {
      EXPECT_EQ(e.a, platform::CommandContext::BlitPipeline);
    }
    if (e.op == platform::ContextOp::DrawFullscreen) ++draws;
    if (e.op == platform::ContextOp::RestoreLevels) ++restores;
    if (e.op == platform::ContextOp::BeginScope) ++scopes;
  }
  EXPECT_EQ(targets, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(sources, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(draws, 4);
  // One restore after the last level is enough, and it is needed: without it the texture would
  // stay narrowed to the level read last.
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(scopes, 1);
  // A scope left open would take in whatever is recorded after it.
  EXPECT_EQ(context->ScopeDepth(), 0);

  before = device.EventCount();
  // A width of 0 has no texel size, 1 / 0, so the pass must leave before it works one out.
  manager.DrawFullscreenPass(context, 0, 720);
  EXPECT_EQ(device.EventCount(), before) << "an empty size draws nothing";
  manager.DrawFullscreenPass(context, 1280, 720);
  int32_t fullscreen = 0;
  for (int32_t k = before; k < device.EventCount(); ++k) {
    fullscreen += device.Events()[k].op == platform::ContextOp::DrawFullscreen ? 1 : 0;
  }
  EXPECT_EQ(fullscreen, 1);
  device.EndFrame();
  textures->ReleaseTexture(single);
  textures->ReleaseTexture(chain);
}

TEST(RippleFields, APressSpreadsAsARingThatDiesDownAndStaysInsideTheField) {
  RippleField field(32);
  const Float3 low{0.0f, 0.0f, 0.0f}, high{31.0f, 0.0f, 31.0f};  // one unit a cell
  field.Press(low, high, Float3{15.0f, 0.0f, 15.0f}, 2.0f, 0.5f);
  // The press pushes the centre down by its full strength, and cells beyond its radius of 2, such
  // as the one five cells away, stay at 0 until the wave arrives.
  EXPECT_NEAR(field.At(15, 15), -0.5f, 1e-5f);
  EXPECT_EQ(field.At(20, 15), 0.0f);
  // Outside the field, or not a number: nothing.
  field.Press(low, high, Float3{100.0f, 0.0f, 100.0f}, 2.0f, 0.5f);
  field.Press(low, high, Float3{NAN, 0.0f, 15.0f}, 2.0f, 0.5f);
  // Measured after the two refused presses. A NaN let into the field would make this sum NaN and
  // fail the last comparison, since any comparison with NaN is false.
  float total = 0.0f;
  for (float h : field.Heights()) total += std::fabs(h);
  // The wave reaches five cells out within a few steps, and the border holds.
  float reached = 0.0f;
  for (int32_t step = 0; step < 6; ++step) {
    field.Step();
    // The largest height over the six steps is kept, because the wave swings through 0 and a
    // single step might catch it there.
    reached = std::max(reached, std::fabs(field.At(20, 15)));
  }
  EXPECT_GT(reached, 0.01f);
  EXPECT_EQ(field.At(0, 15), 0.0f);
  // Damped: after many steps little is left.
  for (int32_t step = 0; step < 600; ++step) field.Step();
  float left = 0.0f;
  for (float h : field.Heights()) left += std::fabs(h);
  EXPECT_LT(left, total * 0.2f);
  // One cell has no room for a border and an inside, so the size falls back to the default.
  EXPECT_EQ(RippleField(1).Size(), RippleField::DefaultSize);
}


// The simulation runs on the field the drawing device shades the surface
// with: an impact's ripples show in the Vulkan frame on the pool and
// nowhere else.
class SurfacePictureTest : public scene_test::SceneRendererTest {};

TEST_F(SurfacePictureTest, AnImpactsRipplesShowOnThePoolInTheFrame) {
  using namespace scene_test;
  view.ambient = Float3{0.3f, 0.3f, 0.3f};
  view.sunColour = Float3{1.0f, 1.0f, 1.0f};
  view.sunDirection = Float3{-1.0f, -1.0f, 0.0f};
  view.shadows = false;
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  SurfaceScene scene;
  scene.AddSurface("picture pool", RippleSurfaceMaterialKind, Enabled(), {{-2.0f, -1.1f, 3.0f}, {2.0f, -1.0f, 7.0f}});
  SurfaceRippleManager manager;
  manager.SetGroundProbe(&NoGround, nullptr);
  manager.Gather(scene.Tree(), scene.Root());
  ASSERT_EQ(manager.Surfaces().size(), 1u);
  const SurfaceView seen = MakeSurfaceView({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, 0.1f, 100.0f);
  // One whole frame: update the ripples, hand the surface to the effect target, draw, and read the
  // pixels back. The update comes first so that the frame shows the heights of its own step.
  auto frame = [&] {
    manager.UpdateRipples(1.0f / 30.0f, seen);
    EXPECT_EQ(AddSurfacesToFrame(manager, renderer->EffectTarget()), 1);
    EXPECT_TRUE(renderer->Draw(view, {}, renderer->EffectTarget()));
    EXPECT_EQ(renderer->LastEffects().surfaces, 1);
    return Read(renderer->Output());
  };
  // The calm frame must come before the impact, as it is the picture the second one is compared
  // with.
  const std::vector<uint8_t> calm = frame();
  manager.AddImpact({0.0f, -1.0f, 5.0f}, 1.0f, 1.0f);
  const std::vector<uint8_t> rippled = frame();
  EXPECT_GT(manager.LastSteps(), 0);
  // The pool's far edge, z = 7, lies higher on the screen than its near edge, z = 3, and screen y
  // grows downwards, so the far corner gives the smaller y.
  const Float2 low = Project(Float3{-2.0f, -1.0f, 7.0f});
  const Float2 high = Project(Float3{2.0f, -1.0f, 3.0f});
  float onPool = 0.0f, elsewhere = 0.0f, calmPool = 0.0f;
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const Float3 a = Colour(At(calm, x, y)), b = Colour(At(rippled, x, y));
      // The differences of the three channels are added, so a change counts whether the ripples
      // brighten a pixel or darken it.
      const float change = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
      // The inside is drawn in by 1 pixel and the outside pushed out by 2, so pixels on the
      // rectangle's edge count for neither.
      const bool inside = x > low.x + 1 && x < high.x - 1 && y > low.y + 1 && y < high.y - 1;
      const bool outside = x < low.x - 2 || x > high.x + 2 || y < low.y - 2 || y > high.y + 2;
      // The calm frame's blue is kept as well: it shows that the pool was drawn at all on the
      // black background before any change is judged.
      if (inside) onPool = std::max(onPool, change), calmPool = std::max(calmPool, a.z);
      if (outside) elsewhere = std::max(elsewhere, change);
    }
  }
  EXPECT_GT(calmPool, 0.2f) << "the calm pool is drawn in its water colour";
  EXPECT_GT(onPool, 0.05f) << "the ripples change the pool's shading";
  EXPECT_LT(elsewhere, 0.01f) << "nothing changes off the pool";
}

}  // namespace
}  // namespace engine
