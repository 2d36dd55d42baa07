/*
 * Calls the reporting functions by hash, as a script would, and reads back what reached the
 * platform's value report. The fixture installs an environment, registers and binds the global
 * functions and empties the record; the tests then pass maps or single values and look at the
 * submissions, the single values, the VM's error and the log. The record is shared process state,
 * so it is reset on both sides of a test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/host/host_services.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/global_functions.h"
#include "script/utility/value_report.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

namespace report = platform::ValueReport;

struct ValueReportFixture : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef other;

  // The environment goes in before the registration, which takes no environment as an argument;
  // binding comes last because it binds what is registered by then.
  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    report::Reset();
    script::RegisterGlobalUtilityFunctions();
    environment.BindGlobalFunctions();
    other = vm.CreateClass("Other");
  }
  // The environment is a member of this fixture, so the previous pointer must be back before the
  // members are destroyed.
  void TearDown() override {
    report::Reset();
    SetScriptEnvironment(previous);
  }

  // The values sit under their keys in a map whose value type is Any; a repeated key would keep
  // its later value.
  ScriptRef Map(std::initializer_list<std::pair<const char*, ScriptValue>> entries) {
    ScriptRef map;
    EXPECT_TRUE(NewScriptMap(&map, ScriptType(ScriptTypeKind::Any)));
    for (const auto& [key, value] : entries) GetScriptMap(map)->entries.InsertOrAssign(EngineString(key), value);
    return map;
  }
  ScriptValue Object() {
    ScriptRef ref;
    vm.CreateObject(vm.ObjectAllocator(), other, &ref);
    return ScriptValue::FromObject(ref.Get());
  }
  // An error left by an earlier call is cleared first, so true means that this call raised one.
  bool Call(uint32_t hash, std::vector<ScriptValue> args) {
    ScriptValue result;
    vm.ClearError();
    vm.InvokeByHash(nullptr, hash, static_cast<int32_t>(args.size()), args.data(), &result);
    return vm.GetError().code != 0;
  }
};

TEST_F(ValueReportFixture, AMapOfIntFloatAndStringSubmitsOneItemEach) {
  ScriptRef map = Map({{"count", ScriptValue::FromInt(-3)},
                       {"ratio", ScriptValue::FromFloat(0.5f)},
                       {"name", ScriptValue::FromString("north")}});
  EXPECT_FALSE(Call(0xec7e1a2fu, {ScriptValue::FromObject(map.Get())}));
  ASSERT_EQ(report::Submissions().size(), 1u);
  // Items are looked up by name, so the test does not depend on the order in which the map is
  // walked.
  std::map<std::string, report::Item> byName;
  for (const report::NamedItem& named : report::Submissions()[0]) byName[std::string(named.name.View())] = named.item;
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_EQ(byName["count"].kind, report::Int);
  EXPECT_EQ(byName["count"].intValue, -3);
  EXPECT_EQ(byName["ratio"].kind, report::Float);
  EXPECT_EQ(byName["name"].kind, report::String);
  EXPECT_EQ(byName["name"].text.View(), "north");

  report::Reset();
  ScriptRef empty = Map({});
  EXPECT_FALSE(Call(0xec7e1a2fu, {ScriptValue::FromObject(empty.Get())}));
  ASSERT_EQ(report::Submissions().size(), 1u);
  EXPECT_TRUE(report::Submissions()[0].empty());
}

TEST_F(ValueReportFixture, AnObjectValueIsAnErrorNamingItsKeyAndNothingIsSubmitted) {
  ScriptRef map = Map({{"first", ScriptValue::FromInt(1)}, {"thing", Object()}, {"last", ScriptValue::FromInt(2)}});
  // The second form takes an event name before the map, hence the extra argument. Both must leave
  // nothing behind even though "first" and "last" hold valid values.
  for (uint32_t hash : {0xec7e1a2fu, 0xcfc1793cu}) {
    LogCapture log;
    std::vector<ScriptValue> args;
    if (hash == 0xcfc1793cu) args.push_back(ScriptValue::FromString("event"));
    args.push_back(ScriptValue::FromObject(map.Get()));
    EXPECT_TRUE(Call(hash, args)) << std::hex << hash;
    EXPECT_EQ(vm.GetError().message.View(), script::kUnsupportedValueError);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.Entries()[0].level, 5u);
    EXPECT_TRUE(log.Contains("thing"));
    EXPECT_TRUE(log.Contains("object"));
    EXPECT_TRUE(report::Submissions().empty());
  }
  // The check form builds and drops the array even when every value passes.
  ScriptRef good = Map({{"first", ScriptValue::FromInt(1)}});
  EXPECT_FALSE(Call(0xcfc1793cu, {ScriptValue::FromString("event"), ScriptValue::FromObject(good.Get())}));
  EXPECT_TRUE(report::Submissions().empty());
}

TEST_F(ValueReportFixture, SingleValuesGoOutByTheirTypeAndOthersAreErrors) {
  EXPECT_FALSE(Call(0x00c7a33au, {ScriptValue::FromString("depth"), ScriptValue::FromInt(-5)}));
  EXPECT_FALSE(Call(0x00c7a33au, {ScriptValue::FromString("speed"), ScriptValue::FromFloat(2.5f)}));
  EXPECT_FALSE(Call(0x00c7a33au, {ScriptValue::FromString("zone"), ScriptValue::FromString("east")}));
  ASSERT_EQ(report::SingleValues().size(), 3u);
  EXPECT_EQ(report::SingleValues()[0].item.kind, report::Int);
  EXPECT_EQ(report::SingleValues()[0].item.intValue, -5);  // sign-extended
  EXPECT_EQ(report::SingleValues()[1].item.floatValue, 2.5f);
  EXPECT_EQ(report::SingleValues()[2].item.text.View(), "east");

  EXPECT_TRUE(Call(0x00c7a33au, {ScriptValue::FromString("flag"), ScriptValue::FromBool(true)}));
  EXPECT_TRUE(Call(0x3356bc78u, {ScriptValue::FromString("e"), ScriptValue::FromString("v"), Object()}));
  EXPECT_FALSE(Call(0x3356bc78u, {ScriptValue::FromString("e"), ScriptValue::FromString("v"),
                                  ScriptValue::FromInt(1)}));
  // Still the three from above: neither the refused bool nor the two calls of the three-argument
  // form added a value.
  EXPECT_EQ(report::SingleValues().size(), 3u);
}

TEST_F(ValueReportFixture, AScriptReportingEveryFrameKeepsTheLatestOnly) {
  // A script may report each frame for as long as it runs: the record keeps
  // the newest values and submissions, the oldest give way.
  const int32_t calls = static_cast<int32_t>(platform::kKeptReports) + 5;
  ScriptRef map = Map({{"frame", ScriptValue::FromInt(0)}});
  for (int32_t i = 0; i < calls; ++i) {
    ASSERT_FALSE(Call(0x00c7a33au, {ScriptValue::FromString("frame"), ScriptValue::FromInt(i)}));
    ASSERT_FALSE(Call(0xec7e1a2fu, {ScriptValue::FromObject(map.Get())}));
  }
  ASSERT_EQ(report::SingleValues().size(), platform::kKeptReports);
  // kKeptReports + 5 calls send 0 to kKeptReports + 4, so 0 to 4 have been dropped and 5 is the
  // oldest left.
  EXPECT_EQ(report::SingleValues().front().item.intValue, 5);
  EXPECT_EQ(report::SingleValues().back().item.intValue, calls - 1);
  EXPECT_EQ(report::Submissions().size(), platform::kKeptReports);
}

}  // namespace
}  // namespace engine
