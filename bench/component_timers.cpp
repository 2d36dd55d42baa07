// The gameplay components' per-frame and per-query costs: the interval
// timer tick over 10,000 running timers none of which is due (target: at
// most 5 ns a timer, no allocation; the "allocs" counter counts operator
// new calls during the timed loop), and ContainsPoint of each trigger
// volume shape over 1,000,000 points.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/time.h"
#include "gameobjects/components/interval_timer.h"
#include "gameobjects/components/volume_shapes.h"

// The counting operator new pairs with the frees below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<int64_t> g_allocations{0};

}  // namespace

void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
// The nothrow and array forms too: a sanitizer's runtime supplies the forms
// a program leaves out with its own heap, whose blocks must not reach free.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace engine;

int64_t FrozenTicks(void*) { return 42'000'000'000; }

void IntervalTimerTickNotDue(benchmark::State& state) {
  SetTimerSource(&FrozenTicks);
  std::vector<IntervalTimerState*> timers;
  for (int i = 0; i < 10000; ++i) {
    IntervalTimerState* timer = IntervalTimerState::Create();
    timer->SetInterval(1'000'000'000);  // never due while the clock stands
    timer->Start();
    timers.push_back(timer);
  }
  IntervalTimerTick();  // settles the tick's last reading
  const int64_t before = g_allocations.load();
  for (auto _ : state) IntervalTimerTick();
  state.counters["allocs"] = static_cast<double>(g_allocations.load() - before);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(timers.size()));
  for (IntervalTimerState* timer : timers) IntervalTimerState::Release(timer);
  IntervalTimerTick();  // unlinks the dead nodes
  SetTimerSource(nullptr);
}
BENCHMARK(IntervalTimerTickNotDue);

const std::vector<Float3>& Points() {
  static const std::vector<Float3> points = [] {
    std::vector<Float3> p;
    p.reserve(1'000'000);
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 40.0f - 20.0f;
    };
    for (int i = 0; i < 1'000'000; ++i) p.push_back({next(), next(), next()});
    return p;
  }();
  return points;
}

template <class Shape>
void Contains(benchmark::State& state, Shape& shape) {
  const std::vector<Float3>& points = Points();
  const Matrix4 world = Matrix4::RotateY(0.3f) * Matrix4::Translation({1.0f, 0.5f, -2.0f});
  for (auto _ : state) {
    int32_t inside = 0;
    for (const Float3& p : points) {
      const float point[3] = {p.x, p.y, p.z};
      inside += shape.ContainsPoint(world, point, 1.0f) ? 1 : 0;
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}

void ContainsPointSphere(benchmark::State& state) {
  SphereVolume shape;
  shape.radius = 8.0f;
  Contains(state, shape);
}
void ContainsPointBox(benchmark::State& state) {
  BoxVolume shape;
  shape.sizes = {10.0f, 6.0f, 14.0f};
  Contains(state, shape);
}
void ContainsPointCone(benchmark::State& state) {
  ConeVolume shape;
  shape.range = 15.0f;
  shape.halfAngle = 0.6f;
  Contains(state, shape);
}
void ContainsPointSector(benchmark::State& state) {
  SectorVolume shape;
  shape.range = 15.0f;
  shape.horizontalHalfAngle = 0.8f;
  shape.verticalHalfAngle = 0.3f;
  Contains(state, shape);
}
void ContainsPointCylinder(benchmark::State& state) {
  CylinderVolume shape;
  shape.radius = 5.0f;
  shape.height = 8.0f;
  Contains(state, shape);
}
void ContainsPointFrustum(benchmark::State& state) {
  FrustumVolume shape;
  shape.planeCount = 5;
  const Float3 normals[5] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
  for (int i = 0; i < 5; ++i) shape.planes[i] = {normals[i], 10.0f};
  Contains(state, shape);
}
BENCHMARK(ContainsPointSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(ContainsPointBox)->Unit(benchmark::kMillisecond);
BENCHMARK(ContainsPointCone)->Unit(benchmark::kMillisecond);
BENCHMARK(ContainsPointSector)->Unit(benchmark::kMillisecond);
BENCHMARK(ContainsPointCylinder)->Unit(benchmark::kMillisecond);
BENCHMARK(ContainsPointFrustum)->Unit(benchmark::kMillisecond);

}  // namespace
