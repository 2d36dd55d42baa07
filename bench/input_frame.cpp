// The input frame: 1,000 channels, each bound to a three-code combination
// on a 340-code virtual device, updated by 1 and 8 workers (each worker takes
// the next channel index, as the replicated channel job does), then the
// main-thread end of frame with chord resolution and 1,000 hold actions.
// With fewKeys 0 every second code is held, so half the channels trigger
// on one device and chord resolution (one look-up of each triggered set's
// smaller subsets) has the most work; with fewKeys 1 twelve keys are held, as a
// player would. The counter "allocations" is the engine allocations per frame in
// the steady state (it should be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench/input_bench_world.h"
#include "engine/atomics.h"
#include "engine/memory.h"
#include "input/devices/input_device_list.h"
#include "input/input_action.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "platform/input/virtual_input.h"

namespace {

using namespace engine;

constexpr int ChannelCount = 1000;
constexpr float FrameTime = 1.0f / 60.0f;

// Workers spinning on a frame counter; each frame they claim channel
// indices from a shared counter.
class ChannelWorkers {
 public:
  static constexpr int Batch = 32;

  ChannelWorkers(InputSystem* system, int helpers) : system_(system) {
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Loop(); });
  }
  ~ChannelWorkers() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }
  void RunFrame() {
    next_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    frame_.fetch_add(1, std::memory_order_release);
    Work();
    while (done_.load(std::memory_order_acquire) < static_cast<int>(threads_.size()) + 1) {
    }
  }

 private:
  void Work() {
    const int count = system_->GetChannelCount();
    for (int first = next_.fetch_add(Batch, std::memory_order_relaxed); first < count;
         first = next_.fetch_add(Batch, std::memory_order_relaxed)) {
      const int last = first + Batch < count ? first + Batch : count;
      for (int i = first; i < last; ++i) system_->UpdateChannel(i, FrameTime);
    }
    done_.fetch_add(1, std::memory_order_acq_rel);
  }
  void Loop() {
    uint64_t seen = 0;
    int idle = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
      const uint64_t frame = frame_.load(std::memory_order_acquire);
      if (frame == seen) {
        if (++idle > 4096) std::this_thread::yield();
        SpinPause();
        continue;
      }
      idle = 0;
      seen = frame;
      Work();
    }
  }

  InputSystem* system_;
  std::vector<std::thread> threads_;
  std::atomic<uint64_t> frame_{0};
  std::atomic<int> next_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
};

void BM_InputFrame(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  platform::VirtualDeviceState table;
  InputSystem* system = inputbench::MakeKeyboardWorld(&table);
  if (state.range(1) == 0) {
    for (int code = 0; code < InputCodeCount; code += 2) table.values[code] = 1.0f;
  } else {
    for (int code = 0; code < 12; ++code) table.values[code] = 1.0f;
  }

  std::vector<InputBindingList> lists(ChannelCount);
  std::vector<std::unique_ptr<HoldAction>> actions;
  for (int i = 0; i < ChannelCount; ++i) {
    const int32_t first = (i * 7) % InputCodeCount;
    lists[i].entries.push_back(
        {KeyboardDeviceName(), {{first, (first + 2) % InputCodeCount, (first + 4 + (i % 2)) % InputCodeCount}}});
    actions.push_back(std::make_unique<HoldAction>());
    actions.back()->SetBindings(&lists[i]);
  }
  ChannelWorkers pool(system, workers - 1);
  auto frame = [&] {
    system->ApplyPendingActions();
    system->PollDevices();
    pool.RunFrame();
    system->EndFrame(FrameTime);
  };
  for (int i = 0; i < 3; ++i) frame();  // warm up: lists reach their size

  const int64_t before = GetAllocationStats().totalAllocations;
  int64_t frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  const int64_t allocations = GetAllocationStats().totalAllocations - before;
  state.counters["allocations"] = frames > 0 ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
  state.SetItemsProcessed(frames * ChannelCount);
  actions.clear();
  ResetInputSystem(nullptr);
}
BENCHMARK(BM_InputFrame)
    ->ArgNames({"workers", "fewKeys"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
