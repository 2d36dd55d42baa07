/*
 * Writes a small generated animation asset to a temporary folder, plays it on a three-node model
 * during the frames and reports the results. InstallAnimationDemo puts Start and Stop on either
 * side of the frame loop, and the two share one heap-allocated state behind g_demo. Start fills
 * that state step by step and may return part way, so Stop tests the pieces before using them. In
 * between, the entity's own update drives the animation, while a function registered with the
 * frame scheduler takes scratch memory. Stop gathers its figures first and tears down afterwards,
 * users before the things they use.
 */
#include "anim/animation_demo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "anim/animation_component.h"
#include "anim/animation_instance.h"
#include "anim/animation_manager.h"
#include "anim/animation_companion_demo.h"
#include "anim/animation_script_demo.h"
#include "anim/animation_services.h"
#include "anim/animation_types_demo.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/runtime_memory.h"
#include "core/entity/entity.h"
#include "core/jobs/frame_scheduler.h"
#include "core/objects/models/model_instance.h"
#include "platform/os/run_folders.h"
#include "platform/animation/animation_graph.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// Serves both as the file's stem and as the asset name given to the component and the manager, so
// the asset is found only while the two agree.
constexpr const char* SampleName = "sample";

// The definition's channels and the skeleton's nodes are both named from this list. The lean layer
// spells "spine" out itself, so a rename has to reach it too.
constexpr const char* ChannelNames[] = {"hip", "spine", "head"};
// Has to equal the number of names: channels are added per name but frame values per count, and
// with 2 here a frame would hold values for two of three channels.
constexpr int ChannelCount = 3;

struct DemoState {
  std::string folder;
  bool loaded = false;
  ModelInstance* model = nullptr;
  Entity* entity = nullptr;
  AnimationComponent* component = nullptr;
  // The instance batch of the sample: its size, how many instances were
  // taken from it and how many were handed back.
  int32_t batch = 0;
  int32_t taken = 0;
  int32_t returned = 0;
  AnimationInstance* pooled = nullptr;
};

// Null outside the span from Start to Stop; that is how a second Start, or a Stop without a Start,
// knows to do nothing.
DemoState* g_demo = nullptr;

std::vector<uint8_t> BuildSampleImage() {
  AssetImageWriter writer;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const float pose[8] = {0, 0, 0, 1, 1, 2, 3, 1};
  const uint32_t root[4] = {3, 0, 0, 0};
  writer.Add(13, 0, root, sizeof(root), 16);
  for (uint32_t i = 0; i < 3; ++i) writer.Add(6, 0x100 + i, pose, sizeof(pose), 16, key);
  writer.Add(12, 0, nullptr, 8);
  // The definition: two states of three channels turning about y over 8
  // frames, one way and back, each handing over to the other once played
  // through with a quarter-second cross-fade, and an additive lean of the
  // spine weighted by the float parameter "blend".
  AnimationDefinitionDesc definition;
  AnimNodeDesc rootNode;
  rootNode.name = "root";
  definition.nodes.push_back(rootNode);
  // The name is the link to this parameter: the lean layer's weight, the batch call and Start's
  // handle each spell "blend" again.
  AnimNodeDesc blend;
  blend.name = "blend";
  blend.typeCode = FloatParameterCode;
  blend.flags = ParameterNodeFlag;
  definition.nodes.push_back(blend);
  definition.triggers.push_back({"reset", 1});
  for (const char* state : {"base", "sway"}) {
    AnimLayerDesc layer;
    layer.name = state;
    // std::string makes this a comparison of text; two char pointers would be compared by address.
    layer.nextLayer = state == std::string("base") ? "sway" : "base";
    layer.transitionDuration = 0.25f;
    for (const char* name : ChannelNames) {
      AnimChannelDesc channel;
      channel.name = name;
      layer.channels.push_back(channel);
    }
    layer.frameRate = 8.0f;
    const float turn = state == std::string("base") ? 0.3926991f : -0.3926991f;
    for (int f = 0; f < 8; ++f) {
      AnimFrameDesc frame;
      // A quaternion holds the sine and cosine of half the angle. Frame 4 of "base" turns 4 x
      // 0.3927 = 1.5708 rad, a quarter turn, so half is 0.7854 and the rotation is about (0,
      // 0.7071, 0, 0.7071).
      const float half = turn * static_cast<float>(f) * 0.5f;
      for (int c = 0; c < ChannelCount; ++c) {
        frame.rotations.insert(frame.rotations.end(), {0.0f, std::sin(half), 0.0f, std::cos(half)});
        // Three floats per channel against four for a rotation, so a full frame ends with 9 and 12
        // values. The channels stack along y: hip at 0, spine at 1, head at 2.
        frame.translations.insert(frame.translations.end(), {0.0f, static_cast<float>(c), 0.0f});
      }
      layer.frames.push_back(frame);
    }
    definition.layers.push_back(layer);
  }
  AnimLayerDesc lean;
  lean.name = "lean";
  lean.blend = AnimLayerBlend::Additive;
  lean.weightParameter = "blend";
  AnimChannelDesc spine;
  spine.name = "spine";
  lean.channels.push_back(spine);
  AnimFrameDesc leaning;
  // sin(0.1) and cos(0.1), again of the half angle. One channel means one rotation and one
  // translation in the frame.
  leaning.rotations = {0.0998334f, 0.0f, 0.0f, 0.9950042f};  // 0.2 rad about x
  leaning.translations = {0.0f, 0.0f, 0.0f};
  lean.frames.push_back(leaning);
  definition.layers.push_back(lean);
  const std::vector<uint8_t> payload = SerializeDefinition(definition);
  writer.Add(DefinitionRecordType, 0x200, payload.data(), static_cast<uint32_t>(payload.size()), 8, key);
  for (uint32_t i = 0; i < 4; ++i) writer.Add(14 + static_cast<int32_t>(i), 0, pose, sizeof(pose), 16);
  return writer.Finish();
}

// Stands in for the runtime's per-frame scratch use.
void TakeFrameScratch() {
  if (ThreadArenaAllocator* arena = GetThreadArenaAllocator()) arena->Allocate(1024, 16);
}

// Channels of the active layer that drive a node of the model.
int32_t MappedChannels(const AnimationInstance* instance) {
  // Relies on an instance that was set up, whose layer list has at least one entry and whose
  // activeLayer indexes it.
  const EngineArray* map = ArrayAt<AnimationLayer>(instance->layers, instance->activeLayer).channelMap;
  int32_t mapped = 0;
  // A negative entry is a channel with no node: a map of {0, 2, -1} counts 2. A layer without a
  // map counts 0.
  for (int32_t i = 0; map != nullptr && i < map->count; ++i) mapped += ArrayAt<int32_t>(*map, i) >= 0 ? 1 : 0;
  return mapped;
}

// A batch of four ready instances of the sample: two instances take one
// each, and one of them hands its runtime instance back.
void MakeSampleBatch() {
  AnimationManager* manager = GetAnimationManager();
  const InternedString name = InternedString::FromCString(SampleName);
  // On failure the counters stay 0 and pooled stays null; Stop reports the zeros and has nothing
  // to destroy.
  if (!CreateInstanceBatchByName(SampleName, 4, "reset", "blend", "", 16, 1000, 0, 4)) return;
  InstancePool* pool = manager->GetPool(manager->FindPoolByName(name));
  g_demo->batch = pool->capacity;
  AnimationInstance* made[2] = {};
  for (AnimationInstance*& instance : made) {
    AnimationInstanceDesc desc;
    // Held until CreateInstance has returned, so that the asset is there while the instance is set
    // up; the release by name below balances this one acquire.
    desc.asset = manager->AcquireAsset(name);
    instance = manager->CreateInstance(desc);
    manager->ReleaseAsset(name);
  }
  // entries holds the instances still ready. With both served from a batch of 4, 2 are left and 4
  // - 2 = 2 were taken.
  g_demo->taken = pool->capacity - pool->entries.count;
  // Read before the destroy, as only the difference tells a return to the pool (2 to 3 gives 1)
  // from an instance destroyed for good (0).
  const int32_t before = pool->entries.count;
  manager->DestroyInstance(made[0]);
  g_demo->returned = pool->entries.count - before;
  g_demo->pooled = made[1];
}

// Each step needs the one before, and a return after the state is made leaves the rest null or
// empty. Stop still reports such a run, as "not loaded".
void Start() {
  if (g_demo != nullptr || GetAnimationManager() == nullptr) return;
  g_demo = new DemoState();
  g_demo->folder = platform::MakeProcessTempFolder("anim-sample");
  if (g_demo->folder.empty()) return;
  const std::vector<uint8_t> image = BuildSampleImage();
  const std::string path = g_demo->folder + "/" + SampleName + AnimationAssetExtension;
  if (!WriteWholeFile(path, image.data(), image.size())) return;
  // Has to precede SetModel below, which looks the sample up by name. The fallback folder is
  // passed through unchanged.
  SetAnimationAssetFolderTexts(g_demo->folder, GetFallbackAnimationFolder().View());
  // One entity animated by its component: the entity's transform update
  // advances the instance, moves the entity and poses the model.
  g_demo->model = new ModelInstance();
  g_demo->model->Name() = "sample model";
  for (const char* name : ChannelNames) {
    // Skeleton and model nodes are added in pairs, because channel maps are made from the skeleton
    // while ApplyPose uses their entries as indexes into the model's nodes.
    g_demo->model->Skeleton()->AddNode(name);
    g_demo->model->AddNode(new ModelNode());
  }
  g_demo->entity = Entity::Create("animated sample");
  if (g_demo->entity != nullptr) {
    g_demo->component = new AnimationComponent();
    g_demo->component->SetEntity(g_demo->entity);
    g_demo->loaded = g_demo->component->SetModel(g_demo->model, InternedString::FromCString(SampleName));
    if (AnimationInstance* instance = g_demo->component->instance) {
      // Half the lean, through the parameter's handle.
      ParameterRef lean;
      lean.SetName("blend");
      instance->SetFloatParameter(&lean, 0.5f);
    }
  }
  MakeSampleBatch();
  FrameScheduler::PlainFunction function = &TakeFrameScratch;
  // Registered last, so an earlier return leaves nothing in the list and Stop's search finds no
  // match.
  GetFrameScheduler().preGraphFunctions.Grow(PlainFunctionElementWord, &function);
}

void Stop() {
  if (g_demo == nullptr) return;
  EngineArray& list = GetFrameScheduler().preGraphFunctions;
  // From the end, so that a removal shifts only entries already looked at and none is passed over.
  for (int32_t i = list.count - 1; i >= 0; --i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(list, i) == &TakeFrameScratch) {
      list.RemoveAt(i, 1, PlainFunctionElementWord);
    }
  }
  const AnimationLoaderStats stats = GetAnimationLoaderStats();
  const ThreadArenaAllocator* arena = GetThreadArenaAllocator();
  AnimationManager* manager = GetAnimationManager();
  AddRunReportF("animation", "animation: sample %s, %d assets, %lld records registered, %lld blocks copied, arena peak %u bytes",
              g_demo->loaded ? "loaded" : "not loaded", AnimationAssetCount(),
              static_cast<long long>(stats.recordsRegistered), static_cast<long long>(stats.blocksCopied),
              arena != nullptr ? arena->GetPeakBytes() : 0u);
  // Null when Start did not get as far as an instance; the step and blend figures are then 0.
  const AnimationInstance* instance = g_demo->component != nullptr ? g_demo->component->instance : nullptr;
  const int64_t steps = instance != nullptr ? AnimationGraphRuntime::GetStepCounter(instance->runtime) : 0;
  // Channels times steps, such as 3 mapped channels over 60 steps giving 180. The map is that of
  // the layer active now, and the 64-bit step count makes the product 64-bit too.
  AddRunReportF("animation", "animation: %d animation assets, %d instances, %lld channels posed over %lld steps",
              manager != nullptr ? manager->GetAssetCount() : 0, manager != nullptr ? manager->GetInstanceCount() : 0,
              static_cast<long long>(instance != nullptr ? MappedChannels(instance) * steps : 0),
              static_cast<long long>(steps));
  const AnimBlendCounters blends =
      instance != nullptr ? AnimationGraphRuntime::GetBlendCounters(instance->runtime) : AnimBlendCounters{};
  AddRunReportF("animation", "%llu of %llu steps blended, %llu transitions (%llu cross-faded)",
                static_cast<unsigned long long>(blends.blendedSteps), static_cast<unsigned long long>(blends.sampledSteps),
                static_cast<unsigned long long>(blends.transitions), static_cast<unsigned long long>(blends.crossFades));
  AddRunReportF("animation", "pool batch %d, taken %d, returned %d", g_demo->batch, g_demo->taken, g_demo->returned);
  const AnimationTypesDemoResult types = RunAnimationTypesDemo();
  AddRunReportF("animation", "%d classes, %d functions, descriptor %s after 3 forms", types.classes, types.functions,
              types.descriptorEqual ? "equal" : "not equal");
  // Gets the sample folder, as the companion demo does, so both run before the folder is removed.
  const AnimationScriptDemoResult scripted = RunAnimationScriptDemo(g_demo->folder);
  AddRunReportF("animation", "pending value %s, %d event%s to %d listeners, a ramp source %s speed to %.2f in %d driver steps",
              scripted.pendingAppliedOnce && scripted.triggerFired ? "applied once" : "not applied once",
              scripted.events, scripted.events == 1 ? "" : "s", scripted.listeners,
              scripted.driverRose ? "drove" : "did not drive", scripted.drivenValue, scripted.driverSteps);
  const AnimationCompanionDemoResult companions = RunAnimationCompanionDemo(g_demo->folder);
  AddRunReportF("animation", "aimed %d, probe hits %d, arm length %.1f", companions.aimed, companions.probeHits,
              companions.armLength);
  if (g_demo->pooled != nullptr) manager->DestroyInstance(g_demo->pooled);
  if (g_demo->component != nullptr) {
    // The component goes before the model is deleted, since releasing an instance still takes
    // callbacks and morph weights off its model.
    g_demo->component->Detach();
    AnimationComponent::Release(g_demo->component);
  }
  if (g_demo->entity != nullptr) g_demo->entity->Release();
  delete g_demo->model;
  if (!g_demo->folder.empty()) platform::RemoveFolderTree(g_demo->folder);
  delete g_demo;
  g_demo = nullptr;
}

}  // namespace

// Both hooks are added before the results are joined; a single && expression would skip the second
// after the first failed.
bool InstallAnimationDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { Start(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { Stop(); });
  return before && after;
}

}  // namespace engine
