/*
 * Runs an interval timer, a named object list, two resource requests and a cone volume one after
 * another and counts what happened in one result. RunComponentsDemo opens a script environment
 * scope and hands its VM to the three script-based parts; the cone needs none. A part that cannot
 * get its native state returns early and leaves its counters alone, so ran says only that the
 * sequence reached its end. The timer part borrows the global timer clock and puts it back when
 * done.
 */
#include "gameobjects/components/components_demo.h"

#include "core/scene/model_instance.h"
#include "core/scene/resource_loads.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "gameobjects/components/component_classes.h"
#include "gameobjects/components/delegate_table.h"
#include "gameobjects/components/interval_timer.h"
#include "gameobjects/components/resource_loader.h"
#include "gameobjects/components/volume_shapes.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/promise.h"

namespace engine {

namespace {

// Ignores the name: both requests get this one static resource, which outlives the registry made
// in RunRequests.
ModelResource* DemoResource(std::string_view) {
  static ModelResource resource;  // nothing streamed: complete at once
  resource.streamedData = 0;
  return &resource;
}

void RunTimer(ScriptVm* vm, ComponentsDemoResult* result) {
  ClassRef timerClass = vm->CreateClass("DemoIntervalTimer");
  IntervalTimerClassHandler(timerClass.Get());
  vm->ImplementMember(timerClass->Scope(), timer_events::Tick,
                      [result](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                        ++result->timerFired;
                        return false;
                      });
  vm->ImplementMember(timerClass->Scope(), timer_events::Finished,
                      [result](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                        result->timerFinished = true;
                        return false;
                      });
  ScriptRef timer;
  vm->CreateObject(vm->ObjectAllocator(), timerClass, &timer);
  IntervalTimerState* state = IntervalTimerOf(timer.Get());
  if (state == nullptr) return;
  state->SetInterval(300);
  state->limit = 1000;
  const int64_t clock = TimerClock();
  state->Start();
  // The clock is set to absolute values, from the start plus 200 up to the start plus 1600. The
  // 1000 ms limit therefore falls on frame 5, with three frames to spare, and the loop ends early
  // once running drops.
  for (int32_t frame = 1; frame <= 8 && state->running; ++frame) {
    SetTimerClock(clock + 200 * frame);
    state->Tick();
  }
  // Stopped before the clock is set back, so the timer does not run while time jumps backwards.
  state->Stop();
  SetTimerClock(clock);
}

void RunList(ScriptVm* vm, ComponentsDemoResult* result) {
  ClassRef tableClass = vm->CreateClass("DemoDelegateTable");
  DelegateTableClassHandler(tableClass.Get());
  ClassRef thingClass = vm->CreateClass("DemoListed");
  ScriptRef table;
  vm->CreateObject(vm->ObjectAllocator(), tableClass, &table);
  DelegateTableState* state = DelegateTableOf(table.Get());
  if (state == nullptr) return;
  ScriptRef things[3];
  const char* names[3] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    vm->CreateObject(vm->ObjectAllocator(), thingClass, &things[i]);
    state->Add(things[i].Get(), names[i]);
  }
  // things still holds the three objects and they are plain script objects, so the purge has no
  // reason to drop them.
  state->Purge();
  result->listNames = state->EntryCount();
  state->Clear();
}

void RunRequests(ScriptVm* vm, ComponentsDemoResult* result) {
  ClassRef requestClass = vm->CreateClass("DemoResourceRequest");
  RegisterResourceRequestClass(requestClass.Get());
  auto* registry = new ResourceLoadRegistry(&DemoResource, nullptr);
  ResourceLoaderState* loader = ResourceLoaderState::Create(registry);
  // Gives up the creator's count before the null check, so a failed Create does not leave it
  // behind. From here on the registry is reached through the loader.
  registry->Release();
  if (loader == nullptr) return;
  ScriptRef requests[2];
  loader->Load(&requests[0], "demo/crate");
  loader->Load(&requests[1], "demo/barrel");
  loader->Registry()->Tick();
  for (const ScriptRef& request : requests) {
    const ResourceRequestState* state = ResourceRequestOf(request.Get());
    if (state != nullptr && state->PromiseState() != Promise::Pending) ++result->requestsSettled;
  }
  // The requests are let go while their loader still exists.
  for (ScriptRef& request : requests) request.Reset();
  ResourceLoaderState::Release(loader);
}

void RunCone(ComponentsDemoResult* result) {
  ConeVolume cone;
  cone.range = 10.0f;
  cone.halfAngle = 0.5f;
  const Matrix4 world = Matrix4::Translation({0.0f, 1.0f, 0.0f});
  for (int32_t i = 0; i < 12; ++i) {
    // Relative to the cone the points run from (-6, 0, 6) to (5, 0, 6). The farthest is about 8.5
    // from the origin, inside the range of 10.
    const float point[3] = {-6.0f + static_cast<float>(i), 1.0f, 6.0f};
    if (cone.ContainsPoint(world, point, 1.0f)) ++result->pointsInCone;
    ++result->points;
  }
}

}  // namespace

ComponentsDemoResult RunComponentsDemo() {
  ComponentsDemoResult result;
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  RunTimer(&vm, &result);
  RunList(&vm, &result);
  RunRequests(&vm, &result);
  RunCone(&result);
  result.ran = true;
  return result;
}

}  // namespace engine
