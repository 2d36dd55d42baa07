#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/service_types.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "engine/run_report.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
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
  ShutdownModules(&registry);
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

  ShutdownModules(&registry);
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
