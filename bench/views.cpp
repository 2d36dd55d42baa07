// 1,000 orbit cameras, each following a moving target of its own and
// probing a small world of static boxes with a box sweep every frame, plus
// the per-frame view upkeep and holder projections. After a warm-up frame
// no frame may allocate, neither from the engine allocator nor from the
// global operator new: the benchmark fails when one does.
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "views/camera_services.h"
#include "views/orbit_camera.h"
#include "views/view_registry.h"
#include "engine/memory.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace {

using namespace engine;

// InitNodeAttachmentPart is given just the header and yet sets up the part, so the part has to
// stay directly behind it. The holder is null until then, and the destructor skips an object that
// was never set up.
struct TargetObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{nullptr, nullptr};
  // Drops the count the part holds.
  ~TargetObject() {
    if (part.holder != nullptr) part.holder->destroy(&part);
  }
};

// The pointers are owned by hand and released at the end of the benchmark; only the object cleans
// up after itself.
struct Rig {
  Entity* target = nullptr;
  Entity* cameraEntity = nullptr;
  TransformAttachment* attachment = nullptr;
  TargetObject object;
  OrbitCamera* camera = nullptr;
};

void BM_OrbitCameras(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  ScriptVm vm;
  ScriptVm* previousVm = SetScriptVm(&vm);
  ClassRef vectorClass = vm.CreateClass("BenchVector");
  // The vector class has to be registered before the offset and extents below are created as
  // script vectors.
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  RegisterOrbitCameraModule();

  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld query(&world);
  SetOrbitCameraQueryWorld(&query);
  for (int32_t i = 0; i < 8; ++i) {
    // The eight boxes stand in a row along x, 6 apart: -21, -15 and so on up to 21.
    phx::AddStaticBox(&world, {static_cast<float>(i) * 6.0f - 21.0f, 1.0f, -3.0f}, {1.0f, 2.0f, 0.3f});
  }
  ScriptRef offset, extents;
  NewScriptVector3({0.0f, 2.0f, 0.0f}, &offset);
  NewScriptVector3({0.2f, 0.2f, 0.2f}, &extents);

  // Sized once and never grown, because each camera's target refers to the object header inside
  // its rig. A reallocation would move the headers away from those references.
  std::vector<Rig> rigs(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Rig& r = rigs[static_cast<size_t>(i)];
    r.target = Entity::Create("target");
    r.cameraEntity = Entity::Create("camera");
    r.attachment = NewEntityFollowAttachment(r.target);
    InitNodeAttachmentPart(&r.object.header, r.attachment);
    r.camera = new OrbitCamera();
    r.camera->SetEntity(r.cameraEntity);
    r.camera->target = ScriptRef(&r.object.header);
    // The cameras share one offset and one extents object, so these add no script objects per
    // camera.
    r.camera->offsetPoint = offset;
    r.camera->probeExtents = extents;
    // With the three distances equal, the distance asked for is 5 at each of them, and differences
    // in distance come from the probe.
    r.camera->distanceAtLevel = r.camera->distanceAtMax = r.camera->distanceAtMin = 5.0f;
    r.camera->SetCollisionFilter(OrbitFilterName);
  }
  CameraComponent component;
  component.requestedViewIndex = 1;
  CameraHolder holder;
  holder.AssignToView(2);
  FrameDeltaTime = 1.0f / 60.0f;

  uint32_t frame = 0;
  auto runFrame = [&] {
    ++frame;
    UpdateViewAssignments();
    UpdateCameraHolders();
    for (int32_t i = 0; i < count; ++i) {
      Rig& r = rigs[static_cast<size_t>(i)];
      Matrix4 m = Matrix4::Identity();
      // x runs from -20 to 19 and repeats after 40 cameras, so camera 45 stands at -15. z moves
      // 0.05 per frame up to 4.95 and drops back to 0 on each hundredth frame, which keeps the
      // targets in a bounded area.
      m.SetTranslation({static_cast<float>(i % 40) - 20.0f, 0.0f, 0.05f * static_cast<float>(frame % 100)});
      r.target->SetWorldMatrix(m);
      r.camera->AddAngleInput({0.0f, 0.01f});
      // The target has moved by now, so the camera follows this frame's position and not the last
      // one's.
      r.camera->Update();
    }
  };
  // The warm-up frame runs before the baselines are read, so buffers that grow on first use are
  // not counted.
  runFrame();

  int64_t pulledIn = 0;
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = HeapAllocationCount();
  for (auto _ : state) {
    runFrame();
    // A factor below 1 marks a camera pulled closer than its full distance. The counter shows that
    // the boxes are really being hit.
    for (const Rig& r : rigs) pulledIn += r.camera->distanceFactor < 1.0f ? 1 : 0;
  }
  const int64_t engineAllocations = GetAllocationStats().totalAllocations - engineBefore;
  const int64_t heapAllocations = HeapAllocationCount() - heapBefore;
  state.counters["cameras"] = static_cast<double>(count);
  state.counters["pulled in/frame"] =
      benchmark::Counter(static_cast<double>(pulledIn), benchmark::Counter::kAvgIterations);
  state.counters["allocations"] = static_cast<double>(engineAllocations + heapAllocations);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  if (engineAllocations + heapAllocations != 0) state.SkipWithError("the steady state allocated");

  // The part inside each rig's object still holds its own count on the attachment. This loop drops
  // the reference from creation, and the part's goes when the rigs are destroyed.
  for (Rig& r : rigs) {
    r.camera->Detach();
    delete r.camera;
    TransformAttachment::Release(r.attachment);
    r.target->Release();
    r.cameraEntity->Release();
  }
  holder.AssignToView(-1);
  // Reset by hand while the vector class and this VM are still the current ones; both are replaced
  // below.
  offset.Reset();
  extents.Reset();
  // The query world is a local of this function, so the camera module must let go of its pointer
  // before it ends.
  SetOrbitCameraQueryWorld(nullptr);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  UnregisterOrbitCameraModule();
  SetScriptVectorClass(nullptr);
  SetScriptVm(previousVm);
}
BENCHMARK(BM_OrbitCameras)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

