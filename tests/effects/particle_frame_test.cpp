#include "effects/particles/particle_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "effects/decals/decal_manager.h"
#include "effects/particles/draw_submission.h"
#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/particle_render.h"
#include "effects/particles/upload_tables.h"
#include "effects/strands/strand_frame.h"
#include "effects/types/type_catalogue.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "render/frame/frame_journal.h"
#include "render/frame/pass_statistics.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/render_pass_jobs.h"
#include "views/view_registry.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

using platform::ContextOp;
using platform::RenderEvent;
using platform::RenderEventKind;

// The frame's effects target, noting the journal's innermost open marker as
// each billboard is issued.
struct MarkedFrame : EffectRecorder {
  const FrameJournal* journal = nullptr;
  std::vector<uint32_t> markers;
  bool Billboard(const EffectBillboard& billboard) override {
    markers.push_back(journal->OpenMarker());
    return EffectRecorder::Billboard(billboard);
  }
  int32_t Inside(uint32_t id) const { return static_cast<int32_t>(std::count(markers.begin(), markers.end(), id)); }
};

// A renderer over the recording device whose modules answer the particle
// steps; the worker lists hold one item per draw kind, as the update leaves
// them.
class ParticleFrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = GetRenderSettings();
    previous_ = platform::SetRenderDevice(&device);
    previousJournal_ = SetFrameJournal(&journal);
    ParticleRender::Settings() = ParticleRenderSettings{};
    ParticleRender::SetDisabled(false);
    renderer = std::make_unique<Renderer>(&device, &views, GetModuleRenderPassJobs(), &modules);
    camera.SetPosition({0.0f, 1.0f, -5.0f});
    camera.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    renderer->activeCamera = &camera;
    bufferBytesBeforeStart = platform::DeviceBufferBytes();
    renderer->Start(nullptr);
    ResizeWorkerDrawLists(1, 1);
    for (int32_t kind = 0; kind < DrawKindCount; ++kind) {
      particles[kind].renderPosition = Float3{0.0f, 1.0f, static_cast<float>(kind)};
      particles[kind].motionFactor = 1.0f;
      ParticleDrawItem item;
      item.key = 10 + kind;
      item.scale = 1.0f;
      item.alpha = item.secondAlpha = 1.0f;
      item.particle = &particles[kind];
      GetWorkerDrawLists()[0].lists[kind][0].assign(static_cast<size_t>(1 + kind), item);
    }
    frame.journal = &journal;
    SetEffectDrawTarget(&frame);
  }
  void TearDown() override {
    SetEffectDrawTarget(nullptr);
    ParticleFrameEnd(nullptr);
    renderer->Stop();
    renderer.reset();
    ResizeWorkerDrawLists(0, 0);
    SetFrameJournal(previousJournal_);
    platform::SetRenderDevice(previous_);
    GetRenderSettings() = savedSettings_;
  }

  FrameReport Frame() {
    device.BeginFrame(++counter);
    journal.BeginFrame(counter);
    views.Clear();
    renderer->SetupViews(&views, false);
    renderer->RenderFrame(1);
    const FrameReport report = journal.EndFrame(device.Context()->ScopeDepth());
    device.EndFrame();
    return report;
  }
  std::vector<const RenderEvent*> Ops(ContextOp op) const {
    std::vector<const RenderEvent*> found;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      const RenderEvent& e = device.Events()[i];
      if (e.kind == RenderEventKind::ContextOp && e.op == op) found.push_back(&e);
    }
    return found;
  }
  platform::RenderDevice device{1280, 720};
  FrameJournal journal{1280, 720};
  ViewSet views;
  RenderCamera camera;
  ParticleRenderModules modules;
  std::unique_ptr<Renderer> renderer;
  ParticleRecord particles[DrawKindCount] = {};
  uint32_t counter = 0;
  MarkedFrame frame;
  uint64_t bufferBytesBeforeStart = 0;

 private:
  RenderSettings savedSettings_;
  platform::RenderDevice* previous_ = nullptr;
  FrameJournal* previousJournal_ = nullptr;
};

TEST_F(ParticleFrameFixture, AFrameDrawsTheListsInTheirMarkersAndReleasesThemAtItsEnd) {
  const FrameReport report = Frame();
  EXPECT_EQ(report.unbalancedMarkers, 0);
  EXPECT_EQ(report.heldTargets, 0);
  // Kind 0 is issued in marker 56, kind 1 in 57, the special list in 59;
  // kind 2 inside the frame's layer marker 54. Each item reaches the frame
  // once and the recorder draws none of them.
  EXPECT_EQ(frame.Inside(ParticleMarkerMain), 1);
  EXPECT_EQ(frame.Inside(ParticleMarkerSecondary), 2);
  EXPECT_EQ(frame.Inside(54), 3);
  EXPECT_EQ(frame.Inside(ParticleMarkerSpecial), 4);
  EXPECT_EQ(frame.billboards.size(), size_t{1 + 2 + 3 + 4});
  EXPECT_TRUE(Ops(ContextOp::DrawIndexedInstanced).empty());
  // The passes of kinds 0 and 1 bind the shared tables before they run:
  // the instance table at slot 8 and the emitter table at slot 9 of stages
  // 0, 1, 4 and 3, each with the constant block; the pass of kind 2 binds
  // nothing, and nothing else is bound on the recorder.
  const std::vector<std::pair<uint32_t, uint32_t>> oneBinding = {{8, 0}, {8, 1}, {8, 4}, {8, 3},
                                                                 {9, 0}, {9, 1}, {9, 4}, {9, 3}};
  const std::vector<const RenderEvent*> binds = Ops(ContextOp::BindStageResource);
  ASSERT_FALSE(binds.empty());
  ASSERT_EQ(binds.size() % oneBinding.size(), 0u);
  for (size_t i = 0; i < binds.size(); ++i) {
    EXPECT_EQ(std::make_pair(binds[i]->a, binds[i]->b), oneBinding[i % oneBinding.size()]) << i;
  }
  EXPECT_EQ(Ops(ContextOp::BindConstantBuffer).size(), binds.size() / oneBinding.size());
  EXPECT_FALSE(GetParticleTable(TableKind::C).IsDirty());
  // Every step still reaches the plain modules.
  bool sawLayerEnd = false;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const RenderEvent& e = device.Events()[i];
    sawLayerEnd |= e.kind == RenderEventKind::ModuleStep && e.a == static_cast<uint32_t>(RenderStep::ParticleLayerEnd);
  }
  EXPECT_TRUE(sawLayerEnd);
  for (int32_t pass = 0; pass < 4; ++pass) EXPECT_FALSE(ParticleRender::PassJob(pass).IsPending()) << pass;
  // The sorted lists keep their memory until the frame job's end step; the
  // special list gave its own back at once.
  EXPECT_EQ(ParticleRender::FrameList(3).block, nullptr);
  for (int32_t kind = 0; kind < 3; ++kind) EXPECT_NE(ParticleRender::FrameList(kind).block, nullptr) << kind;
  RenderFrameJob job;
  ASSERT_TRUE(InstallParticleFrameEnd(&job));
  job.particleFrameEnd(job.prepareContext);
  for (int32_t kind = 0; kind < 3; ++kind) EXPECT_EQ(ParticleRender::FrameList(kind).block, nullptr) << kind;
  RemoveParticleFrameEnd(&job);
  EXPECT_EQ(job.particleFrameEnd, nullptr);
}

// The frame gives the strand fields each view's camera, flags and culling
// volume: a box before the camera (at z -5, looking along +z) is seen, one
// behind it is not.
TEST_F(ParticleFrameFixture, AFrameGivesTheStrandViewsTheirCameraAndVolume) {
  const StrandViewTable saved = GetStrandViews();
  GetStrandViews() = StrandViewTable{};
  Frame();
  const StrandViewTable& table = GetStrandViews();
  ASSERT_GE(table.count, 1);
  const StrandView& view = table.views[0];
  EXPECT_NEAR(view.position.z, -5.0f, 1e-4f);
  EXPECT_NEAR(view.forward.z, 1.0f, 1e-4f);
  EXPECT_EQ(view.flags & (1u << 3), 0u);
  EXPECT_EQ(view.volume.planeCount, 6);
  EXPECT_TRUE(view.volume.Contains(Float3{-0.5f, 0.5f, 4.5f}, Float3{0.5f, 1.5f, 5.5f}));
  EXPECT_FALSE(view.volume.Contains(Float3{-0.5f, 0.5f, -15.5f}, Float3{0.5f, 1.5f, -14.5f}));
  GetStrandViews() = saved;
}

TEST_F(ParticleFrameFixture, TheRecordersParticlePassIsNoMeasuredStep) {
  // Its pixels are drawn by the drawing device, which measures them there:
  // what the recorder would count between a query's ends (its own events)
  // must not become the coverage the emitters thin their spawns by.
  SetDeviceMeasuredStep(GetPassStatisticsSlots(), 0, 0.0f, 0.0f);
  Frame();
  Frame();
  const PassStatisticsSlots& slots = GetPassStatisticsSlots();
  EXPECT_EQ(slots.samples[0].query, nullptr);
  EXPECT_EQ(slots.timers[0].query, nullptr);
  EXPECT_EQ(renderer->passCoverage, 0.0f);
  EXPECT_EQ(renderer->passGpuTime, 0.0f);
  EXPECT_EQ(GetPassCoverage(), 0.0f);
}

// The GPU particles' pool, constants, noise and timers are the drawing
// device's: the particle renderer's start and its frames make none of them
// on the recorder (its pool alone held 20 MB there, which nothing read).
TEST_F(ParticleFrameFixture, TheParticleStartAndFramesMakeNoPoolOrTimerOnTheRecorder) {
  ASSERT_EQ(GetGpuParticleSystem().resourcesReady, 1);
  EXPECT_LT(platform::DeviceBufferBytes() - bufferBytesBeforeStart, uint64_t{1} << 20);
  GetGpuParticleSystem().groupCounts[0] = 10;  // particles alive: the simulation step runs
  Frame();
  Frame();
  GetGpuParticleSystem().groupCounts[0] = 0;
  int32_t simulated = 0;
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    const RenderEvent& e = journal.Events()[i];
    simulated += e.kind == RenderEventKind::BeginMarker && e.a == GpuSimulateMarker ? 1 : 0;
  }
  for (int32_t i = 0; i < device.EventCount(); ++i) EXPECT_NE(device.Events()[i].kind, RenderEventKind::QueryBegin) << i;
  EXPECT_EQ(simulated, 1);
  EXPECT_TRUE(Ops(ContextOp::SetBufferCounter).empty());
}

// A static decal's generation runs in the frame's first view: spawned on a
// receiver, its passes count the triangles they clip in one frame and the
// next frame's collection places it in the ring and hands it to the frame,
// drawn from its record; on a receiver that gives it no triangle it is
// dropped. Neither makes a buffer on the recorder, nor binds a stream
// output or a constant block there.
TEST_F(ParticleFrameFixture, AStaticDecalIsPlacedOrDroppedInTheFramesWithNothingMadeOnTheRecorder) {
  const bool loadAtlas = GetDecalSettings().loadAtlas;
  GetDecalSettings().loadAtlas = false;
  SetDecalTime(0.0f);
  // The view a decal must be seen from to be placed.
  View eye;
  ASSERT_TRUE(SetView(0, &eye, false));
  struct Case {
    const char* name;
    uint32_t triangles;  // what the receiver gives the decal
    int32_t kept;
  } cases[] = {{"on the ground", 2, 1}, {"clipping nothing", 0, 0}};
  for (const Case& c : cases) {
    DecalReceiverNode ground;
    ground.triangles = c.triangles;
    ground.boundsMin = Float3{-10.0f, -1.0f, -10.0f};
    ground.boundsMax = Float3{10.0f, 0.0f, 10.0f};
    GetDecalReceiverIndex().Clear();
    GetDecalReceiverIndex().Add(&ground);
    const int32_t buffers = platform::DeviceBufferCount();
    const int32_t constants = platform::ConstantBufferCount();
    ASSERT_TRUE(ParticleRuntimeInit());
    DecalManager* decals = GetDecalManager();
    ASSERT_NE(decals, nullptr);
    decals->OnWorldLoaded();
    CatalogueDescriptorRef type = CatalogueDescriptorRef::Adopt(MakeDescriptor<DecalDescriptor>());
    type.As<DecalDescriptor>()->variants.emplace_back();
    type.As<DecalDescriptor>()->sizeMin = type.As<DecalDescriptor>()->sizeMax = 1.0f;
    phx::RayHit hit;
    hit.hit = true;
    hit.normal = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
    DecalSpawn spawn;
    DecalSpawn::FromHit(&spawn, InternedString(), type, hit, false);
    spawn.variant = 0;
    decals->Spawn(spawn, false);
    ASSERT_EQ(decals->Pending().count, 1) << c.name;
    Frame();  // generated
    EXPECT_EQ(decals->Submitted().count, 1) << c.name;
    frame.decals.clear();
    Frame();  // collected
    EXPECT_EQ(decals->Submitted().count, 0) << c.name;
    ASSERT_EQ(decals->ActiveStatic().count, c.kept) << c.name;
    EXPECT_EQ(frame.decals.size(), static_cast<size_t>(c.kept)) << c.name;
    if (c.kept > 0) {
      const StaticDecal& decal = decals->StaticAt(decals->ActiveStatic().items[0]);
      EXPECT_EQ(decal.firstVertex, 0) << c.name;
      EXPECT_EQ(decal.vertexCount, 6) << c.name;
      EXPECT_EQ(decals->RingCursor(), 6) << c.name;
    }
    EXPECT_EQ(DecalCountSlots().InUse(), 0) << c.name;
    EXPECT_EQ(platform::DeviceBufferCount(), buffers) << c.name;
    EXPECT_EQ(platform::ConstantBufferCount(), constants) << c.name;
    // Only the shared particle tables are bound on the recorder (slots 8
    // and 9, each binding with the constant block): nothing of the decals.
    const std::vector<const RenderEvent*> binds = Ops(ContextOp::BindStageResource);
    for (const RenderEvent* e : binds) EXPECT_TRUE(e->a == 8 || e->a == 9) << c.name;
    EXPECT_EQ(Ops(ContextOp::BindConstantBuffer).size(), binds.size() / 8) << c.name;
    ParticleRuntimeShutdown();
    GetDecalReceiverIndex().Clear();
  }
  SetView(0, nullptr, false);
  SetDecalTime(-1.0f);
  GetDecalSettings().loadAtlas = loadAtlas;
}

TEST_F(ParticleFrameFixture, DisabledParticlesDrawNothingInTheFrame) {
  ParticleRender::SetDisabled(true);
  const FrameReport report = Frame();
  ParticleRender::SetDisabled(false);
  EXPECT_TRUE(report.Clean());
  EXPECT_TRUE(frame.billboards.empty());
  EXPECT_EQ(modules.Answered().kicks, 1);  // the step came; the entry point declined
}

TEST(ParticleFrame, AnInstalledFrameEndHookIsNotReplaced) {
  RenderFrameJob job;
  job.particleFrameEnd = [](void*) {};
  EXPECT_FALSE(InstallParticleFrameEnd(&job));
  RemoveParticleFrameEnd(&job);
  EXPECT_NE(job.particleFrameEnd, nullptr);
  EXPECT_FALSE(InstallParticleFrameEnd(nullptr));
}

// The program's renderer exists with its plain modules before the effects
// start: installing puts the particle modules in front and its frame job
// then draws and releases the lists; removing gives the renderer back as it
// was.
TEST(ParticleRendering, InstalledInARunningRendererItsFrameJobDrawsTheParticles) {
  platform::RenderDevice device{1280, 720};
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  ParticleRender::Settings() = ParticleRenderSettings{};
  ViewSet views;
  RenderCamera camera;
  camera.SetPosition({0.0f, 1.0f, -5.0f});
  camera.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
  Renderer renderer(&device, &views, GetModuleRenderPassJobs());
  renderer.activeCamera = &camera;
  RenderModules* plain = renderer.Modules();
  plain->answers.effectSystemExists = true;
  struct Frame {
    Renderer* renderer;
    ViewSet* views;
  } frame{&renderer, &views};
  RenderFrameJob job;
  job.device = &device;
  job.renderer = &renderer;
  job.prepareContext = &frame;
  job.prepareViews = [](void* context) {
    Frame* f = static_cast<Frame*>(context);
    f->views->Clear();
    f->renderer->SetupViews(f->views, false);
  };
  ResizeWorkerDrawLists(1, 1);
  ResetWorkerDrawLists();  // items an earlier test left in the other kinds would be drawn too
  ParticleRecord particle;
  particle.renderPosition = Float3{0.0f, 1.0f, 0.0f};
  particle.motionFactor = 1.0f;
  ParticleDrawItem item;
  item.scale = 1.0f;
  item.alpha = 1.0f;
  item.particle = &particle;
  EffectRecorder issued;
  SetEffectDrawTarget(&issued);
  auto fill = [&] { GetWorkerDrawLists()[0].lists[0][0].assign(3, item); };
  auto markers = [&] {
    int32_t count = 0;
    const FrameJournal* journal = renderer.Journal();
    for (int32_t i = 0; i < journal->EventCount(); ++i) {
      const RenderEvent& e = journal->Events()[i];
      count += e.kind == RenderEventKind::BeginMarker && e.a == ParticleMarkerMain ? 1 : 0;
    }
    return count;
  };

  fill();
  job.Run();
  EXPECT_EQ(markers(), 0);  // the plain modules draw no particles
  EXPECT_TRUE(issued.billboards.empty());

  ASSERT_TRUE(InstallParticleRendering(&renderer, &job));
  EXPECT_FALSE(InstallParticleRendering(&renderer, &job));
  ASSERT_NE(InstalledParticleModules(), nullptr);
  EXPECT_EQ(renderer.Modules(), InstalledParticleModules());
  EXPECT_TRUE(renderer.Modules()->answers.effectSystemExists);
  EXPECT_EQ(GetGpuParticleSystem().resourcesReady, 1);  // the particle start ran
  EXPECT_EQ(job.particleFrameEnd, &ParticleFrameEnd);
  fill();
  job.Run();
  EXPECT_EQ(markers(), 1);
  bool plainGotSteps = false;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const RenderEvent& e = device.Events()[i];
    plainGotSteps |= e.kind == RenderEventKind::ModuleStep && e.a == static_cast<uint32_t>(RenderStep::ParticleOpaque);
  }
  EXPECT_EQ(issued.billboards.size(), 3u);
  SetEffectDrawTarget(nullptr);
  EXPECT_TRUE(plainGotSteps);
  EXPECT_TRUE(renderer.Journal()->LastReport().Clean());
  for (int32_t kind = 0; kind < 3; ++kind) EXPECT_EQ(ParticleRender::FrameList(kind).block, nullptr) << kind;

  RemoveParticleRendering();
  EXPECT_EQ(InstalledParticleModules(), nullptr);
  EXPECT_EQ(renderer.Modules(), plain);
  EXPECT_EQ(job.particleFrameEnd, nullptr);
  EXPECT_EQ(GetGpuParticleSystem().resourcesReady, 0);  // and its stop
  RemoveParticleRendering();  // a second removal does nothing
  EXPECT_FALSE(InstallParticleRendering(nullptr, &job));
  ResizeWorkerDrawLists(0, 0);
  platform::SetRenderDevice(previous);
}

}  // namespace
}  // namespace engine
