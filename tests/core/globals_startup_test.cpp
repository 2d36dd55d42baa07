#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/globals/bootstrap_globals.h"
#include "core/globals/command_registry.h"
#include "core/globals/process_sentinels.h"
#include "core/globals/startup_globals.h"

namespace engine {
namespace {

// ---------------------------------------------------------------------------
// Two modules' runs over a journal, so the order of building and of
// destruction can be read back.

std::vector<std::string>* g_journal = nullptr;

struct Recorder {
  explicit Recorder(const char* name) : name(name) { g_journal->push_back(std::string("+") + name); }
  ~Recorder() { g_journal->push_back(std::string("-") + name); }
  const char* name;
};

constinit StartupGlobal<Recorder> g_firstA;
constinit StartupGlobal<Recorder> g_firstB;
constinit StartupGlobal<Recorder> g_secondA;
constinit Mutex g_firstMutex;

void BuildFirstModule(GlobalsRun& run) {
  run.Build(g_firstA, "first.a");
  run.InitMutex(g_firstMutex);
  run.AtExit([](void*) { g_journal->push_back("-step"); }, nullptr);
  run.Build(g_firstB, "first.b");
}

void BuildSecondModule(GlobalsRun& run) { run.Build(g_secondA, "second.a"); }

class GlobalsRunTest : public ::testing::Test {
 protected:
  void SetUp() override { g_journal = &journal_; }
  void TearDown() override {
    list_.RunAll();
    g_journal = nullptr;
  }
  std::vector<std::string> journal_;
  AtExitList list_;
};

TEST_F(GlobalsRunTest, ModulesBuildInOrderAndAreDestroyedInReverse) {
  const ModuleGlobalsRun runs[] = {{"first", &BuildFirstModule}, {"ignored", nullptr}, {"second", &BuildSecondModule}};
  ExecuteGlobalsRuns(runs, 3, &list_);

  EXPECT_EQ(journal_, (std::vector<std::string>{"+first.a", "+first.b", "+second.a"}));
  EXPECT_TRUE(g_firstA.IsBuilt());
  EXPECT_STREQ(g_secondA->name, "second.a");
  EXPECT_TRUE(g_firstMutex.IsInitialized());
  EXPECT_EQ(list_.Count(), 5);

  journal_.clear();
  list_.RunAll();
  // The last module's globals first, the first module's last; inside a
  // module the reverse of the order of definition.
  EXPECT_EQ(journal_, (std::vector<std::string>{"-second.a", "-first.b", "-step", "-first.a"}));
  EXPECT_FALSE(g_firstA.IsBuilt());
  EXPECT_FALSE(g_firstMutex.IsInitialized());
  EXPECT_EQ(list_.Count(), 0);
}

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
  static std::vector<int>* order = nullptr;
  std::vector<int> seen;
  order = &seen;
  AtExitList list;
  static AtExitList* current = nullptr;
  current = &list;
  list.Add([](void*) { order->push_back(1); }, nullptr);
  list.Add(
      [](void*) {
        order->push_back(2);
        current->Add([](void*) { order->push_back(3); }, nullptr);
      },
      nullptr);
  EXPECT_FALSE(list.Add(nullptr, nullptr));
  list.RunAll();
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 1}));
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

TEST(ProcessAtExitDeathTest, StepsInterleaveWithStaticDestructorsInReverse) {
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
  const bool registered = GetSettings()->FindVariable(MinHostValueName) != nullptr;
  std::fprintf(stderr, "bootstrap variable %s;", registered ? "alive" : "gone");
}

TEST(ProcessAtExitDeathTest, BootstrapGlobalsAreDestroyedLast) {
  EXPECT_EXIT(
      {
        RegisterAtExit(&ReportBootstrapVariable, nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "bootstrap variable alive;");
}

constinit StartupGlobal<int> g_neverBuilt;

TEST(StartupGlobalDeathTest, UsingAGlobalNoRunBuiltStopsTheProcess) {
  EXPECT_DEATH(g_neverBuilt.Get(), "was used while it was not built");
}

// ---------------------------------------------------------------------------
// The program's own runs, as they stand at the entry.

TEST(ProgramGlobalsTest, BootstrapRunIsFirstAndBuiltBeforeTheEntry) {
  int32_t count = 0;
  const ModuleGlobalsRun* runs = GetProgramGlobalsRuns(&count);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(runs[0].module, "bootstrap");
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
  const ConfigVariable* expected[] = {highEndFeatureEnabled.Object(), minHostValue.Object(),
                                      minAdapterValue.Object(), minVideoMemoryMB.Object()};
  const char* names[] = {HighEndFeatureEnabledName, MinHostValueName, MinAdapterValueName, MinVideoMemoryName};
  int32_t previous = -1;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    ConfigVariable* found = registry->FindVariable(names[i]);
    ASSERT_EQ(found, expected[i]);
    EXPECT_EQ(found->Flags() & ~ConfigVariableWritten, 0u);  // flag 0, constructor form
    int32_t index = -1;
    for (int32_t k = 0; k < registry->VariableCount(); ++k) {
      if (registry->VariableAt(k) == found) index = k;
    }
    EXPECT_GT(index, previous);  // registered in the order of definition
    previous = index;
  }
  EXPECT_FALSE(highEndFeatureEnabled->Value());
  EXPECT_EQ(minHostValue->Value(), 0);
  EXPECT_EQ(minAdapterValue->Value(), 0);
  EXPECT_EQ(minVideoMemoryMB->Value(), 0);
}

}  // namespace
}  // namespace engine
