// OverlapObjects over 10,000 scene objects (unit boxes on a 100 x 100 grid,
// two units apart), 1% of them moving each frame, through the scene index
// beside the same overlap over a scene that hands every object to the
// bounds test (brute force). The volume holds 100 objects (1%). Each row
// runs the two sides in alternating rounds, moves the same objects on both
// before each round's query, and prints the median time of a query on each
// side and their ratio (target: 20 or more). Then the index's update cost
// per moved object: a move inside the object's cells, and one that crosses
// cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/scene_index.h"
#include "script/utility/query_filter.h"
#include "script/utility/query_functions.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace {

using namespace engine;

constexpr int32_t kSide = 100;
constexpr int32_t kObjects = kSide * kSide;
constexpr int32_t kMoving = kObjects / 100;
constexpr float kSpacing = 2.0f;

// Every object goes to the bounds test, in index order.
class BruteScene final : public script::OverlapScene {
 public:
  struct Object {
    Float3 lo, hi;
    WeakRef owner;
  };
  std::vector<Object> objects;
  Float3 volumeLo{}, volumeHi{};
  const ScriptObject* volume = nullptr;

  void QueryVolume(const ScriptRef&, const phx::QueryFilter&, std::vector<uint16_t>* out) const override {
    for (size_t i = 0; i < objects.size(); ++i) out->push_back(static_cast<uint16_t>(i));
  }
  bool ObjectAt(uint16_t index, script::OverlapCandidate* out) const override {
    if (index >= objects.size()) return false;
    out->flags = 0;
    out->boundsMin = objects[index].lo;
    out->boundsMax = objects[index].hi;
    out->owner = ScriptRef::FromWeak(objects[index].owner);
    return true;
  }
  bool VolumeOverlaps(const ScriptRef& v, const Float3& lo, const Float3& hi) const override {
    return v.Get() == volume && volumeLo.x <= hi.x && lo.x <= volumeHi.x && volumeLo.y <= hi.y && lo.y <= volumeHi.y &&
           volumeLo.z <= hi.z && lo.z <= volumeHi.z;
  }
};

struct OverlapScene {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previousEnvironment = nullptr;
  ScriptVm* previousVm = nullptr;
  ClassRef vectorClass, filterClass;
  std::vector<ScriptRef> owners;
  ScriptRef volume, filter;
  SceneIndex index;
  BruteScene brute;
  std::vector<int32_t> indices;
  std::vector<Float3> places;
  std::mt19937 random{7};

  OverlapScene() {
    previousEnvironment = SetScriptEnvironment(&environment);
    previousVm = SetScriptVm(&vm);
    vectorClass = vm.CreateClass("Vector3");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    filterClass = vm.CreateClass("QueryFilter");
    script::LoadQueryFilterClass(filterClass.Get());
    script::NewQueryFilterObject(&filter);
    for (int32_t i = 0; i < kObjects; ++i) {
      const Float3 at{(i % kSide) * kSpacing, 0, (i / kSide) * kSpacing};
      owners.emplace_back();
      NewScriptVector3(at, &owners.back());
      places.push_back(at);
      indices.push_back(index.Add(owners.back(), at, {at.x + 1, 1, at.z + 1}));
      BruteScene::Object o{at, {at.x + 1, 1, at.z + 1}, {}};
      o.owner.Assign(owners.back().Get());
      brute.objects.push_back(std::move(o));
    }
    // 10 x 10 objects: a box of 20 x 20 units in the middle of the grid.
    NewScriptVector3({0, 0, 0}, &volume);
    const Float3 lo{80.5f, 0, 80.5f}, hi{99.5f, 1, 99.5f};
    index.Add(volume, lo, hi, 0x10);
    brute.volume = volume.Get();
    brute.volumeLo = lo;
    brute.volumeHi = hi;
  }
  ~OverlapScene() {
    script::SetOverlapScene(nullptr);
    owners.clear();
    volume.Reset();
    filter.Reset();
    index.Clear();
    brute.objects.clear();
    script::ForgetFilterClasses();
    SetScriptVectorClass(nullptr);
    SetScriptVm(previousVm);
    SetScriptEnvironment(previousEnvironment);
  }
  // 1% of the objects take a small step (the index: inside their cells
  // mostly); both scenes follow.
  void MoveSome() {
    std::uniform_int_distribution<int32_t> pick(0, kObjects - 1);
    std::uniform_real_distribution<float> step(-0.4f, 0.4f);
    for (int32_t k = 0; k < kMoving; ++k) {
      const int32_t i = pick(random);
      Float3& at = places[static_cast<size_t>(i)];
      at = {at.x + step(random), 0, at.z + step(random)};
      const Float3 hi{at.x + 1, 1, at.z + 1};
      index.Move(indices[static_cast<size_t>(i)], at, hi);
      brute.objects[static_cast<size_t>(i)].lo = at;
      brute.objects[static_cast<size_t>(i)].hi = hi;
    }
  }
  int32_t Query() {
    ScriptRef out;
    script::OverlapObjects(volume, filter, kObjects, &out);
    const ScriptArrayPayload* array = GetScriptArray(out);
    return array != nullptr ? array->Count() : -1;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_OverlapIndexAgainstBruteForce(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  OverlapScene scene;
  using Clock = std::chrono::steady_clock;
  std::vector<double> indexed, brute;
  int32_t foundIndexed = 0, foundBrute = 0;
  for (auto _ : state) {
    for (int32_t round = 0; round < 2; ++round) {
      scene.MoveSome();
      const bool useIndex = round == 0;
      script::SetOverlapScene(useIndex ? static_cast<const script::OverlapScene*>(&scene.index) : &scene.brute);
      const auto start = Clock::now();
      const int32_t found = scene.Query();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      (useIndex ? indexed : brute).push_back(seconds);
      (useIndex ? foundIndexed : foundBrute) = found;
      benchmark::DoNotOptimize(found);
    }
  }
  const double a = Median(indexed), b = Median(brute);
  state.counters["index_us"] = a * 1e6;
  state.counters["brute_us"] = b * 1e6;
  state.counters["ratio"] = a > 0 ? b / a : 0;
  state.counters["found"] = foundIndexed;
  static bool printed = false;
  if (!printed && state.iterations() > 100) {
    printed = true;
    std::printf("%-40s %12s %12s %8s\n", "overlap of 1% of 10,000 objects", "index", "brute force", "ratio");
    std::printf("%-40s %10.2f us %10.2f us %7.1fx   (%d and %d found)\n", "", a * 1e6, b * 1e6, a > 0 ? b / a : 0,
                foundIndexed, foundBrute);
  }
  SetLogLevelLimit(logLimit);
}
BENCHMARK(BM_OverlapIndexAgainstBruteForce)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The grid's part of an indexed overlap: the candidates of the volume's
// box, without the overlap's per-object checks and result array.
void BM_IndexCandidatesOnly(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  OverlapScene scene;
  std::vector<uint16_t> out;
  for (auto _ : state) {
    out.clear();
    scene.index.QueryBox({80.5f, 0, 80.5f}, {99.5f, 1, 99.5f}, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["found"] = static_cast<double>(out.size());
  SetLogLevelLimit(logLimit);
}
BENCHMARK(BM_IndexCandidatesOnly)->Unit(benchmark::kMicrosecond);

// The index's cost per moved object: arg 0 moves inside the object's cells,
// arg 1 across them (out of its cells and back).
void BM_IndexMovePerObject(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  OverlapScene scene;
  const bool crossing = state.range(0) != 0;
  int32_t k = 0;
  for (auto _ : state) {
    const int32_t i = (k * 37) % kObjects;
    const Float3 at = scene.places[static_cast<size_t>(i)];
    const float shift = crossing ? ((k / kObjects) % 2 == 0 ? 9.0f : 0.0f) : ((k / kObjects) % 2 == 0 ? 0.1f : 0.0f);
    benchmark::DoNotOptimize(scene.index.Move(scene.indices[static_cast<size_t>(i)], {at.x + shift, 0, at.z},
                                              {at.x + shift + 1, 1, at.z + 1}));
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
  SetLogLevelLimit(logLimit);
}
BENCHMARK(BM_IndexMovePerObject)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace
