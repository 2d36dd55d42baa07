/*
 * Checks the script side of game objects, components, spawners and node timing by calling bound
 * methods and global functions by hash through a ScriptVm. The fixture installs a VM and an
 * environment of its own, starts the two modules over them and defines stand-alone script classes;
 * Make then builds an object from a freshly assembled type, and a test reads the result value
 * together with the VM's report and error counts. The object registry, class descriptions and
 * global scene are reached through global accessors, so what a test leaves there has to be cleared
 * again. The demo tests at the end do without the fixture and swap the installed VM and
 * environment themselves.
 */
#include "gameobjects/script/game_object_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/components/effect_list.h"
#include "core/objects/object_registry.h"
#include "core/objects/script/part_script.h"
#include "core/objects/spawn_record.h"
#include "core/objects/transform_holder.h"
#include "core/reflection/object_type_registry.h"
#include "core/scene/scene.h"
#include "engine/document/member_document.h"
#include "engine/script/script_environment.h"
#include "gameobjects/components/node_timing.h"
#include "gameobjects/framework/game_object_module.h"
#include "gameobjects/framework/object_spawner.h"
#include "gameobjects/game_object.h"
#include "gameobjects/registration.h"
#include "gameobjects/script/global_functions.h"
#include "gameobjects/spawner_descriptor.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "core/objects/ui_class_desc.h"
#include "engine/script/value_resolvers.h"
#include "gameobjects/script/object_lookup.h"

namespace engine {
namespace {

// Make casts the result of create() to this type without a check, so a component type registered
// for this fixture has to go on using CreatePart.
class Part : public GameComponentDescriptor {};
DescriptorBase* CreatePart() { return new Part; }
// Wheel and body components are both plain TransformHolder instances. What tells them apart is the
// type key on their descriptor, not the C++ class.
RefHolderBase* MakeHolder(PartList*, ClassDesc*, PartEntry*) { return new TransformHolder; }

class GameObjectScriptsTest : public ::testing::Test {
 protected:
  // The VM and the environment are swapped in before the module start-ups, so that the handlers
  // those register land in environment_, where the tests count them.
  void SetUp() override {
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    ASSERT_TRUE(InitGameObjectModule());
    ASSERT_TRUE(InitNodeTimingModule(true));
    for (const char* name : {"ScriptsWheel", "ScriptsBody"}) {
      // The class description is not part of the fixture and may still hold both names from an
      // earlier test, so a name is registered only where it is missing.
      if (GetModuleClassDesc()->FindProperty(name) == nullptr) {
        PropertyDesc* p = RegisterComponentType(nullptr, name, "test", {&CreatePart, nullptr, nullptr, nullptr});
        p->createPart = &MakeHolder;
        // Two different keys let the component lookup by script class tell a wheel from a body,
        // although both are created by the same functions.
        p->typeKey = std::string_view(name) == "ScriptsWheel" ? WheelKey() : BodyKey();
      }
    }
    // The classes as the environment defines them under their hashes.
    objectClass_ = vm_.CreateClass("ScriptsObject");
    DefineGameObjectClass(objectClass_.Get());
    // The Component class takes the object parts' shared table, whose
    // handles belong to one VM: the tests point the class handle at a class
    // of their own instead of applying it.
    componentClass_ = vm_.CreateClass("ScriptsComponent");
    const ScriptSizeCallable size = [] { return size_t{16}; };
    componentClass_->SetCallbacks(&size, nullptr, nullptr);
    ComponentClassHandle().ref.Assign(componentClass_.Get());
    wheelClass_ = vm_.CreateClass("ScriptsWheelScript");
    // The parent makes this class acceptable to the component lookup, and the native type index
    // ties it to parts whose descriptor carries WheelKey. ScriptsComponent has no native types and
    // finds nothing; ScriptsUnrelated is no child of it and raises an error.
    platform::LayoutOf(wheelClass_.Get())->SetParent(componentClass_);
    platform::LayoutOf(wheelClass_.Get())->SetNativeTypes({static_cast<uint16_t>(WheelKey()->TypeIndex())});
  }
  // Runs in the reverse order of SetUp: objects go while their VM, environment and modules are
  // still there, then the modules stop, and the previous environment and VM come back last.
  void TearDown() override {
    GameObjectRegistry& registry = GetObjectRegistry();
    // The walk goes upwards by index, so it relies on destroyed entries keeping their place until
    // PurgeDestroyed drops them.
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
    // A test that stops at a failed assertion between switching events off and on again would
    // otherwise leave them off for the next test.
    SuppressScriptEvents = 0;
    ShutdownNodeTimingModule();
    ShutdownGameObjectModule();
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
  }
  // The static key outlives the fixture and is registered on first use, so later tests get the
  // same type index instead of using up a new one.
  static TypeKey* WheelKey() {
    static TypeKey key;
    if (!key.IsSet()) GetTypeRegistry()->Register(&key, nullptr);
    return &key;
  }
  static TypeKey* BodyKey() {
    static TypeKey key;
    if (!key.IsSet()) GetTypeRegistry()->Register(&key, nullptr);
    return &key;
  }

  // Builds a new type from pairs of component name and registered class name, creates one object
  // of it and gives up its own count on the type. The returned pointer is owned by the registry
  // side and stays usable until the object is purged; it is null when creation fails.
  GameObject* Make(const char* name, std::initializer_list<std::pair<const char*, const char*>> components) {
    auto* type = new ObjectType;
    type->name = EngineString("ScriptsType");
    type->scriptClass = objectClass_;
    for (const auto& [entry, cls] : components) {
      PropertyDesc* p = GetModuleClassDesc()->FindProperty(cls);
      auto* d = static_cast<Part*>(p->create());
      d->typeRecord = p;
      d->scriptClass = componentClass_;
      // The key is copied from the registered property into the descriptor, which is where this
      // fixture's wheel and body parts get their identity from.
      d->typeKey = *p->typeKey;
      type->components.Add(entry, d);
      // Drops the count that came with create(). The component list goes on using the descriptor,
      // so the type is what keeps it alive from here.
      CountedObject::Release(d);
    }
    // The index is rebuilt once, after the last Add, and Resolve then works on the complete list.
    type->components.RebuildIndex();
    type->Resolve();
    // params stores only the address of this local record, so it has to live until CreateObject
    // returns. Its name is what the object's name method answers later.
    SpawnRecord record;
    record.name = EngineString(name);
    ObjectCreateParams params;
    params.record = &record;
    GameObject* object = CreateObject(type, params);
    CountedObject::Release(type);
    return object;
  }

  // The VM is declared first because environment_ is built on its address. Members are destroyed
  // in reverse order, so the class references and the environment go before the VM they belong to.
  ScriptVm vm_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ClassRef objectClass_;
  ClassRef componentClass_;
  ClassRef wheelClass_;
};

// The hashes and their order are written out as literals, so a changed hash or a moved entry fails
// here. Position matters because an entry's slot offset follows from its index.
TEST_F(GameObjectScriptsTest, BindingTablesHoldTheirEntriesInSlotOrder) {
  struct Row {
    ScriptBindingTable* table;
    std::vector<std::pair<uint32_t, ScriptEntryKind>> entries;
  } rows[] = {
      {GetGameObjectBindingTable(),
       {{0x1b1776b6, ScriptEntryKind::Member}, {0x663653dc, ScriptEntryKind::Member},
        {0x607c82f2, ScriptEntryKind::Member}, {0x3cce2b5e, ScriptEntryKind::Member},
        {0xa6a43f12, ScriptEntryKind::Member}, {0xec2b7449, ScriptEntryKind::Method},
        {0xe65628d5, ScriptEntryKind::Method}, {0x1f094f52, ScriptEntryKind::Method},
        {0xcbf01981, ScriptEntryKind::Method}, {0xd41d0a1f, ScriptEntryKind::Method}}},
      {GetObjectSpawnerBindingTable(), {{0x76bcf83f, ScriptEntryKind::Method}}},
      {GetNodeTimingComponentBindingTable(), {{0xb4744aa9, ScriptEntryKind::Method}, {0xb43cf997, ScriptEntryKind::Method}}},
  };
  for (const Row& row : rows) {
    // Stops the test on a size mismatch, because the loop below indexes row.entries by the table's
    // count and would run past the end of a shorter vector.
    ASSERT_EQ(row.table->EntryCount(), static_cast<int32_t>(row.entries.size()));
    for (int32_t i = 0; i < row.table->EntryCount(); ++i) {
      EXPECT_EQ(row.table->EntryAt(i)->MemberHash(), row.entries[static_cast<size_t>(i)].first) << i;
      EXPECT_EQ(row.table->EntryAt(i)->Kind(), row.entries[static_cast<size_t>(i)].second) << i;
      EXPECT_EQ(row.table->EntryAt(i)->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i));
    }
  }
  // The pointers are compared, which proves one shared table and not two tables with equal
  // entries.
  EXPECT_EQ(GetComponentBindingTable(), GetPartBaseBindingTable());
  const GameObjectFunction* functions = GetGameObjectFunctions();
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(functions[i].hash, GameObjectFunctionHashes[i]);
  // The loop above only compares two arrays with each other and would pass if both changed alike;
  // the literals pin the first and the last of the nine.
  EXPECT_EQ(GameObjectFunctionHashes[0], 0x240d4fc9u);
  EXPECT_EQ(GameObjectFunctionHashes[8], 0xb612ce83u);
}

TEST_F(GameObjectScriptsTest, AStartUpRunTwiceRegistersNothingTwice) {
  // These baselines are taken after SetUp has run both start-ups once, so the calls below are
  // already the repeated ones.
  const int32_t properties = GetModuleClassDesc()->PropertyCount();
  const int32_t types = GetNavClassDesc()->PropertyCount();
  ASSERT_TRUE(InitGameObjectModule());
  ASSERT_TRUE(InitNodeTimingModule(true));
  EXPECT_EQ(environment_.HandlerCount(GameObjectClassHash), 2);  // definition and finalizer
  EXPECT_EQ(environment_.HandlerCount(ComponentClassHash), 2);
  EXPECT_EQ(environment_.HandlerCount(ObjectSpawnerClassHash), 1);
  EXPECT_EQ(environment_.HandlerCount(NodeTimingComponentClassHash), 1);
  for (uint32_t hash : GameObjectFunctionHashes) EXPECT_EQ(environment_.HandlerCount(hash), 1);
  EXPECT_EQ(GetModuleClassDesc()->PropertyCount(), properties);
  EXPECT_EQ(GetNavClassDesc()->PropertyCount(), types);
  EXPECT_NE(GetModuleClassDesc()->FindProperty(NodeTimingDescriptorClassName), nullptr);
  // Read after the second start-up and compared after a third, so this covers a repeat and not the
  // first registration.
  const int32_t resolvers = ValueResolverCount();
  ASSERT_TRUE(InitGameObjectModule());
  EXPECT_EQ(ValueResolverCount(), resolvers);
  ScriptValue value;
  ASSERT_TRUE(ResolveNamedValue(ObjectReferenceResolverName, &value, "..|x", ResolveAsText));
  ASSERT_NE(value.AsString(), nullptr);
  EXPECT_EQ(value.AsString()->View(), "..|x");  // no object runs: unchanged
  // The shutdown takes out what the start-up put in.
  ShutdownGameObjectModule();
  EXPECT_EQ(FindValueResolver(ObjectReferenceResolverName), nullptr);
  EXPECT_EQ(environment_.HandlerCount(ObjectSpawnerClassHash), 0);
  EXPECT_EQ(environment_.HandlerCount(GameObjectClassHash), 0);
  EXPECT_EQ(environment_.HandlerCount(ComponentClassHash), 0);
  for (uint32_t hash : GameObjectFunctionHashes) EXPECT_EQ(environment_.HandlerCount(hash), 0);
  // The class handles are emptied along with the handlers. TearDown calls the same shutdown again
  // after this, so it has to cope with a module that is already stopped.
  EXPECT_FALSE(ObjectSpawnerClassHandle().IsSet());
  EXPECT_FALSE(GameObjectClassHandle().IsSet());
}

// The script context is a stack of script objects, and the installed source turns its top entry
// into the game object behind it. With car pushed first and bare second the answer is bare, then
// car after one pop, then null.
TEST_F(GameObjectScriptsTest, TheEffectListsContextObjectIsTheObjectWhoseScriptRuns) {
  const ContextObjectSource source = GetContextObjectSource();
  ASSERT_NE(source, nullptr) << "installed by the start-up";
  GameObject* car = Make("car", {});
  GameObject* bare = Make("bare", {});
  ASSERT_NE(car, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(source(), nullptr) << "no script runs";
  PushScriptContext(car->scriptObject.Get());
  PushScriptContext(bare->scriptObject.Get());
  EXPECT_EQ(source(), bare) << "the innermost";
  PopScriptContext();
  EXPECT_EQ(source(), car);
  PopScriptContext();
  EXPECT_EQ(source(), nullptr);
  ShutdownGameObjectModule();
  EXPECT_EQ(GetContextObjectSource(), nullptr) << "withdrawn at shutdown";
  // A source someone else installed stays through the module's shutdown.
  ASSERT_TRUE(InitGameObjectModule());
  // A lambda without captures converts to a plain function pointer, so the comparison after the
  // shutdown is by identity even though the source itself answers null.
  const ContextObjectSource other = [] { return static_cast<CompositeObject*>(nullptr); };
  SetContextObjectSource(other);
  ShutdownGameObjectModule();
  EXPECT_EQ(GetContextObjectSource(), other);
  // The shutdown left this source in place, so the test takes it out itself. The start-up after it
  // gives TearDown a running module to stop.
  SetContextObjectSource(nullptr);
  ASSERT_TRUE(InitGameObjectModule());
}

// Each method is called through the script object by its hash, the way a script would reach it.
// The destroying call comes last, since the earlier checks need a live object.
TEST_F(GameObjectScriptsTest, ObjectMethodsNameDestroyAndListComponents) {
  GameObject* car = Make("car", {{"wheel", "ScriptsWheel"}, {"body", "ScriptsBody"}});
  GameObject* bare = Make("bare", {});
  ASSERT_NE(car, nullptr);
  ScriptObject* self = car->scriptObject.Get();
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(self, GameObjectNameMethod, 0, nullptr, &result));
  EXPECT_EQ(result.AsString()->View(), "car");
  EXPECT_TRUE(vm_.InvokeByHash(self, GameObjectTypeNameMethod, 0, nullptr, &result));
  EXPECT_EQ(result.AsString()->View(), "ScriptsType");
  EXPECT_TRUE(vm_.InvokeByHash(self, GameObjectComponentScriptsMethod, 0, nullptr, &result));
  const ScriptArrayPayload* array = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->Count(), 2);
  // The array follows the component order of the type: index 0 is the wheel and index 1 the body.
  EXPECT_EQ(array->At(1).AsObject(), car->ComponentAt(1)->GetScriptRef()->Get());
  EXPECT_TRUE(vm_.InvokeByHash(bare->scriptObject.Get(), GameObjectComponentScriptsMethod, 0, nullptr, &result));
  array = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(array, nullptr);  // an empty array, not an empty object
  EXPECT_EQ(array->Count(), 0);
  // A wrong count is reported and the method does not run.
  const int32_t reports = vm_.ReportCount();
  ScriptValue extra = ScriptValue::FromInt(1);
  vm_.InvokeByHash(self, GameObjectDestroyMethod, 1, &extra, &result);
  EXPECT_EQ(vm_.ReportCount(), reports + 1);
  // Reports are numbered from 0, so the count taken before the call is the index of the new one:
  // with 0 reports before, the new one is Report(0).
  EXPECT_EQ(vm_.Report(reports).kind, platform::VmReportKind::ArgumentCount);
  EXPECT_EQ(car->objectFlags & RegisteredObject::TornDown, 0u);
  // self is a raw pointer. This reference keeps the script object alive while its own method tears
  // down the game object that also refers to it.
  const ScriptRef kept = car->scriptObject;
  EXPECT_TRUE(vm_.InvokeByHash(self, GameObjectDestroyMethod, 0, nullptr, &result));
  // The flags can still be read because a torn-down object stays allocated until PurgeDestroyed
  // runs.
  EXPECT_NE(car->objectFlags & RegisteredObject::TornDown, 0u);
}

// Separates three outcomes of the lookup: a component is found, a component class matches nothing
// and gives a null object without an error, or the type is no component class and an error is
// raised.
TEST_F(GameObjectScriptsTest, ComponentScriptsAreFoundByClassAndOtherTypesRaiseAnError) {
  GameObject* car = Make("car", {{"wheel", "ScriptsWheel"}});
  ScriptObject* self = car->scriptObject.Get();
  ClassRef bodyClass = vm_.CreateClass("ScriptsBodyScript");
  platform::LayoutOf(bodyClass.Get())->SetParent(componentClass_);
  platform::LayoutOf(bodyClass.Get())->SetNativeTypes({static_cast<uint16_t>(BodyKey()->TypeIndex())});
  ClassRef unrelated = vm_.CreateClass("ScriptsUnrelated");
  struct Case {
    ScriptType type;
    bool error;
    // The expected script object. It is looked at only in the cases without an error, so its null
    // in the last two rows checks nothing.
    ScriptObject* found;
  } cases[] = {
      {ScriptType::Object("ScriptsWheelScript"), false, car->ComponentAt(0)->GetScriptRef()->Get()},
      {ScriptType::Object("ScriptsBodyScript"), false, nullptr},  // a component the type does not list
      {ScriptType::Object("ScriptsComponent"), false, nullptr},   // no native types
      {ScriptType::Object("ScriptsUnrelated"), true, nullptr},
      {ScriptType::Int(), true, nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.type.Name());
    // The argument carries the address of the type, not a copy, so it has to point into the cases
    // array, which outlives the call.
    ScriptValue argument = ScriptValue::FromPointer(&c.type);
    // Starts as an integer so that a method which leaves the result untouched is noticed: finding
    // nothing must still write a value with the object tag.
    ScriptValue result = ScriptValue::FromInt(5);
    const int32_t errors = vm_.ErrorCount();
    EXPECT_TRUE(vm_.InvokeByHash(self, GameObjectComponentScriptMethod, 1, &argument, &result));
    EXPECT_EQ(vm_.ErrorCount() > errors, c.error);
    if (!c.error) {
      EXPECT_EQ(result.Tag(), ScriptValueTag::Object);
      EXPECT_EQ(result.AsObject(), c.found);
    }
  }
  // A script object of the class with no object behind it reports a bad self.
  ScriptRef orphan;
  vm_.CreateObject(vm_.ObjectAllocator(), objectClass_, &orphan);
  const int32_t reports = vm_.ReportCount();
  ScriptValue result;
  // Called with no argument although the method takes one. The single report is still BadSelf, so
  // the missing object is noticed before the argument count.
  vm_.InvokeByHash(orphan.Get(), GameObjectComponentScriptMethod, 0, nullptr, &result);
  ASSERT_EQ(vm_.ReportCount(), reports + 1);
  EXPECT_EQ(vm_.Report(reports).kind, platform::VmReportKind::BadSelf);
}

// Global functions are called with a null self and become callable through BindGlobalFunctions,
// which therefore runs before the first call.
TEST_F(GameObjectScriptsTest, GlobalFunctionsFindListSuppressAndAnswerFalse) {
  std::string trace;
  // Adds one C for each Created event on objects of this class, so the trace counts how many
  // objects were announced to scripts.
  vm_.ImplementMember(objectClass_->Scope(), script_events::Created,
                      [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                        trace += "C";
                        return false;
                      });
  environment_.BindGlobalFunctions();
  GameObject* first = Make("first", {{"wheel", "ScriptsWheel"}});
  ScriptValue result;
  ScriptValue name = ScriptValue::FromString("first");
  EXPECT_TRUE(vm_.InvokeByHash(nullptr, FindObjectFunction, 1, &name, &result));
  EXPECT_EQ(result.AsObject(), first->scriptObject.Get());
  name = ScriptValue::FromString("nobody");
  EXPECT_TRUE(vm_.InvokeByHash(nullptr, FindObjectFunction, 1, &name, &result));
  // An unknown name gives an object value that holds null, not an empty value, so a script can
  // compare the result with null.
  EXPECT_EQ(result.Tag(), ScriptValueTag::Object);
  EXPECT_EQ(result.AsObject(), nullptr);
  EXPECT_TRUE(vm_.InvokeByHash(nullptr, ListObjectNamesFunction, 0, nullptr, &result));
  EXPECT_EQ(result.AsString()->View(), "first");

  ScriptValue on = ScriptValue::FromBool(true);
  vm_.InvokeByHash(nullptr, SuppressEventsFunction, 1, &on, &result);
  GameObject* quiet = Make("quiet", {});
  ScriptValue off = ScriptValue::FromBool(false);
  vm_.InvokeByHash(nullptr, SuppressEventsFunction, 1, &off, &result);
  Make("loud", {});
  // Three objects were made, but quiet was created while events were suppressed, so the trace
  // holds two letters and not three.
  EXPECT_EQ(trace, "CC");  // first and loud
  quiet->Start();
  // Changing to the type it already has must not make up for the suppressed Created event, even
  // though suppression is off by now.
  quiet->ChangeType(quiet->Type());
  EXPECT_EQ(trace, "CC");

  ScriptValue component = ScriptValue::FromObject(first->ComponentAt(0)->GetScriptRef()->Get());
  EXPECT_TRUE(vm_.InvokeByHash(nullptr, ComponentNameFunction, 1, &component, &result));
  EXPECT_EQ(result.AsString()->View(), "wheel");
  ScriptValue texts[2] = {ScriptValue::FromString("a"), ScriptValue::FromString("b")};
  // Starts as true, so the false read below must have been written by the function.
  result = ScriptValue::FromBool(true);
  EXPECT_TRUE(vm_.InvokeByHash(nullptr, FalseForTextsFunction, 2, texts, &result));
  EXPECT_EQ(result.Tag(), ScriptValueTag::Bool);
  EXPECT_FALSE(result.AsBool());
  const int32_t reports = vm_.ReportCount();
  vm_.InvokeByHash(nullptr, FalseForObjectFunction, 2, texts, &result);
  EXPECT_EQ(vm_.ReportCount(), reports + 1);
}

TEST_F(GameObjectScriptsTest, TheSpawnFunctionTakesItsTemplateOnlyFromALiveDocument) {
  environment_.BindGlobalFunctions();
  Scene* scene = GetGlobalScene();
  // The scene is global: descriptors and spawn records left by other tests would change the names
  // and counts checked here. The same call at the end cleans up after this test.
  scene->ClearWorld();
  SceneDescriptorEntry entry;
  entry.name = EngineString("crate");
  // The descriptor's own document is empty, so a component on a spawned object can have come only
  // from the template argument.
  MemberDocument::ParseView("{}", entry.document);
  scene->descriptors.push_back(std::move(entry));
  MemberDocument templateValues;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"components": {"w": {"class": "ScriptsWheel"}}})", templateValues));
  ScriptRef document;
  ASSERT_TRUE(NewScriptDocument(&document, templateValues));
  ScriptRef dead;
  ASSERT_TRUE(NewScriptDocument(&dead, templateValues));
  // Killing the script object leaves the reference in dead valid, so the spawn function receives a
  // non-null pointer to a destroyed object. It must treat that like no template: crate#2 gets 0
  // components.
  vm_.KillObject(dead.Get());
  // Each spawn of the type makes an object of its own: the next ones are
  // named after the first, none ends another.
  struct Case {
    ScriptObject* values;
    int32_t components;
    const char* name;
  } cases[] = {{nullptr, 0, "crate"}, {dead.Get(), 0, "crate#2"}, {document.Get(), 1, "crate#3"}};
  for (const Case& c : cases) {
    ScriptValue args[7] = {ScriptValue::FromString("crate"), ScriptValue::FromObject(c.values),
                           ScriptValue::FromString(""), ScriptValue(), ScriptValue(), ScriptValue(), ScriptValue()};
    ScriptValue result;
    EXPECT_TRUE(vm_.InvokeByHash(nullptr, SpawnObjectFunction, 7, args, &result));
    // The object is looked up by the name it should have received. Torn-down entries are skipped
    // because the registry may list them until they are purged.
    GameObject* made = nullptr;
    const GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) {
      auto* o = dynamic_cast<GameObject*>(registry.At(i));
      if (o != nullptr && (o->objectFlags & RegisteredObject::TornDown) == 0 && o->GetName().View() == c.name) made = o;
    }
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(made->ComponentCount(), c.components) << c.name;
  }
  int32_t live = 0;
  const GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    auto* o = dynamic_cast<GameObject*>(registry.At(i));
    if (o != nullptr && (o->objectFlags & RegisteredObject::TornDown) == 0 &&
        o->GetName().View().starts_with("crate")) {
      ++live;
    }
  }
  // The prefix matches crate, crate#2 and crate#3, so three live objects prove that no spawn
  // replaced an earlier one.
  EXPECT_EQ(live, 3);
  EXPECT_EQ(scene->spawnRecords.size(), 3u);
  scene->ClearWorld();
}

TEST_F(GameObjectScriptsTest, ANodeTimingComponentJoinsTheLiveListWhenItsObjectIsInitialised) {
  ASSERT_TRUE(InitNodeTimingModule(false));  // a process that draws: activation sets up
  // The document names its component by class, so the types are registered before it is turned
  // into an object type.
  RegisterGameObjectTypes();
  MemberDocument values;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"components": {"timing": {"class": "NodeTimingComponentDescriptor"}}})",
                                        values));
  ObjectType* type = NewObjectTypeFromMember("Timed", &values);
  ASSERT_NE(type, nullptr);
  ObjectCreateParams params;
  GameObject* object = CreateObject(type, params);
  CountedObject::Release(type);
  ASSERT_NE(object, nullptr);
  ASSERT_NE(dynamic_cast<NodeTimingComponent*>(object->ComponentAt(0)), nullptr);
  CheckLiveNodeTimingComponents();
  // Read after creation and before Initialize, so the step to before + 1 is owed to Initialize
  // alone. A baseline is used because the live list does not belong to this fixture.
  const int32_t before = LiveNodeTimingEntryCount();
  object->Initialize();
  EXPECT_EQ(LiveNodeTimingEntryCount(), before + 1);
  GetObjectRegistry().DestroyNow(object);
  GetObjectRegistry().PurgeDestroyed();
  CheckLiveNodeTimingComponents();
  EXPECT_EQ(LiveNodeTimingEntryCount(), before);
}

// Follows a descriptor from object creation through the class hooks into the spawner, and uses its
// reference count to show who holds it at each stage.
TEST_F(GameObjectScriptsTest, ASpawnerObjectMadeFromItsDescriptorHandsItToItsSpawner) {
  ClassRef spawnerClass = vm_.CreateClass("ScriptsMadeSpawner");
  DefineSpawnerClass(spawnerClass.Get());
  auto* type = new ObjectType;
  type->name = EngineString("MadeFromContent");
  type->scriptClass = objectClass_;
  auto* descriptor = new SpawnerDescriptor;
  // Adopt takes over the creation count without adding one, so type lives as long as the
  // descriptor and needs no release of its own.
  descriptor->spawnType = CountedRef::Adopt(type);
  descriptor->namePrefix = EngineString("content");
  const CountedRef held = CountedRef::Adopt(descriptor);

  // Without a creation descriptor the second hook leaves the spawner empty.
  ScriptRef plain;
  vm_.CreateObject(vm_.ObjectAllocator(), spawnerClass, &plain);
  ASSERT_FALSE(spawnerClass->ObjectCallable(0).IsEmpty()) << "the instance hook installs the second hook";
  EXPECT_TRUE(vm_.RunObjectCallable(plain.Get()));
  EXPECT_EQ(SpawnerOfScript(plain.Get())->Descriptor(), nullptr);
  // Running the second hook without a descriptor installs nothing further. Slots 1 and 2 are
  // filled only after the creation with a descriptor below.
  EXPECT_TRUE(spawnerClass->ObjectCallable(1).IsEmpty());

  ScriptRef made;
  ASSERT_TRUE(vm_.CreateObjectWithDescriptor(vm_.ObjectAllocator(), spawnerClass, held, &made));
  ObjectSpawner* spawner = SpawnerOfScript(made.Get());
  ASSERT_NE(spawner, nullptr);
  EXPECT_EQ(spawner->Descriptor(), descriptor);
  EXPECT_EQ(descriptor->RefCount(), 3);  // ours, the object's, the spawner's
  EXPECT_FALSE(spawnerClass->ObjectCallable(1).IsEmpty());
  EXPECT_FALSE(spawnerClass->ObjectCallable(2).IsEmpty());
  ScriptValue nothing;
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(made.Get(), ObjectSpawnerSpawnAtMethod, 1, &nothing, &result));
  ASSERT_NE(result.AsObject(), nullptr);
  EXPECT_EQ(GameObjectOfScript(result.AsObject())->Type(), type);
  // Dropping the script object ends both its own count and the spawner's, so 3 goes down to 1, the
  // one in held. The object spawned above keeps no count on the descriptor.
  made.Reset();
  EXPECT_EQ(descriptor->RefCount(), 1);
}

// Unlike the test before, this one gives the spawner its descriptor directly through
// ApplyDescriptor after the script object exists.
TEST_F(GameObjectScriptsTest, SpawnerAndNodeTimingObjectsReachTheirNatives) {
  ClassRef spawnerClass = vm_.CreateClass("ScriptsSpawner");
  DefineSpawnerClass(spawnerClass.Get());
  ScriptRef spawnerObject;
  vm_.CreateObject(vm_.ObjectAllocator(), spawnerClass, &spawnerObject);
  ObjectSpawner* spawner = SpawnerOfScript(spawnerObject.Get());
  ASSERT_NE(spawner, nullptr);
  auto* type = new ObjectType;
  type->name = EngineString("Spawned");
  type->scriptClass = objectClass_;
  auto* descriptor = new SpawnerDescriptor;
  descriptor->spawnType = CountedRef::Adopt(type);
  descriptor->namePrefix = EngineString("made");
  spawner->ApplyDescriptor(CountedRef::Adopt(descriptor));
  ScriptValue nothing;  // no transform: spawned at the identity
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(spawnerObject.Get(), ObjectSpawnerSpawnAtMethod, 1, &nothing, &result));
  ASSERT_NE(result.AsObject(), nullptr);
  // The counter has already moved past the number it handed out. If it reads 5 now, the object was
  // named with 4.
  EXPECT_EQ(GameObjectOfScript(result.AsObject())->GetName().View(),
            SpawnedObjectName("made", SpawnCounterValue() - 1).View());

  ClassRef timingClass = vm_.CreateClass("ScriptsTiming");
  DefineNodeTimingComponentClass(timingClass.Get());
  ScriptRef timing;
  vm_.CreateObject(vm_.ObjectAllocator(), timingClass, &timing);
  const int32_t reports = vm_.ReportCount();
  vm_.InvokeByHash(timing.Get(), NodeTimingStartMethod, 0, nullptr, &result);  // empty cell
  ASSERT_EQ(vm_.ReportCount(), reports + 1);
  EXPECT_EQ(vm_.Report(reports).kind, platform::VmReportKind::BadSelf);
}

}  // namespace
}  // namespace engine

#include "gameobjects/script/scripts_demo.h"

namespace engine {
namespace {

// With no VM and no environment installed, the demo has to bring its own. The previous pair goes
// back right after the run, before the results are checked.
TEST(GameObjectScriptsDemoTest, TheRunSpawnsListsAndCyclesWithAVmOfItsOwn) {
  ScriptVm* previous = SetScriptVm(nullptr);
  ScriptEnvironment* environment = SetScriptEnvironment(nullptr);
  const GameObjectScriptsDemoResult result = RunGameObjectScriptsDemo();
  SetScriptEnvironment(environment);
  SetScriptVm(previous);
  EXPECT_TRUE(result.ran);
  EXPECT_EQ(result.spawned, 2);
  // Two spawns used the last two numbers of the counter: if it reads 7 afterwards, the names end
  // in the order 5, 6. The values are read after the run because earlier tests advance the counter
  // too.
  const std::string expected = std::string(SpawnedObjectName("demo", SpawnCounterValue() - 2).View()) + "," +
                               std::string(SpawnedObjectName("demo", SpawnCounterValue() - 1).View());
  EXPECT_EQ(std::string(result.names.View()), expected);
  EXPECT_TRUE(result.cycleDone);
  // Nothing is purged here by the test, so the demo must have removed its own objects from the
  // registry.
  EXPECT_EQ(GetObjectRegistry().Count(), 0);
}

// The program runs this after the modules stopped, over the environment it
// keeps: the render objects the cycle's nodes shared must not outlive it
// whether or not an environment is installed.
TEST(GameObjectScriptsDemoTest, NoRenderObjectOutlivesTheCycleWithoutTheModule) {
  // Earlier tests may have left render objects behind; starting from none makes the zero below a
  // statement about this run.
  ClearNodeRenderObjects();
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed environment" : "own environment");
    ScriptVm vm;
    ScriptEnvironment own(&vm);
    ScriptVm* previous = SetScriptVm(installed ? &vm : nullptr);
    ScriptEnvironment* environment = SetScriptEnvironment(installed ? &own : nullptr);
    const GameObjectScriptsDemoResult result = RunGameObjectScriptsDemo();
    // Both pointers are put back before the round ends, since vm and own are destroyed with it and
    // would otherwise stay installed as dangling pointers.
    SetScriptEnvironment(environment);
    SetScriptVm(previous);
    EXPECT_TRUE(result.cycleDone);
    EXPECT_EQ(NodeRenderObjectCount(), 0);
  }
}

}  // namespace
}  // namespace engine
