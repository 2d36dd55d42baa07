/*
 * Checks the object model as scripts see it: the exact binding tables, the effect of script calls
 * and properties on native parts, class aliases and repeated registration, and the handlers that
 * start-up adds and shutdown removes. The fixture installs its own script environment over a
 * private VM and puts the earlier one back afterwards. Tests mostly call a member by its hash
 * through the VM, then read the native part to see what changed. Registered classes and event
 * handles live outside the fixture, so a test that registers the volume class also releases it
 * before it ends.
 */
#include <gtest/gtest.h>

#include "core/objects/script/console_service.h"

#include <limits>
#include <string>
#include <vector>

#include "core/jobs/object_list_job.h"
#include "core/objects/list_descriptors.h"
#include "core/objects/models/model_variations.h"
#include "core/objects/object_model_module.h"
#include "core/objects/script/part_script.h"
#include "core/objects/volumes/volume_component.h"
#include "core/objects/volumes/volume_component_script.h"
#include "core/objects/volumes/volume_types.h"
#include "engine/script/script_environment.h"
#include "model_test_support.h"

namespace engine {
namespace {

using Kind = ScriptEntryKind;
constexpr Kind M = Kind::Member;
constexpr Kind F = Kind::Method;
constexpr Kind P = Kind::Property;

// One expected entry. The place in the vector is part of the expectation, so moving a row fails
// the test just as a wrong hash does.
struct Row {
  uint32_t hash;
  Kind kind;
};

// Every entry in order: its slot follows from its place (16 + 8 x index).
void ExpectTable(ScriptBindingTable* table, const std::vector<Row>& rows) {
  // The count must match before the loop, because the table's count indexes the vector and a
  // longer table would read past its end. A failed assertion leaves only this helper; the caller
  // goes on to its next table.
  ASSERT_EQ(table->EntryCount(), static_cast<int32_t>(rows.size()));
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    const ScriptBindingEntry* entry = table->EntryAt(i);
    EXPECT_EQ(entry->MemberHash(), rows[static_cast<size_t>(i)].hash) << "entry " << i + 1;
    EXPECT_EQ(entry->Kind(), rows[static_cast<size_t>(i)].kind) << "entry " << i + 1;
    // Slots are 8 bytes apart and begin at 16, so the first entry is at 16 and the third at 16 + 8
    // x 2 = 32. The messages count entries from 1.
    EXPECT_EQ(entry->SlotOffset(), 16 + 8 * i) << "entry " << i + 1;
  }
}

TEST(ObjectModelTablesTest, EveryBoundClassListsItsMembersInOrder) {
  // The model table is 4 members, 77 methods, then the 4 mixed entries appended below: 85 in all,
  // which puts the last slot at 16 + 8 x 84 = 688. An entry added in the middle shifts every slot
  // after it.
  std::vector<Row> model = {{0x448f021c, M}, {0x10938263, M}, {0x7461e6c1, M}, {0x79226fa7, M}};
  for (uint32_t h : {0x484e638cu, 0x0e924fb7u, 0x988b9f9au, 0xbd02e525u, 0x5bcf890au, 0x158a44aeu, 0xb526d40cu,
                     0x66536dfcu, 0x055a2bd5u, 0xca9a83e7u, 0xad08b649u, 0x77810363u, 0x0aa304dbu, 0x338374d7u,
                     0xfdc29c9au, 0xa122bbeeu, 0x3f392de8u, 0x54db725bu, 0xdaebb3beu, 0x1a7bfb20u, 0xe6d7a1cbu,
                     0x76a74275u, 0x777a0fd8u, 0x6f377c3au, 0xceb51a35u, 0x4b946cf1u, 0x876d943cu, 0xedbe56c4u,
                     0xf71d980eu, 0xb95a39b4u, 0xe862bee6u, 0x161e11ebu, 0x47b98751u, 0xcce80b7fu, 0x114be6d8u,
                     0xaddc8d9du, 0xbdc762f8u, 0x8896ff87u, 0xd1da3b8fu, 0xb21041d8u, 0x2fd1a58du, 0x7bec89afu,
                     0xa298a908u, 0x6f22a086u, 0xd0d2c01bu, 0x3b027e07u, 0x43ea2966u, 0x4d5fe30fu, 0x6889fadfu,
                     0xa3a57da4u, 0xae00388eu, 0xd99a9d6bu, 0x592c6702u, 0x367f9f2du, 0x94f40e32u, 0x60b5f00au,
                     0x82bc7a14u, 0xac70822bu, 0x24264b73u, 0xb81d0ffcu, 0x83ffae41u, 0x5b83e753u, 0xc600bc7du,
                     0x45ae5023u, 0xe73f7f29u, 0x6029433au, 0x36b9f5e4u, 0xf676aa5cu, 0x3ed3ec32u, 0x63e31cf3u,
                     0x59bf78a9u, 0x0eee0355u, 0x2775b4f0u, 0x0c1fd0ebu, 0xb5fb4d38u, 0x08f263e3u, 0xd22e2be6u}) {
    model.push_back({h, F});
  }
  model.insert(model.end(), {{0x7a75ba18, P}, {0x09c4316f, P}, {0x2356b6b6, F}, {0xe069fc81, F}});
  ExpectTable(ModelObject::GetBindingTable(), model);

  ExpectTable(GetPartBaseBindingTable(),
              {{0x7b3ef444, P}, {0x1b1776b6, M}, {0x663653dc, M}, {0x607c82f2, M}, {0x3cce2b5e, M}, {0x52ddb65f, F}});
  // The volume table runs in three blocks: ten methods, the event members in the order of
  // VolumeEventHashes, and the property last. A further event therefore moves the property's slot
  // by 8.
  std::vector<Row> volume;
  for (uint32_t h : {0x67ab608au, 0x8b09130bu, 0x942019ddu, 0xc9380cd6u, 0x1600edb1u, 0x027273b0u, 0x70ba811bu,
                     0x72e6f221u, 0x699d63e1u, 0xc0521eb9u}) {
    volume.push_back({h, F});
  }
  for (uint32_t h : VolumeEventHashes) volume.push_back({h, M});
  volume.push_back({0x4e3bdcd2, P});
  ExpectTable(GetVolumeComponentBindingTable(), volume);
  // All seven entries are methods. The fifth, at index 4, is the one the signature test below
  // fetches by position, so a change of order here has to be followed there.
  std::vector<Row> variation;
  for (uint32_t h : {0x2359d17fu, 0xe2d9e583u, 0x056c6e72u, 0xf31a07ebu, 0xae9b7f1au, 0x043cfa97u, 0x38482647u}) {
    variation.push_back({h, F});
  }
  ExpectTable(ModelVariationPart::GetBindingTable(), variation);
}

class ObjectModelScriptTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    // The installed environment is a global; the one it replaces is kept so that TearDown can put
    // it back.
    previous = SetScriptEnvironment(&environment);
    modelClass = vm.CreateClass("ModelObject");
    RegisterModelObjectScriptClass(modelClass.Get());
  }
  void TearDown() override {
    ModelFixture::TearDown();  // the VM outlives the objects it made
    // The fixture's environment is destroyed with the fixture, so leaving it installed would leave
    // the global pointing at a dead object.
    SetScriptEnvironment(previous);
  }
  // The script class has to be on the descriptor before the spawn, since the part is expected to
  // have its script object as soon as it is returned.
  ModelObject* SpawnScripted() {
    ModelDescriptor* d = NewModelDescriptor();
    d->modelName.SetText("test/lamp");
    d->scriptClass = modelClass;
    return PartOf(SpawnWithPart(d));
  }
  // Declared first and so destroyed last: the class reference and the environment, which holds the
  // VM's address, both go before it.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef modelClass;
};

TEST_F(ObjectModelScriptTest, ModelMembersReachTheirNativeOperations) {
  ModelObject* part = SpawnScripted();
  ScriptObject* self = part->scriptObject.Get();
  ASSERT_NE(self, nullptr);
  ScriptValue result;

  // The block property reads null before a write; the controller property
  // refuses writes.
  EXPECT_FALSE(vm.GetProperty(self, 0x09c4316fu, &result)) << "no error";
  EXPECT_EQ(result.AsObject(), nullptr);
  vm.ClearError();
  ScriptValue written = ScriptValue::FromObject(self);
  // Here true goes with an error: the refused write returns true and leaves a code, while the good
  // read above returned false. InvokeByHash is the other way round, with true for a call that
  // worked.
  EXPECT_TRUE(vm.SetProperty(self, 0x7a75ba18u, &written));
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();

  // The do-nothing member takes its bool and changes nothing.
  const Matrix4 before = part->model->WorldMatrix();
  ScriptValue on = ScriptValue::FromBool(true);
  ASSERT_TRUE(vm.InvokeByHash(self, 0x367f9f2du, 1, &on, &result));
  EXPECT_EQ(part->model->WorldMatrix().m[3][0], before.m[3][0]);

  // The transform: a boxed matrix of the model's placement.
  ClassRef matrixClass = vm.CreateClass("Matrix");
  // The class behind the matrix handle needs a native part large enough for a boxed matrix, and
  // the handle must refer to it before the transform member is invoked, as that member returns its
  // matrix in a boxed object.
  ScriptSizeCallable size([]() -> size_t { return BoxedMatrixPartSize; });
  matrixClass->SetCallbacks(&size, nullptr, nullptr);
  MatrixClassHandle().ref.Assign(matrixClass.Get());
  part->SetModelTransform(Matrix4::Translation({4, 5, 6}), true);
  ASSERT_TRUE(vm.InvokeByHash(self, 0xe069fc81u, 0, nullptr, &result));
  ScriptRef boxed(result.AsObject());
  const Matrix4* matrix = GetBoxedMatrix(&boxed);
  ASSERT_NE(matrix, nullptr);
  // The translation is in row 3, so the placement (4, 5, 6) shows its y of 5 at m[3][1].
  EXPECT_EQ(matrix->m[3][1], 5.0f);
  // The box goes first, then the handle's reference to its class. The handle is shared state, and
  // without the release it would keep a class of this test's VM.
  boxed.Reset();
  MatrixClassHandle().ref.Release();

  // A null matrix for the node matrix setters: the node is looked up, the
  // call has no effect.
  const Matrix4 arm = part->GetNodeLocalMatrix(EngineString("arm"));
  ScriptValue nodeArgs[3] = {ScriptValue::FromString("arm"), ScriptValue::FromObject(nullptr),
                             ScriptValue::FromBool(false)};
  for (uint32_t member : {0xb81d0ffcu, 0x24264b73u}) {
    // Cleared for each setter, so that an error left by the first cannot pass for one raised by
    // the second.
    vm.ClearError();
    vm.InvokeByHash(self, member, 3, nodeArgs, &result);
    EXPECT_NE(vm.GetError().code, 0) << std::hex << member;
    EXPECT_EQ(part->GetNodeLocalMatrix(EngineString("arm")).m[3][1], arm.m[3][1]);
  }
  vm.ClearError();

  // Node face offsets: a missing node gives the zero vector.
  EXPECT_EQ(part->GetNodeFaceOffset(EngineString("nothing"), 0).x, 0.0f);
}

TEST(VariationSignatureTest, AnEnumerationPassesWhereTheInstanceIntIsExpected) {
  ScriptBindingTable* table = ModelVariationPart::GetBindingTable();
  const auto* entry = static_cast<const ScriptMethodEntry*>(table->EntryAt(4));
  // Guards the cast above as well as the choice of entry: if the table's order changed, the checks
  // below would run against some other member's signature.
  ASSERT_EQ(entry->MemberHash(), 0xae9b7f1au);
  const ScriptType result = ScriptType::Void();
  for (ScriptType argument : {ScriptType::Int(), ScriptType(ScriptTypeKind::Enum), ScriptType::String()}) {
    ScriptVm vm;
    ScriptCheckContext context(&vm, &result, &argument, 1);
    // The checker returns true for a mismatch. Int and Enum must therefore give false, and only
    // String gives true.
    EXPECT_EQ(entry->checker(&context), argument.IsString()) << static_cast<int>(argument.Kind());
  }
}

TEST_F(ObjectModelScriptTest, TheVolumeValuePropertyRefusesANumberThatIsNotFinite) {
  // The volume types must be registered first, because the descriptor below looks up its type
  // record among them.
  ASSERT_TRUE(RegisterVolumeTypes());
  ClassRef volumeClass = vm.CreateClass("VolumeComponent");
  RegisterVolumeComponentScriptClass(volumeClass.Get());
  auto* d = new VolumeDescriptor();
  d->typeRecord = FindVolumePartType(type_names::VolumeDescriptor);
  // This descriptor is made by hand, so its type record is set and its key resolved before the
  // spawn; the part is then found by the volume type key.
  d->ResolveTypeKey();
  d->scriptClass = volumeClass;
  CompositeObject* object = SpawnWithPart(d);
  ASSERT_NE(object, nullptr);
  auto* part = object->FindPartAs<VolumeComponent>(GetVolumeDescriptorTypeKey());
  ASSERT_NE(part, nullptr);
  // One triangle with corners (0, 0), (4, 0) and (0, 4). The point tested later has 1 for every
  // coordinate, and 1 + 1 is less than 4, so it lies within the outline.
  struct Ground : VolumeShapeSource {
    void Fill(EngineVolume* volume) override { volume->triangles = {{{{0, 0}, {4, 0}, {0, 4}}}}; }
  };
  auto* shape = new Ground();
  part->SetShapeSource(shape);
  // Gives up the test's own reference. The part keeps the shape for the containment checks below.
  CountedObject::Release(shape);
  ScriptObject* self = part->scriptObject.Get();
  ASSERT_NE(self, nullptr);

  // A good value goes in first, so that the refused writes have a known 3 to leave untouched.
  ScriptValue value = ScriptValue::FromFloat(3.0f);
  vm.SetProperty(self, 0x4e3bdcd2u, &value);
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_EQ(part->GetVolumeValue(), 3.0f);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    value = ScriptValue::FromFloat(bad);
    vm.SetProperty(self, 0x4e3bdcd2u, &value);
    EXPECT_NE(vm.GetError().code, 0) << bad;
    vm.ClearError();
    // A stored NaN would be caught here too, because NaN compares unequal to everything, 3
    // included.
    EXPECT_EQ(part->GetVolumeValue(), 3.0f) << bad;
    EXPECT_TRUE(part->ContainsPoint(1, 1, 1)) << bad;
  }
  ReleaseVolumeComponentScriptClass(&environment);
}

TEST_F(ObjectModelScriptTest, TheStartUpLoadsTheVolumeClassWhoseMembersScriptsCallAndWhoseEventsAreQueued) {
  // The volume types' start-up makes the class registration the loader of
  // the class's hash: a script naming the class gets its 17 members.
  ASSERT_TRUE(RegisterVolumeTypes());
  EXPECT_EQ(environment.HandlerCount(VolumeHandlerHash), 1);
  ClassRef volumeClass = environment.BuildClass(VolumeHandlerHash);
  ASSERT_TRUE(volumeClass);
  // Building the class runs the registration, so the class handed back and the one remembered as
  // registered are the same object.
  EXPECT_EQ(VolumeComponentScriptClass().Get(), volumeClass.Get());
  EXPECT_EQ(vm.MemberCount(volumeClass->Scope()), VolumeComponentTableEntries);
  // Event members have usable handles only while the class is registered; the end of this test
  // checks that they turn invalid again.
  for (int32_t i = 0; i < static_cast<int32_t>(VolumeEvent::Count); ++i) {
    EXPECT_NE(VolumeEventMember(static_cast<VolumeEvent>(i)), InvalidMemberHandle) << i;
  }

  auto* d = new VolumeDescriptor();
  d->typeRecord = FindVolumePartType(type_names::VolumeDescriptor);
  d->ResolveTypeKey();
  d->scriptClass = volumeClass;
  CompositeObject* object = SpawnWithPart(d);
  ASSERT_NE(object, nullptr);
  auto* part = object->FindPartAs<VolumeComponent>(GetVolumeDescriptorTypeKey());
  ASSERT_NE(part, nullptr);
  ScriptObject* self = part->scriptObject.Get();
  ASSERT_NE(self, nullptr);

  ScriptValue result;
  ScriptValue on = ScriptValue::FromBool(true);
  // The setter is checked on the native part and the getter through the script result, so an error
  // in one cannot hide behind the other.
  EXPECT_TRUE(vm.InvokeByHash(self, 0xc0521eb9u, 1, &on, &result));
  EXPECT_TRUE(part->GetFlag());
  EXPECT_TRUE(vm.InvokeByHash(self, 0x699d63e1u, 0, nullptr, &result));
  EXPECT_TRUE(result.AsBool());
  EXPECT_TRUE(vm.InvokeByHash(self, 0x70ba811bu, 0, nullptr, &result));
  EXPECT_EQ(result.AsInt(), 0);
  // The wrong argument count is the script's error.
  vm.InvokeByHash(self, 0x67ab608au, 0, nullptr, &result);
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();

  // A script reaches the members by their names.
  ASSERT_TRUE(vm.SetScriptGlobal("volume", ScriptValue::FromObject(self)));
  // The flag is true from the native call above, so the script's SetFlag(false) is a real change
  // that the native check after the run can see.
  const std::string lua =
      "volume:SetFlag(false)\n"
      "assert(volume:GetFlag() == false, 'the flag')\n"
      "assert(volume:CountSourcesInside() == 0, 'the count')\n"
      "volume.VolumeValue = 2.5\n"
      "assert(volume:GetVolumeValue() == volume.VolumeValue, 'the value')\n";
  // Compiling also runs the source. A failed Lua assert shows up as an error code, so both the
  // return value and the code are checked.
  EXPECT_TRUE(vm.CompileSource("volume.lua", lua.data(), lua.size()) && vm.GetError().code == 0)
      << vm.GetError().message.View();
  EXPECT_FALSE(part->GetFlag());
  // An empty value takes the object out of the script's globals, so no global refers to it any
  // longer.
  vm.SetScriptGlobal("volume", ScriptValue());

  // Disabling and enabling through the script queue their events for the
  // part's script object.
  const int32_t queued = vm.EventQueue().PendingCount();
  // Counts are taken relative to the queue as found. Disable moves disableCount from 0 to 1 and
  // enable moves it back to 0, each adding one event.
  EXPECT_TRUE(vm.InvokeByHash(self, 0xc9380cd6u, 0, nullptr, &result));
  EXPECT_EQ(part->disableCount, 1);
  EXPECT_EQ(vm.EventQueue().PendingCount(), queued + 1);
  EXPECT_TRUE(vm.InvokeByHash(self, 0x1600edb1u, 0, nullptr, &result));
  EXPECT_EQ(part->disableCount, 0);
  EXPECT_EQ(vm.EventQueue().PendingCount(), queued + 2);
  // Emptied so that the last check can expect exactly zero pending events.
  vm.EventQueue().Clear();

  // The shutdown's release takes the loader away and the events with it.
  ReleaseVolumeComponentScriptClass(&environment);
  EXPECT_EQ(environment.HandlerCount(VolumeHandlerHash), 0);
  EXPECT_FALSE(VolumeComponentScriptClass());
  EXPECT_EQ(VolumeEventMember(VolumeEvent::Disabled), InvalidMemberHandle);
  // With the event handle invalid, disabling still works on the part but queues nothing.
  part->Disable();
  EXPECT_EQ(vm.EventQueue().PendingCount(), 0);
  environment.UnloadClass(VolumeHandlerHash);
}

TEST_F(ObjectModelScriptTest, AnAliasTakesAClasssBindingsWithoutBecomingTheClassAndTheCallablesAloneGiveNoMembers) {
  ClassRef volumeClass = vm.CreateClass("VolumeComponent");
  RegisterVolumeComponentScriptClass(volumeClass.Get());
  ClassRef variationClass = vm.CreateClass("ModelVariationPart");
  ModelVariationPart::RegisterScriptClass(variationClass.Get());
  // Kept before any alias is made, to show afterwards that registering aliases did not replace the
  // event handles.
  const uint32_t disabled = VolumeEventMember(VolumeEvent::Disabled);
  // Hides the file's own Row inside this test. The three classes offer functions of the same
  // shape, so one loop covers them all.
  struct Row {
    const char* name;
    void (*alias)(ScriptClass*);
    void (*callables)(ScriptClass*);
    ClassRef (*registered)();
    ClassRef original;
    int32_t members;
  } rows[] = {
      {"model object", &RegisterModelObjectScriptAlias, &RegisterModelObjectScriptCallables, &ModelObjectScriptClass,
       modelClass, ModelObject::GetBindingTable()->EntryCount()},
      {"volume component", &RegisterVolumeComponentScriptAlias, &RegisterVolumeComponentScriptCallables,
       &VolumeComponentScriptClass, volumeClass, VolumeComponentTableEntries},
      {"variation part", &ModelVariationPart::RegisterScriptAlias, &ModelVariationPart::RegisterScriptCallables,
       &ModelVariationPart::RegisteredScriptClass, variationClass, ModelVariationPart::TableEntries},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClassRef alias = vm.CreateClass(std::string(row.name) + " alias");
    row.alias(alias.Get());
    EXPECT_EQ(vm.MemberCount(alias->Scope()), row.members);
    EXPECT_EQ(row.registered().Get(), row.original.Get()) << "the class stays the registered one";
    // The creation hook the alias shares attaches nothing and gives its
    // count back: false, and the object's count as it was.
    ASSERT_FALSE(alias->InstanceHook().IsEmpty());
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), alias, &object);
    ASSERT_TRUE(object);
    // The count is read after creation and before the hook is called by hand, so a reference kept
    // by the hook would show as a difference.
    const int32_t held = object->refCount;
    EXPECT_FALSE(alias->InstanceHook()(object));
    EXPECT_EQ(object->refCount, held);
    // The callables alone: the class's native part, no members, no hook.
    ClassRef bare = vm.CreateClass(std::string(row.name) + " bare");
    row.callables(bare.Get());
    EXPECT_EQ(bare->NativeSize(), row.original->NativeSize());
    // Equal sizes alone would also hold if both were zero, so the size is checked to be real.
    EXPECT_NE(bare->NativeSize(), 0u);
    EXPECT_EQ(vm.MemberCount(bare->Scope()), 0);
    EXPECT_TRUE(bare->InstanceHook().IsEmpty());
    EXPECT_EQ(row.registered().Get(), row.original.Get());
  }
  EXPECT_EQ(VolumeEventMember(VolumeEvent::Disabled), disabled) << "the events keep the class's handles";
  // A second registration of a class takes the place of the first.
  const struct {
    void (*registerClass)(ScriptClass*);
    ClassRef (*registered)();
    ClassRef original;
  } again[] = {{&RegisterModelObjectScriptClass, &ModelObjectScriptClass, modelClass},
               {&RegisterVolumeComponentScriptClass, &VolumeComponentScriptClass, volumeClass},
               {&ModelVariationPart::RegisterScriptClass, &ModelVariationPart::RegisteredScriptClass, variationClass}};
  for (const auto& row : again) {
    ClassRef second = vm.CreateClass("registered again");
    row.registerClass(second.Get());
    EXPECT_EQ(row.registered().Get(), second.Get());
    // Registering the original again undoes the replacement, so the test ends with the same
    // registered classes it began the loop with.
    row.registerClass(row.original.Get());
    EXPECT_EQ(row.registered().Get(), row.original.Get());
  }
  // No environment is passed: this test made its classes directly in the VM and did not go through
  // an environment's loader.
  ReleaseVolumeComponentScriptClass(nullptr);
  ModelVariationPart::ReleaseScriptClass(nullptr);
}

// A bare component is enough here, with no descriptor, VM or script class. The flag starts false
// and is followed in both directions.
TEST(VolumeFlagTest, GetFlagFollowsSetFlag) {
  VolumeComponent component;
  EXPECT_FALSE(component.GetFlag());
  component.SetFlag(true);
  EXPECT_TRUE(component.GetFlag());
  component.SetFlag(false);
  EXPECT_FALSE(component.GetFlag());
}

TEST_F(ObjectModelScriptTest, StartUpRegistersTheTypesAndTheJobAndShutdownDeletesIt) {
  // Any job already running is stopped first, so that the one found below must come from
  // ObjectModelInit.
  StopModelUpdateJob();
  ASSERT_TRUE(ObjectModelInit());
  for (uint32_t hash : {0xb7767a4fu, ModelObjectClassHash, 0x8402a873u, 0xee30bc2bu, 0xd3d318d3u,
                        ModelVariationPart::ClassHash}) {
    EXPECT_GT(environment.HandlerCount(hash), 0) << std::hex << hash;
  }
  // The job system's start-up registers the other three; the rest are bound
  // with the globals only.
  EXPECT_EQ(environment.HandlerCount(0xb28a19edu), 0);
  // Checked in two steps: the handler just tested was absent after ObjectModelInit, and this call
  // must bring each scene-object handler to exactly one.
  RegisterSceneObjectHandlers(&environment);
  for (uint32_t hash : SceneObjectFunctionHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  EXPECT_EQ(environment.HandlerCount(0xc48a13bcu), 0);
  ObjectListJob* job = GetModelUpdateJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->measureCost, 1);
  // The list descriptor types make their records once declared.
  for (const char* type : {type_names::ListDescriptor, type_names::ScalarListDescriptor, type_names::WideListDescriptor}) {
    RecordDescriptor* list = CreateRecord(GetListDescriptorClassDesc()->FindType(type));
    ASSERT_NE(list, nullptr) << type;
    EXPECT_STREQ(list->GetTypeName(), type);
    // CreateRecord hands the caller a reference, given back here for each type.
    CountedObject::Release(list);
  }
  // Loaded models' colour-locked nodes are marked.
  SceneNode node;
  LockColourOfMarkedNode("a=1;lockColour", &node);
  EXPECT_NE(node.changeWord & GetNodeColourLockMask(), 0u);
  SceneNode plain;
  LockColourOfMarkedNode("a=1", &plain);
  // The whole word must stay zero, not just the lock bits, so a name without the marker leaves no
  // change at all.
  EXPECT_EQ(plain.changeWord, 0u);
  // The console service's class: a script naming it builds it with its
  // members, and the service remembers it until the shutdown.
  EXPECT_EQ(environment.HandlerCount(ConsoleServiceHandlerHash), 1);
  ClassRef console = environment.BuildClass(ConsoleServiceHandlerHash);
  ASSERT_TRUE(console);
  EXPECT_EQ(console::RegisteredClass().Get(), console.Get());
  EXPECT_EQ(vm.MemberCount(console->Scope()), 5);
  // Shutdown has to undo all three results at once: the job, the console handler and the
  // remembered console class.
  ObjectModelShutdown();
  EXPECT_EQ(GetModelUpdateJob(), nullptr);
  EXPECT_EQ(environment.HandlerCount(ConsoleServiceHandlerHash), 0);
  EXPECT_FALSE(console::RegisteredClass());
  environment.UnloadClass(ConsoleServiceHandlerHash);
}

}  // namespace
}  // namespace engine
