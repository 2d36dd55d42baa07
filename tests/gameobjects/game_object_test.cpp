/*
 * Checks the life of a game object in C++: creation, initialisation, start, type change, deferred
 * and immediate destruction, and how links and configured values reach script fields. The fixture
 * gives its script classes handlers that append to a shared trace string, so a test can compare
 * the exact order of events with a literal. MakeType assembles a type from registered component
 * classes and CreateObject turns it into an object in the global registry. World and job state are
 * plain global flags that tests set by hand and TearDown clears.
 */
#include "gameobjects/game_object.h"

#include <gtest/gtest.h>

#include <string>

#include "core/jobs/frame_tick.h"
#include "engine/document/member_document.h"
#include "engine/hash.h"
#include "platform/scriptvm/class_layout.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "core/scene/scene.h"
#include "gameobjects/named_objects.h"
#include "gameobjects/world/world_manager.h"

namespace engine {
namespace {

// Handlers append the class label, one event letter and a space, so a component named a that is
// created and then started gives "aC aS ". Tests clear it between phases to look at one step
// alone.
std::string g_trace;

const char* EventName(uint32_t event) {
  switch (event) {
    case script_events::Created: return "C";
    case script_events::Initialized: return "I";
    case script_events::Destroyed: return "D";
    case script_events::Started: return "S";
    case script_events::TypeChanged: return "T";
  }
  return "?";
}

class Part : public GameComponentDescriptor {};

DescriptorBase* CreatePart() { return new Part; }
// Returns a new base holder for whichever class is asked for, so two instances can be told apart
// only by address and by their descriptor.
RefHolderBase* MakePart(PartList*, ClassDesc*, PartEntry*) { return new RefHolderBase; }

// Kept at file scope because one test puts this setter back in the middle of its run to exercise
// the real field writing; TearDown then sets it again.
ScriptFieldSetter g_previousSetter = nullptr;
std::string g_fieldLog;
// Logs the write and does not carry it out: field 3 with an object gives "3+", with null "3-". A
// script field therefore stays unset while this setter is installed.
void RecordField(ScriptObject*, int32_t field, ScriptObject* value) {
  g_fieldLog += std::to_string(field) + (value != nullptr ? "+" : "-");
}

class GameObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    g_previousSetter = SetScriptFieldSetter(&RecordField);
    g_trace.clear();
    g_fieldLog.clear();
    for (const char* name : {"Body", "Wheel", "Light", "Horn"}) {
      // The class description outlives the fixture, so names registered by an earlier test are
      // left as they are.
      if (GetModuleClassDesc()->FindProperty(name) == nullptr) {
        PropertyDesc* p = RegisterComponentType(nullptr, name, "test", {&CreatePart, nullptr, nullptr, nullptr});
        p->createPart = &MakePart;
      }
    }
    objectClass_ = MakeClass("Car");
  }
  void TearDown() override {
    GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
    // Several tests end with the world or job flag still set. Left on, they would make the next
    // test's objects start at creation or have their destruction deferred or reported.
    ClearFlags(&EngineStateFlags, EngineStateWorldRunning | EngineStateJobsRunning);
    EngineModeFlags = 0;
    SuppressScriptEvents = 0;
    SetSuppressAutoStart(0);
    SetScriptFieldSetter(g_previousSetter);
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
  }

  // Makes a script class that records its own lifecycle. The name doubles as the label in the
  // trace, so classes made for different components can be told apart there.
  ClassRef MakeClass(const char* name) {
    ClassRef c = vm_.CreateClass(name);
    const ScriptSizeCallable size = [] { return size_t{16}; };
    c->SetCallbacks(&size, nullptr, nullptr);
    const std::string label = name;
    for (uint32_t event : {script_events::Created, script_events::Initialized, script_events::Destroyed,
                           script_events::Started, script_events::TypeChanged}) {
      ScriptVm::DeclareMember(c->Scope(), event, nullptr);
      // label and event are captured by value because the handler runs long after this function
      // has returned.
      vm_.ImplementMember(c->Scope(), event, [label, event](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
        g_trace += label + EventName(event) + " ";
        return false;
      });
    }
    return c;
  }

  // A type whose components are {component name, class name}.
  ObjectType* MakeType(std::initializer_list<std::pair<const char*, const char*>> components) {
    // The creation count passes to the caller, which has to release the type or hand it on, as the
    // spawn test does with the manager.
    auto* type = new ObjectType;
    type->scriptClass = objectClass_;
    for (const auto& [name, cls] : components) {
      PropertyDesc* p = GetModuleClassDesc()->FindProperty(cls);
      auto* d = static_cast<Part*>(p->create());
      d->typeRecord = p;
      // The script class is named after the component, not after its registered class, so the
      // trace shows "aC" for a component a of class Body.
      d->scriptClass = MakeClass(name);
      type->components.Add(name, d);
      // The component list goes on using the descriptor, so only the count that came with create()
      // is dropped.
      CountedObject::Release(d);
    }
    type->components.RebuildIndex();
    type->Resolve();
    return type;
  }

  ScriptVm vm_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ClassRef objectClass_;
};

// Creation, initialisation and start run through the components in table order and then reach the
// object. Destruction takes the components backwards, here b before a, but the object still comes
// last.
TEST_F(GameObjectTest, LifecycleEventsRunOnComponentsFirstAndDestroyedOnceInReverse) {
  ObjectType* type = MakeType({{"a", "Body"}, {"b", "Wheel"}});
  ObjectCreateParams params;
  GameObject* object = CreateObject(type, params);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object->objectFlags & GameObject::Registered, 0u);
  object->Initialize();
  object->Start();
  EXPECT_EQ(g_trace, "aC bC CarC aI bI CarI aS bS CarS ");
  g_trace.clear();
  SetFlags(&EngineStateFlags, EngineStateWorldRunning);
  object->Destroy();  // between frames: at once
  EXPECT_EQ(g_trace, "bD aD CarD ");
  EXPECT_EQ(GetObjectRegistry().DeferredCount(), 0);
  // The object is torn down but not yet purged, so the pointer is still valid. The second call
  // must neither repeat the events nor queue the object.
  object->Destroy();  // already torn down
  EXPECT_EQ(GetObjectRegistry().DeferredCount(), 0);
  GetObjectRegistry().FlushDeferred();
  GetObjectRegistry().PurgeDestroyed();
  EXPECT_EQ(g_trace, "bD aD CarD ");
  EXPECT_EQ(GetObjectRegistry().Count(), 0);
  CountedObject::Release(type);
}

TEST_F(GameObjectTest, ComponentInstancesFollowTheTableAndBelongToTheOwner) {
  ObjectType* type = MakeType({{"a", "Body"}, {"b", "Wheel"}});
  GameObject* object = CreateObject(type, ObjectCreateParams{});
  ASSERT_NE(object, nullptr);
  EngineArray instances;
  // These instances are extra ones: they name the object as their owner but are not in its
  // component list, so its destruction would not free them. The test deletes each and then frees
  // the array.
  ASSERT_TRUE(CreateComponentInstances(type->components, &instances, object));
  ASSERT_EQ(instances.count, 2);
  for (int32_t i = 0; i < instances.count; ++i) {
    RefHolderBase* part = ArrayAt<RefHolderBase*>(instances, i);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Owner(), object);
    EXPECT_EQ(part->Descriptor(), type->components.DescriptorAt(i));
    EXPECT_NE(part, object->ComponentAt(i));  // new instances, not the object's
    DeletePart(part);
  }
  instances.Free(PartList::PartWord);
  // Without an array to fill, the call must answer false instead of writing through null.
  EXPECT_FALSE(CreateComponentInstances(type->components, nullptr, object));
  CountedObject::Release(type);
}

// An object starts at creation only when the world runs and noStart is 0. With events suppressed
// the object still goes through its whole life, but the trace stays empty.
TEST_F(GameObjectTest, StartAtCreationDependsOnTheWorldAndTheSwitches) {
  ObjectType* type = MakeType({{"a", "Body"}});
  struct Case {
    bool worldRunning;
    uint8_t noStart;
    uint8_t suppressEvents;
    const char* trace;
  } cases[] = {
      {false, 0, 0, "aC CarC "},
      {true, 0, 0, "aC CarC aS CarS "},
      {true, 1, 0, "aC CarC "},
      {true, 0, 1, ""},
  };
  for (const Case& c : cases) {
    // Objects of earlier rounds stay registered until TearDown. Clearing the trace makes each
    // comparison cover the current round alone.
    g_trace.clear();
    if (c.worldRunning) {
      SetFlags(&EngineStateFlags, EngineStateWorldRunning);
    } else {
      ClearFlags(&EngineStateFlags, EngineStateWorldRunning);
    }
    SuppressScriptEvents = c.suppressEvents;
    ObjectCreateParams params;
    params.noStart = c.noStart;
    GameObject* object = CreateObject(type, params);
    ASSERT_NE(object, nullptr);
    // The suppressed object is also taken through the later steps, since the empty trace would
    // otherwise prove no more than silent creation.
    if (c.suppressEvents != 0) {
      object->Initialize();
      object->Start();
      object->ChangeType(type);
      ClearFlags(&EngineStateFlags, EngineStateWorldRunning);
      object->Destroy();
    }
    EXPECT_EQ(g_trace, c.trace) << c.worldRunning << int(c.noStart);
  }
  SuppressScriptEvents = 0;
  CountedObject::Release(type);
}

TEST_F(GameObjectTest, ASpawnIntoARunningWorldStartsItsObjectOnceAfterItsInitialisation) {
  ObjectType* type = MakeType({{"a", "Body"}});
  type->name = EngineString("Car");
  {
    // The inner scope ends the manager before the world is cleared below. Its list took over the
    // count from MakeType, which is why this test has no release.
    WorldManager manager("game", "worlds", nullptr, nullptr);
    manager.worldTypes.push_back(type);  // the manager's count
    SetFlags(&EngineStateFlags, EngineStateWorldRunning);
    const ScriptRef made = SpawnNamedObject(nullptr, EngineString("Car"), nullptr, EngineString(), {0, 0, 0},
                                            {0, 0, 1}, {0, 1, 0}, {1, 1, 1});
    ASSERT_NE(made.Get(), nullptr);
    // The world is running, so a start at creation would put "aS CarS" ahead of "aI CarI". The
    // spawn has to hold it back until after initialisation and then do it once.
    EXPECT_EQ(g_trace, "aC CarC aI CarI aS CarS ");
    g_trace.clear();
    SetSuppressAutoStart(1);
    ASSERT_NE(SpawnNamedObject(nullptr, EngineString("Car"), nullptr, EngineString(), {0, 0, 0}, {0, 0, 1},
                               {0, 1, 0}, {1, 1, 1}).Get(), nullptr);
    // An entry ends with its event letter and a space, so a Started event would show up as "S "
    // whatever the class is called.
    EXPECT_EQ(g_trace.find("S "), std::string::npos) << g_trace;
  }
  // The spawns went into the global scene, so the world is cleared here to keep them out of later
  // tests.
  GetGlobalScene()->ClearWorld();
}

// Old instances are matched by component class, not by name: a goes on as a2 and c as c2. b has no
// match and is destroyed, while d and e are created new.
TEST_F(GameObjectTest, TypeChangeKeepsMatchingInstancesAndReusesEachOnce) {
  ObjectType* first = MakeType({{"a", "Body"}, {"b", "Wheel"}, {"c", "Light"}});
  ObjectType* second = MakeType({{"a2", "Body"}, {"c2", "Light"}, {"d", "Horn"}, {"e", "Horn"}});
  second->scriptClass = MakeClass("Van");
  ObjectCreateParams params;
  GameObject* object = CreateObject(first, params);
  ASSERT_NE(object, nullptr);
  RefHolderBase* body = object->ComponentAt(0);
  RefHolderBase* light = object->ComponentAt(2);
  g_trace.clear();
  object->ChangeType(second);
  // The kept body and light add nothing to the trace. The unmatched part goes first, then the new
  // parts are all created before one is initialised, and the type change is announced last, under
  // the new class.
  EXPECT_EQ(g_trace, "bD dC eC dI eI VanT ");
  EXPECT_EQ(ScriptVm::ClassOfObject(object->scriptObject.Get()), second->scriptClass.Get());
  ASSERT_EQ(object->ComponentCount(), 4);
  EXPECT_EQ(object->ComponentAt(0), body);
  EXPECT_EQ(object->ComponentAt(1), light);
  // Both entries are of class Horn, so sharing one instance between them would be the likely
  // mistake when matching by class.
  EXPECT_NE(object->ComponentAt(2), object->ComponentAt(3));
  EXPECT_EQ(object->Type(), second);

  // Two entries of one class never share an old instance.
  ObjectType* twice = MakeType({{"x", "Horn"}, {"y", "Horn"}});
  object->ChangeType(twice);
  EXPECT_NE(object->ComponentAt(0), object->ComponentAt(1));
  // The object still uses the last type and lives until TearDown; this drops only the counts held
  // by the test.
  for (ObjectType* t : {first, second, twice}) CountedObject::Release(t);
}

// A type change to a class that lays its members out otherwise keeps each
// value under its member's name; a member whose type changed starts empty.
TEST_F(GameObjectTest, TypeChangeCarriesScriptFieldsByName) {
  platform::ClassLayout* car = platform::LayoutOf(objectClass_.Get());
  car->AddMember("health", platform::FieldMember, ScriptType(ScriptTypeKind::Int));
  car->AddMember("label", platform::FieldMember, ScriptType(ScriptTypeKind::String));
  car->AddMember("speed", platform::FieldMember, ScriptType(ScriptTypeKind::Float));
  car->AddMember("spare", platform::FieldMember, ScriptType(ScriptTypeKind::Int));
  ObjectType* first = MakeType({{"a", "Body"}});
  ObjectType* second = MakeType({{"a", "Body"}});
  second->scriptClass = MakeClass("Van");
  platform::ClassLayout* van = platform::LayoutOf(second->scriptClass.Get());
  // The order differs from the first class on purpose: health moves from index 0 to 1 and label
  // from 1 to 0. Copying by index would swap them, and speed changes its type while keeping index
  // 2.
  van->AddMember("label", platform::FieldMember, ScriptType(ScriptTypeKind::String));
  van->AddMember("health", platform::FieldMember, ScriptType(ScriptTypeKind::Int));
  van->AddMember("speed", platform::FieldMember, ScriptType(ScriptTypeKind::Int));
  ObjectCreateParams params;
  GameObject* object = CreateObject(first, params);
  ASSERT_NE(object, nullptr);
  ScriptObject* script = object->scriptObject.Get();
  // Looks the index up by name in the given layout, since the same name has different indexes in
  // the two classes.
  const auto index = [](const platform::ClassLayout* layout, const char* name) {
    return static_cast<uint32_t>(layout->FindMember(name));
  };
  ASSERT_EQ(platform::SetField(script, index(car, "health"), ScriptValue::FromInt(7)), 0);
  ASSERT_EQ(platform::SetField(script, index(car, "label"), ScriptValue::FromString("box")), 0);
  ASSERT_EQ(platform::SetField(script, index(car, "speed"), ScriptValue::FromFloat(2.5f)), 0);
  ASSERT_EQ(platform::SetField(script, index(car, "spare"), ScriptValue::FromInt(9)), 0);
  object->ChangeType(second);
  // The script object is switched to the new class in place, so references that scripts already
  // hold stay good and script can be used below.
  ASSERT_EQ(object->scriptObject.Get(), script);
  ScriptValue value;
  ASSERT_EQ(platform::GetField(script, index(van, "health"), &value), 0);
  EXPECT_EQ(value.AsInt(), 7);
  ASSERT_EQ(platform::GetField(script, index(van, "label"), &value), 0);
  ASSERT_NE(value.AsString(), nullptr);
  EXPECT_EQ(value.AsString()->View(), "box");
  ASSERT_EQ(platform::GetField(script, index(van, "speed"), &value), 0);
  // The 2.5 is neither rounded nor carried over into the integer member; the field starts empty.
  EXPECT_TRUE(value.IsEmpty());
  // Back again: what the second class did not declare does not come back.
  object->ChangeType(first);
  // The 9 was lost on the way through the second class, which has no member called spare. health
  // exists in both and survives the round trip.
  ASSERT_EQ(platform::GetField(script, index(car, "spare"), &value), 0);
  EXPECT_TRUE(value.IsEmpty());
  ASSERT_EQ(platform::GetField(script, index(car, "health"), &value), 0);
  EXPECT_EQ(value.AsInt(), 7);
  for (ObjectType* t : {first, second}) CountedObject::Release(t);
}

// Only the job flag is set here, not the world flag. In that state Destroy raises an error but
// still tears the object down at once, unlike in a running world, where it waits.
TEST_F(GameObjectTest, DestroyWhileFrameJobsRunIsReportedAndStillDone) {
  ObjectType* type = MakeType({{"a", "Body"}});
  ObjectCreateParams params;
  GameObject* object = CreateObject(type, params);
  ASSERT_NE(object, nullptr);
  g_trace.clear();
  // Clears what earlier calls may have left, so the code read below comes from Destroy.
  vm_.ClearError();
  SetFlags(&EngineStateFlags, EngineStateJobsRunning);
  object->Destroy();
  EXPECT_NE(vm_.GetError().code, 0);
  EXPECT_EQ(g_trace, "aD CarD ");
  EXPECT_NE(object->objectFlags & GameObject::TornDown, 0u);
  GetObjectRegistry().PurgeDestroyed();
  EXPECT_EQ(GetObjectRegistry().Count(), 0);
  CountedObject::Release(type);
}

// In a running world the frame's jobs may still use the object: Destroy
// waits for the registry's flush, the script side as it was until then, and
// no error; between frames it goes at once.
TEST_F(GameObjectTest, DestroyInARunningWorldWaitsForTheFlushWhileFrameJobsRun) {
  ObjectType* type = MakeType({{"a", "Body"}});
  ObjectCreateParams params;
  GameObject* during = CreateObject(type, params);
  GameObject* between = CreateObject(type, params);
  ASSERT_NE(during, nullptr);
  ASSERT_NE(between, nullptr);
  // Both flags together are what defers a destruction. The world flag alone stays set for the
  // second object below, which goes at once.
  SetFlags(&EngineStateFlags, EngineStateWorldRunning | EngineStateJobsRunning);
  g_trace.clear();
  vm_.ClearError();
  during->Destroy();
  EXPECT_EQ(vm_.GetError().code, 0);
  EXPECT_EQ(g_trace, "");
  EXPECT_EQ(during->objectFlags & GameObject::TornDown, 0u);
  EXPECT_TRUE(during->scriptObject && !during->scriptObject->IsDestroyed()) << "the handle works until the flush";
  EXPECT_EQ(GetObjectRegistry().DeferredCount(), 1);
  ClearFlags(&EngineStateFlags, EngineStateJobsRunning);
  // The flush carries out the queued teardown, so the events appear only now, in the same order as
  // for an immediate destruction.
  GetObjectRegistry().FlushDeferred();
  EXPECT_EQ(g_trace, "aD CarD ");
  EXPECT_NE(during->objectFlags & GameObject::TornDown, 0u);
  g_trace.clear();
  between->Destroy();
  EXPECT_EQ(g_trace, "aD CarD ");
  EXPECT_NE(between->objectFlags & GameObject::TornDown, 0u) << "between frames it goes at once";
  EXPECT_EQ(GetObjectRegistry().DeferredCount(), 0);
  GetObjectRegistry().PurgeDestroyed();
  EXPECT_EQ(GetObjectRegistry().Count(), 0);
  CountedObject::Release(type);
}

// A hook that returns false makes CreateObject answer null. The registry is empty without a purge,
// so the failed object does not even remain as a torn-down entry.
TEST_F(GameObjectTest, FailingInitHookLeavesNothingRegistered) {
  ObjectType* type = MakeType({{"a", "Body"}});
  type->hooks.Insert(InitHookKind(), 10, [](GameObject*, void*, void*, void*) { return false; });
  ObjectCreateParams params;
  EXPECT_EQ(CreateObject(type, params), nullptr);
  EXPECT_EQ(GetObjectRegistry().Count(), 0);
  CountedObject::Release(type);
}

TEST_F(GameObjectTest, BatchObjectsGetLinksToTheFirstRegisteredNamedObject) {
  ObjectType* plain = MakeType({});
  ObjectType* linking = MakeType({});
  // Asks for field 3 of the script object to be bound to the object named door.
  linking->InsertLink(3, "door");
  ObjectCreateParams params;
  GameObject* doorA = CreateObject(plain, params);
  GameObject* doorB = CreateObject(plain, params);
  // Both objects get the same name after they were registered, so creation order decides: the
  // lookup has to give doorA.
  doorA->name = "door";
  doorB->name = "door";
  // Batch mode is on just for this one creation. It leaves the links pending until Initialize, so
  // that objects created later in a batch can still be found by name.
  EngineModeFlags = EngineModeBatchCreation;
  GameObject* object = CreateObject(linking, params);
  EngineModeFlags = 0;
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object->objectFlags & GameObject::FieldsPending, 0u);
  EXPECT_EQ(GetObjectRegistry().FindByName("door"), doorA);
  object->Initialize();
  EXPECT_EQ(object->objectFlags & GameObject::FieldsPending, 0u);
  // One entry means one write, with a non-null object. A second binding would give "3+3+".
  EXPECT_EQ(g_fieldLog, "3+");
  CountedObject::Release(plain);
  CountedObject::Release(linking);
}

// Without a setter of its own the program writes links into the script
// object's fields through the VM.
TEST_F(GameObjectTest, LinksReachTheScriptFieldThroughTheVm) {
  // Replaces the recording setter from SetUp, which would only log the link and leave the field
  // unset.
  SetScriptFieldSetter(g_previousSetter);
  platform::LayoutOf(objectClass_.Get())->AddMember("door", platform::FieldMember, ScriptType(ScriptTypeKind::Object, "Car"));
  ObjectType* plain = MakeType({});
  ObjectType* linking = MakeType({});
  // Field 0 is the door member added above, the first of its class. Links address fields by index,
  // so a member added before it would shift the target.
  linking->InsertLink(0, "door");
  ObjectCreateParams params;
  GameObject* door = CreateObject(plain, params);
  door->name = "door";
  EngineModeFlags = EngineModeBatchCreation;
  GameObject* object = CreateObject(linking, params);
  EngineModeFlags = 0;
  ASSERT_NE(object, nullptr);
  object->Initialize();
  ScriptValue field;
  ASSERT_EQ(platform::GetField(object->scriptObject.Get(), 0, &field), 0);
  EXPECT_EQ(field.AsObject(), door->scriptObject.Get());
  CountedObject::Release(plain);
  CountedObject::Release(linking);
}

// Configured values reach the script fields declared with a value type:
// the type's from its document, a component's from its descriptor; a batch
// object gets them at Initialize, once.
TEST_F(GameObjectTest, ConfiguredFieldValuesReachTheDeclaredScriptFields) {
  // The order of this list sets the field indexes read below: health is 0 and unset is 6. broken
  // is configured with text although it is an integer, and unset does not occur in the document.
  struct Field {
    const char* name;
    ScriptTypeKind kind;
  } const fields[] = {{"health", ScriptTypeKind::Int}, {"speed", ScriptTypeKind::Float},
                      {"label", ScriptTypeKind::String}, {"armed", ScriptTypeKind::Bool},
                      {"partner", ScriptTypeKind::Object}, {"broken", ScriptTypeKind::Int},
                      {"unset", ScriptTypeKind::Int}};
  for (const Field& f : fields) platform::LayoutOf(objectClass_.Get())->AddMember(f.name, platform::FieldMember, ScriptType(f.kind, f.kind == ScriptTypeKind::Object ? "Car" : ""));
  ObjectType* type = MakeType({{"a", "Body"}});
  // Members are added to this class and to the object's class before an object exists, so each
  // instance is created with the complete layout.
  ClassRef part = type->components.DescriptorAt(0)->scriptClass;
  platform::LayoutOf(part.Get())->AddMember("glow", platform::FieldMember, ScriptType(ScriptTypeKind::Int));
  MemberDocument document;
  ASSERT_TRUE(MemberDocument::ParseView(
      R"({"health":7,"speed":2.5,"label":"box","armed":true,"partner":"x","broken":"many","components":{}})", document));
  type->ReadMemberDocument(&document);
  DocumentTable glow;
  glow.SetChild("glow", DocumentNode::FromInt(3));
  // Component values sit on the component's own descriptor and not in the type's document, whose
  // components entry is empty here.
  MergeFieldValues(type->components.DescriptorAt(0)->fieldValues, glow);

  const auto read = [](ScriptObject* object, uint32_t index) {
    ScriptValue value;
    platform::GetField(object, index, &value);
    return value;
  };
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "single");
    EngineModeFlags = batch ? EngineModeBatchCreation : 0;
    ObjectCreateParams params;
    GameObject* object = CreateObject(type, params);
    EngineModeFlags = 0;
    ASSERT_NE(object, nullptr);
    ScriptObject* script = object->scriptObject.Get();
    ScriptObject* component = object->ComponentAt(0)->GetScriptRef()->Get();
    // A single object has its values as soon as CreateObject returns. A batch object has none yet
    // and gets them from Initialize.
    EXPECT_EQ(read(script, 0).Is(ScriptValueTag::Int), !batch);
    if (batch) object->Initialize();
    EXPECT_EQ(read(script, 0).AsInt(), 7);
    EXPECT_FLOAT_EQ(read(script, 1).AsFloat(), 2.5f);
    const ScriptValue label = read(script, 2);
    ASSERT_NE(label.AsString(), nullptr);
    EXPECT_EQ(label.AsString()->View(), "box");
    EXPECT_TRUE(read(script, 3).AsBool());
    EXPECT_FALSE(read(script, 4).Is(ScriptValueTag::String)) << "object members are bound, not configured";
    EXPECT_FALSE(read(script, 5).Is(ScriptValueTag::Int)) << "a value that does not convert is left alone";
    EXPECT_FALSE(read(script, 6).Is(ScriptValueTag::Int));
    EXPECT_EQ(read(component, 0).AsInt(), 3);
    // Destroyed in each round but purged once after the loop, so the second round runs with the
    // first object still waiting in the registry.
    GetObjectRegistry().DestroyNow(object);
  }
  GetObjectRegistry().PurgeDestroyed();
  CountedObject::Release(type);
}

// The stack holds script objects, so the lookup has to go from the script object to its game
// object again at each call; a remembered pointer would dangle after the purge.
TEST_F(GameObjectTest, ContextObjectIsNullOnceTheObjectIsGone) {
  ObjectType* type = MakeType({});
  ObjectCreateParams params;
  GameObject* object = CreateObject(type, params);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(CurrentContextObject(), nullptr);
  PushScriptContext(object->scriptObject.Get());
  EXPECT_EQ(CurrentContextObject(), object);
  GetObjectRegistry().DestroyNow(object);
  GetObjectRegistry().PurgeDestroyed();
  EXPECT_EQ(CurrentContextObject(), nullptr);  // its script object lives on in the stack
  PopScriptContext();
  CountedObject::Release(type);
}

// Flag bits are handed out from a process-wide counter, each twice the one before, and 0 means
// that none is left.
TEST(ObjectFlagBitTest, BitsDoubleAndStopAfterBit31) {
  ResetObjectFlagBits();
  uint32_t last = NewObjectFlagBit();
  if (last == 0) {
    // A repeated run finds the bits the first one used up; it must not
    // wait for a bit that never comes.
    EXPECT_EQ(NewObjectFlagBit(), 0u);
    return;
  }
  // New bits must lie above the flags that GameObject defines itself, or setting one would change
  // a built-in flag.
  EXPECT_GT(last, GameObject::ScriptEventsOff);
  // Stops at bit 31 or after 32 steps, so an allocator that never gets there fails the check below
  // instead of looping on. From 0x40000000 the next step gives 0x80000000 and ends it.
  for (int32_t i = 0; i < 32 && last != 0x80000000u; ++i) {
    const uint32_t next = NewObjectFlagBit();
    ASSERT_NE(next, 0u);
    ASSERT_EQ(next, last << 1);
    last = next;
  }
  EXPECT_EQ(last, 0x80000000u);
  EXPECT_EQ(NewObjectFlagBit(), 0u);
  ResetObjectFlagBits();
  EXPECT_EQ(NewObjectFlagBit(), GameObject::ScriptEventsOff << 1) << "from the first again";
  // Returns the bits taken here, so that later users in the same process find the full range.
  ResetObjectFlagBits();
}

}  // namespace
}  // namespace engine
