/*
 * Connects the ripple surface manager to the rest of the engine: script functions, particle
 * impacts, scene loading and unloading, the renderer's steps and a small headless demo. One
 * manager, made by the module's Init and deleted by its Shutdown, is shared by all of these
 * through a file-wide pointer that is null outside that span. During a frame the installed render
 * modules build a view of the surfaces in the frustum, pass it to the manager at the steps that
 * concern surfaces, and then hand the step on to the modules that were there before. The demo
 * drives the same manager with a scene of its own.
 */
#include "effects/surfaces/surface_module.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/jobs/frame_pacing.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_hooks.h"
#include "effects/particles/impulse_volumes.h"
#include "effects/surfaces/surface_ripples.h"
#include "engine/sync.h"
#include "engine/application.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/render/render_device.h"
#include "platform/scriptvm/script_vm.h"
#include "render/frame/renderer.h"
#include "render/frame/view_set.h"
#include "render/scenedraw/effect_draws.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// Owned here. It is null before Init and after Shutdown, so its users test it first.
SurfaceRippleManager* g_manager = nullptr;
// Particle hits arrive from the workers while the main thread may gather or
// drop the surfaces: the two take turns.
Mutex g_surfacesLock;

// The pointer is tested under the lock because Shutdown deletes the manager under the same lock: a
// hit that was waiting for it then finds null and is dropped.
void TakeParticleImpact(const Float3& position, float radius, float strength) {
  MutexLock hold(g_surfacesLock);
  if (g_manager != nullptr) g_manager->AddImpact(position, radius, strength);
}

// ---------------------------------------------------------------------------
// Script functions

bool AllocateThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ReturnInt(result, ScriptAllocateSource());
  return EndCall(vm);
}

bool FreeThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t slot = args.Int(0);
  // Tested before the slot is used, so that a value that could not be read as an integer frees
  // nothing.
  if (args.Failed()) return true;
  ScriptFreeSource(slot);
  return EndCall(vm);
}

bool SetThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t slot = args.Int(0);
  // A position that is not finite would be uploaded to the simulation as
  // the source's impact and spread over the whole height field.
  Float3 position;
  const bool given = FiniteVector3Arg(args, 1, &position);
  const float radius = FiniteFloatArg(args, 2);
  const float strength = FiniteFloatArg(args, 3);
  // One test after the three reads covers them all; a failed argument leaves the source as it was.
  if (args.Failed()) return true;
  const float at[3] = {position.x, position.y, position.z};
  // Without a given position the source is left unchanged, yet the call still ends normally.
  if (given) ScriptSetSource(slot, at, radius, strength);
  return EndCall(vm);
}

// Ties a script function's hash to the thunk that runs it and the checker of its signature.
struct SurfaceFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};

// In each checker the result type comes first and the arguments follow, and their number must
// match the count its thunk passes to BeginFunctionCall: SetThunk asks for 4 and has Int, Vector3,
// Float and Float, the vector taking a single argument.
const SurfaceFunction kFunctions[3] = {
    {kAllocateSourceHash, &AllocateThunk, &CheckSignatureOf<expect::Int>},
    {kFreeSourceHash, &FreeThunk, &CheckSignatureOf<expect::Void, expect::Int>},
    {kSetSourceHash, &SetThunk,
     &CheckSignatureOf<expect::Void, expect::Int, expect::Vector3, expect::Float, expect::Float>},
};

void RegisterFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  for (const SurfaceFunction& f : kFunctions) {
    // The handler captures its table entry by value, so it does not depend on the loop's
    // reference.
    const ScriptEnvironmentHandler binder([f](ScriptClass* globalClass) {
      if (globalClass != nullptr) ScriptVm::BindMethod(globalClass->Scope(), f.hash, f.thunk, f.checker, nullptr);
    });
    environment->RegisterHash(f.hash, &binder);
  }
}

void UnregisterFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  for (const SurfaceFunction& f : kFunctions) environment->Unregister(f.hash);
}

}  // namespace

SurfaceRippleManager* GetSurfaceRippleManager() { return g_manager; }

// Gives -1 for no slot when there is no manager.
int32_t ScriptAllocateSource() { return g_manager != nullptr ? g_manager->AllocateSource() : -1; }

void ScriptFreeSource(int32_t slot) {
  if (g_manager != nullptr) g_manager->FreeSource(slot);
}

// Takes exactly three floats from position; a null position leaves the source alone.
void ScriptSetSource(int32_t slot, const float* position, float radius, float strength) {
  if (g_manager == nullptr || position == nullptr) return;
  g_manager->SetSource(slot, Float3{position[0], position[1], position[2]}, radius, strength);
}

// A second call finds the manager and returns true without adding the callbacks twice. The manager
// is made first, so a failed allocation returns false with nothing registered.
bool SurfaceRippleModule::Init() {
  if (g_manager != nullptr) return true;
  g_manager = new (std::nothrow) SurfaceRippleManager();
  if (g_manager == nullptr) return false;
  AddPerFrameCallbackB(&SurfaceRippleModule::OnSceneReady);
  AddSceneHook(SceneHookList::SceneUnload, &SurfaceRippleModule::OnSceneReleased);
  RegisterFunctions();
  SetSurfaceImpactSink(&TakeParticleImpact);
  return true;
}

void SurfaceRippleModule::Shutdown() {
  // The ways in are closed before the manager goes: first the particle sink, then the scene
  // callbacks and the script functions. The lock is taken for the deletion itself, which waits for
  // an impact already being added.
  SetSurfaceImpactSink(nullptr);
  RemovePerFrameCallbackB(&SurfaceRippleModule::OnSceneReady);
  RemoveSceneHook(SceneHookList::SceneUnload, &SurfaceRippleModule::OnSceneReleased);
  UnregisterFunctions();
  MutexLock hold(g_surfacesLock);
  delete g_manager;
  g_manager = nullptr;
}

void SurfaceRippleModule::OnSceneReady() {
  if (g_manager == nullptr) return;
  Scene* scene = GetGlobalScene();
  // SetUp replaces what the impacts from the workers look at, so it runs under the lock they take.
  MutexLock hold(g_surfacesLock);
  g_manager->SetUp(&scene->WorldNodes(), scene->FindRootNode(), platform::GetRenderDevice());
}

void SurfaceRippleModule::OnSceneReleased() {
  MutexLock hold(g_surfacesLock);
  if (g_manager != nullptr) g_manager->TearDown();
}

// ---------------------------------------------------------------------------
// Frame rendering

namespace {

// What RemoveSurfaceRendering needs to undo the installation. A null modules pointer means that
// nothing is installed.
struct InstalledSurfaces {
  Renderer* renderer = nullptr;
  RenderModules* previous = nullptr;
  SurfaceRenderModules* modules = nullptr;
};
InstalledSurfaces g_installed;

// The view's queue: the surface nodes in its frustum (fixed room, so a
// frame allocates nothing).
constexpr int32_t kQueueCapacity = 256;
SurfaceQueuedItem g_queue[kQueueCapacity];

// Builds the manager's view of a render view and fills its queue with the surfaces whose boxes are
// in the frustum. The queue is the one shared array, so a returned view is good only until the
// next call, which overwrites the entries it points to.
SurfaceView ViewOf(const ViewRecord& record, const SurfaceRippleManager& manager) {
  SurfaceView view;
  view.flags = record.viewFlags;
  view.slot = record.slot & 1;
  view.index = view.slot;
  view.viewProjection = record.camera.viewProjection;
  // Points are row vectors here, so clip z is the dot product of (x, y, z, 1) with the matrix's
  // third column; those four values are the plane.
  const Matrix4& m = view.viewProjection;
  // In front of the near plane: clip z at or above 0.
  view.clipPlane = {m.m[0][2], m.m[1][2], m.m[2][2], m.m[3][2]};
  view.position = record.camera.position;
  int32_t count = 0;
  for (const SurfaceDrawRecord& draw : manager.DrawRecords()) {
    // Surfaces past the 256th in view are left out of this view's queue.
    if (count == kQueueCapacity) break;
    const SceneNode* node = draw.node.Get();
    if (node == nullptr || !IsBoxInView(view, draw.bounds)) continue;
    g_queue[count++] = {SurfaceDrawByte(*node), draw.node};
  }
  view.queue = g_queue;
  view.queueCount = count;
  return view;
}

}  // namespace

// Does the surfaces' share of a render step, then passes the step on. The hand-over at the end
// stands outside the manager and view tests, so the rest of the frame is drawn even when there are
// no surfaces to handle.
void SurfaceRenderModules::Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) {
  SurfaceRippleManager* manager = g_manager;
  platform::CommandContext* context =
      args.context != nullptr ? args.context : renderer.Device() != nullptr ? renderer.Device()->Context() : nullptr;
  if (manager != nullptr && args.view != nullptr) {
    const ViewRecord& record = *args.view;
    const bool ordinary = (record.viewFlags & NotOrdinaryViewMask) == 0;
    const bool main = (record.viewFlags & ViewMainOutput) != 0;
    switch (step) {
      case RenderStep::ViewConstants: {
        // Both once-per-view marks are cleared here, so this step has to come before the view's
        // draw lists and its end; otherwise the marks of the view before would suppress the
        // passes.
        surfacePassDrawn_ = reflectionDrawn_ = false;
        const SurfaceView view = ViewOf(record, *manager);
        if (ordinary) {
          Float3 point, normal;
          Matrix4 reflection;
          if (manager->SelectReflection(view, &point, &normal)) manager->GetReflectionMatrix(view, &reflection);
        }
        if (GetSurfaceOptions().Enabled()) {
          // The simulation moves on before the fields are handed to the frame below, so the water
          // is shaded with the heights after this update.
          manager->UpdateRipples(FrameDeltaTime, view);
          manager->CollectGridInstances(view, cells_);
          // The GPU frame shades the main view's surfaces with their fields.
          if (main) AddSurfacesToFrame(*manager, GetEffectDrawTarget());
        }
        break;
      }
      case RenderStep::SceneDrawB:
        if (main) {
          const SurfaceView view = ViewOf(record, *manager);
          float rect[4];
          manager->GetSurfaceScreenRect(view, rect);
          // The device draws the main view's surfaces from their fields
          // (AddSurfacesToFrame): they are counted here, not drawn again.
          manager->DrawOpaqueSurfaces(view);
        }
        break;
      case RenderStep::PostLightingInput:
        if (main) {
          const SurfaceView view = ViewOf(record, *manager);
          float rect[4];
          manager->GetReplacedScreenRect(view, rect);
          manager->DrawTranslucentSurfaces(view);
        }
        break;
      case RenderStep::SceneDrawList:
        // The view's first scene draw list is the surface pass.
        if (!surfacePassDrawn_) {
          // Later draw lists of the same view find the mark set and skip the surface pass.
          surfacePassDrawn_ = true;
          manager->DrawSurfaces(context, ViewOf(record, *manager));
        }
        break;
      case RenderStep::PostColour:
        // The scene colour the surfaces sample behind them, by its mips.
        if (args.current != nullptr) manager->BuildMipChain(context, *args.current);
        break;
      case RenderStep::ViewEnd:
        // The reflection view (the mirrored facing) draws every queued
        // surface once, when a proxy is seen in it.
        if (!reflectionDrawn_ && (record.viewFlags & SurfaceView::MirrorFlag) != 0) {
          // Set before the proxy test, so a view without a visible proxy is not tested again
          // either.
          reflectionDrawn_ = true;
          const SurfaceView view = ViewOf(record, *manager);
          if (manager->AnyProxyVisible(view)) manager->DrawAllQueued(context, view);
        }
        break;
      default:
        break;
    }
  }
  (next_ != nullptr ? next_ : &plain_)->Step(renderer, step, args);
}

// Puts the surface modules in front of the renderer's present ones, which they keep calling. It
// returns false for a null renderer, a failed allocation or a second installation, and the
// renderer then keeps its modules.
bool InstallSurfaceRendering(Renderer* renderer) {
  if (renderer == nullptr || g_installed.modules != nullptr) return false;
  InstalledSurfaces installed;
  installed.renderer = renderer;
  installed.previous = renderer->Modules();
  installed.modules = new (std::nothrow) SurfaceRenderModules(installed.previous);
  if (installed.modules == nullptr) return false;
  // The answers steer the frame; the modules in front keep the renderer's.
  if (installed.previous != nullptr) installed.modules->answers = installed.previous->answers;
  renderer->SetModules(installed.modules);
  g_installed = installed;
  return true;
}

// Uses the stored renderer, so it must run while that renderer still exists. Calling it with
// nothing installed does nothing, and the record is cleared in either outcome, so a later
// installation is possible.
void RemoveSurfaceRendering() {
  InstalledSurfaces installed = g_installed;
  if (installed.modules == nullptr) return;
  g_installed = InstalledSurfaces{};
  // The former modules can be put back and these deleted only while these are still in front.
  if (installed.renderer->Modules() == installed.modules) {
    installed.renderer->SetModules(installed.previous);
    delete installed.modules;
  }
  // Otherwise modules installed later still hand their steps on to these.
}

// ---------------------------------------------------------------------------
// The headless run

namespace {

// State of one demo run. The manager is set up on this tree, so the tree has to live until the
// manager is torn down.
struct SurfaceDemo {
  Application* app = nullptr;
  int32_t callbackKey = -1;
  // The demo's own scene: the program's world stays as it is.
  SceneNodeTree tree;
  int32_t lastSteps = 0;
  int32_t cells[8] = {};
  int32_t frames = 0;
};
SurfaceDemo* g_demo = nullptr;

// The pool's ground lies 1 below it.
bool DemoProbe(void*, const Float3&, const Float3&, float* hitY) {
  *hitY = -1.0f;
  // Reports a hit at -1 whatever the ray, so the demo needs no physics world.
  return true;
}

// The pool's material: a rippling surface, visible views only. The entry
// stays in the material table (it is found again by name in a later run).
uint32_t DemoMaterial() {
  const uint32_t material = MaterialLibrary::Add("surface demo pool");
  const MaterialEntry* entry = MaterialLibrary::Entry(material);
  // The parameters are attached only when the entry has none, so a later run reuses those of the
  // first.
  if (entry != nullptr && entry->surface == nullptr) {
    auto parameters = std::make_shared<SurfaceMaterialParameters>();
    parameters->enabled = 1;
    parameters->visibilityMode = 2;
    parameters->stepRate = 60.0f;
    parameters->textureName = "surface demo ripples";
    MaterialLibrary::SetKind(material, RippleSurfaceMaterialKind, 1, std::move(parameters));
  }
  return material;
}

void StartSurfaceDemo() {
  SurfaceRippleManager* manager = g_manager;
  if (manager == nullptr) return;
  g_demo = new (std::nothrow) SurfaceDemo();
  if (g_demo == nullptr) return;
  const uint32_t material = DemoMaterial();
  SceneNodeTree& tree = g_demo->tree;
  const int32_t root = tree.Add("surface demo", 1, -1, Float3{});
  const int32_t index = tree.Add("pool", 2, root, Float3{});
  SceneNode* pool = tree.At(index);
  pool->index = index;
  pool->hasMesh = true;
  pool->properties = SurfaceRippleManager::RequiredKey;
  pool->items.resize(1);
  pool->items[0].material = &MaterialLibrary::Entry(material)->single;
  pool->itemCount = 1;
  // A 4 x 3 pool just above the level, across the walker's way.
  pool->meshTriangles = {{3.0f, 0.02f, 0.0f}, {3.0f, 0.02f, 3.0f}, {7.0f, 0.02f, 3.0f},
                         {3.0f, 0.02f, 0.0f}, {7.0f, 0.02f, 3.0f}, {7.0f, 0.02f, 0.0f}};
  // The fixed probe is in place only around SetUp; the physics probe is put back right after it.
  manager->SetGroundProbe(&DemoProbe, nullptr);
  manager->SetUp(&tree, tree.At(root), platform::GetRenderDevice());
  manager->SetGroundProbe(&PhysicsGroundProbe, nullptr);
  // The middle of the pool, which spans x 3 to 7 and z 0 to 3, so the demo starts with a wave to
  // simulate.
  manager->AddImpact(Float3{5.0f, 0.0f, 1.5f}, 0.6f, 0.5f);
}

// The demo's view: from above the near edge, looking over the pool.
SurfaceView DemoView() {
  return MakeSurfaceView(Float3{5.0f, 4.0f, -6.0f}, Float3{0.0f, -0.5f, 1.0f}, 1.0f, 0.5f, 400.0f);
}

// Runs one frame without a renderer: the simulation update and the grid cell count that
// ViewConstants would otherwise ask for. The step count and cells are kept for the report, which
// therefore shows the last frame's numbers.
void StepSurfaceDemo(float frameTime) {
  SurfaceRippleManager* manager = g_manager;
  if (g_demo == nullptr || manager == nullptr) return;
  const SurfaceView view = DemoView();
  manager->UpdateRipples(frameTime, view);
  g_demo->lastSteps = manager->LastSteps();
  manager->CollectGridInstances(view, g_demo->cells);
  ++g_demo->frames;
}

void StopSurfaceDemo() {
  SurfaceRippleManager* manager = g_manager;
  if (g_demo == nullptr) return;
  if (manager != nullptr) {
    const SurfaceDemo& d = *g_demo;
    // Reported before the teardown below, while the manager still holds the demo's surfaces and
    // proxies.
    AddRunReportF("surfaces",
        "%d ripple surfaces, %d proxies, grid cells in view per level %d %d %d %d %d %d %d %d, "
        "%d simulation steps in the last frame, %lld impacts from moving ripple sources",
        static_cast<int>(manager->Surfaces().size()), static_cast<int>(manager->AllProxies().size()), d.cells[0],
        d.cells[1], d.cells[2], d.cells[3], d.cells[4], d.cells[5], d.cells[6], d.cells[7], d.lastSteps,
        static_cast<long long>(manager->SourceImpacts()));
    // The manager lets go of the demo's tree before the tree is deleted with g_demo.
    SurfaceRippleModule::OnSceneReleased();
  }
  // A key of -1 means no callback was added, as when the run stops before the hook stored one.
  if (g_demo->app != nullptr && g_demo->callbackKey >= 0) g_demo->app->FrameEndCallbacks().Remove(g_demo->callbackKey);
  delete g_demo;
  g_demo = nullptr;
}

}  // namespace

// Registers the demo's start before the frames and its stop after them. The start hook keeps a
// reference to the application, which must outlive it. The result is true only if both hooks were
// taken; the second is tried even when the first fails, and stopping a demo that never started
// does nothing.
bool InstallSurfaceDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [&app](ServiceRegistry*) {
    StartSurfaceDemo();
    if (g_demo == nullptr) return;
    g_demo->app = &app;
    // Every frame counts as 1/60 of a second whatever time has really passed, so the simulated
    // time depends only on the number of frames.
    g_demo->callbackKey = app.FrameEndCallbacks().Add([](Application&) { StepSurfaceDemo(1.0f / 60.0f); });
  });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopSurfaceDemo(); });
  return before && after;
}

}  // namespace engine
