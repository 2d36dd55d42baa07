// The script side of an animated entity.
//   FloatHandleSetValue  a bound float parameter handle whose name is
//                        resolved writes its value (target: under 10 ns);
//   DispatchEvents       the component's event pass over 64 active entries
//                        and 8 listeners, two entries matching every
//                        listener (32 posted calls per pass); the counter
//                        extra_allocs is the allocations per pass beyond
//                        those of the posted calls (target: 0);
//   DispatchNoMatch      the same pass with no entry matching: allocs per
//                        pass (target: 0).
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "anim/animation_component.h"
#include "anim/animation_manager.h"
#include "anim/animation_script_classes.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/parameter_handles.h"
#include "anim/runtime_memory.h"
#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/scene/model_instance.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"
#include "platform/scriptvm/script_vm.h"

namespace {

using namespace engine;

constexpr int32_t kEntries = 64;
constexpr int32_t kListeners = 8;
constexpr uint32_t kComponentClass = 0x4334849fu;
constexpr uint32_t kFloatHandleClass = 0x93292f39u;
constexpr uint32_t kListenerClass = 0x2a1e9dfau;

std::vector<uint8_t> SampleImage() {
  AnimationDefinitionDesc d;
  AnimNodeDesc root;
  root.name = "root";
  AnimNodeDesc speed;
  speed.name = "speed";
  speed.typeCode = FloatParameterCode;
  speed.flags = ParameterNodeFlag;
  d.nodes = {root, speed};
  d.events = {{"step", 9}, {"land", 10}};
  AnimLayerDesc layer;
  layer.name = "base";
  AnimChannelDesc hip;
  hip.name = "hip";
  layer.channels = {hip};
  AnimFrameDesc frame;
  frame.rotations = {0, 0, 0, 1};
  frame.translations = {0, 0, 0};
  layer.frames = {frame};
  d.layers = {layer};
  const std::vector<uint8_t> payload = SerializeDefinition(d);
  AssetImageWriter writer;
  writer.Add(DefinitionRecordType, 1, payload.data(), static_cast<uint32_t>(payload.size()), 8);
  return writer.Finish();
}

// One animated entity on a VM of its own with a float handle and eight
// listeners bound to its component.
class Scene {
 public:
  Scene() {
    SetLogLevelLimit(4);
    SetStandardErrorLogging(false);
    InstallRuntimeMemory(ArenaSizes{1u << 20, 1u << 20}, 1u << 20);
    RecordRegistry* registry = AnimationRuntime::InitRecordRegistry();
    AnimationRuntime::SetRecordHandler(registry, DefinitionRecordType, &AnimationGraphRuntime::ReadDefinitionRecord);
    char folder[] = "/tmp/anim-script-bench-XXXXXX";
    folder_ = mkdtemp(folder) != nullptr ? folder : "/tmp";
    const std::vector<uint8_t> image = SampleImage();
    WriteWholeFile(folder_ + "/bench.anim", image.data(), image.size());
    SetAnimationAssetFolderTexts(folder_, "");
    SetAnimationManager(&manager_);
    CreateAnimationComponentPart(false);
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    RegisterAnimationClassHandlers(&environment_);
    for (uint32_t hash : {kComponentClass, kFloatHandleClass, kListenerClass}) {
      const AnimClassInfo& info = *FindAnimClassInfo(hash);
      classes_.push_back(vm_.CreateClass(info.name));
      if (info.pooled) CreateAnimationInstancePool(hash, classes_.back().Get(), AnimationPoolSize);
      OnAnimationClassRequest(hash, classes_.back().Get());
    }
    NewAnimScriptObject(kComponentClass, &componentObject_);
    component_ = static_cast<AnimationComponent*>(GetAnimNative(componentObject_, kComponentClass));
    model_ = std::make_unique<ModelInstance>();
    model_->Skeleton()->AddNode("hip");
    model_->AddNode(new ModelNode());
    entity_ = Entity::Create("animated");
    component_->SetEntity(entity_);
    component_->SetModel(model_.get(), InternedString::FromCString("bench"));
    NewAnimScriptObject(kFloatHandleClass, &handleObject_);
    handle_ = static_cast<FloatParameterHandle*>(GetAnimNative(handleObject_, kFloatHandleClass));
    handle_->SetName("speed");
    handle_->SetComponent(component_);
    for (int32_t i = 0; i < kListeners; ++i) {
      ScriptRef listener;
      NewAnimScriptObject(kListenerClass, &listener);
      auto* native = static_cast<AnimationEventListener*>(GetAnimNative(listener, kListenerClass));
      native->SetName("step");
      native->SetComponent(component_);
      listeners_.push_back(listener);
    }
  }
  ~Scene() {
    vm_.EventQueue().Clear();
    listeners_.clear();
    handleObject_.Reset();
    component_->Detach();
    componentObject_.Reset();
    entity_->Release();
    model_.reset();
    UnregisterAnimationClassHandlers(&environment_);
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
    DestroyAnimationComponentPart();
    manager_.Shutdown();
    SetAnimationManager(nullptr);
    ClearAnimationAssets();
    AnimationRuntime::ShutdownRecordRegistry();
    RemoveRuntimeMemory();
    RemoveFile(folder_ + "/bench.anim");
    rmdir(folder_.c_str());
  }
  // kEntries entries new this step; `matching` of them are the listeners'
  // event (id 9), the others are another event (id 10).
  void SetEntries(int32_t matching) {
    EngineArray& entries = component_->instance->activeEntries;
    entries.count = 0;
    const float weight = 1.0f;
    for (int32_t i = 0; i < kEntries; ++i) {
      ActiveEntry e{0, 1, 1, i < matching ? 0 : 1, i < matching ? 9 : 10, 0, 0};
      std::memcpy(&e.value, &weight, 4);
      entries.Grow(ElementWordOf<ActiveEntry>(), &e);
    }
  }

  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  AnimationComponent* component_ = nullptr;
  FloatParameterHandle* handle_ = nullptr;

 private:
  AnimationManager manager_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment* previousEnvironment_ = nullptr;
  std::vector<ClassRef> classes_;
  ScriptRef componentObject_;
  ScriptRef handleObject_;
  std::vector<ScriptRef> listeners_;
  std::unique_ptr<ModelInstance> model_;
  Entity* entity_ = nullptr;
  std::string folder_;
};

void FloatHandleSetValue(benchmark::State& state) {
  Scene scene;
  FloatParameterHandle& handle = *scene.handle_;
  handle.SetValue(0.0f);  // resolves the name
  float value = 0.0f;
  for (auto _ : state) {
    handle.SetValue(value);
    value += 1.0f;
    benchmark::ClobberMemory();
  }
  state.counters["value"] = handle.GetValue();
}
BENCHMARK(FloatHandleSetValue);

// The allocations of one pass, less those of its posted calls: a pass that
// posts is compared with the posting alone (the same calls posted directly).
void DispatchEvents(benchmark::State& state) {
  Scene scene;
  scene.SetEntries(2);
  AnimationComponent& component = *scene.component_;
  component.DispatchEvents();  // resolves the listeners' event
  scene.vm_.EventQueue().Clear();
  int64_t allocations = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    const int64_t before = HeapAllocationCount();
    component.DispatchEvents();
    allocations += HeapAllocationCount() - before;
    ++passes;
    state.PauseTiming();
    scene.vm_.EventQueue().Clear();
    state.ResumeTiming();
  }
  // The same 32 posts without the pass: each listener fires twice.
  const int64_t before = HeapAllocationCount();
  for (int32_t i = 0; i < 2 * kListeners; ++i) {
    ArrayAt<AnimationEventListener*>(component.eventListeners, i % kListeners)->Fire("step");
  }
  const int64_t posting = HeapAllocationCount() - before;
  scene.vm_.EventQueue().Clear();
  state.counters["posted"] = 4.0 * kListeners;
  state.counters["extra_allocs"] = passes > 0 ? static_cast<double>(allocations) / passes - posting : 0.0;
}
BENCHMARK(DispatchEvents);

void DispatchNoMatch(benchmark::State& state) {
  Scene scene;
  scene.SetEntries(0);
  AnimationComponent& component = *scene.component_;
  component.DispatchEvents();
  int64_t allocations = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    const int64_t before = HeapAllocationCount();
    component.DispatchEvents();
    allocations += HeapAllocationCount() - before;
    ++passes;
  }
  state.counters["allocs"] = passes > 0 ? static_cast<double>(allocations) / passes : 0.0;
}
BENCHMARK(DispatchNoMatch);

}  // namespace
