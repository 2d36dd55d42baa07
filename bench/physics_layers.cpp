// The static collision layer 3 rebuilt from 10,000 provider shapes (the
// second and later rebuilds reuse the record storage: the counter reports
// its growth after the first), and a probe's enabled property set through
// its binding thunk against the same native call made directly; the last
// benchmark runs both sides and reports their ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/scene/scene_hooks.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "physics/collision_layer_rebuild.h"
#include "physics/physics_class_tables.h"
#include "physics/physics_runtime.h"
#include "physics/physics_script_classes.h"
#include "physics/ray_sensor.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"

namespace {

using namespace engine;

// Stands in for a level's worth of items: the count is a number, and each index hands out the same
// holder, so 10,000 entries cost one box and differ only in their transforms.
class ManyShapes final : public CollisionProvider {
 public:
  // The box is made before the holder that wraps it because members initialise in declaration
  // order. The provider keeps its own reference to both until its destructor.
  explicit ManyShapes(int32_t n) : count(n), box(new phx::BoxShape({0.5f, 0.5f, 0.5f, 0})), holder(new phx::ShapeHolder(box)) {}
  ~ManyShapes() override {
    holder->RemoveReference();
    box->RemoveReference();
  }
  void Prepare() override {}
  int32_t Count() override { return count; }
  phx::ShapeHolder* Shape(int32_t) override { return holder; }
  // Lays the shapes out in rows of 100 along x, one row per metre of z: index 250 lands at x 50, z
  // 2, and 10,000 shapes fill x and z from 0 to 99, inside the bounds Scene sets.
  bool Transform(int32_t i, Matrix4* out) override {
    *out = Matrix4::Translation({static_cast<float>(i % 100), 0, static_cast<float>(i / 100)});
    return true;
  }
  int64_t Kind(int32_t) override { return 0; }
  int32_t count;
  phx::Shape* box;
  phx::ShapeHolder* holder;
};

struct Scene {
  Scene() {
    CurrentSceneLevel() = {{-10, -10, -10}, {200, 10, 200}};
    PhysicsScene::OnBeforeSceneLoad();
    PhysicsScene::CreateWorlds();
  }
  ~Scene() {
    CollisionLayers::Reset();
    PhysicsScene::OnSceneUnload();
  }
};

void BM_RebuildLayerThree(benchmark::State& state) {
  Scene scene;
  ManyShapes provider(static_cast<int32_t>(state.range(0)));
  CollisionLayers::AddCollisionProvider(&provider);
  // This untimed rebuild sizes the record storage, so the capacity read next is the baseline and
  // the counter shows only growth during the timed rebuilds.
  CollisionLayers::RebuildItemCollisionLayer();
  const size_t capacity = CollisionLayers::RecordCapacity();
  for (auto _ : state) CollisionLayers::RebuildItemCollisionLayer();
  state.counters["record_growth_after_first"] = static_cast<double>(CollisionLayers::RecordCapacity() - capacity);
  // The provider was registered by address and is destroyed before the scene, so it has to be
  // withdrawn while it still exists.
  CollisionLayers::RemoveCollisionProvider(&provider);
}
BENCHMARK(BM_RebuildLayerThree)->Arg(10000)->Unit(benchmark::kMillisecond);

struct ProbeFixture {
  ProbeFixture() {
    previousVm = SetScriptVm(&vm);
    previousEnvironment = SetScriptEnvironment(&environment);
    if (GetRaySensorSystem() == nullptr) RegisterRaySensorModule();
    cls = vm.CreateClass("Probe");
    DefineRecordedPhysicsClass(ProbeClassHash, cls.Get());
    vm.CreateObject(vm.ObjectAllocator(), cls, &probe);
    // Borrowed from the probe's object, so it is used only while the probe reference is held.
    sensor = PhysicsPartOf<RaySensorComponent>(probe.Get());
    ScriptBindingTable* table = PhysicsClassTable(ProbeClassHash);
    // Looks the setter up once here, which keeps the table search out of the timed rounds. Thunk
    // calls the result unchecked, so the table must hold a property entry with this hash.
    for (int32_t i = 0; i < table->EntryCount(); ++i) {
      if (table->EntryAt(i)->MemberHash() == 0x9258db52) setter = static_cast<ScriptPropertyEntry*>(table->EntryAt(i))->setter;
    }
  }
  // The probe goes first, then pending work is applied while the system is still registered. The
  // previous environment and VM come back before the members they replaced are destroyed.
  ~ProbeFixture() {
    probe.Reset();
    GetRaySensorSystem()->ApplyPending();
    UnregisterRaySensorModule();
    SetScriptEnvironment(previousEnvironment);
    SetScriptVm(previousVm);
  }
  void Thunk(bool on) {
    ScriptValue value = ScriptValue::FromBool(on);
    setter(&vm, probe.Get(), 1, &value);
  }
  void Direct(bool on) { sensor->SetEnabled(on); }
  // Declared ahead of the environment, class and probe so that it outlives them: members are
  // destroyed in reverse order.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptVm* previousVm = nullptr;
  ScriptEnvironment* previousEnvironment = nullptr;
  ClassRef cls;
  ScriptRef probe;
  RaySensorComponent* sensor = nullptr;
  ScriptPropertyThunk setter = nullptr;
};

// One round: on, off, and the job applying both changes.
template <bool ViaThunk>
void Round(ProbeFixture& f) {
  // Chosen at compile time, so neither side pays for a branch that would blur the comparison.
  if constexpr (ViaThunk) {
    f.Thunk(true);
    f.Thunk(false);
  } else {
    f.Direct(true);
    f.Direct(false);
  }
  GetRaySensorSystem()->ApplyPending();
}

void BM_ProbeEnabledThroughThunk(benchmark::State& state) {
  ProbeFixture f;
  for (auto _ : state) Round<true>(f);
}
BENCHMARK(BM_ProbeEnabledThroughThunk);

void BM_ProbeEnabledDirect(benchmark::State& state) {
  ProbeFixture f;
  for (auto _ : state) Round<false>(f);
}
BENCHMARK(BM_ProbeEnabledDirect);

// Both sides in one run, interleaved in blocks, and the ratio of their times.
void BM_ProbeThunkToDirectRatio(benchmark::State& state) {
  ProbeFixture f;
  using Clock = std::chrono::steady_clock;
  Clock::duration thunk{}, direct{};
  // Each iteration runs 512 rounds for three clock reads, which keeps the cost of reading the
  // clock small, and slow drift in machine speed falls on both sides alike.
  constexpr int32_t Block = 256;
  for (auto _ : state) {
    const auto a = Clock::now();
    for (int32_t i = 0; i < Block; ++i) Round<true>(f);
    const auto b = Clock::now();
    for (int32_t i = 0; i < Block; ++i) Round<false>(f);
    const auto c = Clock::now();
    thunk += b - a;
    direct += c - b;
    // Runs after the last clock read, so it counts in neither sum, though it does count in the
    // iteration time the library reports.
    f.vm.ClearRecords();
  }
  // A thunk total of 300 against a direct total of 200 reports 1.5; 0 means no direct time was
  // measured.
  state.counters["thunk_to_direct"] =
      direct.count() > 0 ? static_cast<double>(thunk.count()) / static_cast<double>(direct.count()) : 0.0;
}
BENCHMARK(BM_ProbeThunkToDirectRatio);

}  // namespace
