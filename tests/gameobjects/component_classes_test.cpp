/*
 * Checks the script classes for timers, dates, delegate tables, transform links and resource
 * loading, mostly from the script side: a test defines a class in its own VM, makes objects of it
 * and calls members by their hashes, then looks at the native state behind the object. Derived
 * fixtures add a delegate table or a resource registry with a reader that the test settles by
 * hand. Further tests cover mirroring script classes into the UI class registry, starting and
 * stopping the component module, and removing single classes. Much of the state is global, such as
 * the current VM, class handles and the registry, so tests put back what they change.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/entity/attachment_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_tick.h"
#include "core/scene/model_instance.h"
#include "core/scene/resource_load_module.h"
#include "core/scene/resource_loads.h"
#include "engine/hash.h"
#include "engine/memory.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "gameobjects/components/asset_reference.h"
#include "gameobjects/components/component_classes.h"
#include "gameobjects/components/delegate_table.h"
#include "gameobjects/components/interval_timer.h"
#include "gameobjects/components/resource_loader.h"
#include "gameobjects/components/script_class_desc.h"
#include "core/reflection/class_desc.h"
#include "core/objects/ui_class_desc.h"
#include "gameobjects/components/transform_link_members.h"
#include "gameobjects/game_object.h"
#include "gameobjects/script/game_object_classes.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/jobbindings/native_class.h"
#include "script/values/promise.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

using Kind = ScriptEntryKind;

// Gives each test a fresh VM and environment and makes them the current ones while it runs,
// because many of the functions under test look these up instead of taking them as arguments.
class ComponentClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
  }
  // Undone in the reverse order of SetUp, so the environment, which works on vm_, stops being
  // current before the VM does.
  void TearDown() override {
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
  }
  // Runs a class's registration handler directly on a new class, without registering it with the
  // environment. The script environment would otherwise run the handlers when it builds the class.
  ClassRef Define(const char* name, void (*handler)(ScriptClass*)) {
    ClassRef made = vm_.CreateClass(name);
    handler(made.Get());
    return made;
  }
  ScriptRef New(const ClassRef& scriptClass) {
    ScriptRef object;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &object);
    return object;
  }
  // Gives back only the result value and reports no failure: a call that did not go through is
  // seen only as a result the test did not expect.
  ScriptValue Call(ScriptObject* self, uint32_t member, std::vector<ScriptValue> args = {}) {
    ScriptValue result;
    vm_.InvokeByHash(self, member, static_cast<int32_t>(args.size()), args.data(), &result);
    return result;
  }

  // Declared before environment_, which is built on it and must be destroyed first.
  ScriptVm vm_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
};

std::vector<Kind> KindsOf(ScriptBindingTable* table) {
  std::vector<Kind> kinds;
  for (int32_t i = 0; i < table->EntryCount(); ++i) kinds.push_back(table->EntryAt(i)->Kind());
  return kinds;
}
// Writes out runs of equal kinds: one method and six properties become a list of seven entries,
// ready to compare with what KindsOf reads from a table.
std::vector<Kind> Runs(std::initializer_list<std::pair<Kind, int>> runs) {
  std::vector<Kind> kinds;
  for (auto [kind, n] : runs) kinds.insert(kinds.end(), static_cast<size_t>(n), kind);
  return kinds;
}

TEST_F(ComponentClassesTest, TablesHoldTheirEntriesInOrder) {
  const struct {
    const char* what;
    ScriptBindingTable* table;
    std::vector<Kind> kinds;
  } rows[] = {
      {"stopwatch", GetStopwatchBindingTable(), Runs({{Kind::Method, 4}})},
      {"delegate table", GetDelegateTableBindingTable(), Runs({{Kind::Method, 5}})},
      {"date-time", BuildDateTimeBindingTable(), Runs({{Kind::Method, 1}, {Kind::Property, 6}})},
      {"interval timer", BuildIntervalTimerBindingTable(),
       Runs({{Kind::Method, 8}, {Kind::Property, 2}, {Kind::Member, 6}})},
      {"resource loader", GetResourceLoaderBindingTable(), Runs({{Kind::Method, 2}})},
      {"resource request", GetResourceRequestBindingTable(), Runs({{Kind::Method, 2}})},
      {"transform link", BuildTransformLinkBindingTable(), Runs({{Kind::Method, 40}, {Kind::Property, 3}})},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(KindsOf(row.table), row.kinds) << row.what;
    for (int32_t i = 0; i < row.table->EntryCount(); ++i) {
      // The slot offset must follow from the entry's position alone; an entry put in the middle of
      // a table moves all those behind it.
      EXPECT_EQ(row.table->EntryAt(i)->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i)) << row.what << " " << i;
    }
  }
  // Declared members have no handle until a class applies the table; two
  // registrations share it without adding entries.
  ScriptBindingTable* timers = BuildIntervalTimerBindingTable();
  ClassRef first = Define("IntervalTimer", &IntervalTimerClassHandler);
  // A handle can be asked for only now that Define has applied the table to a class.
  const uint32_t tick = timers->MemberHandleOf(timer_events::Tick);
  EXPECT_NE(tick, InvalidMemberHandle);
  ClassRef second = Define("IntervalTimer", &IntervalTimerClassHandler);
  // Still the 8 methods, 2 properties and 6 members of the row above, after two registrations.
  EXPECT_EQ(timers->EntryCount(), 16);
  EXPECT_EQ(BuildIntervalTimerBindingTable(), timers);
}

TEST_F(ComponentClassesTest, DeclaredSlotsStartInvalid) {
  // The callback fills the table with one method and one declared member, so the two kinds of
  // fresh slot can be compared: the method's starts at 0, the member's at the invalid handle.
  ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMethod(1u, nullptr, nullptr, t.Slot(0));
    t.AddMember(2u, t.Slot(1));
  });
  EXPECT_EQ(table.HandleAt(table.Slot(1)), InvalidMemberHandle);
  EXPECT_EQ(table.HandleAt(table.Slot(0)), 0u);
}

TEST_F(ComponentClassesTest, CheckersReportCountResultThenArguments) {
  ClassRef link = Define("TransformLink", &TransformLinkClassHandler);
  ClassRef loader = Define("ResourceLoader", &RegisterResourceLoaderClass);
  ClassRef timer = Define("IntervalTimer", &IntervalTimerClassHandler);
  ScriptScope* linkScope = link->Scope();
  // The link's own class passes its pair test; a name in another case does not.
  const ScriptType linkType = ScriptType::Object("TransformLink");
  // Classes are matched by the hash of their name, so a difference in case makes it another class.
  const ScriptType wrongCase = ScriptType::Object("transformlink");
  ASSERT_TRUE(linkType.IsClass(NameHash("TransformLink")));
  // A table with a single method that has a checker but no code to run: it returns nothing and
  // takes one object of the link's class.
  ScriptBindingTableOf<1> probe([](ScriptBindingTableOf<1>& t) {
    t.AddMethod(0x1234u, nullptr, &CheckSignatureOf<expect::Void, expect::Class(NameHash("TransformLink"))>, t.Slot(0));
  });
  ClassRef probeClass = vm_.CreateClass("Probe");
  ScriptVm::ApplyBindingTable(&probe, probeClass.Get());
  const ScriptType voidType = ScriptType::Void();
  // One call as a compiler would see it: the member, the result type the caller wants and the
  // types of the arguments passed.
  struct Site {
    const char* what;
    ScriptScope* scope;
    uint32_t member;
    ScriptType result;
    std::vector<ScriptType> arguments;
    bool refused;
  };
  // The refused rows for the link's member each break one part of the same valid call, which
  // returns nothing and takes one object: first the count, then the result, then the argument. The
  // rows with kinds 8 and 10 show types that pass although they differ from the declared one.
  const Site sites[] = {
      {"class name fits", probeClass->Scope(), 0x1234u, voidType, {linkType}, false},
      {"class name in another case", probeClass->Scope(), 0x1234u, voidType, {wrongCase}, true},
      {"argument count", linkScope, 0x848d817du, voidType, {}, true},
      {"result type", linkScope, 0x848d817du, ScriptType::Int(), {ScriptType::Object("v")}, true},
      {"argument type", linkScope, 0x848d817du, voidType, {ScriptType::Int()}, true},
      {"object result takes kind 8", linkScope, 0x22b7e8afu, ScriptType(ScriptTypeKind::OtherObject), {}, false},
      {"int result takes kind 10", timer->Scope(), 0x712fe26fu, ScriptType(ScriptTypeKind::Enum, "E"), {}, false},
      {"int result refuses a float", timer->Scope(), 0x712fe26fu, ScriptType::Float(), {}, true},
      {"load takes a string", loader->Scope(), 0x9845165bu, ScriptType::Object("x"), {ScriptType::Int()}, true},
  };
  for (const Site& s : sites) {
    vm_.ClearRecords();
    // A return of true means that the call was refused, not that it fits.
    EXPECT_EQ(vm_.CheckCallSite(s.scope, s.member, s.result, s.arguments.data(),
                                static_cast<int32_t>(s.arguments.size())),
              s.refused)
        << s.what;
    if (s.refused) {
      // The records were cleared for this row, so exactly one report means that the checker stops
      // at the first mismatch.
      EXPECT_EQ(vm_.ReportCount(), 1) << s.what;
    }
  }
}

TEST_F(ComponentClassesTest, DateTimeFieldsTakeAnyValue) {
  ClassRef cls = Define("DateTime", &DateTimeClassHandler);
  ScriptRef date = New(cls);
  // No real date part can be -77, so reading it back shows that the property stores what it is
  // given without a range check.
  ScriptValue v = ScriptValue::FromInt(-77);
  vm_.SetProperty(date.Get(), 0xe6081a65u, &v);
  ScriptValue out;
  vm_.GetProperty(date.Get(), 0xe6081a65u, &out);
  EXPECT_EQ(out.AsInt(), -77);
  // The class's one method overwrites the fields with the present time, so the planted value must
  // be gone from the last field.
  Call(date.Get(), 0xfc4249f5u);
  EXPECT_GE(DateTimeOf(date.Get())->fields[0], 2000);  // the year first
  EXPECT_NE(DateTimeOf(date.Get())->fields[5], -77);
}

TEST_F(ComponentClassesTest, MissingStatesAreBadSelves) {
  ClassRef cls = vm_.CreateClass("DelegateTable");
  DelegateTableClassHandler(cls.Get());
  ClassRef bare = vm_.CreateClass("Bare");
  // The class gives its objects room for a native part but has no callback that would fill it, so
  // they exist without a state.
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  bare->SetCallbacks(&size, nullptr, nullptr);
  ScriptRef object = New(bare);
  vm_.ClearRecords();
  ScriptValue result;
  // True means that the call failed. The thunk is taken straight from the table because the Bare
  // class never had the table applied, and a lookup by hash would not find the member there.
  EXPECT_TRUE(vm_.CallThunk(
      [](ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
        // The table's clear member on an object with no state.
        ScriptBindingTable* t = GetDelegateTableBindingTable();
        return static_cast<ScriptMethodEntry*>(t->EntryAt(4))->thunk(vm, self, argc, argv, r);
      },
      object.Get(), 0, nullptr, &result));
  EXPECT_EQ(vm_.ReportCount(), 1);
}

// ---- delegate tables -------------------------------------------------------------------

class DelegateTableTest : public ComponentClassesTest {
 protected:
  // The base comes first, since defining a class needs the VM. state_ only borrows the state
  // inside table_ and is no longer valid once the last holder of that object lets go.
  void SetUp() override {
    ComponentClassesTest::SetUp();
    tableClass_ = Define("DelegateTable", &DelegateTableClassHandler);
    table_ = New(tableClass_);
    state_ = DelegateTableOf(table_.Get());
    thingClass_ = vm_.CreateClass("Thing");
  }
  // Each name is followed by a space, the last one too, so an empty table gives an empty string.
  std::string Names() {
    std::string text;
    for (const EngineString& name : state_->Names()) text += std::string(name.View()) + " ";
    return text;
  }
  // Goes through the script member, so its argument handling is tested along with the state.
  void Add(ScriptObject* object, const char* name) {
    Call(table_.Get(), 0xbfe08382u, {ScriptValue::FromObject(object), ScriptValue::FromString(name)});
  }
  // Members of a derived fixture are destroyed before those of its base, so these references are
  // gone before the VM is.
  ClassRef tableClass_;
  ScriptRef table_;
  DelegateTableState* state_ = nullptr;
  ClassRef thingClass_;
};

TEST_F(DelegateTableTest, ListsStaySortedAndDeadObjectsGo) {
  ASSERT_EQ(CurrentDelegateTable(), state_);
  ScriptRef a = New(thingClass_);
  ScriptRef b = New(thingClass_);
  // Added in falling order so that the sorted result cannot come from the order of the calls.
  for (const char* name : {"gamma", "beta", "alpha"}) Add(a.Get(), name);
  Add(b.Get(), "beta");
  EXPECT_EQ(Names(), "alpha beta gamma ");
  EXPECT_TRUE(Call(table_.Get(), 0x80524144u, {ScriptValue::FromObject(b.Get()), ScriptValue::FromString("beta")})
                  .AsBool());
  // b is only in "beta", although "alpha" exists: both the object and the name have to match.
  EXPECT_FALSE(Call(table_.Get(), 0x80524144u, {ScriptValue::FromObject(b.Get()), ScriptValue::FromString("alpha")})
                   .AsBool());
  const ScriptValue list1 = Call(table_.Get(), 0x5268e315u, {ScriptValue::FromString("beta")});
  const ScriptValue list2 = Call(table_.Get(), 0x5268e315u, {ScriptValue::FromString("beta")});
  // Two requests for one name return the same list object, not a copy for each call.
  EXPECT_EQ(list1.AsObject(), list2.AsObject());
  EXPECT_TRUE(Call(table_.Get(), 0x5268e315u, {ScriptValue::FromString("none")}).AsObject() == nullptr);

  // a was in all three lists. The purge takes it out and also drops the names left empty, so only
  // "beta", which still has b, remains.
  vm_.KillObject(a.Get());
  DelegateTablePurgeTick();
  EXPECT_EQ(Names(), "beta ");
  EXPECT_FALSE(state_->Contains(a.Get(), "beta"));

  // Remove leaves an empty entry for the purge.
  Call(table_.Get(), 0x2c6397deu, {ScriptValue::FromObject(b.Get()), ScriptValue::FromString("beta")});
  EXPECT_EQ(Names(), "beta ");
  DelegateTablePurgeTick();
  EXPECT_EQ(Names(), "");
}

TEST_F(DelegateTableTest, SceneObjectsLeavingTheWorldDrop) {
  // The scene-object class as a class of this VM (its own table is not
  // applied here); its objects hold their game objects weakly, as a game object's own script object does.
  const WeakRef previous = GameObjectClassHandle().ref;
  ClassRef sceneClass = vm_.CreateClass("SceneThing");
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  sceneClass->SetCallbacks(&size, nullptr, nullptr);
  // From here on objects of this class count as game objects for the table; objects of the Thing
  // class do not.
  GameObjectClassHandle().ref.Assign(sceneClass.Get());
  auto* staying = new GameObject;
  auto* leaving = new GameObject;
  // The flag marks both as being in the world; without it the purge could not tell the one that
  // leaves from the one that stays.
  staying->objectFlags = leaving->objectFlags = RegisteredObject::Registered;
  ScriptRef s = New(sceneClass);
  ScriptRef l = New(sceneClass);
  ScriptRef plain = New(thingClass_);
  // The script objects hold these game objects weakly, so the test owns both and deletes them
  // itself.
  native_class_detail::InstallObjectWeakHolder(s.Get(), staying, staying->WeakBlockSlot());
  native_class_detail::InstallObjectWeakHolder(l.Get(), leaving, leaving->WeakBlockSlot());
  for (ScriptObject* o : {s.Get(), l.Get(), plain.Get()}) state_->Add(o, "targets");
  std::vector<GameObject*> found;
  EXPECT_TRUE(state_->CollectNativeObjects("targets", &found));
  // The plain object is in the list too but has no game object behind it, so it is passed over.
  EXPECT_EQ(found, (std::vector<GameObject*>{staying, leaving}));
  // The sensors' form: the same elements, as their script objects.
  std::vector<WeakRef> refs;
  EXPECT_TRUE(SensorMembersOfCurrentTable("targets", &refs));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].Get(), s.Get());
  EXPECT_EQ(refs[1].Get(), l.Get());
  refs.clear();
  EXPECT_FALSE(SensorMembersOfCurrentTable("nothing", &refs));

  // The script object of the leaving one is still alive and held by the test; the flag alone is
  // reason enough for the purge to drop it.
  leaving->objectFlags |= RegisteredObject::DestroyRequested;
  DelegateTablePurgeTick();
  EXPECT_TRUE(state_->Contains(s.Get(), "targets"));
  EXPECT_FALSE(state_->Contains(l.Get(), "targets"));
  EXPECT_TRUE(state_->Contains(plain.Get(), "targets"));

  // Collecting over dead objects only: true and nothing.
  vm_.KillObject(s.Get());
  // With plain removed and s dead, the list has nothing to collect. The result stays true because
  // the name is still known, and the vector is emptied of the two pointers from before.
  state_->Remove(plain.Get(), "targets");
  EXPECT_TRUE(state_->CollectNativeObjects("targets", &found));
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(state_->CollectNativeObjects("nothing", &found));

  // The table and the references let go of the script objects before the game objects are deleted.
  state_->Clear();
  s.Reset();
  l.Reset();
  delete staying;
  delete leaving;
  GameObjectClassHandle().ref = previous;
}

// A scene object whose script keeps the table in a field and lists itself
// in it: once the world lets go of the object, the table is held only by
// that list. The frame's purge drops the object, which takes the table
// (and its state) with it; the purge must be done with the state by then.
TEST_F(DelegateTableTest, APurgeThatFreesTheLastHolderOfItsTableFinishes) {
  const WeakRef previous = GameObjectClassHandle().ref;
  ClassRef sceneClass = vm_.CreateClass("SceneHolder");
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  sceneClass->SetCallbacks(&size, nullptr, nullptr);
  // The field is added before any object of the class is made, so that the holder has room for it.
  platform::LayoutOf(sceneClass.Get())->AddMember("table", platform::FieldMember, ScriptType::Object(""));
  GameObjectClassHandle().ref.Assign(sceneClass.Get());
  auto* leaving = new GameObject;
  leaving->objectFlags = RegisteredObject::Registered;
  ScriptRef holder = New(sceneClass);
  native_class_detail::InstallObjectWeakHolder(holder.Get(), leaving, leaving->WeakBlockSlot());
  // Closes the circle: the object holds the table through this field, and the table will hold the
  // object through its lists. Zero means that the field was set.
  ASSERT_EQ(platform::SetField(holder.Get(), 0, ScriptValue::FromObject(table_.Get())), 0);
  ScriptRef other = New(thingClass_);
  // Three names, so that the purge still has lists to deal with around the point where the last
  // count on the object goes. "zeta" also holds an object that outlives the table.
  for (const char* name : {"alpha", "self", "zeta"}) Add(holder.Get(), name);
  Add(other.Get(), "zeta");
  // A weak reference shows whether the object is gone without keeping it alive.
  WeakRef watch;
  watch.Assign(holder.Get());
  // After this and the next line the object and the table are held only by each other.
  holder.Reset();
  table_.Reset();
  // The borrowed pointer is cleared because the purge below destroys the state it points to.
  state_ = nullptr;
  ASSERT_NE(CurrentDelegateTable(), nullptr) << "the table lives through its own list";

  leaving->objectFlags |= RegisteredObject::DestroyRequested;
  DelegateTablePurgeTick();
  EXPECT_EQ(watch.Get(), nullptr) << "the object went with the purge";
  EXPECT_EQ(CurrentDelegateTable(), nullptr) << "and its table with it";
  // The one count left is the test's own.
  EXPECT_EQ(other->refCount, 1) << "the other list's count went with the table";

  watch.Release();
  delete leaving;
  GameObjectClassHandle().ref = previous;
}

TEST_F(DelegateTableTest, OnlyTheCurrentTableIsClearedOnDestruction) {
  // A newly made table takes over as the current one while the older is still alive.
  ScriptRef newer = New(tableClass_);
  DelegateTableState* newest = DelegateTableOf(newer.Get());
  ASSERT_EQ(CurrentDelegateTable(), newest);
  table_.Reset();  // the older table goes: the newer stays current
  EXPECT_EQ(CurrentDelegateTable(), newest);
  newer.Reset();
  EXPECT_EQ(CurrentDelegateTable(), nullptr);
}

// ---- transform links ------------------------------------------------------------------

TEST_F(ComponentClassesTest, TransformLinkMembers) {
  const WeakRef previous = NodeAttachmentClassSlot();
  ClassRef cls = Define("TransformLink", &TransformLinkClassHandler);
  // The pool is attached to the class defined just before, so the order of these two steps
  // matters.
  CreateTransformLinkPool(1000);
  ASSERT_NE(cls->InstancePool(), nullptr);
  EXPECT_EQ(cls->InstancePool()->capacity, 1000);
  ScriptRef link = New(cls);
  ScriptValue out;
  // A link with nothing attached gives an empty string for this property, not nil, and null
  // objects for the two below.
  vm_.GetProperty(link.Get(), 0x0ee2b8a0u, &out);
  EXPECT_TRUE(out.Is(ScriptValueTag::String));
  EXPECT_TRUE(out.AsString()->View().empty());
  for (uint32_t property : {0x7b3ef444u, 0x66bceec3u}) {
    vm_.GetProperty(link.Get(), property, &out);
    EXPECT_EQ(out.AsObject(), nullptr);
  }
  EXPECT_FALSE(Call(link.Get(), 0x52ddb65fu).AsBool());

  TransformAttachment* fixed = NewFixedAttachment(Matrix4::RotateY(1.0f));
  SetNodeAttachment(link.Get(), fixed);
  // The test gives up its count and goes on using the pointer, which stays valid because the link
  // holds a count of its own.
  TransformAttachment::Release(fixed);
  EXPECT_TRUE(Call(link.Get(), 0x52ddb65fu).AsBool());
  for (bool flag : {false, true}) {
    // Cleared on each pass, so that the flag seen afterwards was set by this call and is not left
    // from the pass before.
    fixed->ClearOverrideRotation();
    Call(link.Get(), 0x5ad9577fu, {ScriptValue::FromBool(flag)});
    EXPECT_NE(fixed->Flags() & TransformAttachment::OverrideRotationFlag, 0u) << flag;
    // For both arguments the rotation part ends as the identity, although the attachment itself
    // was made with a turn about y.
    const Matrix4& o = fixed->Override();
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(o.m[r][c], r == c ? 1.0f : 0.0f) << flag;
    }
  }
  // The link goes before the pool of its class is destroyed, so no instance is left when the pool
  // goes.
  link.Reset();
  DestroyTransformLinkPool();
  EXPECT_EQ(cls->InstancePool(), nullptr);
  NodeAttachmentClassSlot() = previous;
}

// ---- resource loaders ------------------------------------------------------------------

std::map<std::string, ModelResource>* g_resources = nullptr;
// The registry is given a plain function, which cannot carry the fixture with it; that is why the
// map is reached through a global pointer. An unknown name gives null.
ModelResource* LookUp(std::string_view name) {
  auto it = g_resources->find(std::string(name));
  return it != g_resources->end() ? &it->second : nullptr;
}
// A reader that never finishes by itself: its reads stay open until a test resolves them, so a
// test can look at the state in between.
class ManualReader : public AsyncFileReader {
 public:
  // Each request gets a new future, and the vector keeps it, so its size is the number of reads
  // begun.
  FutureRef<ReadResult> Read(const ReadRequest&) override {
    reads.push_back(Future<ReadResult>::Create());
    return reads.back();
  }
  std::vector<FutureRef<ReadResult>> reads;
};

// Adds a registry with two resources: "crate" streams one chunk of four bytes and needs a read,
// while "plain" streams nothing and is ready without one.
class ResourceLoaderTest : public ComponentClassesTest {
 protected:
  void SetUp() override {
    ComponentClassesTest::SetUp();
    // Set before any load, since LookUp uses the pointer without a check for null.
    g_resources = &resources_;
    ModelResource& crate = resources_["crate"];
    crate.streamedData = 1;
    crate.filePath = EngineString("crate.model");
    crate.chunkTable = {{0, 4}};
    crate.streamedChunks = {0};
    resources_["plain"].streamedData = 0;
    registry_ = new ResourceLoadRegistry(&LookUp, &reader_);
    loader_ = ResourceLoaderState::Create(registry_);
    loaderClass_ = Define("ResourceLoader", &RegisterResourceLoaderClass);
    requestClass_ = Define("ResourceRequest", &RegisterResourceRequestClass);
    promiseClass_ = vm_.CreateClass("Promise");
  }
  // The forced mode is global and would reach later tests. The loader works on the registry and
  // goes before it, and the registry goes before the map its lookup reads.
  void TearDown() override {
    SetForceSyncResourceLoad(false);
    ResourceLoaderState::Release(loader_);
    registry_->Release();
    g_resources = nullptr;
    ComponentClassesTest::TearDown();
  }
  // Asks the loader directly, without a script call. The reference comes back empty when no
  // request object could be made.
  ScriptRef Load(const char* name) {
    ScriptRef request;
    loader_->Load(&request, name);
    return request;
  }
  int32_t StateOf(const ScriptRef& request) { return ResourceRequestOf(request.Get())->PromiseState(); }
  // Resolves only the newest read, with as many bytes as the crate's chunk has. At least one read
  // must have been begun, and the tick is needed for the registry to take up the result.
  void Settle() {
    auto buffer = ReadResult::Adopt(new ReadBuffer());
    buffer->bytes.assign(4, 1);
    reader_.reads.back()->Resolve(buffer);
    registry_->Tick();
  }

  std::map<std::string, ModelResource> resources_;
  ManualReader reader_;
  ResourceLoadRegistry* registry_ = nullptr;
  ResourceLoaderState* loader_ = nullptr;
  ClassRef loaderClass_, requestClass_, promiseClass_;
};

TEST_F(ResourceLoaderTest, TwoLoadsShareOneRead) {
  ScriptRef loaderObject;
  ASSERT_TRUE(NewResourceLoaderObject(&loaderObject, loader_));
  // The first load goes through the script member and the second straight to the loader, so both
  // ways are shown to meet at one entry.
  const ScriptValue first = Call(loaderObject.Get(), 0x9845165bu, {ScriptValue::FromString("crate")});
  ScriptRef a(first.AsObject());
  ScriptRef b = Load("crate");
  ASSERT_TRUE(a && b);
  // The read begins in the tick, not in the load, so both requests are already waiting when it is
  // made.
  registry_->Tick();
  EXPECT_EQ(reader_.reads.size(), 1u);
  EXPECT_EQ(StateOf(a), Promise::Pending);
  Settle();
  EXPECT_EQ(StateOf(a), Promise::Resolved);
  EXPECT_EQ(StateOf(b), Promise::Resolved);
  EXPECT_EQ(reader_.reads.size(), 1u);
  const ScriptValue promise = Call(a.Get(), 0x789cd1cbu);
  EXPECT_NE(promise.AsObject(), nullptr);
}

TEST_F(ResourceLoaderTest, LoadedOrForcedLoadsResolveDuringTheCall) {
  // Nothing has to be read for this resource, but the first load still needs one tick to settle.
  ScriptRef first = Load("plain");
  registry_->Tick();
  EXPECT_EQ(StateOf(first), Promise::Resolved);
  EXPECT_EQ(StateOf(Load("plain")), Promise::Resolved);  // the entry is already loaded

  // In forced mode even a name never loaded before resolves inside the call, with no tick in
  // between.
  SetForceSyncResourceLoad(true);
  resources_["other"].streamedData = 0;
  EXPECT_EQ(StateOf(Load("other")), Promise::Resolved);
}

TEST_F(ResourceLoaderTest, ReleaseAndCancelDropListeners) {
  // This listener does not come from the loader. Releasing the name drops it along with the
  // request's own, so the count goes from 2 to 0.
  ListenerRef objectModel = registry_->AddListener("crate");
  ScriptRef request = Load("crate");
  ResourceLoadEntry* entry = registry_->Find("crate");
  EXPECT_EQ(entry->ListenerCount(), 2);
  loader_->ReleaseName("crate");
  EXPECT_EQ(entry->ListenerCount(), 0);

  ScriptRef cancelled = Load("crate");
  EXPECT_EQ(entry->ListenerCount(), 1);
  Call(cancelled.Get(), 0xd00ae47cu);
  Call(cancelled.Get(), 0xd00ae47cu);  // nothing left to remove
  EXPECT_EQ(entry->ListenerCount(), 0);
  // A cancelled request is neither resolved nor rejected; its promise stays pending even when the
  // registry goes on.
  registry_->Tick();
  EXPECT_EQ(StateOf(cancelled), Promise::Pending);

  // A request made by a script has no listener: cancel does nothing.
  ScriptRef bare = New(requestClass_);
  Call(bare.Get(), 0xd00ae47cu);
  EXPECT_EQ(StateOf(bare), Promise::Pending);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(ComponentClassesTest, ScriptClassesAreMirroredOnce) {
  ClassRef root = vm_.CreateClass("ComponentsProbeRoot");
  ClassRef child = vm_.CreateClass("ComponentsProbeChild");
  platform::LayoutOf(child.Get())->SetParent(root);
  // Only the child is asked for, and the entry for its parent is made on the way.
  ClassEntry* made = EnsureScriptClassDesc(child.Get());
  ASSERT_NE(made, nullptr);
  ClassEntry* rootEntry = GetUiClassDesc()->FindByName("ComponentsProbeRoot");
  ASSERT_NE(rootEntry, nullptr);
  EXPECT_EQ(made->parent, rootEntry);
  EXPECT_EQ(rootEntry->parent, nullptr);
  // Asking again returns the entries already made, so their addresses can be compared.
  EXPECT_EQ(EnsureScriptClassDesc(child.Get()), made);
  EXPECT_EQ(EnsureScriptClassDesc(root.Get()), rootEntry);
  // The registry outlives the test, so its entries are removed, the child before the parent it
  // points to.
  GetUiClassDesc()->RemoveEntry(made);
  GetUiClassDesc()->RemoveEntry(rootEntry);

  // Parents that loop (script text can declare them so) end in one entry
  // each, the one made deepest standing as the other's parent.
  ClassRef first = vm_.CreateClass("ComponentsProbeLoopA");
  ClassRef second = vm_.CreateClass("ComponentsProbeLoopB");
  platform::LayoutOf(first.Get())->SetParent(second);
  platform::LayoutOf(second.Get())->SetParent(first);
  ASSERT_NE(EnsureScriptClassDesc(first.Get()), nullptr);
  ClassEntry* a = GetUiClassDesc()->FindByName("ComponentsProbeLoopA");
  ClassEntry* b = GetUiClassDesc()->FindByName("ComponentsProbeLoopB");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Either class may be the one at the end of the chain. What counts is that exactly one of them
  // has no parent, so a walk upwards comes to an end.
  EXPECT_TRUE((a->parent == b && b->parent == nullptr) || (b->parent == a && a->parent == nullptr));
  GetUiClassDesc()->RemoveEntry(a);
  GetUiClassDesc()->RemoveEntry(b);
  // Opens the loop again, so that the classes do not go on naming each other as parents.
  platform::LayoutOf(first.Get())->SetParent(ClassRef());
}

// The registry deletes an entry it cannot take: mirroring a class when
// its entry list cannot grow gave the entry back to the allocator twice.
TEST_F(ComponentClassesTest, AScriptClassWhoseEntryCannotBeListedIsLeftOut) {
  ClassDesc* registry = GetUiClassDesc();
  constexpr size_t kListSize = 4096;
  // Two ways to refuse memory: failAll refuses any large request and notes the size of the first,
  // failSize refuses requests of exactly one size.
  struct Probe {
    bool failAll = false;
    size_t failSize = 0;
    size_t firstSize = 0;
  } probe;
  // Takes the hook away even when an ASSERT leaves the test early. It is declared after probe and
  // so runs before probe, which the hook points to, is gone.
  struct HookOff {
    ~HookOff() { SetAllocationFailureHook(nullptr, nullptr); }
  } hookOff;
  SetAllocationFailureHook(
      [](size_t size, void* context) {
        auto* p = static_cast<Probe*>(context);
        // Only lists grow this large; texts never do.
        if (p->failAll && size >= kListSize) {
          if (p->firstSize == 0) p->firstSize = size;
          return true;
        }
        return p->failSize != 0 && size == p->failSize;
      },
      &probe);
  // Fill the registry up to the point where the next name makes one of its
  // lists grow past any text's size; that growth's size is the one to refuse.
  std::vector<std::string> fillers;
  for (int32_t i = 0; i < 8192; ++i) {
    fillers.push_back("ComponentsProbeFill" + std::to_string(i));
    // Reset on each pass, so the size left at the end belongs to the add that failed.
    probe.firstSize = 0;
    ClassEntry* filler = new ClassEntry(fillers.back());
    // Switched on for AddEntry alone, so that neither the name nor the entry can be refused.
    probe.failAll = true;
    const bool added = registry->AddEntry(filler);
    probe.failAll = false;
    // The registry has already deleted the refused entry, so only its name is taken back here; the
    // clean-up below must look up just the names that are listed.
    if (!added) {
      fillers.pop_back();
      break;
    }
  }
  // Makes sure the loop ended on a refused growth and did not simply run out of its 8192 names.
  ASSERT_GE(probe.firstSize, kListSize);
  ClassRef cls = vm_.CreateClass("ComponentsProbeUnlisted");
  // The refused growth never took place, so the next entry asks for the same size again and is
  // refused at the same point.
  probe.failSize = probe.firstSize;
  EXPECT_EQ(EnsureScriptClassDesc(cls.Get()), nullptr);
  probe.failSize = 0;
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(registry->FindByName("ComponentsProbeUnlisted"), nullptr);
  ClassEntry* listed = EnsureScriptClassDesc(cls.Get());
  ASSERT_NE(listed, nullptr) << "with memory back the class is mirrored";
  registry->RemoveEntry(listed);
  // The registry is shared with other tests, so every filler that was listed is taken out again.
  for (const std::string& name : fillers) registry->RemoveEntry(registry->FindByName(name));
}

}  // namespace
}  // namespace engine

#include "core/jobs/frame_scheduler.h"
#include "gameobjects/components/component_module.h"
#include "render/scene/sensors.h"

namespace engine {
namespace {

TEST_F(ComponentClassesTest, ModuleStartInstallsHandlersAndTheLoaderFunction) {
  // The component module's loader builds on this module, so it is started first and shut down
  // last.
  ASSERT_TRUE(ResourceLoadModule::Init(nullptr));
  // Other modules may have callbacks of their own, so the checks compare with this number and not
  // with zero.
  const int32_t perFrame = PostFrameCallbackCount();
  ASSERT_TRUE(InitComponentScriptModule());
  ASSERT_TRUE(InitComponentScriptModule());  // a second start adds nothing
  for (uint32_t hash : {IntervalTimerClassHash, StopwatchClassHash, DelegateTableClassHash, DateTimeClassHash,
                        ResourceLoaderClassHash, ResourceRequestClassHash}) {
    EXPECT_EQ(environment_.HandlerCount(hash), 1) << std::hex << hash;
  }
  // The handlers run in the order they were added: the pool can only be attached once the class is
  // registered.
  EXPECT_EQ(environment_.HandlerCount(NodeAttachmentClassHash), 2);  // class, then its pool
  // The named-list purge is the one entry the module adds to the frame's
  // per-frame callbacks (the timers tick from the list before the graph).
  EXPECT_EQ(PostFrameCallbackCount(), perFrame + 1);
  EXPECT_FALSE(HasPostGraphFunction(&DelegateTablePurgeTick));
  EXPECT_EQ(GetSensorGroupSource(), &SensorMembersOfCurrentTable) << "sensors search the named lists";

  // The global function boxes the loader into an object of this class, so the class must exist
  // before the call.
  ClassRef loaderClass = Define("ResourceLoader", &RegisterResourceLoaderClass);
  environment_.BindGlobalFunctions();
  const auto function = vm_.FindMember(environment_.GlobalScope(), GetResourceLoaderHash);
  ScriptValue result;
  vm_.CallMember(nullptr, function.handle, 0, nullptr, &result);
  ASSERT_NE(result.AsObject(), nullptr);
  EXPECT_EQ(ResourceLoaderOf(result.AsObject()), GlobalResourceLoaderState());
  // Lets go of the loader object well before the shutdown takes the loader's state away.
  result = ScriptValue();
  // The link class a script declares runs both start-up handlers: its
  // registration, then its pool of 1000.
  ClassRef declared = environment_.BuildClass(NodeAttachmentClassHash);
  ASSERT_TRUE(declared);
  ASSERT_NE(declared->InstancePool(), nullptr);
  EXPECT_EQ(declared->InstancePool()->capacity, 1000);
  // Another link class takes the place of the declared one as the class the pool functions work
  // on, so the shutdown below is checked against this one.
  ClassRef linkClass = Define("TransformLink", &TransformLinkClassHandler);
  CreateTransformLinkPool(8);
  ASSERT_NE(linkClass->InstancePool(), nullptr);

  // One shutdown undoes both starts: the handlers, the callback, the sensor source and the loader
  // are all gone afterwards.
  ShutdownComponentScriptModule();
  EXPECT_EQ(linkClass->InstancePool(), nullptr) << "the shutdown detaches the link class's pool";
  ResourceLoadModule::Shutdown(nullptr);
  EXPECT_EQ(environment_.HandlerCount(IntervalTimerClassHash), 0);
  EXPECT_EQ(environment_.HandlerCount(NodeAttachmentClassHash), 0);
  EXPECT_EQ(PostFrameCallbackCount(), perFrame);
  EXPECT_EQ(GetSensorGroupSource(), nullptr);
  EXPECT_EQ(GlobalResourceLoaderState(), nullptr);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(ResourceLoaderTest, RequestsBoxedTwiceShareOneState) {
  ResourceRequestState* state = ResourceRequestState::Create();
  ScriptRef a;
  ScriptRef b;
  ASSERT_TRUE(NewResourceRequestObject(&a, requestClass_, state));
  // The form without a class uses the request class registered in SetUp.
  ASSERT_TRUE(NewResourceRequestObject(&b, state));
  EXPECT_EQ(ResourceRequestOf(a.Get()), ResourceRequestOf(b.Get()));
  // One count is the creator's and one belongs to each of the two objects. After the release and
  // the reset below, b alone keeps the state alive.
  EXPECT_EQ(state->count, 3);
  ResourceRequestState::Release(state);
  a.Reset();
  EXPECT_EQ(ResourceRequestOf(b.Get())->PromiseState(), Promise::Pending);  // still held
  EXPECT_FALSE(NewResourceLoaderObject(&a, ClassRef(), loader_));  // no class, no object
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(ResourceLoaderTest, APromiseSettlesOnTheFirstCompletionOnly) {
  ScriptRef request = Load("crate");
  ResourceRequestState* state = ResourceRequestOf(request.Get());
  // Only the object's: the callables hold the promise, so a cancelled load
  // that never settles cannot keep the request alive.
  EXPECT_EQ(state->count, 1);
  registry_->Tick();
  Settle();
  EXPECT_EQ(state->PromiseState(), Promise::Resolved);
  EXPECT_EQ(state->count, 1);
  // The listener stays: a flush drops the data and the next ticks read it again.
  registry_->Flush();
  registry_->Tick();
  ASSERT_EQ(reader_.reads.size(), 2u);
  Settle();
  EXPECT_EQ(state->PromiseState(), Promise::Resolved);
  EXPECT_EQ(state->count, 1);
}

// Removing a loader class by its hash lets the class go as well: a load
// boxes its request into no object afterwards, where a kept class would
// still hand scripts objects of a class the environment no longer has.
TEST_F(ResourceLoaderTest, ARemovedRequestClassBoxesNoMoreRequests) {
  ASSERT_NE(Load("crate").Get(), nullptr);
  EXPECT_TRUE(UnregisterComponentClass(&environment_, ResourceRequestClassHash));
  EXPECT_EQ(Load("crate").Get(), nullptr);
  ScriptRef loader;
  // Made while the class is still there, to show that the same call fails once it is removed.
  ASSERT_TRUE(NewResourceLoaderObject(&loader, loader_));
  EXPECT_TRUE(UnregisterComponentClass(&environment_, ResourceLoaderClassHash));
  EXPECT_FALSE(NewResourceLoaderObject(&loader, loader_));
  // The failed call also empties the reference, which held the object made before the removal.
  EXPECT_EQ(loader.Get(), nullptr);
}

// One of the seven classes goes by its hash: its handlers leave the
// environment; another hash is refused.
TEST_F(ComponentClassesTest, AComponentClassIsRemovedByItsHash) {
  RegisterDateTimeClass(&environment_);
  RegisterDelegateTableClass(&environment_);
  ASSERT_GT(environment_.HandlerCount(DateTimeClassHash), 0);
  // The form without an environment works on the current one, which the fixture has set to its
  // own.
  EXPECT_TRUE(UnregisterComponentClass(DateTimeClassHash));
  EXPECT_EQ(environment_.HandlerCount(DateTimeClassHash), 0);
  EXPECT_GT(environment_.HandlerCount(DelegateTableClassHash), 0) << "only that class goes";
  EXPECT_TRUE(UnregisterComponentClass(&environment_, DelegateTableClassHash));
  EXPECT_EQ(environment_.HandlerCount(DelegateTableClassHash), 0);
  // A hash that belongs to none of the component classes gives false.
  EXPECT_FALSE(UnregisterComponentClass(&environment_, 0x12345678u));
}

// Assigning reference arrays copies names and counts pointers, empties
// what the destination held, and leaves an array assigned to itself alone.
TEST(AssetReferenceArrayTest, AssignCopiesNamesAndCountsEachPointer) {
  EngineArray source, destination;
  ASSERT_TRUE(source.Reserve(2, AssetReferenceArray::ElementWord));
  // Reserve gives bare memory, so the elements are constructed in place and the count is set by
  // hand once both exist.
  auto* items = static_cast<AssetReference*>(source.items);
  CountedRef shared = CountedRef::Adopt(new CountedObject());
  for (int32_t i = 0; i < 2; ++i) ::new (&items[i]) AssetReference{EngineString(i == 0 ? "a" : "b"), shared};
  source.count = 2;
  const int32_t before = shared.Get()->RefCount();
  AssetReferenceArray::Assign(destination, source);
  ASSERT_EQ(destination.count, 2);
  EXPECT_EQ(std::string(ArrayAt<AssetReference>(destination, 1).name.View()), "b");
  // Each copied element takes its own count on the shared object, two in all.
  EXPECT_EQ(shared.Get()->RefCount(), before + 2);
  // Emptying the destination first would destroy the source here, since both are the same array.
  AssetReferenceArray::Assign(destination, destination);
  EXPECT_EQ(destination.count, 2);
  EngineArray empty;
  AssetReferenceArray::Assign(destination, empty);
  EXPECT_EQ(destination.count, 0);
  EXPECT_EQ(shared.Get()->RefCount(), before) << "the emptied elements gave their counts back";
  // The arrays know nothing of their element type, so they are freed through the class that does.
  AssetReferenceArray::Free(destination);
  AssetReferenceArray::Free(source);
}

}  // namespace
}  // namespace engine
