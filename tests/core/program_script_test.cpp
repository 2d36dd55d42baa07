#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/jobs/timed_loop.h"
#include "diagnostics/graphs/background_ticks.h"
#include "gameobjects/framework/framework_services.h"
#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/service_types.h"
#include "engine/log_capture.h"
#include "engine/hash.h"
#include "engine/memory.h"
#include "engine/run_report.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "gameobjects/script/global_functions.h"
#include "media/video/video_player.h"
#include "ui/ui_module.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/value_receivers.h"
#include "registration_ledger.h"
#include "startup_seam.h"

namespace engine {
namespace {

TEST(ProgramScriptEnvironmentTest, StartsNestAndTheLastStopRemovesWhatTheFirstMade) {
  ASSERT_EQ(GetScriptEnvironment(), nullptr);
  ASSERT_TRUE(StartProgramScriptEnvironment());
  ScriptEnvironment* made = GetScriptEnvironment();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(GetProgramScriptEnvironment(), made);
  EXPECT_EQ(GetScriptVm(), made->Vm());
  ASSERT_TRUE(StartProgramScriptEnvironment());
  EXPECT_EQ(GetScriptEnvironment(), made) << "a nested start uses the one there is";
  StopProgramScriptEnvironment();
  EXPECT_EQ(GetScriptEnvironment(), made);
  StopProgramScriptEnvironment();
  EXPECT_EQ(GetScriptEnvironment(), nullptr);
  EXPECT_EQ(GetScriptVm(), nullptr);
  EXPECT_EQ(GetProgramScriptEnvironment(), nullptr);
  StopProgramScriptEnvironment();  // one stop too many changes nothing
  EXPECT_EQ(GetScriptEnvironment(), nullptr);

  // A caller's own environment is used and left alone.
  ScriptVm vm;
  ScriptEnvironment own(&vm);
  SetScriptEnvironment(&own);
  ASSERT_TRUE(StartProgramScriptEnvironment());
  EXPECT_EQ(GetScriptEnvironment(), &own);
  EXPECT_EQ(GetProgramScriptEnvironment(), nullptr);
  StopProgramScriptEnvironment();
  EXPECT_EQ(GetScriptEnvironment(), &own);
  SetScriptEnvironment(nullptr);
}

// The program delivers script calls every frame and never clears the VM's
// records: they stop at a small bound, while every call still runs.
TEST(ProgramScriptEnvironmentTest, TheProgramsCallsKeepFewRecordsHoweverManyRun) {
  using namespace engine::literals;
  ASSERT_EQ(GetScriptEnvironment(), nullptr);
  ASSERT_TRUE(StartProgramScriptEnvironment());
  ScriptVm* vm = GetScriptVm();
  ASSERT_NE(vm, nullptr);
  uint64_t slot = 0;
  const uint32_t handle = ScriptVm::DeclareMember(vm->GlobalScope(), "onFrameCall"_nh, &slot);
  int32_t runs = 0;
  ASSERT_TRUE(vm->ImplementMember(vm->GlobalScope(), "onFrameCall"_nh,
                                  [&runs](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                    ++runs;
                                    return false;
                                  }));
  constexpr int32_t kCalls = 10000;
  ScriptValue argument;
  argument.SetInt(7);
  for (int32_t i = 0; i < kCalls; ++i) ASSERT_TRUE(vm->InvokeMember(nullptr, handle, 1, &argument));
  EXPECT_EQ(runs, kCalls);
  EXPECT_EQ(vm->InvocationCount(), static_cast<int32_t>(ProgramScriptRecords));
  StopProgramScriptEnvironment();
  EXPECT_EQ(GetScriptEnvironment(), nullptr);
}

TEST(ScriptEnvironmentScopeTest, SharesTheInstalledOneAndUnloadsOnlyTheClassesBuiltMeanwhile) {
  {
    // None installed: one of its own, installed while it lives.
    ScriptEnvironmentScope scope;
    EXPECT_TRUE(scope.OwnsEnvironment());
    EXPECT_EQ(GetScriptEnvironment(), &scope.Environment());
    EXPECT_EQ(GetScriptVm(), &scope.Vm());
  }
  EXPECT_EQ(GetScriptEnvironment(), nullptr);
  EXPECT_EQ(GetScriptVm(), nullptr);

  ScriptVm vm;
  ScriptEnvironment installed(&vm);
  SetScriptEnvironment(&installed);
  installed.BuildClass("KeptBefore");
  {
    ScriptEnvironmentScope scope;
    EXPECT_FALSE(scope.OwnsEnvironment());
    EXPECT_EQ(&scope.Environment(), &installed);
    installed.BuildClass("BuiltMeanwhile");
    EXPECT_EQ(installed.ClassCount(), 2);
  }
  EXPECT_EQ(installed.BuiltClassHashes(), std::vector<uint32_t>{NameHash("KeptBefore")});
  {
    ScriptEnvironmentScope held(ScriptEnvironmentScope::BuiltClasses::Keep);
    installed.BuildClass("BuiltByOthers");
  }
  EXPECT_EQ(installed.ClassCount(), 2) << "a scope held over frames keeps what others built";
  SetScriptEnvironment(nullptr);
}

// Modules register classes by hash alone; a class built from its hash runs
// the same loaders, and a script naming it later gets that class.
TEST(ScriptEnvironmentBuildTest, AClassBuildsFromItsHashAndTheNameFindsItAfterwards) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  int32_t loaded = 0;
  const ScriptEnvironmentHandler loader([&loaded](ScriptClass* scriptClass) { loaded += scriptClass != nullptr; });
  environment.Register(NameHash("Lamp"), &loader);
  const ClassRef built = environment.BuildClass(NameHash("Lamp"));
  ASSERT_TRUE(built);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(built->NameHash(), NameHash("Lamp"));
  EXPECT_EQ(built->Name().View(), "#e9b1ed35");  // a label until a script names it
  EXPECT_EQ(environment.Find(NameHash("Lamp")).Get(), built.Get());
  EXPECT_EQ(environment.BuildClass("Lamp").Get(), built.Get());
  EXPECT_EQ(environment.BuildClass(NameHash("Lamp")).Get(), built.Get());
  EXPECT_EQ(loaded, 1) << "a class is built once";
  ScriptEnvironment none(nullptr);
  EXPECT_FALSE(none.BuildClass(NameHash("Lamp")));
}

// The 48 modules in the one environment: each registers its classes and
// function binders with it, the global functions bind, and after the
// shutdown the program's report hook leaves no handler and no class behind.
TEST(ProgramScriptEnvironmentTest, TheModulesRegisterInTheOneEnvironmentAndLeaveNothingAfterTheRun) {
  QuietLog quiet;
  LogCapture capture;
  ServiceRegistry registry;
  registry.Set(NewService<ApplicationInfo>());
  // A first run makes what stays for the process.
  ASSERT_TRUE(StartProgramScriptEnvironment());
  ASSERT_TRUE(StartModules(&registry));
  // The game objects' periodic thread runs the background tick list's
  // entries (the online service's tick among them), round after round,
  // until the shutdown stops it; the list keeps the storage of the entry
  // for the process.
  struct Rounds {
    std::mutex lock;
    std::condition_variable ran;
    int32_t count = 0;
    std::thread::id thread;
  } rounds;
  const int32_t key = BackgroundTickList().Add(BackgroundTickCallbacks::CallableType([&rounds] {
    std::lock_guard<std::mutex> guard(rounds.lock);
    ++rounds.count;
    rounds.thread = std::this_thread::get_id();
    rounds.ran.notify_all();
  }));
  {
    std::unique_lock<std::mutex> guard(rounds.lock);
    // A bound only against a hang: the loop's pause is 20 ms.
    EXPECT_TRUE(rounds.ran.wait_for(guard, std::chrono::minutes(1), [&rounds] { return rounds.count >= 2; }));
    EXPECT_NE(rounds.thread, std::this_thread::get_id());
  }
  ShutdownModules(&registry);
  EXPECT_FALSE(PeriodicCallbackThreadRunning());
  BackgroundTickList().Remove(key);
  ScriptEnvironmentReportHook(&registry);
  StopProgramScriptEnvironment();
  TakeRunReport();

  const int64_t liveBefore = GetAllocationStats().liveBlocks;
  ASSERT_TRUE(StartProgramScriptEnvironment());
  ScriptEnvironment* environment = GetScriptEnvironment();
  ASSERT_TRUE(StartModules(&registry));
  // Navigation and the timeline as fixed counts; every module that has
  // script classes registers some.
  EXPECT_EQ(GetModuleScriptRegistrations(46).classes, 33);
  EXPECT_EQ(GetModuleScriptRegistrations(46).binders, 21);
  EXPECT_EQ(GetModuleScriptRegistrations(47).classes, 41);
  struct Expected {
    int32_t position;
    const char* module;
  };
  const Expected registering[] = {{11, "scripts"},   {16, "tool windows"}, {17, "crash reports"},
                                  {19, "service client"}, {27, "service documents"}, {31, "physics"},
                                  {32, "animation"}, {34, "replication"},  {35, "particle effects"},
                                  {37, "effect types"}, {38, "audio"},     {39, "UI"},
                                  {41, "map HUD"},   {43, "voice chat"},   {48, "bootstrap"}};
  int32_t loaders = 0;
  for (const Expected& e : registering) {
    EXPECT_GT(GetModuleScriptRegistrations(e.position).classes, 0) << e.module;
    loaders += GetModuleScriptRegistrations(e.position).loaders;
  }
  EXPECT_LE(loaders, environment->ClassLoaderCount());

  BindScriptEnvironmentHook(&registry);
  EXPECT_TRUE(environment->GlobalFunctionsBound());
  EXPECT_GT(environment->Vm()->MemberCount(environment->GlobalScope()), 200);
  // Providers the modules install: the session runs the timed loop, the
  // service documents take texts into their text pairs.
  EXPECT_TRUE(TimedLoop().IsActive());
  EXPECT_EQ(ValueReceiverCount(), 1);
  EXPECT_TRUE(PeriodicCallbackThreadRunning());

  ShutdownModules(&registry);
  EXPECT_FALSE(TimedLoop().IsActive());
  EXPECT_FALSE(PeriodicCallbackThreadRunning());
  EXPECT_EQ(ValueReceiverCount(), 0);
  ScriptEnvironmentReportHook(&registry);
  EXPECT_EQ(environment->ClassLoaderCount() + environment->BinderCount(), 0);
  EXPECT_EQ(environment->ClassCount(), 0);
  const std::vector<std::string> report = TakeRunReport();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back().rfind("script environment: one for the run, ", 0), 0u) << report.back();
  StopProgramScriptEnvironment();
  EXPECT_EQ(GetScriptEnvironment(), nullptr);
  EXPECT_EQ(GetAllocationStats().liveBlocks, liveBefore);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Every class a module registered is built by its hash alone, as a script
// naming it would build it: its loaders run (its binding table gives it
// members, or a module keeps a handle to it), one object of it is made and
// released, and the global functions bind. The modules' shutdowns then
// unregister every handler their inits registered and release every class
// handle and object, before the program drops anything.
TEST(ProgramScriptEnvironmentTest, EveryRegisteredClassBuildsAndTheShutdownsLeaveNothing) {
  QuietLog quiet;
  LogCapture capture;
  ServiceRegistry registry;
  registry.Set(NewService<ApplicationInfo>());
  ASSERT_TRUE(StartProgramScriptEnvironment());
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptVm* vm = environment->Vm();
  std::vector<ClassRef> built;
  std::map<int32_t, int32_t> classesByModule;
  // Classes whose loaders leave no mark on the class itself.
  std::vector<uint32_t> unmarked;
  {
    RegistrationLedger ledger(environment);
    ASSERT_TRUE(StartModules(&registry));
    ledger.Finish();
    for (const auto& [position, hashes] : ledger.Added()) {
      const char* module = GetModulePositionTexts(position)->shortText;
      for (uint32_t hash : ledger.ClassesOf(position)) {
        ClassRef made = environment->BuildClass(hash);
        ASSERT_TRUE(made) << module;
        EXPECT_EQ(environment->Find(hash).Get(), made.Get());
        const WeakRefBlock* block = *made->WeakBlockSlot();
        const bool handled = block != nullptr && block->Count() > 1;
        const bool counted = made->RefCount() > 2;  // the environment's, ours and a module's
        const bool described = made->HasConstruct() || made->NativeSize() > 0;
        if (vm->MemberCount(made->Scope()) == 0 && !handled && !counted && !described) unmarked.push_back(hash);
        const int64_t liveBefore = vm->ObjectAllocator()->LiveObjects();
        ScriptRef object;
        vm->CreateObject(vm->ObjectAllocator(), made, &object);
        EXPECT_TRUE(object) << module << ": no object of class " << made->Name().View();
        object.Reset();
        EXPECT_EQ(vm->ObjectAllocator()->LiveObjects(), liveBefore)
            << module << ": the object of class " << made->Name().View() << " stays";
        built.push_back(std::move(made));
        ++classesByModule[position];
      }
    }
  }
  EXPECT_EQ(static_cast<int32_t>(built.size()), static_cast<int32_t>(environment->LoaderHashes().size()));
  // The video player's loaders bind nothing of their own (its members come
  // with the UI's video element); the script document class is an empty
  // object scripts hand the spawn as its template.
  std::sort(unmarked.begin(), unmarked.end());
  std::vector<uint32_t> expectedUnmarked{VideoPlayerClassHash, DocumentTableClassHash};
  std::sort(expectedUnmarked.begin(), expectedUnmarked.end());
  EXPECT_EQ(unmarked, expectedUnmarked);
  // The classes of a few modules by count; every module that registers
  // classes is seen building some.
  const std::pair<int32_t, int32_t> expected[] = {{16, 12}, {32, 26}, {43, 3}, {46, 33}, {47, 41}, {48, 2}};
  for (const auto& [position, classes] : expected)
    EXPECT_EQ(classesByModule[position], classes) << GetModulePositionTexts(position)->shortText;
  for (int32_t position = 1; position <= ModuleCount; ++position)
    EXPECT_EQ(classesByModule[position], GetModuleScriptRegistrations(position).classes)
        << GetModulePositionTexts(position)->shortText;

  BindScriptEnvironmentHook(&registry);
  EXPECT_GT(vm->MemberCount(environment->GlobalScope()), 200);

  ShutdownModules(&registry);
  std::vector<uint32_t> left = environment->LoaderHashes();
  for (uint32_t hash : environment->BinderHashes()) left.push_back(hash);
  std::string leftText;
  for (uint32_t hash : left) leftText += ' ' + std::to_string(hash);
  EXPECT_TRUE(left.empty()) << left.size() << " hashes still have handlers:" << leftText;
  environment->UnloadClasses();
  for (const ClassRef& scriptClass : built) {
    const WeakRefBlock* block = *scriptClass->WeakBlockSlot();
    EXPECT_TRUE(block == nullptr || block->Count() == 1) << "a handle to " << scriptClass->Name().View() << " stays";
    EXPECT_EQ(scriptClass->RefCount(), 1) << "a module still counts " << scriptClass->Name().View();
  }
  built.clear();
  EXPECT_EQ(vm->ObjectAllocator()->LiveObjects(), 0);
  ScriptEnvironmentReportHook(&registry);
  TakeRunReport();
  StopProgramScriptEnvironment();
}

}  // namespace
}  // namespace engine
