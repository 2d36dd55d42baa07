// The input bridge's three frame jobs run the way the frame runner runs
// them (reset, prepare, submit: the poll and the channel-update instances on
// the worker pool, the main update on the main-thread queue), without
// channels (the per-frame floor) and with 10,000 bound, idle channels, on 1,
// 2, 4 and 8 workers. One iteration is one input frame; items_per_second counts
// channels.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/input_bench_world.h"
#include "core/globals/startup_globals.h"
#include "core/jobs/barriers.h"
#include "core/jobs/job_node.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "input/bridge/input_bridge.h"
#include "input/devices/input_device_list.h"
#include "input/input_channel.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "platform/input/virtual_input.h"

namespace {

using namespace engine;

InputConsumers NoConsumers() { return {}; }

void RunInputFrames(benchmark::State& state, int channelCount) {
  const int workers = static_cast<int>(state.range(0));
  SetLoggingEnabled(false);
  EnsureStartupGlobals();
  ThreadPool pool("input-bench", static_cast<uint32_t>(workers), 0, 256, -1, 0, false);
  ThreadPool mainQueue("input-bench-main", 0, 0, 64, -1, 0, false);
  ThreadPool* previousPool = WorkerPool;
  WorkerPool = &pool;

  // Idle codes: the channels are trivial work, and the main update has no
  // chords to resolve, so the frame is the jobs and the channel updates.
  platform::VirtualDeviceState table;
  inputbench::MakeKeyboardWorld(&table);
  std::vector<InputBindingList> bindings(static_cast<size_t>(channelCount));
  std::vector<std::unique_ptr<InputChannel>> channels;
  for (int i = 0; i < channelCount; ++i) {
    bindings[i].entries.push_back({KeyboardDeviceName(), {{i % InputCodeCount}}});
    channels.push_back(std::make_unique<InputChannel>());
    channels.back()->Rebind(&bindings[i]);
  }

  InputEnabled.SetValue(true);
  InputBridge::Setup();
  InputEnabled.SetValue(false);
  InputConsumerSource previousSource = SetInputConsumerSource(&NoConsumers);
  InputPollJob* poll = InputBridge::GetPollJob();
  InputMainUpdateJob* main = InputBridge::GetMainUpdateJob();
  InputItemUpdateJob* items = InputBridge::GetItemUpdateJob();
  items->Resize(workers);

  auto frame = [&] {
    poll->Reset();
    main->Reset();
    for (int32_t i = 0; i < items->InstanceCount(); ++i) items->Instance(i)->Reset();
    mainQueue.RunAndWait(&*FrameStartBarrier);
    items->Instance(0)->Prepare();
    main->Prepare();
    pool.Submit(poll);
    for (int32_t i = 0; i < items->InstanceCount(); ++i) pool.Submit(items->Instance(i));
    mainQueue.Submit(main);
    mainQueue.WaitForNode(main);
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * channelCount);

  SetInputConsumerSource(previousSource);
  InputBridge::Teardown();
  channels.clear();
  WorkerPool = previousPool;
}

void BM_InputJobsFloor(benchmark::State& state) { RunInputFrames(state, 0); }
void BM_InputJobs10000Channels(benchmark::State& state) { RunInputFrames(state, 10000); }

BENCHMARK(BM_InputJobsFloor)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InputJobs10000Channels)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
