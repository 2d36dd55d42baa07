// The animation companions.
//   AimConstraints  1,000 aim constraints each take one transform change
//                   (yaw, pitch and target written, the latch tested); the
//                   counter ns_per_constraint (target: under 1,000);
//   ProbeUpdate     one surface probe update over a surface of 1,000
//                   triangles ahead of its subject; the counter allocs is
//                   the allocations per update (target: 0).
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "anim/animation_companions.h"
#include "anim/animation_component.h"
#include "anim/animation_manager.h"
#include "anim/animation_script_classes.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/companion_constants.h"
#include "anim/parameter_handles.h"
#include "anim/runtime_memory.h"
#include "core/entity/entity.h"
#include "core/entity/entity_classes.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/scene/model_instance.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"
#include "platform/physics/triangle_query.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/approach_classes.h"

namespace {

using namespace engine;

// Scene's constructor creates a script class for each of these before it makes any object; a
// further class has to join that loop before New is called with it.
constexpr uint32_t kComponentClass = 0x4334849fu;
constexpr uint32_t kAimClass = 0x2554ca8fu;
constexpr uint32_t kFloatHandleClass = 0x93292f39u;
constexpr uint32_t kProbeClass = 0xc8f05c79u;

AnimNodeDesc Parameter(const char* name, int32_t code) {
  AnimNodeDesc n;
  n.name = name;
  n.typeCode = code;
  n.flags = ParameterNodeFlag;
  return n;
}

// One asset record with a root, four parameters and a layer of one channel and one frame.
// ProbeUpdate names its handle "step" after the last parameter, so the two names must change
// together.
std::vector<uint8_t> SampleImage() {
  AnimationDefinitionDesc d;
  AnimNodeDesc root;
  root.name = "root";
  d.nodes = {root, Parameter(companion::kAimYawName, FloatParameterCode),
             Parameter(companion::kAimPitchName, FloatParameterCode),
             Parameter(companion::kAimTargetName, VectorParameterCode), Parameter("step", FloatParameterCode)};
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

// Holds what one benchmark needs and takes it down again. It replaces process-wide state (runtime
// memory, manager, script VM and environment), so the lives of two scenes must not overlap. The
// benchmarks declare it ahead of their own script references, which therefore die first, while the
// VM still stands.
class Scene {
 public:
  Scene() {
    SetLogLevelLimit(4);
    SetStandardErrorLogging(false);
    InstallRuntimeMemory(ArenaSizes{1u << 20, 1u << 20}, 1u << 20);
    RecordRegistry* registry = AnimationRuntime::InitRecordRegistry();
    AnimationRuntime::SetRecordHandler(registry, DefinitionRecordType, &AnimationGraphRuntime::ReadDefinitionRecord);
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a literal. When it fails, the file goes straight into /tmp.
    char folder[] = "/tmp/anim-companion-bench-XXXXXX";
    folder_ = mkdtemp(folder) != nullptr ? folder : "/tmp";
    const std::vector<uint8_t> image = SampleImage();
    WriteWholeFile(folder_ + "/bench.anim", image.data(), image.size());
    SetAnimationAssetFolderTexts(folder_, "");
    SetAnimationManager(&manager_);
    CreateAnimationComponentPart(false);
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    RegisterAnimationClassHandlers(&environment_);
    entityClass_ = vm_.CreateClass("EntityRef");
    RegisterEntityRefClass(entityClass_.Get());
    smootherClass_ = vm_.CreateClass("ScalarApproach");
    DefineApproachClass(ScalarApproachClassHash, smootherClass_.Get());
    // classes_ keeps the reference to each new class, and back() is the one made in this round. A
    // pooled class gets its instance pool before OnAnimationClassRequest runs for it.
    for (uint32_t hash : {kComponentClass, kAimClass, kFloatHandleClass, kProbeClass}) {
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
    entity_ = Entity::Create("turret");
    component_->SetEntity(entity_);
    // The name is that of the file written above without its extension, so file and folder must be
    // in place by now.
    component_->SetModel(model_.get(), InternedString::FromCString("bench"));
  }
  // What refers to the runtime goes before the runtime itself: first queued events and script
  // objects, then the component, detached while its entity and model still exist, and the runtime
  // memory after the registry.
  ~Scene() {
    vm_.EventQueue().Clear();
    objects_.clear();
    component_->Detach();
    componentObject_.Reset();
    entity_->Release();
    for (Entity* e : placed_) e->Release();
    model_.reset();
    UnregisterAnimationClassHandlers(&environment_);
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
    DestroyAnimationUpdaters();
    DestroyAnimationComponentPart();
    manager_.Shutdown();
    SetAnimationManager(nullptr);
    ClearAnimationAssets();
    AnimationRuntime::ShutdownRecordRegistry();
    RemoveRuntimeMemory();
    RemoveFile(folder_ + "/bench.anim");
    rmdir(folder_.c_str());
  }
  // The scene keeps the entity in placed_ and the script reference in objects_, so the caller may
  // drop the result. The destructor clears the references before it releases the entities.
  ScriptRef Placed(const Float3& p) {
    Entity* e = Entity::Create("placed");
    placed_.push_back(e);
    TransformAttachment* link = NewFixedAttachment(Matrix4::Translation(p));
    e->Attach(link, true);
    TransformAttachment::Release(link);
    ScriptRef out;
    NewEntityScriptObject(e, &out);
    objects_.push_back(out);
    return out;
  }
  // The copy in objects_ keeps the object alive until the scene ends. AimConstraints relies on
  // this: it takes the native pointer from a temporary reference that is gone at the end of the
  // statement.
  ScriptRef New(uint32_t hash) {
    ScriptRef out;
    NewAnimScriptObject(hash, &out);
    objects_.push_back(out);
    return out;
  }

  // Declared first and so destroyed last, after the environment and the class and script
  // references below it.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ClassRef smootherClass_;
  AnimationComponent* component_ = nullptr;
  ScriptRef componentObject_;

 private:
  AnimationManager manager_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ClassRef entityClass_;
  std::vector<ClassRef> classes_;
  std::vector<ScriptRef> objects_;
  std::vector<Entity*> placed_;
  std::unique_ptr<ModelInstance> model_;
  Entity* entity_ = nullptr;
  std::string folder_;
};

// An iteration passes over all 1,000 constraints, so the time the library reports is per pass,
// while the counter divides by the calls: a pass of 400 microseconds shows as 400 ns per
// constraint.
void AimConstraints(benchmark::State& state) {
  constexpr int32_t kCount = 1000;
  Scene scene;
  std::vector<AimConstraint*> aims;
  const ScriptRef base = scene.Placed({0, 0, 0});
  const ScriptRef muzzle = scene.Placed({0, 1, 0});
  for (int32_t i = 0; i < kCount; ++i) {
    auto* aim = dynamic_cast<AimConstraint*>(GetAnimationNativeObject(scene.New(kAimClass)));
    aim->SetComponent(scene.componentObject_);
    aim->SetModel(scene.componentObject_);
    aim->baseEntity = base;
    aim->supportEntity = base;
    aim->aimEntity = muzzle;
    aim->aimTolerance = 0.05f;
    aims.push_back(aim);
  }
  // The owner off to the side: no aimed latch rises, nothing is posted.
  const Matrix4 owner = Matrix4::Translation({5, 1, 10});
  // The other fields stay zeroed. newWorld points at a local that outlives the loop, and the same
  // change goes to every constraint in each pass.
  TransformChange change{};
  change.newWorld = &owner;
  int64_t calls = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (AimConstraint* aim : aims) aim->OnTransformChanged(&change);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    calls += kCount;
  }
  state.counters["ns_per_constraint"] = calls > 0 ? seconds * 1e9 / static_cast<double>(calls) : 0.0;
}
BENCHMARK(AimConstraints);

void ProbeUpdate(benchmark::State& state) {
  Scene scene;
  // 500 quads (1,000 triangles) in a strip ahead of the subject at y 0.3.
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  // The strip has 25 quads a row and 20 rows: x runs from -1 to 1 and z from 0.1 to 2.1. Quad 26
  // is column 1 of row 1 and starts at x -0.92, z 0.2.
  for (int32_t q = 0; q < 500; ++q) {
    const float x0 = -1.0f + 0.08f * static_cast<float>(q % 25);
    const float z0 = 0.1f + 0.1f * static_cast<float>(q / 25);
    // Index of the quad's first corner. Quads share no vertices, so quad 2 starts at 8.
    const uint32_t b = static_cast<uint32_t>(vertices.size() / 3);
    vertices.insert(vertices.end(), {x0, 0.3f, z0, x0 + 0.08f, 0.3f, z0, x0 + 0.08f, 0.3f, z0 + 0.1f, x0, 0.3f,
                                     z0 + 0.1f});
    indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  // The counts are of vertices and triangles, here 2,000 and 1,000, not of floats and indices. The
  // scene does not know of the mesh, so its id is kept to remove it at the end.
  const uint32_t mesh = phx::AddTriangleMesh(vertices.data(), static_cast<int32_t>(vertices.size() / 3),
                                             indices.data(), static_cast<int32_t>(indices.size() / 3));
  auto* probe = dynamic_cast<SurfaceProbe*>(GetAnimationNativeObject(scene.New(kProbeClass)));
  ScriptRef handle = scene.New(kFloatHandleClass);
  FloatParameterHandle* h = FloatHandleOfObject(handle);
  h->SetComponent(scene.componentObject_);
  h->SetName("step");
  probe->parameter = handle;
  probe->subject = scene.Placed({0, 0, 0});
  probe->surface = scene.Placed({0, 0, 0});
  probe->reach = 2.0f;
  probe->holdMaximum = true;
  scene.vm_.CreateObject(scene.vm_.ObjectAllocator(), scene.smootherClass_, &probe->smoother);
  FrameDeltaTime = 1.0f / 30.0f;
  // The script event queue keeps its storage once grown: posting the
  // measurement needs no allocation of its own after the first updates.
  for (int i = 0; i < 4; ++i) {
    probe->Update();
    scene.vm_.EventQueue().Clear();
  }
  int64_t allocations = 0;
  int64_t updates = 0;
  for (auto _ : state) {
    const int64_t before = HeapAllocationCount();
    probe->Update();
    allocations += HeapAllocationCount() - before;
    ++updates;
    // Emptied after each update so that the queue does not outgrow the storage it got in the
    // warm-up; growth would count as an allocation of the update. The pause keeps the clearing out
    // of the reported time.
    state.PauseTiming();
    scene.vm_.EventQueue().Clear();
    state.ResumeTiming();
  }
  state.counters["hits"] = probe->hits;
  // An average, so a rare allocation still shows: 3 in 1,000 updates give 0.003.
  state.counters["allocs"] = updates > 0 ? static_cast<double>(allocations) / updates : 0.0;
  probe->smoother.Reset();
  phx::RemoveTriangleMesh(mesh);
}
BENCHMARK(ProbeUpdate);

}  // namespace
