/*
 * Starts and stops the script utility library against a fresh VM, environment and service table,
 * then looks at what each start-up step leaves behind: class handlers, function handlers, the
 * deferred query job, the resource opener and host callbacks. Steps run in a fixed order and one
 * can be made to fail, which stops the start there and keeps the earlier registrations until
 * Shutdown. Much of this state belongs to the process, so hooks, settings and the failing step
 * must be put back by the test or by TearDown.
 */
#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "core/globals/config_variable.h"
#include "core/jobs/frame_scheduler.h"
#include "script/utility/deferred_queries.h"
#include "script/utility/query_filter.h"
#include "script/utility/query_functions.h"
#include "script/utility/resource_handlers.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/time_values.h"
#include "script/utility/utility_library.h"

namespace engine {
namespace {

using script::UtilityStep;

// The library's class registrations in start-up order, each with the first
// failing step that finds it registered (a failing step has run and then
// reported false; later steps do not run).
struct ClassRow {
  uint32_t hash;
  // Compared with the failing step by numeric value, so the table relies on the enum being in
  // start-up order.
  UtilityStep keptFrom;
};
const ClassRow kClassRows[] = {
    {0xcbe7b392u, UtilityStep::QueryClasses},  // HitRecord
    {0x7ab45c30u, UtilityStep::QueryClasses},  // LayerSet
    {0xb2eba124u, UtilityStep::QueryClasses},  // QueryFilter, two handlers
    {script::kNamedLocatorClassHash, UtilityStep::SingleClass},
    {script::kEngineObjectHandleClassHash, UtilityStep::SingleClass},
    {script::kTimePointClassHash, UtilityStep::TimeFunctions},
    {script::kDurationClassHash, UtilityStep::TimeFunctions},
    {script::kNamedStopwatchClassHash, UtilityStep::RuntimeUnit},
    {script::kNamedIntegerClassHash, UtilityStep::UtilityFunctions},
};

struct LibraryTest : ::testing::Test {
  ScriptVm vm;
  // Deleted by hand in TearDown, after the library has unregistered from it and the previous
  // environment is installed again.
  ScriptEnvironment* environment = new ScriptEnvironment(&vm);
  ScriptEnvironment* previous = nullptr;
  ServiceRegistry table;

  void SetUp() override { previous = SetScriptEnvironment(environment); }
  void TearDown() override {
    script::SetFailingUtilityStep(UtilityStep::None);
    // Also runs after tests that have already shut down and after one that never started the
    // library, so Shutdown must accept both.
    script::ScriptUtilityLibrary::Shutdown(&table);
    SetScriptEnvironment(previous);
    delete environment;
  }
  int32_t Handlers(uint32_t hash) { return environment->HandlerCount(hash); }
};

TEST_F(LibraryTest, StartsWithAnEmptyTableAndRegistersEveryStepInOrder) {
  LogCapture log;
  ASSERT_TRUE(script::ScriptUtilityLibrary::Initialize(&table));
  // Nothing was put into the table, so no service is found, and start-up must still succeed
  // without a word in the log.
  EXPECT_EQ(script::UtilityLibraryService(), nullptr);
  EXPECT_EQ(log.Count(), 0u);
  for (const ClassRow& row : kClassRows) EXPECT_GE(Handlers(row.hash), 1) << std::hex << row.hash;
  // The loop above accepts one or more; this class needs exactly two, so the second handler must
  // not replace the first.
  EXPECT_EQ(Handlers(script::kQueryFilterClassHash), 2);  // both handlers stay
  for (uint32_t hash : script::kQueryFunctionHashes) EXPECT_EQ(Handlers(hash), 1) << std::hex << hash;
  EXPECT_NE(script::GetDeferredQueryJob(), nullptr);
  EXPECT_TRUE(HasPostGraphFunction(&script::ResolveDeferredQueries));
  EXPECT_TRUE(script::HasResourceOpener());
  EXPECT_EQ(script::UtilityHostCallableCount(), 1);

  script::ScriptUtilityLibrary::Shutdown(&table);
  for (const ClassRow& row : kClassRows) EXPECT_EQ(Handlers(row.hash), 0) << std::hex << row.hash;
  // The global functions' binders go as well.
  for (uint32_t hash : script::kQueryFunctionHashes) EXPECT_EQ(Handlers(hash), 0) << std::hex << hash;
  // Counts binders of any hash, so it also catches one that is missing from the lists checked
  // above.
  EXPECT_EQ(environment->BinderCount(), 0);
  EXPECT_EQ(script::GetDeferredQueryJob(), nullptr);
  EXPECT_FALSE(script::HasResourceOpener());
  EXPECT_EQ(script::UtilityHostCallableCount(), 0);
}

// The host receives the information callback at start-up; the callback
// adds the library's one pair to the list the host hands it.
TEST_F(LibraryTest, TheHostsInformationListGetsTheLibrarysPair) {
  // Static so that the lambda can reach it without a capture. The initializer runs once per
  // process, so a repeated run relies on the assignment below.
  static void (*received)(script::InfoPairList*) = nullptr;
  received = nullptr;
  script::UtilityHostHooks hooks;
  hooks.registerInfoCallback = [](void (*append)(script::InfoPairList*)) { received = append; };
  script::SetUtilityHostHooks(&hooks);
  const bool started = script::ScriptUtilityLibrary::Initialize(&table);
  // The hooks are a local object, so they are taken out before an ASSERT can leave the function.
  script::SetUtilityHostHooks(nullptr);
  ASSERT_TRUE(started);
  ASSERT_NE(received, nullptr);
  script::InfoPairList list;
  list.emplace_back(EngineString("before"), EngineString("kept"));
  received(&list);
  // A null list must be ignored, and the size below confirms that the first call alone added a
  // pair.
  received(nullptr);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first.View(), "before");
  EXPECT_EQ(list[1].first.View(), script::kInfoPairName);
  EXPECT_FALSE(list[1].second.Empty());
}

// The deferred queries' own registration adds the four promise-returning
// functions, and only them.
TEST_F(LibraryTest, TheDeferredQueryRegistrationAddsOnlyTheFourDeferredFunctions) {
  // Called directly, without Initialize, so any other handler found below would have come from
  // this one function.
  script::RegisterDeferredQueryHandlers();
  for (size_t i = 0; i < 12; ++i) {
    const uint32_t hash = script::kQueryFunctionHashes[i];
    // The four deferred functions are the last of the twelve hashes, at indexes 8 to 11.
    EXPECT_EQ(Handlers(hash), i >= 8 ? 1 : 0) << std::hex << hash;
  }
  // The library was never started, so the test removes its own registrations.
  for (size_t i = 8; i < 12; ++i) environment->Unregister(script::kQueryFunctionHashes[i]);
}

TEST_F(LibraryTest, TheLibrarysServiceIsFoundByItsTypeId) {
  script::LibraryHostService service;
  table.SetEntry(script::UtilityLibraryTypeId(), nullptr, &service);
  ASSERT_TRUE(script::ScriptUtilityLibrary::Initialize(&table));
  EXPECT_EQ(script::UtilityLibraryService(), &service);
  script::ScriptUtilityLibrary::Shutdown(&table);
  // The service is a local object, while the table lives on into TearDown and is handed to
  // Shutdown there, so the entry is cleared.
  table.SetEntry(script::UtilityLibraryTypeId(), nullptr, nullptr);
}

TEST_F(LibraryTest, AFailingStepLogsItsFatalPairAndKeepsWhatCameBefore) {
  const UtilityStep steps[] = {UtilityStep::QueryClasses, UtilityStep::SingleClass, UtilityStep::HostRuntime,
                               UtilityStep::TimeFunctions, UtilityStep::RuntimeUnit,
                               UtilityStep::UtilityFunctions, UtilityStep::MeshModule};
  for (UtilityStep step : steps) {
    SCOPED_TRACE(static_cast<int32_t>(step));
    script::SetFailingUtilityStep(step);
    LogCapture log;
    EXPECT_FALSE(script::ScriptUtilityLibrary::Initialize(&table));
    // An inner step's pair, then the pair of the outer step that called it.
    const bool inner = static_cast<int32_t>(step) <= static_cast<int32_t>(UtilityStep::RuntimeUnit);
    EXPECT_EQ(log.Count(), inner ? 2u : 1u);
    for (const ClassRow& row : kClassRows) {
      // Equality counts as kept, since a failing step has done its work before it reports. With
      // TimeFunctions failing, TimePoint and Duration are found but the stopwatch class, which
      // belongs to RuntimeUnit, is not.
      const bool kept = static_cast<int32_t>(step) >= static_cast<int32_t>(row.keptFrom);
      EXPECT_EQ(Handlers(row.hash) > 0, kept) << std::hex << row.hash;
    }
    // A failure in RuntimeUnit leaves its class registered but no job, so the job appears only
    // when one of the two later steps is the one that fails.
    const bool jobMade = step == UtilityStep::UtilityFunctions || step == UtilityStep::MeshModule;
    EXPECT_EQ(script::GetDeferredQueryJob() != nullptr, jobMade);
    script::SetFailingUtilityStep(UtilityStep::None);
    // Without this, the handlers kept in one pass would still be there in the next and be counted
    // as its own.
    script::ScriptUtilityLibrary::Shutdown(&table);
  }
}

TEST_F(LibraryTest, TheFlagBytesFollowTheThreeSettings) {
  struct Case {
    bool a, b, c;
    uint8_t byte1, byte2;
  };
  // Among these cases the first byte is 1 only while all three settings are off, and the second
  // byte is cleared by the third setting alone.
  const Case cases[] = {{false, false, false, 1, 1}, {true, false, false, 0, 1},
                        {false, true, false, 0, 1},  {false, false, true, 0, 0}};
  for (const Case& c : cases) {
    // Set before Initialize, since the bytes are checked as start-up leaves them; each case then
    // shuts down to begin from a stopped library.
    script::LibraryFlagSettingA.SetValue(c.a);
    script::LibraryFlagSettingB.SetValue(c.b);
    script::LibraryFlagSettingC.SetValue(c.c);
    ASSERT_TRUE(script::ScriptUtilityLibrary::Initialize(&table));
    EXPECT_EQ(script::LibraryFlagByte1, c.byte1);
    EXPECT_EQ(script::LibraryFlagByte2, c.byte2);
    script::ScriptUtilityLibrary::Shutdown(&table);
  }
  script::LibraryFlagSettingA.SetValue(false);
  script::LibraryFlagSettingB.SetValue(false);
  script::LibraryFlagSettingC.SetValue(false);
}

TEST_F(LibraryTest, ShutdownClearsTheFilterPoolAndIsSafeWithoutAnEnvironment) {
  ASSERT_TRUE(script::ScriptUtilityLibrary::Initialize(&table));
  // The environment runs the filter's loader when it builds the class; here
  // it runs on a class made by hand.
  ClassRef filterClass = vm.CreateClass("QueryFilter");
  // Shutdown is not given the class, so running the loader is what lets the library reach its pool
  // later.
  script::LoadQueryFilterClass(filterClass.Get());
  filterClass->SetInstancePool(new ScriptInstancePool());
  script::ScriptUtilityLibrary::Shutdown(&table);
  EXPECT_EQ(filterClass->InstancePool(), nullptr);

  ASSERT_TRUE(script::ScriptUtilityLibrary::Initialize(&table));
  // With no environment the handlers cannot be taken out, but the job does not depend on one and
  // must still go.
  SetScriptEnvironment(nullptr);
  script::ScriptUtilityLibrary::Shutdown(&table);  // nothing to unregister from
  EXPECT_EQ(script::GetDeferredQueryJob(), nullptr);
  // Installed again before TearDown, where Shutdown runs once more and the environment is then
  // deleted.
  SetScriptEnvironment(environment);
  EXPECT_GE(Handlers(script::kHitRecordClassHash), 1);  // left as it was
}

}  // namespace
}  // namespace engine
