/*
 * Follows a native function on its way into scripts: a binding table is filled with entries,
 * applied to a class in a VM, and gets the members' handles written into its slots; calls through
 * those handles reach the thunks, and signature checkers judge call sites beforehand. The test
 * table is one static object shared by many tests, so its slots show the state left by the VM that
 * applied it last. A test that needs its handles must therefore apply it to its own VM first.
 * Class registration at the end ties table, native part and instance hook together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "engine/script/binding_table.h"
#include "script/binding/class_registration.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/vm_test_support.h"

namespace engine {
namespace {

using namespace engine::literals;
using scripttest::TestNative;
using scripttest::TestVm;

// --- Thunks of the test class ------------------------------------------------

bool GetValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Pattern of the thunks here: the Begin call checks self (and for methods the argument count)
  // and reports a refusal itself, so the thunk just returns true. True from a thunk means refused
  // or failed, false means done.
  TestNative* native;
  if (!BeginPropertyCall(vm, self, argc, value, &native)) return true;
  ReturnInt(value, native->value);
  return EndCall(vm);
}

bool SetValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  TestNative* native;
  if (!BeginPropertyCall(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  // A setter finds the new value behind the same pointer through which a getter returns its
  // result.
  int32_t newValue = args.Int(0);
  // Checked before the native object is written, so a refused argument leaves the old value in
  // place.
  if (args.Failed()) return true;
  native->value = newValue;
  return EndCall(vm);
}

bool SetReadOnlyThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  TestNative* native;
  if (!BeginPropertyCall(vm, self, argc, value, &native)) return true;
  // Raising does not leave the thunk. The error stays pending and EndCall turns it into the true
  // that is returned.
  RaiseScriptError(vm, "the property is read-only");
  return EndCall(vm);
}

// Add(int) -> int: adds to the native value and returns the sum.
bool AddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  TestNative* native;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  int32_t amount = args.Int(0);
  // Must stay ahead of the addition: the refusal test starts from 5 and expects 5 after a string
  // argument.
  if (args.Failed()) return true;
  native->value += amount;
  ReturnInt(result, native->value);
  return EndCall(vm);
}

// Describe(string, float, bool) -> string.
bool DescribeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  TestNative* native;
  if (!BeginMethodCall(vm, self, argc, 3, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  // The three arguments are read in a row and checked once afterwards. That still gives a single
  // report, because after the first wrong argument the later ones are not reported.
  const EngineString& label = args.String(0);
  float scale = args.Float(1);
  bool loud = args.Bool(2);
  if (args.Failed()) return true;
  native->scale = scale;
  std::string text = std::string(label.View()) + (loud ? "!" : ".");
  ReturnString(result, text);
  return EndCall(vm);
}

bool FailThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  TestNative* native;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &native)) return true;
  RaiseScriptError(vm, "the native call failed");
  return EndCall(vm);
}

// Size of the shared table and bound of the loops over it; a new entry needs this count, its own
// slot and a row in the expected kinds.
constexpr int32_t TableSlots = 7;
using TestTable = ScriptBindingTableOf<TableSlots>;

// Raised by the table's builder, so a test can prove that it ran just once.
int gTableBuilds = 0;

TestTable* GetTestTable() {
  // A function-local static: the builder runs on the first call, whichever test makes it, and
  // later calls get the same table. Entry i uses slot i, which the tests rely on when they index
  // entries and slots with one number.
  static TestTable table([](TestTable& t) {
    ++gTableBuilds;
    t.AddProperty("value"_nh, &GetValueThunk, &SetValueThunk, ScriptPropertyPlainField, t.Slot(0));
    t.AddMember("onChanged"_nh, t.Slot(1));
    t.AddMethod("add"_nh, &AddThunk, &CheckSignatureIntInt, t.Slot(2));
    // Bound without a checker, so a call site is not refused early; wrong arguments come to light
    // only when the thunk runs.
    t.AddMethod("describe"_nh, &DescribeThunk, nullptr, t.Slot(3));
    // Borrows the thunks of the first property because only the flags matter here; no test reads
    // or writes this one through a VM.
    t.AddProperty("scale"_nh, &GetValueThunk, &SetValueThunk, ScriptPropertyNativeAccessors, t.Slot(4));
    t.AddProperty("fixed"_nh, &GetValueThunk, &SetReadOnlyThunk, ScriptPropertyReadOnly, t.Slot(5));
    t.AddMethod("fail"_nh, &FailThunk, &CheckSignatureVoid, t.Slot(6));
  });
  return &table;
}

// A table of a class that no VM ever binds.
ScriptBindingTableOf<2>* GetUnboundTable() {
  // Kept apart from the shared table, whose slots may already have been written by another test,
  // so that the state right after building can be seen.
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMember("first"_nh, t.Slot(0));
    t.AddMember("second"_nh, t.Slot(1));
  });
  return &table;
}

// --- Binding tables -------------------------------------------------------------

TEST(BindingTableTest, BuiltOnceWithDeclaredSlotsPresetToTheInvalidHandle) {
  ScriptBindingTableOf<2>* unbound = GetUnboundTable();
  EXPECT_EQ(unbound->HandleAt(unbound->Slot(0)), InvalidMemberHandle);
  EXPECT_EQ(unbound->HandleAt(unbound->Slot(1)), InvalidMemberHandle);

  TestTable* table = GetTestTable();
  EXPECT_EQ(GetTestTable(), table);
  // Holds in whatever order the tests run, as all of them share the process and the static table.
  EXPECT_EQ(gTableBuilds, 1);
  ASSERT_EQ(table->EntryCount(), TableSlots);

  const ScriptEntryKind kinds[TableSlots] = {ScriptEntryKind::Property, ScriptEntryKind::Member,
                                             ScriptEntryKind::Method,   ScriptEntryKind::Method,
                                             ScriptEntryKind::Property, ScriptEntryKind::Property,
                                             ScriptEntryKind::Method};
  for (int32_t i = 0; i < TableSlots; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table->EntryAt(i)->Kind(), kinds[i]);
    // Slot offsets count bytes from the start of the table: the slots begin at 16 and take 8 bytes
    // each, so slot 5 lies at 56.
    EXPECT_EQ(table->EntryAt(i)->SlotOffset(), 16 + 8 * i);
  }
  EXPECT_EQ(table->SlotAt(TestTable::Slot(0)), &table->slots[0]);
  EXPECT_EQ(static_cast<ScriptPropertyEntry*>(table->EntryAt(5))->flags, ScriptPropertyReadOnly);
  // One past the last entry gives null instead of reading beyond the list.
  EXPECT_EQ(table->EntryAt(7), nullptr);
}

TEST(BindingTableTest, RefusesSlotOffsetsOutsideTheTable) {
  // Taken before the inner scope, so that the count afterwards shows whether the entries were
  // freed with their table.
  const int64_t blocks = GetAllocationStats().liveBlocks;
  {
    ScriptBindingTableOf<2> table;
    // The two slots cover offsets 16 to 31. Here 8 lies before them, Slot(2) is 32 and just past
    // them, 20 falls inside the first slot but not on its start, and -8 is negative.
    EXPECT_FALSE(table.AddMember(1, 8));
    EXPECT_FALSE(table.AddMember(1, table.Slot(2)));
    EXPECT_FALSE(table.AddMethod(1, &AddThunk, nullptr, 20));
    EXPECT_FALSE(table.AddProperty(1, &GetValueThunk, nullptr, 1, -8));
    EXPECT_EQ(table.EntryCount(), 0);
    // A refused declared member must not preset its slot either; an accepted one would have left
    // InvalidMemberHandle there.
    EXPECT_EQ(table.slots[0], 0u);
    // Slots may be taken in any order, and hash 1 is still free because its refused additions left
    // no entry.
    EXPECT_TRUE(table.AddMethod(1, &AddThunk, nullptr, table.Slot(1)));
    EXPECT_TRUE(table.AddMember(2, table.Slot(0)));
    EXPECT_EQ(table.EntryCount(), 2);
  }
  // The entries went with the table.
  EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
}

TEST(BindingTableTest, ApplyingWritesEachHandleAndPassesPropertyFlagsUnchanged) {
  TestVm vms;
  TestTable* table = GetTestTable();
  // Applying binds each entry in the class's scope and stores the resulting handle in that entry's
  // slot, where callers look it up later.
  ASSERT_TRUE(ScriptVm::ApplyBindingTable(table, vms.testClass.Get()));
  ScriptScope* scope = vms.testClass->Scope();
  EXPECT_EQ(vms.vm.MemberCount(scope), TableSlots);

  for (int32_t i = 0; i < TableSlots; ++i) {
    SCOPED_TRACE(i);
    const ScriptBindingEntry* entry = table->EntryAt(i);
    platform::VmMemberInfo member = vms.vm.FindMember(scope, entry->MemberHash());
    EXPECT_NE(member.handle, InvalidMemberHandle);
    // The handle is compared with the VM's own record, found by hash, so a handle written into a
    // neighbour's slot would show.
    EXPECT_EQ(table->HandleAt(entry->SlotOffset()), member.handle);
    EXPECT_EQ(table->slots[i] >> 32, 0u);  // only the low four bytes are written
  }
  EXPECT_EQ(vms.vm.FindMember(scope, "onChanged"_nh).kind, platform::VmMemberKind::Declared);
  EXPECT_EQ(vms.vm.FindMember(scope, "value"_nh).flags, ScriptPropertyPlainField);
  EXPECT_EQ(vms.vm.FindMember(scope, "scale"_nh).flags, ScriptPropertyNativeAccessors);
  EXPECT_EQ(vms.vm.FindMember(scope, "fixed"_nh).flags, ScriptPropertyReadOnly);
  EXPECT_EQ(vms.vm.FindMember(scope, "add"_nh).checker, &CheckSignatureIntInt);
  EXPECT_EQ(vms.vm.BindingCount(), TableSlots);

  // Applying again rebinds the same members under the same handles.
  const uint32_t addHandle = table->HandleAt(TestTable::Slot(2));
  ScriptVm::ApplyBindingTable(table, vms.testClass.Get());
  EXPECT_EQ(vms.vm.MemberCount(scope), TableSlots);
  EXPECT_EQ(table->HandleAt(TestTable::Slot(2)), addHandle);

  // Either argument may be null; the answer is false and nothing is bound.
  EXPECT_FALSE(ScriptVm::ApplyBindingTable(nullptr, vms.testClass.Get()));
  EXPECT_FALSE(ScriptVm::ApplyBindingTable(table, nullptr));
}

TEST(BindingTableTest, HandlesGoWithTheVmThatAppliedThemLast) {
  TestTable* table = GetTestTable();
  // Held by pointer so that each VM can be ended at a chosen moment, before the test does.
  auto first = std::make_unique<TestVm>();
  ASSERT_TRUE(ScriptVm::ApplyBindingTable(table, first->testClass.Get()));
  auto second = std::make_unique<TestVm>();
  {
    // Members bound first give the second VM handles of its own; the table
    // goes before its VM, which then leaves it alone.
    ScriptBindingTableOf<2> earlier;
    earlier.AddMember("earlier"_nh, earlier.Slot(0));
    earlier.AddMethod("alsoEarlier"_nh, &AddThunk, nullptr, earlier.Slot(1));
    ASSERT_TRUE(ScriptVm::ApplyBindingTable(&earlier, second->testClass.Get()));
  }
  ASSERT_TRUE(ScriptVm::ApplyBindingTable(table, second->testClass.Get()));
  ScriptScope* scope = second->testClass->Scope();
  // Remembered from the second VM, since the table must still hold these numbers after the first
  // VM has ended.
  const uint32_t added = second->vm.FindMember(scope, "add"_nh).handle;
  const uint32_t declared = second->vm.FindMember(scope, "onChanged"_nh).handle;
  ASSERT_EQ(table->HandleAt(TestTable::Slot(2)), added);

  // The first VM applied it before the second: its end leaves the second's.
  first.reset();
  EXPECT_EQ(table->HandleAt(TestTable::Slot(2)), added);
  EXPECT_EQ(table->HandleAt(TestTable::Slot(1)), declared);

  // The last applier's end unbinds every slot.
  second.reset();
  for (int32_t i = 0; i < TableSlots; ++i) {
    SCOPED_TRACE(i);
    const bool member = table->EntryAt(i)->Kind() == ScriptEntryKind::Member;
    // The two kinds have different unbound marks: a declared member returns to
    // InvalidMemberHandle, as it was when the table was built, while methods and properties go to
    // 0.
    EXPECT_EQ(table->HandleAt(table->EntryAt(i)->SlotOffset()), member ? InvalidMemberHandle : 0u);
    EXPECT_EQ(table->slots[i] >> 32, 0u);
  }

  // A new VM applies its own.
  TestVm third;
  ASSERT_TRUE(ScriptVm::ApplyBindingTable(table, third.testClass.Get()));
  EXPECT_EQ(table->HandleAt(TestTable::Slot(2)), third.vm.FindMember(third.testClass->Scope(), "add"_nh).handle);
  EXPECT_NE(table->HandleAt(TestTable::Slot(1)), InvalidMemberHandle);
}

// --- The call protocol ---------------------------------------------------------------

class ThunkTest : public ::testing::Test {
 protected:
  // Each test gets a fixture with a VM of its own, and the shared table may hold handles of an
  // earlier one, so it is applied again every time.
  void SetUp() override { ScriptVm::ApplyBindingTable(GetTestTable(), vms.testClass.Get()); }

  // Reads the slot at the moment of the call, so the number is always the one last applied.
  uint32_t Handle(int32_t slot) { return GetTestTable()->HandleAt(TestTable::Slot(slot)); }

  TestVm vms;
};

TEST_F(ThunkTest, ACallThroughTheVmRunsTheNativeMember) {
  ScriptRef object = vms.NewObject();
  TestNative* native = TestVm::NativeOf(object);
  native->value = 40;
  ScriptValue argv[1] = {ScriptValue::FromInt(2)};
  // Starts as a string, so the test also shows that a result replaces an older value of another
  // type.
  ScriptValue result = ScriptValue::FromString("replaced by the result");
  // CallMember and InvokeByHash return true on success, the reverse of the thunks and of
  // SetProperty and GetProperty below. Here the thunk adds 2 to 40.
  ASSERT_TRUE(vms.vm.CallMember(object.Get(), Handle(2), 1, argv, &result));
  EXPECT_EQ(vms.vm.GetError().code, 0);
  EXPECT_EQ(result.Tag(), ScriptValueTag::Int);
  EXPECT_EQ(result.AsInt(), 42);
  EXPECT_EQ(vms.vm.EnterCallCount(), 1);
  EXPECT_EQ(vms.vm.LastCall().self, object.Get());
  EXPECT_EQ(vms.vm.LastCall().argc, 1);

  ScriptValue describeArgs[3] = {ScriptValue::FromString("ready"), ScriptValue::FromFloat(0.5f),
                                 ScriptValue::FromBool(true)};
  ASSERT_TRUE(vms.vm.InvokeByHash(object.Get(), "describe"_nh, 3, describeArgs, &result));
  ASSERT_NE(result.AsString(), nullptr);
  EXPECT_EQ(*result.AsString(), "ready!");
  EXPECT_EQ(native->scale, 0.5f);

  ScriptValue value = ScriptValue::FromInt(7);
  // False is the good answer here: the property was set and no error is pending.
  EXPECT_FALSE(vms.vm.SetProperty(object.Get(), "value"_nh, &value));
  ScriptValue read;
  EXPECT_FALSE(vms.vm.GetProperty(object.Get(), "value"_nh, &read));
  EXPECT_EQ(read.AsInt(), 7);
  EXPECT_EQ(vms.vm.ReportCount(), 0);
}

// Each refusal makes exactly one report, in protocol order: the count first,
// then self, and only then (after EnterCall) the argument types.
TEST_F(ThunkTest, RefusedCallsRaiseTheirReport) {
  // The ways a self can be unfit, each stopping at a different point: the flag is gone, the
  // pointer is null, the VM has destroyed the object, or there is no object.
  enum class Self { Live, NoNativePart, NullNativePointer, Killed, Null };
  struct Case {
    const char* name;
    Self self;
    int32_t argc;
    bool intArgument;  // else a string
    platform::VmReportKind report;
    int32_t errorCode;
    // Whether the thunk got past the Begin call; only a wrong argument type is found that late.
    bool entered;
  };
  // The first case is wrong twice, with 0 arguments for 1 and a destroyed self. Its single report
  // names the count, which proves that the count is tested first.
  const Case cases[] = {
      {"too few arguments, dead self", Self::Killed, 0, true, platform::VmReportKind::ArgumentCount,
       platform::ScriptErrorArgumentCount, false},
      {"too many arguments", Self::Live, 2, true, platform::VmReportKind::ArgumentCount,
       platform::ScriptErrorArgumentCount, false},
      {"no native part", Self::NoNativePart, 1, true, platform::VmReportKind::BadSelf, platform::ScriptErrorBadSelf,
       false},
      {"null native pointer", Self::NullNativePointer, 1, true, platform::VmReportKind::BadSelf,
       platform::ScriptErrorBadSelf, false},
      {"destroyed by the VM", Self::Killed, 1, true, platform::VmReportKind::BadSelf, platform::ScriptErrorBadSelf,
       false},
      {"null self", Self::Null, 1, true, platform::VmReportKind::BadSelf, platform::ScriptErrorBadSelf, false},
      {"wrong argument type", Self::Live, 1, false, platform::VmReportKind::ArgumentType,
       platform::ScriptErrorArgumentType, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the fixture's VM; without this the counts of one report and one entered call
    // would add up from case to case.
    vms.vm.ClearRecords();
    ScriptRef object = vms.NewObject();
    TestNative* native = TestVm::NativeOf(object);
    native->value = 5;
    switch (c.self) {
      case Self::Live:
        break;
      case Self::NoNativePart:
        // Clears just the flag and leaves the native part in place, so the flag alone must be
        // enough for the refusal.
        object->flags = static_cast<uint16_t>(object->flags & ~ScriptObject::HasNativePartFlag);
        break;
      case Self::NullNativePointer:
        object->NativePartAddress()->word = nullptr;
        break;
      case Self::Killed:
        vms.vm.KillObject(object.Get());
        // The native object must not be read after the kill; null makes the value check below skip
        // it.
        native = nullptr;
        break;
      case Self::Null:
        break;
    }
    ScriptObject* self = c.self == Self::Null ? nullptr : object.Get();
    ScriptValue argv[2] = {c.intArgument ? ScriptValue::FromInt(1) : ScriptValue::FromString("one"),
                           ScriptValue::FromInt(2)};
    ScriptValue result;
    // Runs the thunk directly, with no handle or checker in between, so the refusal can only come
    // from the thunk's own checks.
    EXPECT_TRUE(vms.vm.CallThunk(&AddThunk, self, c.argc, argv, &result));
    ASSERT_EQ(vms.vm.ReportCount(), 1);
    EXPECT_EQ(vms.vm.Report(0).kind, c.report);
    EXPECT_FALSE(vms.vm.Report(0).fromChecker);
    EXPECT_EQ(vms.vm.GetError().code, c.errorCode);
    EXPECT_EQ(vms.vm.EnterCallCount(), c.entered ? 1 : 0);
    EXPECT_TRUE(result.IsEmpty());
    if (c.report == platform::VmReportKind::ArgumentCount) {
      EXPECT_EQ(vms.vm.Report(0).given, c.argc);
      EXPECT_EQ(vms.vm.Report(0).expected, 1);
    }
    if (c.report == platform::VmReportKind::ArgumentType) {
      EXPECT_EQ(vms.vm.Report(0).index, 0);
      EXPECT_EQ(vms.vm.Report(0).typeName, "int");
    }
    if (native != nullptr) {
      // No refused call may have reached the addition.
      EXPECT_EQ(native->value, 5);
    }
    // Both kinds of damage are undone before the object is released at the end of the round, so
    // that it goes with its native part as it was created.
    if (c.self == Self::NoNativePart) object->flags |= ScriptObject::HasNativePartFlag;
    if (c.self == Self::NullNativePointer) object->NativePartAddress()->word = native;
  }
}

TEST_F(ThunkTest, GettersAndSettersRefuseABadSelfToo) {
  ScriptRef object = vms.NewObject();
  vms.vm.KillObject(object.Get());
  ScriptValue value = ScriptValue::FromInt(3);
  EXPECT_TRUE(GetValueThunk(&vms.vm, object.Get(), 0, &value));
  EXPECT_TRUE(SetValueThunk(&vms.vm, object.Get(), 1, &value));
  ASSERT_EQ(vms.vm.ReportCount(), 2);
  EXPECT_EQ(vms.vm.Report(0).kind, platform::VmReportKind::BadSelf);
  EXPECT_EQ(vms.vm.Report(1).kind, platform::VmReportKind::BadSelf);
  EXPECT_EQ(vms.vm.EnterCallCount(), 0);
  // The getter was given this same value to write its result to, and the refusal left it alone.
  EXPECT_EQ(value.AsInt(), 3);
}

TEST_F(ThunkTest, OnlyTheFirstWrongArgumentIsReported) {
  ScriptRef object = vms.NewObject();
  // All three are wrong, an int for a string, a string for a float and an int for a bool, yet only
  // index 0 may be reported.
  ScriptValue argv[3] = {ScriptValue::FromInt(1), ScriptValue::FromString("2"), ScriptValue::FromInt(3)};
  ScriptValue result;
  EXPECT_TRUE(vms.vm.CallThunk(&DescribeThunk, object.Get(), 3, argv, &result));
  ASSERT_EQ(vms.vm.ReportCount(), 1);
  EXPECT_EQ(vms.vm.Report(0).index, 0);
  EXPECT_EQ(vms.vm.Report(0).typeName, "string");
  // Still the value of a new object; the thunk stores the scale only after all its arguments have
  // passed.
  EXPECT_EQ(TestVm::NativeOf(object)->scale, 1.0f);
}

// Inside a call the error is left pending for the caller (a script's VM
// logs it with the script's file and line); one no call answers for is
// logged at level 5.
TEST_F(ThunkTest, NativeFailureLeavesTheErrorPendingAndIsLoggedOnlyOutsideACall) {
  LogCapture capture;
  ScriptRef object = vms.NewObject();
  ScriptValue result;
  // With an argument count of 0 the thunk never reads the arguments, so null will do.
  EXPECT_TRUE(vms.vm.CallThunk(&FailThunk, object.Get(), 0, nullptr, &result));
  EXPECT_EQ(vms.vm.GetError().code, platform::ScriptErrorRaised);
  EXPECT_EQ(vms.vm.GetError().message, "the native call failed");
  EXPECT_EQ(capture.Count(), 0u);
  // The same function as inside the thunk, but with no call open, which is what sends the message
  // to the log.
  RaiseScriptError(&vms.vm, "no call answers for this");
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 5u);
  EXPECT_TRUE(capture.Contains("no call answers for this"));

  // The next outermost call starts without the error.
  ScriptValue value = ScriptValue::FromInt(1);
  // The read-only setter raises an error here; the read that follows must come back clean, with
  // error code 0, although nothing cleared the error in between.
  EXPECT_TRUE(vms.vm.SetProperty(object.Get(), "fixed"_nh, &value));
  EXPECT_FALSE(vms.vm.GetProperty(object.Get(), "fixed"_nh, &value));
  EXPECT_EQ(vms.vm.GetError().code, 0);
}

// --- Signature checkers ----------------------------------------------------------------

constexpr ExpectedType kMotor = expect::Class(NameHash("Motor"));
// Motor and Axis are matched by the hash of their name, so a type of the same kind but another
// name is refused.
constexpr ExpectedType kAxis = expect::Enum(NameHash("Axis"));
// A named array because a string literal cannot be part of a template argument, while the address
// of a constant with static storage can.
constexpr char kOwnStringName[] = "String";

TEST(SignatureCheckerTest, ReportsOnlyTheFirstMismatch) {
  const ScriptType tInt = ScriptType::Int(), tAxis = ScriptType::Enum("Axis"), tMode = ScriptType::Enum("Mode");
  const ScriptType tFloat = ScriptType::Float(), tBool = ScriptType::Bool(), tString = ScriptType::String();
  const ScriptType tVoid = ScriptType::Void(), tMotor = ScriptType::Object("Motor");
  // Carries the same name as tMotor but is of kind 8, so only the kind can tell the two apart.
  const ScriptType tWheel = ScriptType::Object("Wheel"), tOther = ScriptType(ScriptTypeKind::OtherObject, "Motor");

  using Kind = platform::VmReportKind;
  struct Case {
    const char* name;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
    // False stands for a call site that drops the result; the result type is then not checked.
    bool resultUsed;
    bool refused;
    // For an accepted case this field and the next two are only fillers and are not looked at.
    Kind report;
    int32_t index;
    const char* typeName;  // null: not checked
  };
  // The cases fix an order: argument count, then result, then arguments from the left. With two
  // ints and an int result against a void checker for one string, everything is wrong but only the
  // count is reported. An enumeration passes where an int is expected, but an int does not pass
  // for an enumeration.
  const Case cases[] = {
      {"int accepts kind 10", &CheckSignatureIntInt, tInt, {tAxis}, true, false, Kind::ArgumentType, -1, nullptr},
      {"int result accepts kind 10", &CheckSignatureIntInt, tAxis, {tInt}, true, false, Kind::ArgumentType, -1,
       nullptr},
      {"float accepts only kind 5", &CheckSignatureFloatFloat, tFloat, {tInt}, true, true, Kind::ArgumentType, 0,
       "float"},
      {"count only, not the types", &CheckSignatureVoidString, tInt, {tInt, tInt}, true, true,
       Kind::CallSiteArgumentCount, -1, nullptr},
      {"result before arguments", &CheckSignatureVoidString, tInt, {tInt}, true, true, Kind::ResultType, -1, "void"},
      {"a discarded result lets the check go on", &CheckSignatureVoidString, tInt, {tInt}, false, true,
       Kind::ArgumentType, 0, "string"},
      {"first of two wrong arguments", &CheckSignatureVoidStringString, tVoid, {tInt, tInt}, true, true,
       Kind::ArgumentType, 0, "string"},
      {"third argument", &CheckSignatureBoolStringFloatInt, tBool, {tString, tFloat, tBool}, true, true,
       Kind::ArgumentType, 2, "int"},
      {"class argument", &CheckSignatureOf<expect::Void, kMotor>, tVoid, {tMotor}, true, false, Kind::ArgumentType,
       -1, nullptr},
      {"another class", &CheckSignatureOf<expect::Void, kMotor>, tVoid, {tWheel}, true, true, Kind::ArgumentType, 0,
       nullptr},
      {"kind 8 is no class", &CheckSignatureOf<expect::Void, kMotor>, tVoid, {tOther}, true, true,
       Kind::ArgumentType, 0, nullptr},
      {"class result of another class", &CheckSignatureOf<kMotor>, tWheel, {}, true, true, Kind::ResultType, -1,
       nullptr},
      {"class result of kind 8", &CheckSignatureOf<kMotor>, tOther, {}, true, true, Kind::ResultType, -1, nullptr},
      {"any object takes kind 7 and 8", &CheckSignatureVoidStringObjectValue, tVoid, {tString, tOther}, true, false,
       Kind::ArgumentType, -1, nullptr},
      {"enumeration", &CheckSignatureOf<expect::Void, kAxis, expect::Float>, tVoid, {tAxis, tFloat}, true, false,
       Kind::ArgumentType, -1, nullptr},
      {"enumeration of another name", &CheckSignatureOf<expect::Void, kAxis, expect::Float>, tVoid, {tMode, tFloat},
       true, true, Kind::ArgumentType, 0, nullptr},
      {"int where an enumeration goes", &CheckSignatureVoidEnum639DA611FloatFloatInt, tVoid,
       {tInt, tFloat, tFloat, tInt}, true, true, Kind::ArgumentType, 0, "enum 639da611"},
      {"a type name of its own",
       &CheckSignatureOf<expect::Void, ExpectedType{ExpectKind::String, 0, kOwnStringName}>, tVoid, {tInt}, true,
       true, Kind::ArgumentType, 0, "String"},
      {"void, no arguments", &CheckSignatureVoid, tVoid, {}, true, false, Kind::ArgumentType, -1, nullptr},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptVm vm;
    ScriptCheckContext context(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()),
                               c.resultUsed);
    // As with thunks, true from a checker means refused.
    EXPECT_EQ(c.checker(&context), c.refused);
    // An accepted call site must leave no report at all, and there is nothing more to compare.
    if (!c.refused) {
      EXPECT_EQ(vm.ReportCount(), 0);
      continue;
    }
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(context.ReportCount(), 1);
    const platform::VmReport& report = vm.Report(0);
    EXPECT_TRUE(report.fromChecker);
    EXPECT_EQ(report.kind, c.report);
    if (c.report == Kind::ArgumentType) {
      EXPECT_EQ(report.index, c.index);
    }
    if (c.typeName != nullptr) {
      EXPECT_EQ(report.typeName, c.typeName);
    }
    EXPECT_EQ(vm.GetError().code, 0);  // a refused call site is no runtime error
  }
}

TEST(SignatureCheckerTest, PairBlocksTestTheirTwoArguments) {
  ScriptVm vm;
  const ScriptType result = ScriptType::Void();
  const ScriptType arguments[] = {ScriptType::String(), ScriptType::Int(), ScriptType::Float(), ScriptType::Float()};
  ScriptCheckContext context(&vm, &result, arguments, 4);

  // The second argument is the index where the pair starts: 1 tests arguments 1 and 2. The int
  // fits, the float at 2 is no bool, so index 2 is reported.
  EXPECT_TRUE(CheckArgPairIntBool(&context, 1));
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).index, 2);
  EXPECT_EQ(vm.Report(0).typeName, "bool");

  vm.ClearRecords();
  // Starting at 2 it sees the two floats; the string and the int before them are none of its
  // business.
  EXPECT_FALSE(CheckArgPairFloat(&context, 2));
  EXPECT_EQ(vm.ReportCount(), 0);
}

// Every pair block and the shared class checkers against arguments of their
// own types (nothing reported), then with the last of their types wrong
// (that argument reported); class types are known by their hash alone.
TEST(SignatureCheckerTest, SharedBlocksAndClassCheckersTestTheirOwnTypes) {
  // Builds a class type from a bare hash, with no name behind it.
  const auto cls = [](uint32_t hash) { return ScriptType::OfHash(ScriptTypeKind::Object, hash); };
  const ScriptType v3 = cls(0x9995b10au), i = ScriptType::Int(), f = ScriptType::Float(), b = ScriptType::Bool();
  const ScriptType s = ScriptType::String();
  struct Pair {
    const char* name;
    bool (*block)(ScriptCheckContext*, int32_t);
    ScriptType first, second;
  } pairs[] = {
      {"vector, vector", &CheckArgPairVector3, v3, v3},
      {"vector, int", &CheckArgPairVector3Int, v3, i},
      {"vector, float", &CheckArgPairVector3Float, v3, f},
      {"int, int", &CheckArgPairInt, i, i},
      {"int, bool", &CheckArgPairIntBool, i, b},
      {"float, vector", &CheckArgPairFloatVector3, f, v3},
      {"float, class", &CheckArgPairFloatClass7CBA4F9B, f, cls(0x7cba4f9bu)},
      {"float, float", &CheckArgPairFloat, f, f},
      {"float, bool", &CheckArgPairFloatBool, f, b},
      {"string, object", &CheckArgPairStringObject, s, cls(0x12345678u)},
      {"string, float", &CheckArgPairStringFloat, s, f},
      {"float, int", &CheckArgPairFloatInt, f, i},
  };
  const ScriptType tVoid = ScriptType::Void();
  for (const Pair& c : pairs) {
    SCOPED_TRACE(c.name);
    ScriptVm vm;
    // The string in front shifts the pair to index 1, so a block that ignored its start index
    // would test the wrong arguments.
    const ScriptType fitting[] = {s, c.first, c.second};
    ScriptCheckContext good(&vm, &tVoid, fitting, 3);
    EXPECT_FALSE(c.block(&good, 1));
    EXPECT_EQ(vm.ReportCount(), 0);
    // A string serves as the wrong type for every block, as none of them expects one in second
    // place.
    const ScriptType wrong[] = {s, c.first, s};
    ScriptCheckContext bad(&vm, &tVoid, wrong, 3);
    EXPECT_TRUE(c.block(&bad, 1));
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).index, 2);
  }

  struct Signature {
    const char* name;
    ScriptSignatureChecker checker;
    ScriptType result;
    // An empty wrong list marks the checker without arguments, for which the result type is made
    // wrong instead. The others go wrong in the last argument: another class, a hash one lower, or
    // the right hash under the enumeration kind.
    std::vector<ScriptType> arguments, wrong;
  } signatures[] = {
      {"class result", &CheckSignatureClass01F578DE, cls(0x01f578deu), {}, {}},
      {"two classes", &CheckSignatureVoidClass4B01F94CClass537E321F, tVoid, {cls(0x4b01f94cu), cls(0x537e321fu)},
       {cls(0x4b01f94cu), cls(0x4b01f94cu)}},
      {"list", &CheckSignatureVoidClass40ACADD9, tVoid, {cls(0x40acadd9u)}, {cls(0x40acadd8u)}},
      {"vector", &CheckSignatureVoidVector3, tVoid, {v3}, {ScriptType::OfHash(ScriptTypeKind::Enum, 0x9995b10au)}},
  };
  for (const Signature& c : signatures) {
    SCOPED_TRACE(c.name);
    ScriptVm vm;
    ScriptCheckContext good(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    EXPECT_FALSE(c.checker(&good));
    EXPECT_EQ(vm.ReportCount(), 0);
    const ScriptType otherResult = cls(0x12345678u);
    const bool wrongResult = c.wrong.empty();
    ScriptCheckContext bad(&vm, wrongResult ? &otherResult : &c.result, c.wrong.data(),
                           static_cast<int32_t>(c.wrong.size()));
    EXPECT_TRUE(c.checker(&bad));
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).kind, wrongResult ? platform::VmReportKind::ResultType : platform::VmReportKind::ArgumentType);
  }

  // The type tests: kind 7 with the class's hash, nothing else.
  struct TypeTest {
    bool (*test)(const ScriptType*);
    uint32_t hash;
  } tests[] = {
      {&ScriptType::IsVector3, 0x9995b10au},       {&ScriptType::IsClass4DA166ED, 0x4da166edu},
      {&ScriptType::IsClass40ACADD9, 0x40acadd9u}, {&ScriptType::IsClassCA91FE1D, 0xca91fe1du},
      {&ScriptType::IsClass537E321F, 0x537e321fu}, {&ScriptType::IsClass7CBA4F9B, 0x7cba4f9bu},
      {&ScriptType::IsClassE23B0CA5, 0xe23b0ca5u}, {&ScriptType::IsClassD216DB0D, 0xd216db0du},
      {&ScriptType::IsClassA594B008, 0xa594b008u}, {&ScriptType::IsClassA6E90ECF, 0xa6e90ecfu},
  };
  for (const TypeTest& t : tests) {
    SCOPED_TRACE(t.hash);
    // Flipping the lowest bit gives the nearest other hash, 0x9995b10b for 0x9995b10a, so a
    // comparison of only part of the hash could slip through less easily.
    const ScriptType own = cls(t.hash), other = cls(t.hash ^ 1u);
    const ScriptType notClass = ScriptType::OfHash(ScriptTypeKind::Enum, t.hash);
    EXPECT_TRUE(t.test(&own));
    EXPECT_FALSE(t.test(&other));
    EXPECT_FALSE(t.test(&notClass));
  }
}

TEST(SignatureCheckerTest, CallSitesAreCheckedAgainstTheBoundMember) {
  TestVm vms;
  ScriptVm::ApplyBindingTable(GetTestTable(), vms.testClass.Get());
  ScriptScope* scope = vms.testClass->Scope();
  const ScriptType intType = ScriptType::Int();
  // False means the call site may stay; the next line leaves out the argument and is refused by
  // the checker bound with the member.
  EXPECT_FALSE(vms.vm.CheckCallSite(scope, "add"_nh, intType, &intType, 1));
  EXPECT_TRUE(vms.vm.CheckCallSite(scope, "add"_nh, intType, &intType, 0));
  EXPECT_FALSE(vms.vm.CheckCallSite(scope, "describe"_nh, intType, nullptr, 0));  // no checker
  const int32_t reports = vms.vm.ReportCount();
  // An unknown member is refused as well, but without a report, so a caller cannot rely on the
  // report count alone.
  EXPECT_TRUE(vms.vm.CheckCallSite(scope, "missing"_nh, intType, nullptr, 0));
  EXPECT_EQ(vms.vm.ReportCount(), reports);
}

// --- Class registration ----------------------------------------------------------------

int gHookRuns = 0;
int gOtherHookRuns = 0;
bool CountingHook(ScriptRef instance) {
  // Counts only a run with a real instance, so a hook called with an empty reference would fail
  // the test. The reference is taken by value and is released on return.
  gHookRuns += instance ? 1 : 0;
  return false;
}
bool OtherHook(ScriptRef) {
  ++gOtherHookRuns;
  return false;
}

TEST(ClassRegistrationTest, SetsTheCallbacksTheHookAndTheBindings) {
  ScriptVm vm;
  ClassRef scriptClass = vm.CreateClass("Registered");
  ScriptClassBinding binding;
  binding.nativeSize = &scripttest::TestPartSize;
  binding.nativeAlignment = &scripttest::TestPartAlignment;
  binding.construct = &scripttest::ConstructTestPart;
  binding.instanceHook = &OtherHook;
  // The table is given as a function, so it is fetched when asked for; the cast makes the lambda
  // return the base type.
  binding.table = [] { return static_cast<ScriptBindingTable*>(GetTestTable()); };
  // Registered first with the other hook, so that the second registration has something to
  // replace.
  RegisterScriptClass(scriptClass.Get(), binding);

  // Registering again replaces the hook: one hook in the class.
  binding.instanceHook = &CountingHook;
  // A weak reference: it finds the class but does not keep it alive.
  WeakRef slot;
  RegisterScriptClassInSlot(&slot, scriptClass.Get(), binding, true);
  EXPECT_EQ(slot.Get(), scriptClass.Get());
  EXPECT_TRUE(scriptClass->IsFinalized());
  EXPECT_EQ(scriptClass->NativeSize(), sizeof(ScriptNativePart));
  EXPECT_EQ(vm.MemberCount(scriptClass->Scope()), TableSlots);

  // Both counters are globals, so they are set to 0 right before the one creation they are to
  // measure.
  gHookRuns = gOtherHookRuns = 0;
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
  ASSERT_TRUE(object);
  EXPECT_NE(TestVm::NativeOf(object), nullptr);
  EXPECT_EQ(gHookRuns, 1);
  EXPECT_EQ(gOtherHookRuns, 0);
  EXPECT_EQ(object->refCount, 1);  // the hook's reference went again

  // With the object and the last strong reference gone, the class ends, although the slot still
  // pointed at it.
  object.Reset();
  scriptClass.Reset();
  EXPECT_EQ(slot.Get(), nullptr);  // the slot follows the class
}

}  // namespace
}  // namespace engine
