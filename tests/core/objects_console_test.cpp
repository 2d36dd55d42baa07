/*
 * The tests call the console members of a script object by hash through a script VM, then compare
 * the returned value, the pending error code, the log and the global settings document. Put plants
 * settings directly and Stored reads them back as text, so neither depends on the members under
 * test. The settings, the remembered console class and the tool window slots outlive a single
 * test, so the cases work under names of their own and put slots and handlers back. The last two
 * tests need no VM: they check configuration variables and the storing of dialog texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "core/objects/object_globals.h"
#include "core/objects/script/console_service.h"
#include "engine/log_capture.h"
#include "platform/os/dialog.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

using platform::VmReportKind;

// Resolving the path gives the parent object and the last key, and the value is then set there,
// all under one settings lock. A failed ASSERT returns only from this helper, so the calling test
// would go on without the value.
void Put(std::string_view name, MemberDocument value) {
  SettingsLock lock(GetSettings());
  MemberDocument* parent = nullptr;
  EngineString key;
  ASSERT_TRUE(ResolveSettingsPath(GetSettingsDocument(), name, parent, key));
  MemberDocument::SetMember(parent, key.View(), static_cast<MemberDocument&&>(value));
}

// Compact text lets one string comparison cover both the kind and the value: a stored string comes
// back with its quotes, so it can't be confused with the unquoted "<missing>".
std::string Stored(std::string_view name) {
  MemberDocument value;
  if (!GetSettingsValue(nullptr, value, name)) return "<missing>";
  EngineString text;
  MemberDocument::ToText(&value, text, MemberTextCompact, 0);
  return std::string(text.View());
}

// Wraps a type as the first argument of the get-value member. With usable false the mark is left
// off, which gives a type value that the member has to refuse.
ScriptValue TypeValue(ScriptType type, bool usable = true) {
  if (usable) type.MarkUsable();
  return ScriptValue::FromHandle(VmHandle::FromType(type));
}

// The member order matters: C++ destroys members in reverse, so the object and class references go
// first and the VM that the environment points to goes last.
struct ConsoleFixture : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef consoleClass;
  ScriptRef console;

  // The environment is made current before anything is registered. Register must also come before
  // CreateObject, because it gives the class the native part and the creation hook that the new
  // object relies on.
  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    consoleClass = vm.CreateClass("ConsoleService");
    console::Register(consoleClass.Get());
    vm.CreateObject(vm.ObjectAllocator(), consoleClass, &console);
    ASSERT_TRUE(console);
  }
  // The object is dropped while its own environment is still current. Unregistering also forgets
  // the remembered class, which would otherwise still be held after this fixture's VM is gone.
  void TearDown() override {
    console.Reset();
    console::UnregisterHandler();
    SetScriptEnvironment(previous);
  }

  // Calls a member with arguments; the pending error code afterwards.
  int32_t Call(uint32_t hash, std::vector<ScriptValue> args, ScriptValue* result) {
    // An error left by an earlier call would otherwise be returned as the outcome of this one.
    vm.ClearError();
    vm.InvokeByHash(console.Get(), hash, static_cast<int32_t>(args.size()), args.data(), result);
    return vm.GetError().code;
  }
};

TEST_F(ConsoleFixture, TableAndRegistration) {
  ScriptBindingTable* table = console::GetBindingTable();
  const uint32_t hashes[] = {ConsoleGetValueHash, ConsoleSetValueHash, ConsoleExecuteHash, ConsoleExecuteFlaggedHash,
                             ConsoleGetSubtreeHash};
  ASSERT_EQ(table->EntryCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(table->EntryAt(i)->MemberHash(), hashes[i]);
    // The slots are 8 bytes apart and start at 16, so entry 0 is at 16 and entry 4 at 48.
    EXPECT_EQ(table->EntryAt(i)->SlotOffset(), 16 + 8 * i);
  }
  // The creation hook points the block's self reference at the object.
  auto* block = console.GetNativeAs<ConsoleBlock>();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->weakSelf.Get(), console.Get());

  // A second class replaces the remembered one.
  EXPECT_EQ(console::RegisteredClass().Get(), consoleClass.Get());
  ClassRef second = vm.CreateClass("ConsoleService2");
  console::Register(second.Get());
  EXPECT_EQ(console::RegisteredClass().Get(), second.Get());
  ClassRef alias = vm.CreateClass("ConsoleAlias");
  // An alias gets the instance hook, as checked further down, but it doesn't take the place of the
  // remembered class.
  console::RegisterAlias(alias.Get());
  EXPECT_EQ(console::RegisteredClass().Get(), second.Get());
  // The callables alone give the class its native part and nothing else.
  ClassRef bare = vm.CreateClass("ConsoleBare");
  console::RegisterCallablesOnly(bare.Get());
  EXPECT_EQ(bare->NativeSize(), consoleClass->NativeSize());
  EXPECT_NE(bare->NativeSize(), 0u);
  EXPECT_TRUE(bare->InstanceHook().IsEmpty());
  EXPECT_FALSE(alias->InstanceHook().IsEmpty());
  EXPECT_EQ(console::RegisteredClass().Get(), second.Get());

  EXPECT_TRUE(console::RegisterHandler());
  EXPECT_EQ(environment.HandlerCount(ConsoleServiceHandlerHash), 1);
  console::UnregisterHandler();
  EXPECT_EQ(environment.HandlerCount(ConsoleServiceHandlerHash), 0);
  EXPECT_FALSE(console::RegisteredClass());
}

TEST_F(ConsoleFixture, GetValueByRequestedType) {
  Put("objtest.console.count", MemberDocument::FromInt(7));
  // 0.5 has an exact binary form, so the later comparison as a float needs no tolerance.
  Put("objtest.console.ratio", MemberDocument::FromNumber(0.5));
  Put("objtest.console.name", MemberDocument::FromString("lamp"));
  Put("objtest.console.on", MemberDocument::FromBool(true));
  MemberDocument list = MemberDocument::NewArray();
  MemberDocument::Append(&list, MemberDocument::FromInt(1));
  MemberDocument::Append(&list, MemberDocument::FromInt(2));
  Put("objtest.console.list", list);

  ScriptValue result;
  ASSERT_EQ(Call(ConsoleGetValueHash, {TypeValue(ScriptType::Int()), ScriptValue::FromString("objtest.console"), ScriptValue::FromString("count")}, &result), 0);
  EXPECT_EQ(result.AsInt(), 7);
  ASSERT_EQ(Call(ConsoleGetValueHash, {TypeValue(ScriptType::Float()), ScriptValue::FromString("objtest.console"), ScriptValue::FromString("ratio")}, &result), 0);
  EXPECT_EQ(result.AsFloat(), 0.5f);
  ASSERT_EQ(Call(ConsoleGetValueHash, {TypeValue(ScriptType::String()), ScriptValue::FromString("objtest.console"), ScriptValue::FromString("name")}, &result), 0);
  EXPECT_EQ(result.AsString()->View(), "lamp");
  ASSERT_EQ(Call(ConsoleGetValueHash, {TypeValue(ScriptType::Bool()), ScriptValue::FromString("objtest.console"), ScriptValue::FromString("on")}, &result), 0);
  EXPECT_TRUE(result.AsBool());

  // An array type gives a new script array built from the setting.
  ASSERT_EQ(Call(ConsoleGetValueHash, {TypeValue(MakeScriptArrayType(ScriptType::Int())), ScriptValue::FromString("objtest.console"), ScriptValue::FromString("list")}, &result), 0);
  // The temporary reference ends with this statement. The payload is then kept by result, so it
  // must be inspected before the next Call overwrites result.
  const ScriptArrayPayload* array = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->Count(), 2);
  EXPECT_EQ(array->At(1).AsInt(), 2);
  // The values read for the copy are released, strings included.
  MemberDocument names = MemberDocument::NewArray();
  MemberDocument::Append(&names, MemberDocument::FromString("a name long enough to live in a block of its own"));
  Put("objtest.console.names", names);
  ASSERT_EQ(Call(ConsoleGetValueHash, {TypeValue(MakeScriptArrayType(ScriptType::String())), ScriptValue::FromString("objtest.console"), ScriptValue::FromString("names")}, &result), 0);
  const ScriptArrayPayload* strings = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->Count(), 1);
  EXPECT_EQ(strings->At(0).AsString()->View(), "a name long enough to live in a block of its own");

  // A missing key: the reader's record, the starting value, no error.
  LogCapture capture;
  ASSERT_EQ(Call(ConsoleGetValueHash, {TypeValue(ScriptType::Int()), ScriptValue::FromString("objtest.console"), ScriptValue::FromString("absent")}, &result), 0);
  // result held an array before this call, so the 0 also shows that a missing key still writes a
  // result.
  EXPECT_EQ(result.AsInt(), 0);
  EXPECT_EQ(capture.Count(), 1u);

  // Types that cannot be read raise the error with a null object result.
  for (ScriptValue type : {TypeValue(ScriptType::Object("Wheel")), TypeValue(ScriptType::Int(), false),
                           TypeValue(MakeScriptArrayType(ScriptType::Object("Wheel")))}) {
    // The key exists and holds 7, so the refusal comes from the requested type alone.
    EXPECT_NE(Call(ConsoleGetValueHash, {type, ScriptValue::FromString("objtest.console"), ScriptValue::FromString("count")}, &result), 0);
  }
  // Only the result of the last type tried, the array of Wheel objects, is seen here.
  EXPECT_TRUE(result.Is(ScriptValueTag::Object));
  EXPECT_EQ(result.AsObject(), nullptr);
  // Too few arguments are refused, not read past.
  EXPECT_NE(Call(ConsoleGetValueHash, {TypeValue(ScriptType::Int())}, &result), 0);
}

TEST_F(ConsoleFixture, SetValueWritesWhatItCanAndReportsTheRest) {
  // A known starting value makes it visible that a refused call wrote nothing.
  Put("objtest.set.x", MemberDocument::FromInt(0));
  ScriptValue result;
  vm.ClearRecords();
  EXPECT_NE(Call(ConsoleSetValueHash, {ScriptValue::FromString("objtest.set"), ScriptValue::FromString("x")}, &result), 0);
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, VmReportKind::ArgumentCount);
  EXPECT_EQ(vm.Report(0).expected, 3);
  EXPECT_EQ(Stored("objtest.set.x"), "0");

  EXPECT_EQ(Call(ConsoleSetValueHash, {ScriptValue::FromString("objtest.set"), ScriptValue::FromString("x"), ScriptValue::FromFloat(2.5f)}, &result), 0);
  // The setting held an int, and the float replaces it along with its kind.
  EXPECT_EQ(Stored("objtest.set.x"), "2.5");

  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::String()));
  GetScriptArray(array)->PushBack(ScriptValue::FromString("a"));
  EXPECT_EQ(Call(ConsoleSetValueHash, {ScriptValue::FromString("objtest.set"), ScriptValue::FromString("x"), ScriptValue::FromObject(array.Get())}, &result), 0);
  EXPECT_EQ(Stored("objtest.set.x"), "[\"a\"]");

  // A destroyed object, or one that is no array, is refused.
  vm.KillObject(array.Get());
  EXPECT_NE(Call(ConsoleSetValueHash, {ScriptValue::FromString("objtest.set"), ScriptValue::FromString("x"), ScriptValue::FromObject(array.Get())}, &result), 0);
  EXPECT_NE(Call(ConsoleSetValueHash, {ScriptValue::FromString("objtest.set"), ScriptValue::FromString("x"), ScriptValue::FromObject(console.Get())}, &result), 0);
  EXPECT_EQ(Stored("objtest.set.x"), "[\"a\"]");

  // Under a missing parent nothing is stored, and nothing is recorded.
  EXPECT_EQ(Call(ConsoleSetValueHash, {ScriptValue::FromString("objtest.nowhere.deep"), ScriptValue::FromString("x"), ScriptValue::FromInt(1)}, &result), 0);
  // The missing parent is not created on the way, even though the call ends without an error.
  EXPECT_EQ(Stored("objtest.nowhere"), "<missing>");
  EXPECT_FALSE(GetSettings()->WrittenSettings()->Contains("objtest.nowhere.deep.x"));
  EXPECT_TRUE(GetSettings()->WrittenSettings()->Contains("objtest.set.x"));
}

TEST_F(ConsoleFixture, CommandsSubtreesAndTheModuleOption) {
  // The start value 1 differs from the 4 and 5 set below, so each check proves that its command
  // reached the variable by its dotted name.
  IntVariable level(TextRef("objtest.cmd.level"), 1);
  ScriptValue result;
  LogCapture capture;
  EXPECT_EQ(Call(ConsoleExecuteHash, {ScriptValue::FromString("set objtest.cmd.level 4")}, &result), 0);
  EXPECT_EQ(level.Value(), 4);
  // Whatever the first command logged is part of the baseline, so the difference belongs to the
  // flagged call alone.
  const size_t quiet = capture.Count();
  EXPECT_EQ(Call(ConsoleExecuteFlaggedHash, {ScriptValue::FromString("set objtest.cmd.level 5")}, &result), 0);
  EXPECT_EQ(level.Value(), 5);
  EXPECT_EQ(capture.Count(), quiet + 1);  // the flag echoes the assignment
  // A failing command reports failure to the script.
  EXPECT_NE(Call(ConsoleExecuteHash, {ScriptValue::FromString("set objtest.no.such.setting 1")}, &result), 0);

  Put("objtest.tree.a", MemberDocument::FromInt(3));
  ASSERT_EQ(Call(ConsoleGetSubtreeHash, {ScriptValue::FromString("objtest.tree")}, &result), 0);
  const MemberDocument* tree = GetScriptDocument(ScriptRef(result.AsObject()));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(tree, "a")), 3);
  ASSERT_EQ(Call(ConsoleGetSubtreeHash, {ScriptValue::FromString("objtest.none")}, &result), 0);
  ASSERT_NE(GetScriptDocument(ScriptRef(result.AsObject())), nullptr);
  // A missing subtree still gives the script a document object, one whose content is Null.
  EXPECT_EQ(MemberDocument::GetType(GetScriptDocument(ScriptRef(result.AsObject()))), MemberType::Null);

  console::BindSetModuleOption(&environment);
  ScriptValue option = ScriptValue::FromInt(12);
  // The option setter is bound to the environment and not to a class, so it is called without an
  // object.
  vm.InvokeByHash(nullptr, SetModuleOptionHash, 1, &option, &result);
  EXPECT_EQ(GetModuleOption(), 12);

  // Call sites: an int where the subtree's name goes fails argument 0; an
  // expected object of another class fails the result.
  const ScriptType intType = ScriptType::Int();
  const ScriptType stringType = ScriptType::String();
  const ScriptType other = ScriptType::Object("Wheel");
  vm.ClearRecords();
  // CheckCallSite returns true when it finds a mismatch. The string argument fits here, which
  // leaves the result type as the only thing to report.
  EXPECT_TRUE(vm.CheckCallSite(consoleClass->Scope(), ConsoleGetSubtreeHash, other, &stringType, 1));
  EXPECT_EQ(vm.Report(0).kind, VmReportKind::ResultType);
  vm.ClearRecords();
  EXPECT_TRUE(vm.CheckCallSite(consoleClass->Scope(), ConsoleGetSubtreeHash, other, &intType, 1, false));
  // The expected result is still a Wheel, yet the first report is about the argument.
  EXPECT_EQ(vm.Report(0).kind, VmReportKind::ArgumentType);
  const ScriptType any(ScriptTypeKind::Any);
  const ScriptType setArgs[] = {stringType, stringType, any};
  // False means that the call site fits: the third parameter accepts a value of type Any.
  EXPECT_FALSE(vm.CheckCallSite(consoleClass->Scope(), ConsoleSetValueHash, ScriptType::Void(), setArgs, 3));
}

TEST(ObjectGlobalsTest, ConfigurationVariablesStartFalse) {
  EXPECT_FALSE(ModelStreamingDisabled.Value());
  EXPECT_FALSE(AlternateTypeLookup.Value());
  EXPECT_EQ(ModelStreamingDisabled.Name().View(), "ModelStreamingDisabled");
}

// The tool window's dialog fields go to the variable of their table slot as
// one text array.
TEST(DialogItemTextsTest, StoresTheItemTextsUnderTheSlotsVariableAndRefusesBadCalls) {
  // Static storage keeps the variable alive after the test body ends.
  static StringListVariable variable(TextRef("DialogItemTextsTest"), {"old"});
  // The last two slots: the first ones hold the tool windows' path presets.
  constexpr int32_t kSlot = ToolWindowVariableSlots - 2, kEmptySlot = ToolWindowVariableSlots - 1;
  ASSERT_EQ(GetToolWindowVariable(kEmptySlot), nullptr);
  ASSERT_TRUE(SetToolWindowVariable(kSlot, &variable));
  // Valid slots run from 0 to ToolWindowVariableSlots - 1, so the count itself is the first index
  // refused.
  EXPECT_FALSE(SetToolWindowVariable(ToolWindowVariableSlots, &variable));
  platform::Dialog dialog;
  // Item 11 gets no text below, which covers the empty element in the middle of the stored array.
  for (int32_t id : {10, 11, 12}) ASSERT_TRUE(dialog.AddItem(id, platform::DialogItemKind::Edit));
  dialog.SetItemText(10, "alpha");
  dialog.SetItemText(12, std::string(300, 'g'));  // longer than the desktop's query gives
  const uint32_t ids[] = {10, 11, 12};
  // Cleared so that the recorded name found below can only come from the store call that follows.
  GetSettings()->WrittenSettings()->Clear();

  ASSERT_TRUE(StoreDialogItemTexts(&dialog, kSlot, 3, ids));
  EXPECT_EQ(Stored("DialogItemTextsTest"), "[\"alpha\",\"\",\"" + std::string(DialogItemTextLimit, 'g') + "\"]")
      << "an item without text gives an empty text";
  EXPECT_TRUE(GetSettings()->WrittenSettings()->Contains("DialogItemTextsTest")) << "recorded";
  // A null id list is accepted when the count is 0, and the old texts are replaced by an empty
  // array. The same null with a count of 2 is refused below.
  ASSERT_TRUE(StoreDialogItemTexts(&dialog, kSlot, 0, nullptr));
  EXPECT_EQ(Stored("DialogItemTextsTest"), "[]");

  // Each row spoils one part of a good call: an index below or past the table, a slot without a
  // variable, no dialog, a negative count, or ids missing for a count above 0.
  const struct {
    platform::Dialog* dialog;
    int32_t index;
    int32_t count;
    const uint32_t* ids;
  } refused[] = {{&dialog, -1, 3, ids},    {&dialog, ToolWindowVariableSlots, 3, ids}, {&dialog, kEmptySlot, 3, ids},
                 {nullptr, kSlot, 3, ids}, {&dialog, kSlot, -1, ids},                  {&dialog, kSlot, 2, nullptr}};
  for (const auto& call : refused) {
    SCOPED_TRACE(testing::Message() << call.index << " " << call.count);
    LogCapture capture;
    EXPECT_FALSE(StoreDialogItemTexts(call.dialog, call.index, call.count, call.ids));
    EXPECT_EQ(capture.Count(), 1u);
    // The empty array is what the call with count 0 left behind, so a partial store would show.
    EXPECT_EQ(Stored("DialogItemTextsTest"), "[]") << "nothing stored";
  }
  // The slot table is shared by the whole process, so the slot is emptied again for later tests.
  SetToolWindowVariable(kSlot, nullptr);
}

}  // namespace
}  // namespace engine
