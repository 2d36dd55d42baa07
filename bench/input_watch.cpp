// One control event broadcast to 1,000 active input watch steps (half of
// them timed, each waiting for two other controls, so that every step
// compares its keys and none completes): the key is made, both kinds are
// told in turn. One iteration is one event; the target is under 50 us.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/log.h"
#include "input/bridge/input_script_classes.h"
#include "input/input_settings.h"
#include "script/utility/step_sequence.h"

namespace {

using namespace engine;

constexpr int kSteps = 1000;
constexpr uint32_t kEventCode = 12;

void BroadcastControlEvent(benchmark::State& state) {
  SetLoggingEnabled(false);
  std::vector<std::unique_ptr<BindingWatchStep>> steps;
  for (int i = 0; i < kSteps; ++i) {
    std::unique_ptr<BindingWatchStep> step =
        i % 2 == 0 ? std::make_unique<BindingWatchStep>() : std::make_unique<TimedBindingWatchStep>();
    step->controlKeys.push_back(InputControlKey(XInputPadDeviceName().View(), 100 + static_cast<uint32_t>(i)));
    step->controlKeys.push_back(InputControlKey(XInputPadDeviceName().View(), 2000 + static_cast<uint32_t>(i)));
    script::ActivateStep(step.get());
    steps.push_back(std::move(step));
  }
  for (auto _ : state) InputWatch::OnControlEvent(XInputPadDeviceName(), kEventCode);
  int completed = 0;
  for (const auto& step : steps) completed += step->Done() ? 1 : 0;
  state.counters["steps"] = kSteps;
  state.counters["completed"] = completed;
  script::ClearStepLists();
}
BENCHMARK(BroadcastControlEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
