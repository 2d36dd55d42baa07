/*
 * Checks the script library's class tables against fixed expectations, then drives objects of
 * those classes through a script VM. The table tests work on the tables alone; the fixture tests
 * build classes by hand, create objects from them and compare what script members, reached by
 * hash, do with the native object behind them. A script error shows in the VM's error code and not
 * in the result of the call, so the tests check both. The environment, the known classes and the
 * lists of waiting steps outlive a single test, which is why they are restored, unregistered or
 * cleared at the end.
 */
#include <gtest/gtest.h>
#include <limits>

#include <cstdint>
#include <vector>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/binding_table.h"
#include "script/utility/hit_record.h"
#include "script/utility/library_classes.h"
#include "script/utility/library_tables.h"
#include "script/utility/mesh_bindings.h"
#include "script/utility/named_locators.h"
#include "script/utility/presence_watcher.h"
#include "script/utility/query_filter.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/step_sequence.h"
#include "script/utility/value_bindings.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

using script::kLibraryClasses;
using script::LibraryBindHook;

// The library's classes by number: hash, hook, finalized, entries of the
// table this library binds (0: none bound here).
struct ClassRow {
  uint32_t hash;
  LibraryBindHook hook;
  bool finalize;
  int32_t entries;
};
// A short alias for the commonest hook, to keep the rows below readable.
constexpr LibraryBindHook T = LibraryBindHook::Touch;
// A row's position is its class number, so the order matters. A row too many doesn't compile; a
// missing one is filled with zeros and fails the hash check.
const ClassRow kExpectedClasses[script::kLibraryClassCount] = {
    {0x2a11309bu, T, false, 2},  {0xd7dd788fu, LibraryBindHook::SelfReference, true, 13},
    {0x722ab9e4u, T, false, 2},  {0x8e11f6f9u, T, false, 4},
    {0xf5cf0dc7u, T, false, 0},  {0x5dde9136u, T, false, 1},
    {0xbc05ba77u, T, false, 3},  {0x190786e4u, T, false, 1},
    {0xe60a05c6u, T, false, 1},  {0x55af36ddu, T, false, 0},
    {0x76a645a4u, T, false, 8},  {0x5313aa21u, T, false, 8},
    {0x8d3172d9u, T, false, 4},  {0x460b36d7u, LibraryBindHook::SelfReference, true, 3},
    {0x8d413722u, T, false, 9},  {0xab304f19u, T, false, 4},
    {0xcbe7b392u, T, false, 20}, {0x7ab45c30u, T, false, 4},
    {0xb2eba124u, T, false, 40}, {0x83e49035u, T, false, 5},
    {0x2a6e0abau, LibraryBindHook::MeshSelfReference, false, 38},
};

TEST(LibraryClassTableTest, TheTwentyOneClassesAndTheirTables) {
  for (int32_t i = 0; i < script::kLibraryClassCount; ++i) {
    SCOPED_TRACE(i);
    const ClassRow& row = kExpectedClasses[i];
    EXPECT_EQ(kLibraryClasses[i].hash, row.hash);
    EXPECT_EQ(kLibraryClasses[i].hook, row.hook);
    EXPECT_EQ(kLibraryClasses[i].finalize, row.finalize);
    EXPECT_EQ(script::LibraryClassIndexOf(row.hash), i);
    // A class for which nothing is bound may have no table at all, which counts as zero entries.
    ScriptBindingTable* table = script::LibraryClassTable(i);
    EXPECT_EQ(table != nullptr ? table->EntryCount() : 0, row.entries);
    // Built once: the getter hands back the same table.
    EXPECT_EQ(script::LibraryClassTable(i), table);
  }
  // A hash that belongs to none of the classes answers -1 and not a valid index.
  EXPECT_EQ(script::LibraryClassIndexOf(0x12345678u), -1);
}

// The member order of the tables: native code calls members by the slot of
// their position, and the scripts' view of the classes lists them so too.
struct TableRows {
  // The position of a hash in the list is its slot. firstProperty equal to the list's length means
  // no properties, as for the time point (8 of 8), and 0 means properties only, as for the named
  // integer. The layer set doesn't fit this split and is handled apart.
  int32_t index;
  std::vector<uint32_t> hashes;
  int32_t firstProperty;            // entries from here on are properties
  std::vector<int32_t> accessorSlots;  // properties with flags 0
};

const TableRows kTables[] = {
    {script::kHitRecordClass,
     {0x22b7e8afu, 0xb25d2b00u, 0xaefd86a3u, 0x9c1480a9u, 0x7f4ef3f9u, 0xd71da89au, 0x12758d08u,
      0x779e7738u, 0xc716fb84u, 0xf6146bb5u, 0xc8d04505u, 0x52ddb65fu, 0x3e7cb5c8u, 0xa5e884d0u,
      0x1fc7fb47u, 0x88d07280u, 0x1b85b074u, 0xf48a3982u, 0x03d487adu, 0x78a7c8acu},
     17,
     {17, 18, 19}},
    {script::kQueryFilterClass,
     {0xe4278625u, 0xd73ff5beu, 0x996d0f52u, 0x36d2b17fu, 0x72617911u, 0x9685bfd2u, 0x64d665c5u, 0x09c4316fu,
      0xf8d552dfu, 0x423206d4u, 0x9eceac76u, 0x0df27094u, 0x729160cfu, 0xca4b48b6u, 0x9fe311beu, 0xeebf3c3au,
      0x3fbf6ee2u, 0xda8b0367u, 0xfa3e3df4u, 0x8cff024du, 0x27ce7801u, 0x88c51fe8u, 0x6904b9ebu, 0x5f30036eu,
      0x53de705eu, 0x33cec7c8u, 0x6fffb6d9u, 0x083d47a6u, 0x14f68b3du, 0xa1672491u, 0x79767742u, 0xfa3392c1u,
      0xe8678a00u, 0x22bca48bu, 0x1db14d16u, 0x3efbc1cau, 0xd469b8bcu, 0xb40209eeu, 0x4449fea0u, 0x2eecc72eu},
     7,
     {}},
    {script::kEditableMeshClass,
     {0x996d0f52u, 0x0ff5a625u, 0x9772752cu, 0x45cdab7du, 0x99bf632cu, 0xadc9b0d0u, 0xeb11ca51u, 0xf4e3c844u,
      0xaf945d45u, 0x3dd5b010u, 0xa3871595u, 0x8b734ccau, 0x61d0eb12u, 0x527319d8u, 0x1f3242cdu, 0xfafb441du,
      0xa7868c6bu, 0x59b97da9u, 0x41b28996u, 0x44eb3deeu, 0x85e050a1u, 0xd83ffec4u, 0x1c964ea7u, 0xbbaa5b15u,
      0x83d07fa2u, 0xf2437d39u, 0xdc2d89d5u, 0xf47ec1b2u, 0x87950be4u, 0x03da0b5du, 0x47281b4au, 0xd00831fbu,
      0x30cd8094u, 0xb2beedb1u, 0x32d85379u, 0x04c33ba0u, 0xc3634219u, 0x9a5e2683u},
     27,
     {36, 37}},
    {script::kMeshEdgeHitClass, {0x52ddb65fu, 0x69550509u, 0x433944d4u, 0x79d62cbcu, 0x09f9c688u}, 2, {}},
    {script::kLayerSetClass, {0x7e81ed59u, 0xcb7d9037u, 0x84c87a49u, 0x996d0f52u}, 0, {}},
    {script::kTimePointClass,
     {0x97e85999u, 0x65c6edbcu, 0x1574e16au, 0x6ccc1517u, 0xac00d60eu, 0xcdf3fe70u, 0x24f7763fu, 0x31cdbc37u},
     8,
     {}},
    {script::kDurationClass,
     {0x97e85999u, 0x65c6edbcu, 0x6ccc1517u, 0x1574e16au, 0x8d5694d1u, 0x95fc4c8fu, 0x76e8a281u, 0x4c367a55u,
      0x81a29e96u},
     9,
     {}},
    {script::kNamedStopwatchClass, {0x2670932fu, 0xee01a807u, 0x4a0f12beu, 0xc3634219u}, 3, {}},
    {script::kNamedIntegerClass, {0xdf9ea35fu, 0xd7171365u}, 0, {}},
    {script::kNamedLocatorClass,
     {0xca0ef6c7u, 0x499fc7f4u, 0x46ba2516u, 0x1e2b916fu, 0xdae5278cu, 0x975150f2u, 0xf66eb084u, 0x0b072626u},
     8,
     {}},
    {script::kEngineObjectHandleClass, {0x1f14b246u, 0xbabf9411u, 0x79ffd148u, 0xe5ac2689u}, 4, {}},
    {script::kSequenceStepClass, {0x787ce6beu, 0x11bc2bc6u}, 1, {}},
    {script::kViewChangeStepClass, {0x38517703u, 0x2e2dcf65u, 0xba851e67u, 0x30aa365eu}, 0, {}},
    {script::kContextPairStepClass, {0xac42e0a7u, 0x48372dfeu, 0x6fb98ecau}, 0, {}},
    {script::kContextCaptureStepClass, {0x6364faaeu}, 0, {}},
    {script::kTextContainsStepClass, {0x4c0816e5u}, 0, {}},
    {script::kTextEqualsStepClass, {0x906946fbu}, 0, {}},
};

// A swapped pair of entries would keep the count right but send native calls to the wrong member,
// so each slot is compared by hash, offset, kind and, for properties, flags.
TEST(LibraryClassTableTest, TablesKeepTheirSlotOrderKindsAndFlags) {
  for (const TableRows& rows : kTables) {
    SCOPED_TRACE(rows.index);
    ScriptBindingTable* table = script::LibraryClassTable(rows.index);
    ASSERT_NE(table, nullptr);
    // The loop indexes the expected hashes by slot, so a different length has to stop the test
    // first.
    ASSERT_EQ(table->EntryCount(), static_cast<int32_t>(rows.hashes.size()));
    for (int32_t slot = 0; slot < table->EntryCount(); ++slot) {
      SCOPED_TRACE(slot);
      const ScriptBindingEntry* entry = table->EntryAt(slot);
      EXPECT_EQ(entry->MemberHash(), rows.hashes[slot]);
      EXPECT_EQ(entry->SlotOffset(), ScriptBindingTable::SlotOffsetOf(slot));
      // Methods come before properties, except in the layer set, whose one property sits in slot 0
      // with its methods after it. Without this exception its firstProperty of 0 would make all
      // four slots properties.
      const bool property = slot >= rows.firstProperty && rows.index != script::kLayerSetClass;
      if (rows.index == script::kLayerSetClass) {
        EXPECT_EQ(entry->Kind(), slot == 0 ? ScriptEntryKind::Property : ScriptEntryKind::Method);
        continue;
      }
      EXPECT_EQ(entry->Kind(), property ? ScriptEntryKind::Property : ScriptEntryKind::Method);
      if (!property) continue;
      bool accessor = false;
      // In the mesh table, for example, properties start at slot 27, but only 36 and 37 go through
      // native accessors; 27 to 35 are plain fields.
      for (int32_t s : rows.accessorSlots) accessor = accessor || s == slot;
      // Only property entries have flags, so the cast depends on the kind expected just above;
      // methods have already been skipped.
      EXPECT_EQ(static_cast<const ScriptPropertyEntry*>(entry)->flags,
                accessor ? ScriptPropertyNativeAccessors : ScriptPropertyPlainField);
    }
  }
  // The sequence: four methods, seven properties, then the scripts' own
  // OnFinished, whose slot starts invalid until a class is bound.
  ScriptBindingTable* sequence = script::GetStepSequenceTable();
  // The sequence table has a third kind of entry, which the two-way split of the rows above can't
  // express, so it is checked by itself.
  const uint32_t sequenceHashes[13] = {0x2670932fu, 0x2d796601u, 0xe6f5479cu, 0xebda345bu, 0x7e37a753u,
                                       0xc3634219u, 0xe309d3eeu, 0xaca7ff97u, 0x864dd587u, 0x97430ab3u,
                                       0x9c1e9bb2u, 0x61d18236u, 0x60acdf09u};
  for (int32_t slot = 0; slot < 13; ++slot) {
    EXPECT_EQ(sequence->EntryAt(slot)->MemberHash(), sequenceHashes[slot]) << slot;
    // Slots 0 to 3 are methods, 4 to 11 the eight properties and 12 the member that scripts
    // implement.
    EXPECT_EQ(sequence->EntryAt(slot)->Kind(), slot < 4    ? ScriptEntryKind::Method
                                               : slot < 12 ? ScriptEntryKind::Property
                                                           : ScriptEntryKind::Member);
  }
  // The watcher's change member is the scripts' own.
  ScriptBindingTable* watcher = script::GetPresenceWatcherTable();
  // Slot 2 comes after the two methods, and native code reaches the scripts' implementation
  // through it.
  EXPECT_EQ(watcher->EntryAt(2)->Kind(), ScriptEntryKind::Member);
  EXPECT_EQ(watcher->EntryAt(2)->MemberHash(), 0x0d180be3u);
}

// Every class's table against the published member counts: methods,
// properties and script-implemented members (the library's names in
// brackets where they differ).
TEST(LibraryTablesTest, EachClassHasItsMethodsPropertiesAndScriptMembers) {
  struct Row {
    const char* what;
    // The tables are fetched through their own getters instead of by class number. The three
    // counts add up to the entries of the class row: 27 + 11 = 38 for the mesh and 4 + 8 + 1 = 13
    // for the sequence.
    ScriptBindingTable* (*table)();
    int32_t methods, properties, members;
  } const rows[] = {
      {"EditableMesh", &script::GetEditableMeshTable, 27, 11, 0},
      {"MeshEdgeHit", &script::GetMeshEdgeHitTable, 2, 3, 0},
      {"HitResult [HitRecord]", &script::GetHitRecordTable, 17, 3, 0},
      {"QueryFilter", &script::GetQueryFilterTable, 7, 33, 0},
      {"TimeValue [TimePoint]", &script::GetTimePointTable, 8, 0, 0},
      {"Int64Value [Duration]", &script::GetDurationTable, 9, 0, 0},
      {"StepSequence", &script::GetStepSequenceTable, 4, 8, 1},
      {"SequenceStep", &script::GetSequenceStepTable, 1, 1, 0},
      {"NamedStopwatch", &script::GetNamedStopwatchTable, 3, 1, 0},
      {"EntityWatch [PresenceWatcher]", &script::GetPresenceWatcherTable, 2, 0, 1},
      {"LayerSet", &script::GetLayerSetTable, 3, 1, 0},
      {"TextIntPair [NamedInteger]", &script::GetNamedIntegerTable, 0, 2, 0},
      {"ObjectStep [ViewChangeStep]", &script::GetViewChangeStepTable, 0, 4, 0},
      {"TextPairStep [ContextPairStep]", &script::GetContextPairStepTable, 0, 3, 0},
      {"TextStepA [ContextCaptureStep]", &script::GetContextCaptureStepTable, 0, 1, 0},
      {"TextStepB [TextContainsStep]", &script::GetTextContainsStepTable, 0, 1, 0},
      {"TextStepC [TextEqualsStep]", &script::GetTextEqualsStepTable, 0, 1, 0},
  };
  for (const Row& row : rows) {
    ScriptBindingTable* table = row.table();
    ASSERT_NE(table, nullptr) << row.what;
    // Indexed by the numeric value of the entry kind, so four places are enough only while those
    // values stay below 4.
    int32_t counts[4] = {};
    for (int32_t slot = 0; slot < table->EntryCount(); ++slot) ++counts[static_cast<int>(table->EntryAt(slot)->Kind())];
    EXPECT_EQ(counts[static_cast<int>(ScriptEntryKind::Method)], row.methods) << row.what;
    EXPECT_EQ(counts[static_cast<int>(ScriptEntryKind::Property)], row.properties) << row.what;
    EXPECT_EQ(counts[static_cast<int>(ScriptEntryKind::Member)], row.members) << row.what;
  }
}

// The VM is declared first because the environment takes its address, and the class references
// come after both. Members are destroyed in reverse order, so the references go before the VM they
// belong to.
struct ClassFixture : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef vectorClass;
  std::vector<ClassRef> built;

  void SetUp() override {
    // Keeps the environment that was set before, so TearDown can put it back.
    previous = SetScriptEnvironment(&environment);
    // Members that take or return a place or direction do so as vector objects, so the vector
    // class has to be known before they run.
    vectorClass = vm.CreateClass("Vector3");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
  }
  void TearDown() override {
    // This has to happen while the fixture's environment is still set, since without one
    // unregistering removes nothing. Classes that a test never built are included, which does no
    // harm.
    for (int32_t i = 0; i < script::kLibraryClassCount; ++i) script::UnregisterLibraryClass(i);
    built.clear();
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previous);
  }
  // A class made by hand and set up as the environment's handler would.
  ScriptClass* Build(int32_t index) {
    // The stored reference keeps the class alive until TearDown, so the raw pointer returned is
    // good for the whole test. After the setup call the library also knows the class, and New can
    // make objects of it.
    built.push_back(vm.CreateClass(kLibraryClasses[index].name));
    script::SetUpLibraryClass(index, built.back().Get());
    return built.back().Get();
  }
  // The reference comes back empty when the class isn't built, so tests assert on it before using
  // the object.
  ScriptRef New(int32_t index) {
    ScriptRef out;
    script::NewScriptObjectOfClass(index, &out);
    return out;
  }
  ScriptValue Get(const ScriptRef& object, uint32_t hash) {
    ScriptValue out;
    vm.GetProperty(object.Get(), hash, &out);
    return out;
  }
  // The VM wants the address of a value it may change, so the value is taken by copy and callers
  // can pass temporaries.
  void Set(const ScriptRef& object, uint32_t hash, ScriptValue value) { vm.SetProperty(object.Get(), hash, &value); }
};

TEST_F(ClassFixture, SetUpBindsTheTableInstallsTheHookAndFinalizesOnlyItsClasses) {
  // Made without Build, so that a hook can be placed on the class before the library sets it up.
  const ClassRef hitsRef = vm.CreateClass("HitRecord");
  ScriptClass* hits = hitsRef.Get();
  int32_t oldHookRuns = 0;
  hits->InstanceHook() = ScriptInstanceHook([&oldHookRuns](ScriptRef) {
    ++oldHookRuns;
    return false;
  });
  script::SetUpLibraryClass(script::kHitRecordClass, hits);
  // One member of each kind is looked up by hash in the class scope, to show that setting up the
  // class bound its table there.
  EXPECT_EQ(vm.FindMember(hits->Scope(), 0x22b7e8afu).kind, platform::VmMemberKind::Method);
  EXPECT_EQ(vm.FindMember(hits->Scope(), 0xf48a3982u).kind, platform::VmMemberKind::Property);
  // The hit record's row says it isn't finalized; the watcher further down is, and exactly once.
  EXPECT_FALSE(hits->IsFinalized());
  ScriptRef hit = New(script::kHitRecordClass);
  ASSERT_TRUE(hit);
  EXPECT_EQ(oldHookRuns, 0);  // the hook there before was replaced

  ScriptClass* watcher = Build(script::kPresenceWatcherClass);
  EXPECT_EQ(watcher->FinalizeCount(), 1);
  ScriptRef watcherObject = New(script::kPresenceWatcherClass);
  ASSERT_TRUE(watcherObject);
  // The self-reference hook points the watcher at its own object.
  EXPECT_EQ(script::PresenceWatcherSelf(watcherObject.Get())->Get(), watcherObject.Get());
  // hitsRef is local and gone before TearDown runs, so the class is unregistered here while it
  // still exists.
  script::UnregisterLibraryClass(script::kHitRecordClass);
}

TEST_F(ClassFixture, ObjectsExistOnlyWhileTheirClassIsBuiltAndUnregisteringTwiceIsHarmless) {
  // Registering only adds a handler for the class's hash. Objects need the class itself, so New
  // still fails until Build.
  script::RegisterLibraryClass(&environment, script::kNamedIntegerClass);
  EXPECT_EQ(environment.HandlerCount(0x2a11309bu), 1);
  EXPECT_FALSE(New(script::kNamedIntegerClass));  // not built yet

  Build(script::kNamedIntegerClass);
  ScriptRef named = New(script::kNamedIntegerClass);
  ASSERT_TRUE(named);
  // A fresh named integer starts at -1, not 0.
  EXPECT_EQ(Get(named, 0xd7171365u).AsInt(), -1);
  Set(named, 0xd7171365u, ScriptValue::FromInt(7));
  Set(named, 0xdf9ea35fu, ScriptValue::FromString("speed"));
  // The script property and the native field are the same storage: the value set by hash is read
  // back through the native object.
  EXPECT_EQ(script::NamedIntegerOf(named.Get())->value, 7);
  EXPECT_EQ(Get(named, 0xdf9ea35fu).AsString()->View(), "speed");

  // The object made above is still held; unregistering removes the handler and forgets the class
  // all the same. The second call finds nothing left to do.
  script::UnregisterLibraryClass(script::kNamedIntegerClass);
  EXPECT_EQ(environment.HandlerCount(0x2a11309bu), 0);
  EXPECT_EQ(script::LibraryClass(script::kNamedIntegerClass), nullptr);
  script::UnregisterLibraryClass(script::kNamedIntegerClass);
  EXPECT_FALSE(New(script::kNamedIntegerClass));

  // Without an environment nothing is removed and the class stays known.
  Build(script::kNamedIntegerClass);
  // With no environment set there is nowhere to remove the handler from, and the library then
  // keeps its class too.
  SetScriptEnvironment(nullptr);
  script::UnregisterLibraryClass(script::kNamedIntegerClass);
  EXPECT_NE(script::LibraryClass(script::kNamedIntegerClass), nullptr);
  // Put back so that TearDown can unregister the class that is still known.
  SetScriptEnvironment(&environment);
}

TEST_F(ClassFixture, TheDefaultCreatorsMakeObjectsOfTheirOwnClass) {
  const struct {
    const char* what;
    void (*create)(ScriptRef*);
    int32_t index;
    bool (*holdsNative)(const ScriptRef&);
  } rows[] = {
      {"layer set", &script::NewScriptLayerSet, script::kLayerSetClass,
       [](const ScriptRef& o) { return script::LayerSetOf(o) != nullptr; }},
      {"query filter", &script::NewScriptQueryFilter, script::kQueryFilterClass,
       [](const ScriptRef& o) { return script::QueryFilterOf(o) != nullptr; }},
      {"edge hit", &script::NewScriptMeshEdgeHit, script::kMeshEdgeHitClass,
       [](const ScriptRef& o) { return script::MeshEdgeHitOf(o.Get()) != nullptr; }},
  };
  // The first pass tries each creator before its class is built, and builds it only afterwards.
  // The second then runs with all three classes present, so a creator that picked the wrong one
  // would show.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptRef before;
    row.create(&before);
    EXPECT_FALSE(before);  // the class is not built yet
    Build(row.index);
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptRef object;
    row.create(&object);
    ASSERT_TRUE(object);
    // The check of the native object alone wouldn't tell whether the object was made from the
    // class the library knows for this index.
    EXPECT_EQ(ScriptVm::ClassOfObject(object.Get()), script::LibraryClass(row.index));
    EXPECT_TRUE(row.holdsNative(object));
  }
}

TEST_F(ClassFixture, FilterPropertiesCountObjectsOnceAndSetTheirBitsAlone) {
  Build(script::kLayerSetClass);
  ScriptClass* filterClass = Build(script::kQueryFilterClass);
  script::AttachQueryFilterPool(script::kQueryFilterPoolSize);
  const ScriptInstancePool* pool = filterClass->InstancePool();
  // The assertion guards the pool reads that follow; the pool's instance size has to match the
  // class's, since objects are made to that size.
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->capacity, 1000);
  EXPECT_EQ(pool->instanceSize, filterClass->GetInstanceSize());
  EXPECT_NE(pool->name.View().find("QueryFilter"), std::string_view::npos);

  ScriptRef filter = New(script::kQueryFilterClass);
  script::QueryFilter* native = script::QueryFilterOf(filter);
  ASSERT_NE(native, nullptr);

  ScriptRef layers;
  ASSERT_TRUE(NewScriptArray(&layers, ScriptType::Int()));
  // Assigning the same array twice may add only one count: the second assignment has to give back
  // what the first one took.
  const int32_t before = layers->refCount;
  Set(filter, 0xf8d552dfu, ScriptValue::FromObject(layers.Get()));
  Set(filter, 0xf8d552dfu, ScriptValue::FromObject(layers.Get()));
  EXPECT_EQ(layers->refCount, before + 1);

  // Option bits one at a time; the flag groups read true on any of their bits.
  native->flags = 0x5u;
  // Starting from 101 binary, the option sets bit 1 to give 111 and clears it again, with bits 0
  // and 2 untouched throughout.
  Set(filter, 0x9eceac76u, ScriptValue::FromBool(true));  // bit 1
  EXPECT_EQ(native->flags, 0x7u);
  Set(filter, 0x9eceac76u, ScriptValue::FromBool(false));
  EXPECT_EQ(native->flags, 0x5u);
  // One bit of the group is enough to read true, but writing true sets the whole group and writing
  // false clears all of it. The final 0x5 shows that bits outside the group survive both.
  native->flags |= 0x2000u;  // one bit of group A
  EXPECT_TRUE(Get(filter, 0x88c51fe8u).AsBool());
  Set(filter, 0x88c51fe8u, ScriptValue::FromBool(true));
  EXPECT_EQ(native->flags & script::kPhysicsQueryFlagA, script::kPhysicsQueryFlagA);
  Set(filter, 0x88c51fe8u, ScriptValue::FromBool(false));
  EXPECT_EQ(native->flags, 0x5u);
  // Collision mask bit 9 and bit 16 of the word before it.
  native->mask = 0;
  Set(filter, 0xe8678a00u, ScriptValue::FromBool(true));
  // The whole word is compared, not just the bit, so a property that touched a neighbouring bit
  // would fail too.
  EXPECT_EQ(native->mask, 1u << 9);
  Set(filter, 0x2eecc72eu, ScriptValue::FromBool(true));
  EXPECT_EQ(native->group, 1 << 16);
  // Reset and clone go through the members.
  EXPECT_TRUE(vm.InvokeByHash(filter.Get(), 0xe4278625u, 0, nullptr, nullptr));
  // The reset replaces the mask of 1 << 9 left by the steps above with its default, the low 24
  // bits.
  EXPECT_EQ(native->mask, 0xffffffu);
  ScriptValue clone;
  EXPECT_TRUE(vm.InvokeByHash(filter.Get(), 0x996d0f52u, 0, nullptr, &clone));
  ASSERT_NE(script::QueryFilterOf(ScriptRef(clone.AsObject())), nullptr);
  // The clone is read through its own native filter, which shows that it carries the mask over.
  EXPECT_EQ(script::QueryFilterOf(ScriptRef(clone.AsObject()))->mask, 0xffffffu);

  filter.Reset();
  // Detaching takes only the pool from the class; the class itself stays built and is unregistered
  // in TearDown.
  script::DetachQueryFilterPool();
  EXPECT_EQ(filterClass->InstancePool(), nullptr);
}

TEST_F(ClassFixture, LayerSetsAddLayersByTheirBodyLayer) {
  Build(script::kLayerSetClass);
  ScriptRef set = New(script::kLayerSetClass);
  script::LayerSet* layers = script::LayerSetOf(set);
  ASSERT_NE(layers, nullptr);
  const uint64_t start = layers->Mask();
  struct Case {
    int32_t layer;
    uint64_t bit;
  };
  // A body has 32 layers, so an index names its layer modulo 32.
  for (const Case c : {Case{31, 1ull << 31}, Case{33, 1ull << 1}, Case{63, 1ull << 31}, Case{64, 1}, Case{-1, 1ull << 31}}) {
    SCOPED_TRACE(c.layer);
    // Bits pile up from case to case, so each result is compared with the mask just before the
    // call. 63 and -1 both name bit 31, which the first case has already set, so they leave the
    // mask as it is.
    const uint64_t was = layers->Mask();
    // The wrap also has to work below zero: -1 gives layer 31, where the plain C++ remainder -1 %
    // 32 would give -1.
    ScriptValue arg = ScriptValue::FromInt(c.layer);
    EXPECT_TRUE(vm.InvokeByHash(set.Get(), 0x84c87a49u, 1, &arg, nullptr));
    EXPECT_EQ(layers->Mask(), was | c.bit);
    // Large and negative indices wrap without a script error, unlike on the object handle, where
    // layer 64 is refused.
    EXPECT_EQ(vm.GetError().code, 0);
  }
  EXPECT_EQ(start, 0u);
}

TEST_F(ClassFixture, HitRecordMembersReadTheRecord) {
  Build(script::kHitRecordClass);
  script::HitRecord record;
  record.position = {{1, 2, 3}, 0};
  ScriptRef hit;
  script::NewHitRecordObject(record, &hit);
  ASSERT_TRUE(hit);
  ScriptValue result;
  EXPECT_TRUE(vm.InvokeByHash(hit.Get(), 0x52ddb65fu, 0, nullptr, &result));
  // Setting a position doesn't make the record a hit; its validity member still answers false.
  EXPECT_FALSE(result.AsBool());
  EXPECT_TRUE(vm.InvokeByHash(hit.Get(), 0x779e7738u, 0, nullptr, &result));
  // The number a record without a hit answers here is -1, so scripts can't take it for index 0.
  EXPECT_EQ(result.AsInt(), -1);
  Float3 p{};
  EXPECT_TRUE(ReadScriptVector3(ScriptRef(Get(hit, 0xf48a3982u).AsObject()), &p));
  EXPECT_EQ(p.y, 2.0f);
  // The direction property sets a unit direction.
  ScriptRef dir;
  NewScriptVector3({0, 0, 4}, &dir);
  Set(hit, 0x78a7c8acu, ScriptValue::FromObject(dir.Get()));
  // (0, 0, 4) has length 4 and is divided by it, so z ends as 4 / 4 = 1.
  EXPECT_EQ(script::HitRecordOf(hit)->direction.value.z, 1.0f);
  // A vector that is not finite is the script's error and the record keeps
  // its own, through the method and each vector property alike (the effect
  // sources spawn at a record's place).
  ScriptRef noPlace;
  NewScriptVector3({std::numeric_limits<float>::quiet_NaN(), 0, std::numeric_limits<float>::infinity()}, &noPlace);
  // A copy and not a reference, so the record can be compared with its earlier state after the
  // refused writes.
  const script::HitRecord before = *script::HitRecordOf(hit);
  // Errors stay until they are cleared, so the code checked next can come only from the call in
  // between. The loop below clears before each property for the same reason.
  vm.ClearError();
  ScriptValue arg = ScriptValue::FromObject(noPlace.Get());
  // The call itself succeeds, as the member was found and run; the refusal shows only in the error
  // code.
  EXPECT_TRUE(vm.InvokeByHash(hit.Get(), 0x1b85b074u, 1, &arg, &result));
  EXPECT_NE(vm.GetError().code, 0);
  for (uint32_t property : {0xf48a3982u, 0x03d487adu, 0x78a7c8acu}) {
    vm.ClearError();
    Set(hit, property, ScriptValue::FromObject(noPlace.Get()));
    EXPECT_NE(vm.GetError().code, 0) << std::hex << property;
  }
  const script::HitRecord& after = *script::HitRecordOf(hit);
  EXPECT_EQ(after.position.value.x, before.position.value.x);
  EXPECT_EQ(after.normal.unset, before.normal.unset);
  // Still the direction set earlier: a refused vector isn't stored, not even in part.
  EXPECT_EQ(after.direction.value.z, 1.0f);
  vm.ClearError();
  // A self without a record is a bad self, for methods and accessors alike.
  ScriptRef vector;
  NewScriptVector3({0, 0, 0}, &vector);
  const ScriptClass* hitClass = script::LibraryClass(script::kHitRecordClass);
  // The getter is taken from the hit record's class and called directly. Going by hash on a vector
  // would look in the vector's own class and never reach it with the wrong self.
  const platform::VmMemberInfo getter = vm.FindMember(hitClass->Scope(), 0xf48a3982u);
  ScriptValue value;
  EXPECT_TRUE(getter.getter(&vm, vector.Get(), 0, &value));
  EXPECT_NE(vm.GetError().code, 0);
}

// An object with three elements and a scene object with one locator.
struct Elements : script::LayeredElements {
  // Element 0 is on layer 2, element 1 on layers 2 and 40 and element 2 on layer 40, so each layer
  // reaches two elements and leaves one out.
  uint64_t layers[3] = {1ull << 2, (1ull << 2) | (1ull << 40), 1ull << 40};
  uint8_t switches[3][2] = {};
  int32_t ElementCount() const override { return 3; }
  uint64_t ElementLayers(int32_t i) const override { return layers[i]; }
  void SetElementSwitch(int32_t i, int32_t which, uint8_t value) override { switches[i][which] = value; }
};

// One object plays owner, list and single locator, so the tests need only one lifetime. The
// interface answers null for an unknown name or an index past the end.
struct SceneLocators : script::LocatorOwner, script::LocatorList, script::Locator {
  WeakRefBlock* weakBlock = nullptr;
  double taken = 0;
  // Detaching tells the holders of the block that the target is gone, so a script object pointing
  // here doesn't follow a stale address.
  ~SceneLocators() override { WeakRefBlock::DetachTarget(&weakBlock); }
  const LocatorList* Locators() const override { return this; }
  uint32_t Count() const override { return 1; }
  const Locator* GetAt(uint32_t i) const override { return i == 0 ? this : nullptr; }
  const Locator* Find(InternedString name) const override { return name.View() == "eye" ? this : nullptr; }
  // The interface makes this call const, but the test has to record the value. The cast is valid
  // because the test creates the object as non-const.
  void TakeValue(double value) const override { const_cast<SceneLocators*>(this)->taken = value; }
  bool GetPosition(const LocatorOwner*, script::LocatorState* out) const override {
    out->transform = Matrix4::Translation({0, 2, 0});
    return true;
  }
  // A value unlike the position from GetPosition, so the test can tell which of the two a member
  // returned.
  Float3 GetValue(const LocatorOwner*) const override { return {4, 5, 6}; }
  Matrix4 GetNodeMatrix(const LocatorOwner*) const override { return Matrix4(); }
  const char* Name() const override { return "eye"; }
  uint64_t LayerMask() const override { return 0; }
};

TEST_F(ClassFixture, HandlesSwitchElementsByLayerAndLocatorsReadTheirOwner) {
  Build(script::kEngineObjectHandleClass);
  Build(script::kNamedLocatorClass);
  ScriptRef handle = New(script::kEngineObjectHandleClass);
  {
    // The inner scope ends the elements' life while the handle lives on, which the check after it
    // needs.
    Elements elements;
    ASSERT_TRUE(script::SetObjectHandleTarget(handle.Get(), &elements));
    ScriptValue layer = ScriptValue::FromInt(40);
    EXPECT_TRUE(vm.InvokeByHash(handle.Get(), 0x79ffd148u, 1, &layer, nullptr));  // second switch on
    // Layer 40 reaches elements 1 and 2 but not 0; layer 2, tried next, reaches 0 but not 2.
    EXPECT_EQ(elements.switches[0][1], 0);
    EXPECT_EQ(elements.switches[1][1], 1);
    EXPECT_EQ(elements.switches[2][1], 1);
    layer = ScriptValue::FromInt(2);
    EXPECT_TRUE(vm.InvokeByHash(handle.Get(), 0x1f14b246u, 1, &layer, nullptr));  // first switch on
    EXPECT_EQ(elements.switches[0][0], 1);
    EXPECT_EQ(elements.switches[2][0], 0);
    layer = ScriptValue::FromInt(64);
    EXPECT_TRUE(vm.InvokeByHash(handle.Get(), 0xbabf9411u, 1, &layer, nullptr));
    // Layers here run from 0 to 63 and don't wrap, so 64 is an error and no switch changes.
    EXPECT_NE(vm.GetError().code, 0);  // outside the 64 layers
    EXPECT_EQ(elements.switches[0][0], 1);
    // Cleared so that the zero expected after the object is gone isn't hidden by this error.
    vm.ClearError();
  }
  // The object is gone: the handle reaches nothing and nothing fails.
  ScriptValue layer = ScriptValue::FromInt(2);
  EXPECT_TRUE(vm.InvokeByHash(handle.Get(), 0x1f14b246u, 1, &layer, nullptr));
  EXPECT_EQ(vm.GetError().code, 0);

  ScriptRef locator = New(script::kNamedLocatorClass);
  ScriptValue point;
  ScriptRef p;
  NewScriptVector3({0, 0, 0}, &p);
  point.SetObject(p.Get());
  ScriptValue result;
  EXPECT_TRUE(vm.InvokeByHash(locator.Get(), 0xca0ef6c7u, 1, &point, &result));
  // Without an owner the nearest-locator member answers -1 instead of raising an error.
  EXPECT_EQ(result.AsInt(), -1);  // no owner yet
  // Declared after the locator object, so it is destroyed first; its destructor then detaches the
  // block while the script object is still there.
  SceneLocators owner;
  ASSERT_TRUE(script::SetLocatorObjectOwner(locator.Get(), &owner, &owner.weakBlock));
  EXPECT_TRUE(vm.InvokeByHash(locator.Get(), 0xca0ef6c7u, 1, &point, &result));
  EXPECT_EQ(result.AsInt(), 0);
  ScriptValue name = ScriptValue::FromString("eye");
  EXPECT_TRUE(vm.InvokeByHash(locator.Get(), 0x1e2b916fu, 1, &name, &result));
  Float3 value{};
  EXPECT_TRUE(ReadScriptVector3(ScriptRef(result.AsObject()), &value));
  // The z of GetValue's (4, 5, 6), so the name led to the locator's value and not to its position.
  EXPECT_EQ(value.z, 6.0f);
  ScriptValue amount = ScriptValue::FromFloat(0.5f);
  EXPECT_TRUE(vm.InvokeByHash(locator.Get(), 0x0b072626u, 1, &amount, nullptr));
  // 0.5 is exact in both float and double, so plain equality holds after the conversion.
  EXPECT_EQ(owner.taken, 0.5);
}

TEST_F(ClassFixture, SequencesTakeTheirStepsFromTheArrayAndCallOnFinishedOnTheirObject) {
  ScriptClass* sequenceClass = Build(script::kStepSequenceClass);
  Build(script::kTextContainsStepClass);
  // The plain step class is built as well because its object is asked for its owner further down.
  Build(script::kSequenceStepClass);
  EXPECT_EQ(sequenceClass->FinalizeCount(), 1);
  ScriptRef sequence = New(script::kStepSequenceClass);
  ScriptRef step = New(script::kTextContainsStepClass);
  ASSERT_NE(script::SequenceOfObject(sequence), nullptr);
  Set(step, 0x4c0816e5u, ScriptValue::FromString("door"));
  int32_t finished = 0;
  vm.ImplementMember(sequenceClass->Scope(), 0x60acdf09u, [&](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*,
                                                               ScriptValue*) {
    // The member is implemented for the whole class, so comparing self is what shows the call came
    // on this sequence's object.
    if (self == sequence.Get()) ++finished;
    return false;
  });
  ScriptRef steps;
  ASSERT_TRUE(NewScriptArray(&steps, ScriptType::Object("Step")));
  ScriptRef baseStep = New(script::kSequenceStepClass);
  GetScriptArray(steps)->PushBack(ScriptValue::FromObject(step.Get()));
  GetScriptArray(steps)->PushBack(ScriptValue::FromObject(baseStep.Get()));
  // Assigning the array also fills the native step list, in the array's order, so the text step is
  // index 0 and the plain one index 1.
  Set(sequence, 0x7e37a753u, ScriptValue::FromObject(steps.Get()));
  script::StepSequence* native = script::SequenceOfObject(sequence);
  ASSERT_EQ(native->Steps().size(), 2u);
  // The cast is right only because the text step was pushed first.
  EXPECT_EQ(static_cast<script::TextContainsStep*>(native->Steps()[0].get())->pattern.View(), "door");
  EXPECT_EQ(Get(sequence, 0x7e37a753u).AsObject(), steps.Get());
  // The step knows its sequence's object once attached.
  EXPECT_TRUE(vm.InvokeByHash(sequence.Get(), 0x2670932fu, 0, nullptr, nullptr));
  ScriptValue owner;
  // The step learns its sequence when it is attached, so it is asked only after the sequence has
  // been started.
  EXPECT_TRUE(vm.InvokeByHash(baseStep.Get(), 0x787ce6beu, 0, nullptr, &owner));
  EXPECT_EQ(owner.AsObject(), sequence.Get());
  EXPECT_TRUE(vm.InvokeByHash(sequence.Get(), 0xebda345bu, 0, nullptr, nullptr));
  // Finishing through the member runs the scripts' OnFinished within the call, with no event queue
  // pumped.
  EXPECT_EQ(finished, 1);
  // The lists of waiting steps belong to the library and not to this fixture; a step left there
  // would still get the next test's events.
  script::ClearStepLists();
}

// A running sequence holds its own object: a script that starts one and lets
// go of it gets its OnFinished when the steps are done, and the object goes
// once the sequence is idle again.
TEST_F(ClassFixture, ARunningSequenceKeepsItsObjectUntilItsFinishHasRun) {
  ScriptClass* sequenceClass = Build(script::kStepSequenceClass);
  Build(script::kTextContainsStepClass);
  ScriptRef sequence = New(script::kStepSequenceClass);
  ScriptRef step = New(script::kTextContainsStepClass);
  Set(step, 0x4c0816e5u, ScriptValue::FromString("door"));
  ScriptRef steps;
  ASSERT_TRUE(NewScriptArray(&steps, ScriptType::Object("Step")));
  GetScriptArray(steps)->PushBack(ScriptValue::FromObject(step.Get()));
  Set(sequence, 0x7e37a753u, ScriptValue::FromObject(steps.Get()));
  int32_t finished = 0;
  // A bare pointer for comparing identity only. Holding a reference here would keep the object
  // alive and spoil the test.
  ScriptObject* const object = sequence.Get();
  vm.ImplementMember(sequenceClass->Scope(), 0x60acdf09u,
                     [&](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                       // The destroyed check shows that the object is still whole while its finish
                       // runs, though no script reference is left.
                       if (self == object && !self->IsDestroyed()) ++finished;
                       return false;
                     });
  WeakRef watch;
  AssignWeak(&watch, object);
  EXPECT_TRUE(vm.InvokeByHash(object, 0x2670932fu, 0, nullptr, nullptr));
  // With the array, the step and the sequence released, the running sequence's own hold is all
  // that can keep the object alive.
  steps.Reset();
  step.Reset();
  sequence.Reset();
  // The probe makes a temporary reference that ends with the statement, so checking doesn't extend
  // the object's life.
  EXPECT_TRUE(ScriptRef::FromWeak(watch)) << "running: the sequence holds its object";
  // The text contains the pattern door, so it completes the only step and with it the sequence,
  // but the finish is only posted.
  script::DispatchStepEvent(script::kStepEventText, "the door opens", "", 0);
  EXPECT_TRUE(ScriptRef::FromWeak(watch)) << "finished: held until its finish has run";
  // The finish is the Finish member, posted by handle on the script event
  // queue, not the frame's native finish list.
  EXPECT_EQ(script::RunDeferredSequenceFinishes(), 0);
  // Zero until the queue is pumped, which shows that the finish isn't called from within the
  // event.
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  EXPECT_EQ(finished, 1);
  // Once the finish has returned the sequence drops its hold, and as that was the last one, the
  // object dies.
  EXPECT_FALSE(ScriptRef::FromWeak(watch)) << "idle again: the object is let go";
  script::ClearStepLists();
}

// The lists' clear (the unit's shutdown) lets go of a sequence whose finish
// still waits on the event queue; the queue then finds its object gone.
TEST_F(ClassFixture, ClearingTheListsLetsGoOfASequenceWhoseFinishIsPosted) {
  ScriptClass* sequenceClass = Build(script::kStepSequenceClass);
  Build(script::kTextContainsStepClass);
  ScriptRef sequence = New(script::kStepSequenceClass);
  ScriptRef step = New(script::kTextContainsStepClass);
  ScriptRef steps;
  ASSERT_TRUE(NewScriptArray(&steps, ScriptType::Object("Step")));
  GetScriptArray(steps)->PushBack(ScriptValue::FromObject(step.Get()));
  Set(sequence, 0x7e37a753u, ScriptValue::FromObject(steps.Get()));
  int32_t finished = 0;
  vm.ImplementMember(sequenceClass->Scope(), 0x60acdf09u, [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue*,
                                                               ScriptValue*) {
    // Counts a call on any object, since here the member must not run at all.
    ++finished;
    return false;
  });
  WeakRef watch;
  AssignWeak(&watch, sequence.Get());
  EXPECT_TRUE(vm.InvokeByHash(sequence.Get(), 0x2670932fu, 0, nullptr, nullptr));
  steps.Reset();
  step.Reset();
  sequence.Reset();
  script::DispatchStepEvent(script::kStepEventText, "anything", "", 0);
  // Asserted so that the release checked next is known to come from clearing the lists and not
  // from an earlier drop.
  ASSERT_TRUE(ScriptRef::FromWeak(watch));
  script::ClearStepLists();
  EXPECT_FALSE(ScriptRef::FromWeak(watch));
  // The posted finish names its object by handle, so with the object gone there is nothing to
  // call. What matters is that the counter stays at 0, so the number of events pumped isn't
  // checked.
  vm.EventQueue().Pump();
  EXPECT_EQ(finished, 0);
}

}  // namespace
}  // namespace engine
