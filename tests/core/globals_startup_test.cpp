/*
 * Checks how start-up globals are built before use and taken down at exit. The first tests drive
 * module runs against a private at-exit list, with a journal of constructions and destructions, so
 * that both orders can be compared as text. Death tests then look at the process's own at-exit
 * list from a child that exits, by matching what its steps print to stderr. The last group reads
 * the program's real runs: their module order, and whether the settings, job nodes and thread slot
 * they define exist with their declared defaults. That group works on the process's one settings
 * registry, so a test that changes a setting there puts it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/globals/bootstrap_globals.h"
#include "core/globals/command_registry.h"
#include "core/globals/process_sentinels.h"
#include "core/globals/startup_globals.h"
#include "core/jobs/barriers.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/job_globals.h"
#include "diagnostics/crash/crash_report_module.h"
#include "platform/os/thread.h"
#include "world/timeline/snapshot_timeline_module.h"

namespace engine {
namespace {

// ---------------------------------------------------------------------------
// Two modules' runs over a journal, so the order of building and of
// destruction can be read back.

std::vector<std::string>* g_journal = nullptr;

// Writes "+name" when built and "-name" when destroyed. The journal pointer must therefore be set
// at both moments, also when an at-exit list does the destroying. Only the pointer to the name is
// kept, so callers pass string literals.
struct Recorder {
  explicit Recorder(const char* name) : name(name) { g_journal->push_back(std::string("+") + name); }
  ~Recorder() { g_journal->push_back(std::string("-") + name); }
  const char* name;
};

// With constinit the storage is ready before any dynamic initialisation, while the Recorder inside
// comes into being only when a run calls Build. The tests below share these globals, so each must
// leave them unbuilt for the next one.
constinit StartupGlobal<Recorder> g_firstA;
constinit StartupGlobal<Recorder> g_firstB;
constinit StartupGlobal<Recorder> g_secondA;
constinit Mutex g_firstMutex;

// Registers four steps: two built globals, one mutex and one plain function. That is why the tests
// expect a built count of 2 but a step count of 4 from this module.
void BuildFirstModule(GlobalsRun& run) {
  run.Build(g_firstA, "first.a");
  run.InitMutex(g_firstMutex);
  // Placed between the two builds on purpose: in the reversed journal "-step" must appear after
  // "-first.b" and before "-first.a", which shows that plain steps and globals share one order.
  run.AtExit([](void*) { g_journal->push_back("-step"); }, nullptr);
  run.Build(g_firstB, "first.b");
}

void BuildSecondModule(GlobalsRun& run) { run.Build(g_secondA, "second.a"); }

// Gives each test an empty journal and its own at-exit list, so nothing here touches the list that
// the process runs when it exits.
class GlobalsRunTest : public ::testing::Test {
 protected:
  void SetUp() override { g_journal = &journal_; }
  void TearDown() override {
    // Must run before the pointer is cleared, because Recorders that are still built write to the
    // journal as they are destroyed. When the test has already run the list, it is empty and this
    // adds nothing.
    list_.RunAll();
    g_journal = nullptr;
  }
  std::vector<std::string> journal_;
  AtExitList list_;
};

TEST_F(GlobalsRunTest, ModulesBuildInOrderAndAreDestroyedInReverse) {
  // The middle entry has no function. It must be passed over without ending the walk, so "second"
  // is still built although it comes after the gap.
  const ModuleGlobalsRun runs[] = {{"first", &BuildFirstModule}, {"ignored", nullptr}, {"second", &BuildSecondModule}};
  ExecuteGlobalsRuns(runs, 3, &list_);

  EXPECT_EQ(journal_, (std::vector<std::string>{"+first.a", "+first.b", "+second.a"}));
  EXPECT_TRUE(g_firstA.IsBuilt());
  EXPECT_STREQ(g_secondA->name, "second.a");
  EXPECT_TRUE(g_firstMutex.IsInitialized());
  // Four steps from the first module (first.a, the mutex, the plain step, first.b) and one from
  // the second make five.
  EXPECT_EQ(list_.Count(), 5);

  // Emptied so that the next comparison holds the destruction entries alone.
  journal_.clear();
  list_.RunAll();
  // The last module's globals first, the first module's last; inside a
  // module the reverse of the order of definition.
  EXPECT_EQ(journal_, (std::vector<std::string>{"-second.a", "-first.b", "-step", "-first.a"}));
  EXPECT_FALSE(g_firstA.IsBuilt());
  // The mutex writes nothing to the journal, so its own state is the one sign that its step ran
  // too.
  EXPECT_FALSE(g_firstMutex.IsInitialized());
  EXPECT_EQ(list_.Count(), 0);
}

// A second run over a global that is already built must leave the object alone and register no
// step for it; a second step would destroy the same object twice. The name "other" would show up
// in g_firstA if the object had been replaced.
TEST_F(GlobalsRunTest, ARunExecutedTwiceBuildsNothingTwice) {
  GlobalsRun once("first", &list_);
  BuildFirstModule(once);
  GlobalsRun again("first", &list_);
  again.Build(g_firstA, "other");

  EXPECT_EQ(once.BuiltCount(), 2);
  EXPECT_EQ(once.StepCount(), 4);
  EXPECT_EQ(again.BuiltCount(), 0);
  EXPECT_EQ(again.StepCount(), 0);
  EXPECT_STREQ(g_firstA->name, "first.a");
}

TEST(AtExitListTest, StepsAddedByStepsRunBeforeOlderOnes) {
  // The steps are lambdas without captures, as a plain function pointer requires, so they reach
  // the test's data through static pointers. These point at locals and hold good only until the
  // test returns.
  static std::vector<int>* order = nullptr;
  std::vector<int> seen;
  order = &seen;
  AtExitList list;
  static AtExitList* current = nullptr;
  current = &list;
  list.Add([](void*) { order->push_back(1); }, nullptr);
  // This step is the newest, so it runs first, and it adds another one while the list is running.
  // The added step is then the newest and runs before the oldest: 2, 3, 1.
  list.Add(
      [](void*) {
        order->push_back(2);
        current->Add([](void*) { order->push_back(3); }, nullptr);
      },
      nullptr);
  // A null function is refused and leaves no entry behind, so the run below sees just the real
  // steps.
  EXPECT_FALSE(list.Add(nullptr, nullptr));
  list.RunAll();
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 1}));
  // Asking for one more step on an empty list returns false, which tells a caller that nothing is
  // left.
  EXPECT_FALSE(list.RunLast());
}

// ---------------------------------------------------------------------------
// The runtime's at-exit list, seen from a child process that exits.

struct Noisy {
  explicit Noisy(const char* text) : text(text) {}
  ~Noisy() { std::fprintf(stderr, "%s;", text); }
  const char* text;
};

void Say(void* text) { std::fprintf(stderr, "%s;", static_cast<const char*>(text)); }

// The children are started afresh, not forked: an exit in a forked child
// runs the at-exit handlers of what earlier tests loaded, and a driver's
// handler that joins its threads waits for ever on threads the child does
// not have (the thread sanitizer's join spins on them).
TEST(ProcessAtExitDeathTest, StepsInterleaveWithStaticDestructorsInReverse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The static is constructed between the two registrations, and the runtime runs exit handlers
  // and static destructors in one reversed sequence. So "step2" prints first, then the static's
  // destructor, then "step1". The expected text is a pattern searched for in the child's stderr,
  // so other output around it does not matter.
  EXPECT_EXIT(
      {
        RegisterAtExit(&Say, const_cast<char*>("step1"));
        static Noisy between("static");
        RegisterAtExit(&Say, const_cast<char*>("step2"));
        std::fflush(stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "step2;static;step1;");
}

// A step registered after the start-up runs goes before the bootstrap
// module's globals: they are still registered when it runs.
void ReportBootstrapVariable(void*) {
  // Asks the registry by name instead of touching the global, so "alive" means that the registry
  // still answers and still holds the variable.
  const bool registered = GetSettings()->FindVariable(MinHostValueName) != nullptr;
  std::fprintf(stderr, "bootstrap variable %s;", registered ? "alive" : "gone");
}

TEST(ProcessAtExitDeathTest, BootstrapGlobalsAreDestroyedLast) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child goes through start-up itself, so its bootstrap globals exist before this step is
  // registered. Being the newer entry, the step runs before they are destroyed.
  EXPECT_EXIT(
      {
        RegisterAtExit(&ReportBootstrapVariable, nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "bootstrap variable alive;");
}

// Never passed to Build, so it stays storage without an object, which is the state the death test
// needs.
constinit StartupGlobal<int> g_neverBuilt;

TEST(StartupGlobalDeathTest, UsingAGlobalNoRunBuiltStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests may have left threads
  EXPECT_DEATH(g_neverBuilt.Get(), "was used while it was not built");
}

// ---------------------------------------------------------------------------
// The program's own runs, as they stand at the entry.

TEST(ProgramGlobalsTest, BootstrapRunIsFirstAndBuiltBeforeTheEntry) {
  int32_t count = 0;
  const ModuleGlobalsRun* runs = GetProgramGlobalsRuns(&count);
  // An ASSERT, since the first entry is read on the next line and an empty table must end the test
  // here.
  ASSERT_GE(count, 1);
  EXPECT_STREQ(runs[0].module, "bootstrap");
  // Checked ahead of the explicit call below, so that call cannot be what built the globals.
  EXPECT_TRUE(StartupGlobalsBuilt());
  EnsureStartupGlobals();  // a later call does nothing

  EXPECT_TRUE(ModuleTypeKey.IsBuilt());
  EXPECT_EQ(BootstrapSentinels.invalidLogMessageId, g_processSentinels.invalidLogMessageId);
  EXPECT_EQ(BootstrapSentinels.secondValue, g_processSentinels.secondValue);
  EXPECT_EQ(BootstrapSentinels.invalidScriptHandle, g_processSentinels.invalidScriptHandle);
  EXPECT_EQ(BootstrapSentinels.invalidResourceHandle, 0);  // not copied by this module
}

TEST(ProgramGlobalsTest, BootstrapVariablesAreDeclaredZeroInOrder) {
  CommandRegistry* registry = GetSettings();
  // Each lookup by name must return the very object held by the global, not just some variable of
  // that name. The two arrays are matched by position and list the variables in order of
  // definition.
  const ConfigVariable* expected[] = {highEndFeatureEnabled.Object(), minHostValue.Object(),
                                      minAdapterValue.Object(), minVideoMemoryMB.Object()};
  const char* names[] = {HighEndFeatureEnabledName, MinHostValueName, MinAdapterValueName, MinVideoMemoryName};
  int32_t previous = -1;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    ConfigVariable* found = registry->FindVariable(names[i]);
    ASSERT_EQ(found, expected[i]);
    // The written bit is masked out, because a variable may have been written earlier in the
    // process. The other flags must all be zero.
    EXPECT_EQ(found->Flags() & ~ConfigVariableWritten, 0u);  // flag 0, constructor form
    // If the scan does not find the variable, the index stays -1 and fails the comparison below,
    // as previous is never less than -1.
    int32_t index = -1;
    for (int32_t k = 0; k < registry->VariableCount(); ++k) {
      if (registry->VariableAt(k) == found) index = k;
    }
    EXPECT_GT(index, previous);  // registered in the order of definition
    previous = index;
  }
  // HardwareQualityTest writes these same four settings and returns them to false and zero in its
  // TearDown. When both run in one process, these checks depend on that.
  EXPECT_FALSE(highEndFeatureEnabled->Value());
  EXPECT_EQ(minHostValue->Value(), 0);
  EXPECT_EQ(minAdapterValue->Value(), 0);
  EXPECT_EQ(minVideoMemoryMB->Value(), 0);
}

TEST(ProgramGlobalsTest, RunsFollowTheModuleOrder) {
  int32_t count = 0;
  const ModuleGlobalsRun* runs = GetProgramGlobalsRuns(&count);
  std::vector<std::string> modules;
  for (int32_t i = 0; i < count; ++i) modules.push_back(runs[i].module);
  // The whole sequence is compared, so adding, removing or moving a module run means changing this
  // list as well.
  EXPECT_EQ(modules, (std::vector<std::string>{"bootstrap", "jobs", "objects", "timeline", "navigation", "crash", "input", "anim", "shaders", "middleware", "uiruntime", "ui", "maphud", "late", "registry", "engine", "middlewarelate", "builtins"}));
}

// Compares addresses, not names. Returns -1 for a variable that is not registered, and -1 sorts
// before every real index, so a caller must rule it out wherever an unregistered variable would
// make an order check pass.
int32_t RegistryIndex(const ConfigVariable* variable) {
  CommandRegistry* registry = GetSettings();
  for (int32_t k = 0; k < registry->VariableCount(); ++k) {
    if (registry->VariableAt(k) == variable) return k;
  }
  return -1;
}

TEST(ProgramGlobalsTest, JobSystemVariablesAreDeclaredInOrderAfterTheBootstrapModule) {
  struct Declared {
    ConfigVariable* variable;
    const char* name;
  };
  // The row order is part of the test: each variable must stand later in the registry than the row
  // above it.
  const Declared declared[] = {
      {SimulationStartFrame.Object(), "SimulationStartFrame"},
      {SmoothFrameTime.Object(), "SmoothFrameTime"},
      {AverageDeltaTime.Object(), "AverageDeltaTime"},
      {MaxFrameRate.Object(), "MaxFrameRate"},
      {BackgroundMaxFrameRate.Object(), "BackgroundMaxFrameRate"},
      {SmoothingFrameRate.Object(), "SmoothingFrameRate"},
      {TickRate.Object(), "TickRate"},
      {MinimalMode.Object(), "MinimalMode"},
      {ViewSettingsFolder.Object(), "ViewSettingsFolder"},
      {AnimationJobOption.Object(), "AnimationJobOption"},
      {BoostAnimationJobPriority.Object(), "BoostAnimationJobPriority"},
      {ReplicatedInstanceCount.Object(), "ReplicatedInstanceCount"},
      {JobSystemReserved.Object(), "JobSystemReserved"},
      {JobWorkerAffinity.Object(), "JobWorkerAffinity"},
      {JobWorkerPriority.Object(), "JobWorkerPriority"},
      {JobWorkerThreads.Object(), "JobWorkerThreads"},
      {ReplicatedBoostPriority.Object(), "ReplicatedBoostPriority"},
      {SingleThreadAffinity.Object(), "SingleThreadAffinity"},
      {SingleThreadPriority.Object(), "SingleThreadPriority"},
      {MainThreadAffinity.Object(), "MainThreadAffinity"},
      {BackgroundAffinity.Object(), "BackgroundAffinity"},
      {BackgroundThreads.Object(), "BackgroundThreads"},
      {PriorityPoolAffinity.Object(), "PriorityPoolAffinity"},
      {RenderPoolAffinity.Object(), "RenderPoolAffinity"},
  };
  CommandRegistry* registry = GetSettings();
  int32_t previous = RegistryIndex(minVideoMemoryMB.Object());  // the bootstrap module's last
  // Without this, an unregistered bootstrap variable would give -1, and the first row would pass
  // its order check at any index.
  ASSERT_GE(previous, 0);
  for (const Declared& d : declared) {
    SCOPED_TRACE(d.name);
    ASSERT_EQ(registry->FindVariable(d.name), d.variable);
    EXPECT_EQ(d.variable->Flags() & ~ConfigVariableWritten, 0u);
    const int32_t index = RegistryIndex(d.variable);
    EXPECT_GT(index, previous);
    previous = index;
  }

  // Declared values: zero, false and empty, the frame-rate floats at their
  // build-time defaults.
  for (StartupVariable<IntVariable>* v : {&SimulationStartFrame, &ReplicatedInstanceCount, &JobSystemReserved,
                                          &JobWorkerAffinity, &JobWorkerPriority, &JobWorkerThreads,
                                          &ReplicatedBoostPriority, &SingleThreadAffinity, &SingleThreadPriority,
                                          &MainThreadAffinity, &BackgroundAffinity, &BackgroundThreads,
                                          &PriorityPoolAffinity, &RenderPoolAffinity}) {
    // Reads the declared default, not the current value, which a settings line can change.
    EXPECT_EQ(v->DefaultValue(), 0) << v->Name().View();
  }
  for (StartupVariable<BoolVariable>* v :
       {&SmoothFrameTime, &AverageDeltaTime, &MinimalMode, &AnimationJobOption, &BoostAnimationJobPriority}) {
    EXPECT_FALSE(v->DefaultValue()) << v->Name().View();
  }
  // Compared with the named constants, so a build with other frame-rate defaults needs no change
  // here.
  EXPECT_EQ(MaxFrameRate.DefaultValue(), DefaultMaxFrameRate);
  EXPECT_EQ(BackgroundMaxFrameRate.DefaultValue(), DefaultBackgroundMaxFrameRate);
  EXPECT_EQ(SmoothingFrameRate.DefaultValue(), DefaultSmoothingFrameRate);
  EXPECT_TRUE(ViewSettingsFolder.DefaultValue().Empty());

  // The variables are the settings of their names.
  ASSERT_TRUE(registry->Execute(TextRef("set ReplicatedInstanceCount 3; set MinimalMode on"), false));
  // Both commands of the one line must have taken effect, and the globals themselves must show the
  // new values, with "on" read as true.
  EXPECT_EQ(ReplicatedInstanceCount.Value(), 3);
  EXPECT_TRUE(MinimalMode->Value());
  // Puts both settings back, because the registry is shared with the other tests of the process.
  ASSERT_TRUE(registry->Execute(TextRef("set ReplicatedInstanceCount 0; set MinimalMode off"), false));
  EXPECT_EQ(ReplicatedInstanceCount.Value(), 0);
  EXPECT_FALSE(MinimalMode.Value());
}

TEST(ProgramGlobalsTest, JobSystemNodesAndThreadSlotAreBuiltBeforeTheEntry) {
  struct Node {
    StartupGlobal<CoreJobNode>* node;
    const char* name;
  };
  // The text is the name the node itself reports, which can differ from the variable:
  // SubmitGateNode reports "SubmitGate".
  const Node barriers[] = {
      {&FrameStartBarrier, "FrameStartBarrier"}, {&LinkBarrier, "LinkBarrier"},
      {&MainBarrier, "MainBarrier"},             {&AfterMainBarrier, "AfterMainBarrier"},
      {&LateStartBarrier, "LateStartBarrier"},   {&LateBarrier, "LateBarrier"},
      {&FrameEndBarrier, "FrameEndBarrier"},     {&PacingNode, "PacingNode"},
      {&LateWorkerJoin, "LateWorkerJoin"},       {&ContextWorkerJoin, "ContextWorkerJoin"},
      {&SubmitGateNode, "SubmitGate"},
  };
  for (const Node& n : barriers) {
    // An ASSERT, because the next line reaches into the object, which exists only once the global
    // is built.
    ASSERT_TRUE(n.node->IsBuilt()) << n.name;
    EXPECT_STREQ(n.node->Object()->GetName(), n.name);
  }
  for (StartupGlobal<StageNode>* node :
       {&PriorityStartNode, &RootNode, &RootFollowerNode, &FanOutNode, &FanJoinA, &FanJoinB, &SecondJoinNode,
        &MainTailNode, &FinishNode, &PriorityTailNode, &RenderFrameNode, &RenderStageNode, &RenderJoinNode,
        &EffectsFinishNode}) {
    // For the stage nodes and the node arrays below, only the building is checked, not a name.
    EXPECT_TRUE(node->IsBuilt());
  }
  EXPECT_TRUE(HandoffNode.IsBuilt());
  EXPECT_FALSE(HandoffNode.Object()->skipWork);
  for (StartupGlobal<StageNodeArray>* array :
       {&RootWorkerNodes, &FanStageB, &LateWorkerNodes, &ContextWorkerNodes, &FanStageA, &WideNodes}) {
    EXPECT_TRUE(array->IsBuilt());
  }
  EXPECT_NE(GetJobThreadSlot(), platform::InvalidTlsSlot);
}

TEST(ProgramGlobalsTest, ModuleSettingsOfTheStartUpSideAreDeclared) {
  CommandRegistry* registry = GetSettings();
  const ConfigVariable* reporting = registry->FindVariable(CrashReportingEnabledName);
  const ConfigVariable* crashFolder = registry->FindVariable(CrashFolderName);
  const ConfigVariable* timelineFolder = registry->FindVariable(TimelineFolderName);
  // The three lookups must succeed before anything is read through the pointers.
  ASSERT_NE(reporting, nullptr);
  ASSERT_NE(crashFolder, nullptr);
  ASSERT_NE(timelineFolder, nullptr);
  EXPECT_EQ(reporting->TypeCode(), MemberType::Bool);
  EXPECT_EQ(crashFolder->TypeCode(), MemberType::String);
  EXPECT_EQ(timelineFolder->TypeCode(), MemberType::String);
  // The timeline's run comes before the crash module's.
  EXPECT_LT(RegistryIndex(timelineFolder), RegistryIndex(reporting));
  EXPECT_LT(RegistryIndex(reporting), RegistryIndex(crashFolder));
  // Together with the two checks above this fixes one chain: the last job setting, the timeline
  // folder, the reporting switch, the crash folder. It follows the run order jobs, timeline,
  // crash.
  EXPECT_GT(RegistryIndex(timelineFolder), RegistryIndex(RenderPoolAffinity.Object()));

  EXPECT_FALSE(IsCrashReportingEnabled());
  EngineString folder;
  const EngineString fallback("fallback");
  // The caller supplies both the string for the result and the text to use when no folder is set;
  // here the second one must come back.
  EXPECT_EQ(GetCrashFolderText(&folder, &fallback)->View(), "fallback");  // empty by default
  EXPECT_EQ(SnapshotTimelineModule::FolderSetting().View(), DefaultTimelineFolder);
}

}  // namespace
}  // namespace engine
