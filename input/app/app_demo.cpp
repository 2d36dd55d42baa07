// The application services in the program's headless run: work posted to
// the process-wide task queue and two game-time timers, the test plug-in
// loaded from the plug-in folder and one command sent to it through the
// script function; the plug-in answers with a message on the channel, which
// reaches the channel's script object at the frame end. After the last
// frame the run prints what ran.
#include <cstdio>

#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "engine/task_queue.h"
#include "input/app/plugin_channel.h"
#include "input/app/plugin_loader.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr int kPosted = 3;
constexpr const char* kDemoPlugin = "testplugin.so";

struct AppDemo {
  int tasks = 0;
  int timers = 0;
  int messages = 0;
  int delivered = 0;
  bool loaded = false;
  // The channel's script object, taken as the run's script would, with its
  // message member; its class is the demo's own when the run built none.
  ClassRef channelClass;
  ScriptRef channelObject;
};
AppDemo* g_demo = nullptr;

// The command goes the way a script's does: the bound global function when
// the VM has it, else the same call directly.
void SendCommand() {
  ScriptVm* vm = GetScriptVm();
  ScriptValue command = ScriptValue::FromString("hello");
  ScriptValue result;
  if (vm == nullptr || !vm->InvokeByHash(nullptr, SendPluginCommandFunctionHash, 1, &command, &result))
    SendPluginCommand("hello");
}

void StartDemo() {
  TaskQueue* queue = GetTaskQueue();
  if (queue == nullptr || g_demo != nullptr) return;
  g_demo = new AppDemo();
  for (int i = 0; i < kPosted; ++i) queue->Post([] { ++g_demo->tasks; });
  queue->AddTimer(0.0f, [] { ++g_demo->timers; });
  queue->AddTimer(0.05f, [] { ++g_demo->timers; });
  g_demo->loaded = LoadPlugin(kDemoPlugin, true, "");
  if (!g_demo->loaded) return;
  if (ScriptVm* vm = GetScriptVm()) {
    if (!PluginChannelClass()) {
      g_demo->channelClass = vm->CreateClass("DemoPluginChannel");
      DefinePluginChannelClass(g_demo->channelClass.Get());
    }
    if (const ClassRef channelClass = PluginChannelClass()) {
      vm->ImplementMember(channelClass->Scope(), PluginChannelOnMessageHash,
                          [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                            if (g_demo != nullptr) ++g_demo->delivered;
                            return true;
                          });
    }
    GetPluginChannelObject(&g_demo->channelObject);
  }
  SendCommand();
  // The plug-in's answers wait for the frame-end dispatch.
  if (PluginChannel* channel = ProcessPluginChannel()) g_demo->messages = channel->PendingCount();
}

void StopDemo() {
  if (g_demo == nullptr) {
    AddRunReportF("input", "app: no task queue");
    return;
  }
  AddRunReportF("input", "app: %d tasks, %d timers fired, plug-in %s, %d messages, %d delivered", g_demo->tasks,
                g_demo->timers, g_demo->loaded ? "loaded" : "not loaded", g_demo->messages, g_demo->delivered);
  UnloadPlugin("demo end");
  g_demo->channelObject.Reset();
  delete g_demo;
  g_demo = nullptr;
}

}  // namespace

bool InstallAppServicesDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopDemo(); });
  return before && after;
}

}  // namespace engine
