/*
 * Tests a set of small helpers that share little state: member calls put off until the event queue
 * is pumped, a search through pointer records, a log record with four arguments, the template
 * folder setting and functions that zero a block of words. The deferred calls need the test's VM
 * installed as the process's own, and the log test needs its message registered before it can be
 * written.
 */
#include "script/utility/unit_globals.h"

#include <gtest/gtest.h>

#include "engine/hash.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/editable_mesh.h"

namespace script {
namespace {

using namespace engine::literals;
using engine::platform::ScriptVm;

TEST(UnitGlobalsTest, DeferredMemberCallsReachLiveObjectsOnly) {
  ScriptVm vm;
  ScriptVm* previous = engine::SetScriptVm(&vm);
  engine::ClassRef cls = vm.CreateClass("Later");
  // Declaring the member yields the identifier that the deferred calls take; the implementation is
  // attached afterwards under the same name hash.
  const uint32_t member = ScriptVm::DeclareMember(cls->Scope(), "finish"_nh, nullptr);
  int32_t calls = 0;
  vm.ImplementMember(cls->Scope(), "finish"_nh,
                     [&calls](ScriptVm*, engine::ScriptObject*, int32_t argc, engine::ScriptValue*,
                              engine::ScriptValue*) {
                       EXPECT_EQ(argc, 0);
                       ++calls;
                       return false;
                     });
  engine::ScriptRef kept, dropped;
  vm.CreateObject(vm.ObjectAllocator(), cls, &kept);
  vm.CreateObject(vm.ObjectAllocator(), cls, &dropped);
  EXPECT_TRUE(InvokeMemberLater(&vm, kept.Get(), member));
  // Accepted, because the object is alive when the call is queued. Whether it still lives is
  // settled when the queue runs.
  EXPECT_TRUE(InvokeMemberLater(&vm, dropped.Get(), member));
  EXPECT_FALSE(InvokeMemberLater(&vm, nullptr, member));
  EXPECT_FALSE(InvokeMemberLater(nullptr, kept.Get(), member));
  // The queued call must not hold the object itself, or it would survive this reset and the count
  // would reach 2.
  dropped.Reset();  // destroyed before the queue runs
  EXPECT_EQ(calls, 0);
  vm.EventQueue().Pump();
  EXPECT_EQ(calls, 1);
  // Released while this VM is still the installed one.
  kept.Reset();
  engine::SetScriptVm(previous);
}

TEST(UnitGlobalsTest, RecordPointerSearchFindsTheFirstMatch) {
  int a = 0, b = 0, c = 0;
  // The address of b is in two records, at 1 and 2, so the result shows that the search stops at
  // the first.
  const PointerRecord records[] = {{&a, 1}, {&b, 2}, {&b, 3}};
  EXPECT_EQ(IndexOfRecordPointer(records, 3, &b), 1);
  EXPECT_EQ(IndexOfRecordPointer(records, 3, &c), -1);
  EXPECT_EQ(IndexOfRecordPointer(records, 0, &a), -1);
  // A negative count is treated like an empty list.
  EXPECT_EQ(IndexOfRecordPointer(records, -2, &a), -1);
  EXPECT_EQ(IndexOfRecordPointer(nullptr, 3, &a), -1);
}

TEST(UnitGlobalsTest, TheLogRecordCarriesItsFourArgumentsInOrder) {
  engine::Logger* logger = engine::GetLogger();
  engine::LogMessageDesc* desc = engine::DefineLogMessage(logger, 3, "utility", "", "record {} {} {} {}");
  // The kinds are added in the order of the placeholders, and before the message is registered.
  engine::AddLogArgumentKind(desc, engine::LogArgumentKind::UInt64);
  engine::AddLogArgumentKind(desc, engine::LogArgumentKind::Float);
  engine::AddLogArgumentKind(desc, engine::LogArgumentKind::String);
  engine::AddLogArgumentKind(desc, engine::LogArgumentKind::String);
  const int32_t id = engine::RegisterLogMessage(logger, desc);
  ASSERT_GE(id, 0);
  engine::LogCapture capture;
  // The largest unsigned 64-bit value would print as -1 if it were handled as signed on the way.
  WriteUtilityLogRecord(logger, id, 18446744073709551615ull, 1.5f, "first", "second");
  EXPECT_TRUE(capture.Contains("record 18446744073709551615 1.5 first second")) << capture.Count();
}

TEST(UnitGlobalsTest, SettingsAndTheDefaultMeshName) {
  TemplateFolderSetting.SetValue("templates/objects", "unused");
  EXPECT_EQ(GetTemplateFolder(), "templates/objects");
  // The setting outlives the test, so it is emptied again.
  TemplateFolderSetting.SetValue("", "");
  EXPECT_TRUE(GetTemplateFolder().empty());
  EditableMesh mesh;
  EXPECT_EQ(mesh.Name(), DefaultMeshName().View());
  EXPECT_FALSE(mesh.Name().empty());
}

}  // namespace
}  // namespace script

namespace script {
namespace {

TEST(UnitGlobalsTest, ZeroInitializersClearTheirWordsAndNoMore) {
  struct Case {
    uint64_t* (*zero)(uint64_t*);
    int32_t words;
  };
  for (const Case& c : {Case{&ZeroSevenWords, 7}, Case{&ZeroFourWords, 4}}) {
    // Seven words and a guard on either side make nine. The functions start at index 1, so the far
    // guard is at index 8 for seven words and at index 5 for four.
    uint64_t block[9];
    for (uint64_t& w : block) w = ~0ull;
    EXPECT_EQ(c.zero(block + 1), block + 1);
    EXPECT_EQ(block[0], ~0ull);
    for (int32_t i = 1; i <= c.words; ++i) EXPECT_EQ(block[i], 0u) << i;
    EXPECT_EQ(block[c.words + 1], ~0ull) << c.words;
  }
}

}  // namespace
}  // namespace script
