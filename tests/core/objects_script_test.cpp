/*
 * Tests the script side of parts on a real ScriptVm: the binding table of the part base class,
 * calls and properties reached through a part's script object, script objects made for native
 * values, and the signature checkers. The fixture makes its environment current and binds a "Part"
 * class, and NewScriptedPart then creates parts through CreateAndAddPart. Rejected calls leave
 * reports in the VM, so tests clear the records before a call whose reports they count. Return
 * values need care: the checkers and property calls return true on failure.
 */
#include <gtest/gtest.h>

#include "core/objects/object_part.h"
#include "core/objects/script/object_checkers.h"
#include "core/objects/script/part_script.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "objects_test_support.h"

namespace engine {
namespace {

using objtest::NewDescriptor;
using objtest::TestPart;
using objtest::TestDescriptor;
using objtest::TestTypes;
using platform::VmReportKind;

size_t PartSize() { return NativeHolderSize; }
size_t PartAlignment() { return NativeHolderAlignment; }
// Installs a holder with no native object yet. By the time CreateAndAddPart returns, the holder
// refers to the new part, which is what NativeOf reads in the destroy test.
bool ConstructEmpty(ScriptClass*, void*, ScriptObject* instance) {
  native_class_detail::InstallWeakHolder(instance, nullptr, nullptr);
  return false;
}
size_t MatrixSize() { return BoxedMatrixPartSize; }

// A VM and environment with the part base class bound.
struct PartScriptFixture : ::testing::Test {
  // Member order matters: the environment takes the VM's address, and members are destroyed in
  // reverse, so the environment and the class reference go before the VM.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef partClass;
  ScriptEnvironment* previous = nullptr;

  void SetUp() override {
    // The current environment is global state. The earlier one is kept so TearDown can restore it
    // before this fixture's environment is destroyed.
    previous = SetScriptEnvironment(&environment);
    partClass = vm.CreateClass("Part");
    ScriptSizeCallable size(&PartSize);
    ScriptSizeCallable alignment(&PartAlignment);
    ScriptConstructCallable construct(&ConstructEmpty);
    partClass->SetCallbacks(&size, &alignment, &construct);
    ASSERT_TRUE(ScriptVm::ApplyBindingTable(GetPartBaseBindingTable(), partClass.Get()));
  }
  void TearDown() override { SetScriptEnvironment(previous); }

  // A part with a script object of the part class, owned by `owner`.
  TestPart* NewScriptedPart(CompositeObject* owner) {
    TestDescriptor* d = NewDescriptor(TestTypes::Get().other, 1);
    // The script class on the descriptor is what makes CreateAndAddPart build a script object;
    // without one the part's scriptObject stays empty.
    d->scriptClass = partClass;
    PartEntry entry;
    entry.descriptor = CountedRef::Adopt(d);
    // The list is local and passes the owner to the new part. Only its array is freed below, so
    // the part stays valid and the caller must end it with DestroyPart.
    PartList list{owner, {}};
    auto* part = static_cast<TestPart*>(CreateAndAddPart(&list, nullptr, &entry));
    list.parts.Free();
    return part;
  }
};

TEST_F(PartScriptFixture, TableHasItsEntriesInSlotOrder) {
  ScriptBindingTable* table = GetPartBaseBindingTable();
  // An assertion, because the loop below uses the same count to index `rows` and the table.
  ASSERT_EQ(table->EntryCount(), PartBaseTableEntries);
  const struct {
    uint32_t hash;
    ScriptEntryKind kind;
  } rows[] = {{PartOwnerPropertyHash, ScriptEntryKind::Property}, {PartActivateMemberHash, ScriptEntryKind::Member},
              {PartDeactivateMemberHash, ScriptEntryKind::Member}, {PartDestroyMemberHash, ScriptEntryKind::Member},
              {PartResetMemberHash, ScriptEntryKind::Member},      {PartIsOwnerInactiveHash, ScriptEntryKind::Method}};
  for (int32_t i = 0; i < PartBaseTableEntries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table->EntryAt(i)->MemberHash(), rows[i].hash);
    EXPECT_EQ(table->EntryAt(i)->Kind(), rows[i].kind);
    // Slots are 8 bytes apart, starting at 16: entry 0 is at 16 and entry 3, the destroy member,
    // at 16 + 8 * 3 = 40, the value of PartBaseDestroyMemberSlot.
    EXPECT_EQ(table->EntryAt(i)->SlotOffset(), 16 + 8 * i);
  }
  EXPECT_EQ(PartBaseDestroyMemberSlot, 40);
  // The cast relies on entry 0 being a property, which the first row of the loop has checked.
  EXPECT_EQ(static_cast<ScriptPropertyEntry*>(table->EntryAt(0))->flags, 2u);
  EXPECT_NE(table->HandleAt(PartBaseDestroyMemberSlot), InvalidMemberHandle);  // bound by SetUp
}

TEST_F(PartScriptFixture, DestroyPartInvokesTheDestroyMemberBeforeDetaching) {
  CompositeObject owner;
  TestPart* part = NewScriptedPart(&owner);
  ASSERT_TRUE(part->scriptObject);
  ASSERT_NE(part->weakBlock, nullptr);
  // A second reference keeps the script object alive past DestroyPart, so its detached state can
  // still be examined.
  ScriptRef script = part->scriptObject;
  void* seen = nullptr;
  ASSERT_TRUE(vm.ImplementMember(partClass->Scope(), PartDestroyMemberHash,
                                 [&seen](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                                   // Read while the member runs: a null here would mean the part
                                   // was detached before the script could react to its
                                   // destruction.
                                   seen = WeakHolder::NativeOf(self);
                                   return false;
                                 }));
  DestroyPart(part);
  EXPECT_EQ(seen, part);  // still attached while the member ran
  EXPECT_EQ(WeakHolder::NativeOf(script.Get()), nullptr);
  // Calls through the script object now report a bad self.
  ScriptValue result;
  // Drops earlier records so that the single report counted below can only come from this call.
  vm.ClearRecords();
  EXPECT_TRUE(vm.InvokeByHash(script.Get(), PartIsOwnerInactiveHash, 0, nullptr, &result));
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, VmReportKind::BadSelf);
}

TEST_F(PartScriptFixture, MethodsAndTheOwnerProperty) {
  CompositeObject owner;
  TestPart* part = NewScriptedPart(&owner);
  ScriptObject* self = part->scriptObject.Get();
  ScriptValue result;

  // With ReadyFlag alone the owner counts as inactive. Adding QueuedFlag below, with ReadyFlag
  // still set, turns the answer to false.
  owner.activationState = CompositeObject::ReadyFlag;
  ASSERT_TRUE(vm.InvokeByHash(self, PartIsOwnerInactiveHash, 0, nullptr, &result));
  // InvokeByHash also returns true for the rejected call further down, so success has to be read
  // from the error code.
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_TRUE(result.AsBool());
  owner.activationState |= CompositeObject::QueuedFlag;
  ASSERT_TRUE(vm.InvokeByHash(self, PartIsOwnerInactiveHash, 0, nullptr, &result));
  EXPECT_FALSE(result.AsBool());

  // One argument too many: the count is reported and the part is untouched.
  vm.ClearRecords();
  ScriptValue extra;
  extra.SetInt(1);
  EXPECT_TRUE(vm.InvokeByHash(self, PartIsOwnerInactiveHash, 1, &extra, &result));
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, VmReportKind::ArgumentCount);
  EXPECT_EQ(vm.EnterCallCount(), 0);

  // The owner has no script object: an object result holding null.
  ScriptValue owned;
  // False means the read worked; the refused write to the same property below returns true.
  ASSERT_FALSE(vm.GetProperty(self, PartOwnerPropertyHash, &owned));
  EXPECT_TRUE(owned.Is(ScriptValueTag::Object));
  EXPECT_EQ(owned.AsObject(), nullptr);

  // Writing the read-only property: an error and one level-5 record naming
  // the class, then the member.
  LogCapture capture;
  ScriptValue value;
  value.SetInt(3);
  EXPECT_TRUE(vm.SetProperty(self, PartOwnerPropertyHash, &value));
  EXPECT_NE(vm.GetError().code, 0);
  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 5u);
  ASSERT_EQ(entries[0].arguments.size(), 2u);
  EXPECT_EQ(entries[0].arguments[0], "Part");
  // The log names the member by its hash, as eight lower-case hex digits, not by a readable name.
  EXPECT_EQ(entries[0].arguments[1], "7b3ef444");
  DestroyPart(part);
}

TEST_F(PartScriptFixture, ScriptObjectsForNativeValues) {
  // A weak reference with a null target: the part holds a null reference.
  ScriptRef weak;
  CreateWeakRefScriptObject(&weak, &partClass, nullptr, nullptr);
  ASSERT_TRUE(weak);
  // Two different things are checked: the script object does contain a reference, and that
  // reference points at nothing.
  ASSERT_NE(WeakHolder::RefOf(weak.Get()), nullptr);
  EXPECT_TRUE(WeakHolder::RefOf(weak.Get())->IsNull());

  // A boxed matrix, made of the matrix class.
  ClassRef matrixClass = vm.CreateClass("Matrix");
  ScriptSizeCallable size(&MatrixSize);
  matrixClass->SetCallbacks(&size, nullptr, nullptr);
  // CreateMatrixScriptObject takes no class and relies on this shared handle. It is released at
  // the end so that it does not hold on to a class of this test's VM.
  MatrixClassHandle().ref.Assign(matrixClass.Get());
  const Matrix4 m = Matrix4::Translation({1, 2, 3});
  ScriptRef boxed;
  CreateMatrixScriptObject(&boxed, &m);
  ASSERT_NE(GetBoxedMatrix(&boxed), nullptr);
  // The translation was {1, 2, 3}, so a y of 2 shows that the matrix contents reached the box.
  EXPECT_EQ(GetBoxedMatrix(&boxed)->GetTranslation().y, 2.0f);
  // A class without room for a matrix gets an object without one.
  ScriptRef small;
  CreateMatrixScriptObjectOfClass(&small, &partClass, &m);
  // Instances of the part class have only NativeHolderSize bytes, so the getter must answer null
  // instead of handing out memory that holds no matrix.
  EXPECT_EQ(GetBoxedMatrix(&small), nullptr);
  MatrixClassHandle().ref.Release();

  // No class registered: nothing is made.
  ScriptRef none;
  CreateControllerScriptObject(&none, nullptr, nullptr);
  EXPECT_FALSE(none);
}

constexpr ExpectedType kWheel = expect::Class(NameHash("Wheel"));
// The first template argument is the result type and the rest are the arguments in order: void
// with three wheels.
constexpr ScriptSignatureChecker CheckThreeWheels = &CheckSignatureOf<expect::Void, kWheel, kWheel, kWheel>;

TEST(ObjectCheckersTest, FirstMismatchIsReported) {
  ScriptVm vm;
  const ScriptType intType = ScriptType::Int();
  const ScriptType enumType = ScriptType::Enum("Mode");
  const ScriptType floatType = ScriptType::Float();
  const ScriptType voidType = ScriptType::Void();
  // Kind 8 in the case names: an object type that a check for a particular class must refuse,
  // whatever its name.
  const ScriptType otherObject(ScriptTypeKind::OtherObject, "Anything");
  const ScriptType vector = ScriptType::Object("Wheel");

  struct Case {
    const char* name;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
    int32_t reports;  // -1 none
    VmReportKind kind;
    // A negative index is not compared; it is used where the case passes or the report is not
    // about an argument.
    int32_t index;
  };
  const Case cases[] = {
      {"vectors pass", CheckThreeWheels, voidType, {vector, vector, vector}, 0, {}, -1},
      {"wrong count", CheckThreeWheels, voidType, {vector}, 1, VmReportKind::CallSiteArgumentCount, -1},
      {"argument index", CheckThreeWheels, voidType, {vector, intType, vector}, 1, VmReportKind::ArgumentType, 1},
      {"result before arguments", &CheckSignatureBool, floatType, {}, 1, VmReportKind::ResultType, -1},
      {"kind 8 is any object only", CheckThreeWheels, voidType, {otherObject, vector, vector}, 1,
       VmReportKind::ArgumentType, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm.ClearRecords();
    ScriptCheckContext context(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    // A checker returns true when it has reported a mismatch and false when the signature fits.
    EXPECT_EQ(c.checker(&context), c.reports > 0);
    // One report at most, even where more could be wrong: checking stops at the first mismatch.
    ASSERT_EQ(vm.ReportCount(), c.reports);
    if (c.reports > 0) {
      EXPECT_EQ(vm.Report(0).kind, c.kind);
      if (c.index >= 0) {
        EXPECT_EQ(vm.Report(0).index, c.index);
      }
    }
  }

  // Runs: an enumeration passes an int check; a float does not.
  const ScriptType pair[] = {enumType, ScriptType::String()};
  ScriptCheckContext ok(&vm, &voidType, pair, 2);
  EXPECT_FALSE(CheckArgPairIntString(&ok, 0));
  const ScriptType floats[] = {floatType, floatType, floatType, intType};
  ScriptCheckContext bad(&vm, &voidType, floats, 4);
  vm.ClearRecords();
  EXPECT_TRUE(CheckArgsFloat4(&bad, 0));
  // Arguments 0 to 2 are floats and pass; the int at 3 is the first that does not fit.
  EXPECT_EQ(vm.Report(0).index, 3);

  // A run starts at its index: the bool of the string run is argument 4.
  const ScriptType text = ScriptType::String();
  const ScriptType strings[] = {intType, text, text, text, intType};
  ScriptCheckContext run(&vm, &voidType, strings, 5);
  vm.ClearRecords();
  // Starting at 1, the int at index 0 is not looked at, 1 to 3 pass as strings, and the int at 4
  // fails as a bool. The reported index counts from the first argument of the call, so it is 4 and
  // not 3.
  EXPECT_TRUE(CheckArgsStringStringStringBool(&run, 1));
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).index, 4);
  vm.ClearRecords();
  EXPECT_TRUE(CheckArgClass9BE26FB8(&run, 1));  // a string is no object of the class
  EXPECT_EQ(vm.Report(0).index, 1);
  // Built from the hash alone, with no class name, which is enough because the check compares
  // hashes.
  const ScriptType colour[] = {ScriptType::OfHash(ScriptTypeKind::Object, 0x9be26fb8u)};
  ScriptCheckContext colourRun(&vm, &voidType, colour, 1);
  vm.ClearRecords();
  EXPECT_FALSE(CheckArgClass9BE26FB8(&colourRun, 0));
  EXPECT_EQ(vm.ReportCount(), 0);

  // The class test reads the class hash and wants kind 7.
  const ScriptType table = ScriptType::OfHash(ScriptTypeKind::Object, 0xed82b86cu);
  const ScriptType otherTable = ScriptType::OfHash(ScriptTypeKind::OtherObject, 0xed82b86cu);
  EXPECT_TRUE(IsClassED82B86C(&table));
  // The hash is the same as in `table` and only the kind differs; `vector` below has the right
  // kind but another hash. Both conditions must hold.
  EXPECT_FALSE(IsClassED82B86C(&otherTable));
  EXPECT_FALSE(IsClassED82B86C(&vector));
}

}  // namespace
}  // namespace engine
