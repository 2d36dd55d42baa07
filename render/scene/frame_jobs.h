#pragma once
// The scene module's frame jobs: the rule that links a per-frame node into
// the frame's phases, the scene update job (whose frame context the renderer
// reads), the render frame job (which runs the renderer under the render
// lock), the object update job and three small jobs, and the global value
// fade that the scene update advances.
#include <atomic>
#include <cstdint>

#include "core/jobs/job_node.h"
#include "core/jobs/replicated_job.h"
#include "engine/array.h"
#include "engine/callable.h"
#include "engine/sync.h"

namespace engine {

class Renderer;
namespace platform {
class RenderDevice;
}

// Places a per-frame node by its queue word: 1 or 2, the first-phase
// barrier after it; 3, it after the first-phase barrier and the
// second-phase barrier after it; 4, it after the third phase's entry
// barrier and the exit barrier after it; any other word, no links.
void LinkFrameJobNode(JobNode* node);

// The global value fade: from its start value to its target over its
// duration, then it stops on the target.
struct ValueFade {
  uint8_t active = 0;
  float duration = 0.0f;
  float startTime = 0.0f;
  float startValue = 0.0f;
  float targetValue = 0.0f;
  float currentValue = 0.0f;

  // Starts from the current value; a duration of 0 or less lands at once.
  void Start(float now, float seconds, float target);
  void Advance(float now);
};
ValueFade& GetValueFade();
// The renderer's fade service over the one value fade: the target is
// limited to [0, 1] (0 when not positive), a negative duration counts as 0,
// and the value moves only at the next step (the scene update's, or
// StepFade).
void StartFade(float now, float target, float duration);
void StepFade(float now);
float GetFadeValue();

// The module's two effect frame jobs: each hands the frame delta time (0
// while the total time stands still or the frame is paused: frame-mode
// bits 2 and 4) to a parallel update, of the effect render helpers or of
// the effect system, that the workers share through the module's work
// counter. The effect modules install the updates.
using EffectParallelUpdate = void (*)(float deltaTime, std::atomic<int32_t>* workCounter);
struct EffectUpdateHooks {
  EffectParallelUpdate helpers = nullptr;
  EffectParallelUpdate system = nullptr;
};
void SetEffectUpdateHooks(const EffectUpdateHooks& hooks);
float EffectFrameDelta(float deltaTime, uint32_t frameMode);
void RunEffectHelperUpdate();
void RunEffectSystemUpdate();

// The renderer's global script functions, registered by the module.
inline constexpr uint32_t SetAuxModeHash = 0x8DB25841u;
inline constexpr uint32_t DisplayModeTextHash = 0xB8D90AA8u;
// The auxiliary renderer's mode (the module's renderer; nothing without one).
void SetAuxMode(int32_t mode);
void RegisterRendererFunctions();
void UnregisterRendererFunctions();

// The frame context of the scene update: the view and camera data of the
// frame, read by the renderer and the render passes.
struct SceneFrameContext {
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  uint32_t frame = 0;
  float deltaTime = 0.0f;
  float fieldOfView = 0.0f;
  int32_t viewsUpdated = 0;
};

// What the scene update asks of the engine; every entry may be null.
struct SceneUpdateServices {
  void* context = nullptr;
  float (*deltaTime)(void* context) = nullptr;
  float (*now)(void* context) = nullptr;
  void (*advanceScene)(void* context, float deltaTime) = nullptr;
  // The first view's field of view and aspect; false when there is none.
  bool (*firstView)(void* context, float* fieldOfView, float* aspect) = nullptr;
  float (*cameraFieldOfView)(void* context) = nullptr;
  void (*setProjection)(void* context, float fieldOfView) = nullptr;
  bool (*updateView)(void* context, int32_t index) = nullptr;
  void (*sceneGraphUpdate)(void* context) = nullptr;
  void (*storeFrameData)(void* context, SceneFrameContext* frame) = nullptr;
  void (*debugOverlays)(void* context) = nullptr;
  uint32_t (*modeStep)(void* context, uint32_t modeBits, float deltaTime) = nullptr;
  void (*objectListUpdate)(void* context, float deltaTime) = nullptr;
  void (*emitterShapeStep)(void* context) = nullptr;
  void (*effectRegistryStep)(void* context) = nullptr;
  // SceneUpdateJob::Finish: the scene exists, and its publish step.
  bool (*sceneExists)(void* context) = nullptr;
  void (*publish)(void* context, SceneFrameContext* frame, uint32_t secondViewFlag, const float* deviceBlock) = nullptr;
};

class SceneUpdateJob : public CoreJobNode {
 public:
  static constexpr int32_t MaxFunctions = 16;
  using FrameFunction = void (*)(void* context);
  using Contributor = void (*)(SceneFrameContext* frame);

  SceneUpdateJob();
  ~SceneUpdateJob() override;

  // One frame of scene update, in the fixed order of its steps.
  void Run() override;
  // Completes and publishes the frame context, then signals completion.
  void Finish();

  SceneFrameContext frameContext;
  uint64_t words[2] = {};
  uint32_t finished = 0;
  uint32_t secondViewFlag = 0;
  SyncEvent completion{true, false};
  float deviceFrameBlock[3] = {1.0f, 0.0f, 0.0f};

  SceneUpdateServices services;
  platform::RenderDevice* device = nullptr;
  // The scene's frame functions, its pending callable (swapped into the
  // active slot every run), and the frame-context contributors.
  FrameFunction frameFunctions[MaxFunctions] = {};
  int32_t frameFunctionCount = 0;
  Callable<void()> pendingCallable;
  Callable<void()> activeCallable;
  Contributor contributors[MaxFunctions] = {};
  int32_t contributorCount = 0;
  uint32_t runs = 0;
};

// The scene update as a node of the frame's list: once a frame, on the main
// thread, the job's run and then its finish. The render frame job it is
// given to runs after it, since the renderer reads its frame context.
class SceneUpdateNode : public JobNode {
 public:
  SceneUpdateNode();
  ~SceneUpdateNode() override;
  void Run() override;

  SceneUpdateJob job;
};

// An object released during a frame, handed back after it.
class ReleasedObject {
 public:
  virtual ~ReleasedObject();
  virtual bool ShouldDelete() const = 0;
  virtual void ReleaseObject() = 0;
};

// The scene's frame state that the render frame job touches.
struct SceneFrameState {
  Mutex mutex;
  EngineArray released;  // ReleasedObject*, filled under the mutex
  uint8_t perFrameFlag = 0;
  ~SceneFrameState();
  bool AddReleased(ReleasedObject* object);
  bool AddReleasedObject(ReleasedObject* object) { return AddReleased(object); }  // the renderer's name
  // Takes the first entry of the object out again; false when absent.
  bool RemoveReleased(ReleasedObject* object);
  bool RemoveReleasedObject(ReleasedObject* object) { return RemoveReleased(object); }
  // Takes the whole list and leaves an empty one; then, for each object,
  // asks whether it is to be deleted, releases it and deletes it if so.
  void FlushReleased();
  void FlushReleasedObjects() { FlushReleased(); }
};

class RenderFrameJob : public JobNode {
 public:
  RenderFrameJob();
  ~RenderFrameJob() override;

  void Run() override;
  // The dependency hook: after the scene update node; unless frame-mode
  // bit 256 is set, also after the frame-start node when that node expects
  // arrivals.
  void Prepare() override;

  uint8_t enabled = 1;
  uint32_t alternativeWord = 0;   // run the video frame renderer
  uint32_t optionalPassWord = 0;  // the renderer's frame flags
  uint32_t clearedWord = 0;

  Renderer* renderer = nullptr;
  platform::RenderDevice* device = nullptr;
  SceneFrameState* scene = nullptr;
  CountedJobNode* frameStartNode = nullptr;
  // The frame's scene update, which this job runs after (null: none).
  CoreJobNode* sceneUpdateNode = nullptr;
  Mutex* secondLock = nullptr;  // taken by the job system before the run
  // The view set-up before the frame (its caller lies outside the renderer).
  void (*prepareViews)(void* context) = nullptr;
  void* prepareContext = nullptr;
  void (*particleFrameEnd)(void* context) = nullptr;

  uint8_t rendering = 0;
  uint8_t alternativeFrame = 0;
  uint32_t frameCounter = 0;
  // Set while the renderer runs: whether the render lock was held then.
  bool renderedUnderLock = false;
};
using FrameRenderJobNode = RenderFrameJob;  // the frame renderer's job node

// The module's periodic node: on the per-frame list, it runs the module's
// frame function table once every `interval` frames (the table's content
// belongs to the modules that fill it; empty, the node only counts).
class PeriodicRenderNode : public JobNode {
 public:
  static constexpr int32_t MaxFunctions = 8;
  explicit PeriodicRenderNode(uint32_t interval);
  ~PeriodicRenderNode() override;
  void Run() override;

  uint32_t interval;
  uint32_t frames = 0;
  int32_t runs = 0;
  void (*functions[MaxFunctions])() = {};
  int32_t functionCount = 0;
};
inline constexpr uint32_t RenderPeriodicInterval = 20;

// The engine object update job: instance i updates object i of the engine's
// object list with the frame delta. Not the cost-balanced object list job
// (core/jobs/object_list_job.h, also known as ObjectUpdateJob): this one
// keeps no list of its own and takes the count and the update from its
// owner.
class EngineObjectUpdateJob : public ReplicatedJob {
 public:
  explicit EngineObjectUpdateJob(int32_t instanceCount = -1);

  void RunItem(int32_t index) override;
  int32_t TotalCount() override;
  // ResetCounters, then every instance after the entity module's frame
  // node and the job system's transform node, in that order.
  void LinkDependencies();

  void* context = nullptr;
  int32_t (*count)(void* context) = nullptr;
  void (*update)(void* context, int32_t index, float deltaTime) = nullptr;
  float deltaTime = 0.0f;
  CoreJobNode* entityFrameNode = nullptr;
  CoreJobNode* transformNode = nullptr;
};

// The small frame jobs.
class SubmitFrameContextJob : public CoreJobNode {
 public:
  void Run() override;
  platform::RenderDevice* device = nullptr;
  SceneUpdateJob* sceneUpdate = nullptr;
  void (*viewConsumer)(SceneFrameContext* frame) = nullptr;
};

class AdvanceWorldJob : public CoreJobNode {
 public:
  void Run() override;
  const uint8_t* paused = nullptr;
  float deltaTime = 0.0f;
  void (*stepWorld)(float deltaTime) = nullptr;
};

class LockedDeviceStepJob : public CoreJobNode {
 public:
  void Run() override;
  platform::RenderDevice* device = nullptr;
};

}  // namespace engine
