/*
 * Checks the script-facing animation classes at three levels: the static roster with its binding
 * tables, live objects made in a script VM, and the checkers that compare call-site types. The
 * roster and signature tests need no fixture; the others share one VM and one environment, whose
 * class handlers are registered before a test and removed after it. A fixture test builds a class
 * first, creates objects of it by class hash, then reaches the members by hash and compares them
 * with the native part. Throughout, GetProperty and SetProperty are expected to return false when
 * they succeed, whereas InvokeByHash returns true when the member ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "anim/animation_companions.h"
#include "anim/animation_component.h"
#include "anim/animation_script_classes.h"
#include "core/entity/entity.h"
#include "core/entity/entity_classes.h"
#include "core/entity/entity_script.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/utility/hit_record.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {
using platform::VmReportKind;

// Pins the shape of the roster as totals, so adding a class, resizing a native part or changing a
// registrar shows up here first. Several classes share a size, which is why sizes are tallied
// instead of listed per class.
TEST(AnimClassRoster, SizesRegistrarsAndTables) {
  std::map<uint32_t, int> sizes;
  int pooled = 0, finalized = 0, setUp = 0;
  for (const AnimClassInfo& c : AnimClasses) {
    ++sizes[c.nativeSize];
    // The flags add as 0 or 1, so each sum is the number of classes that have the flag.
    pooled += c.pooled;
    finalized += c.finalized;
    setUp += c.registrar == AnimRegistrar::SetUp;
    ScriptBindingTable* table = GetAnimBindingTable(c.hash);
    ASSERT_NE(table, nullptr) << c.name;
    EXPECT_EQ(table, GetAnimBindingTable(c.hash)) << "built once";
    for (int32_t k = 0; k < table->EntryCount(); ++k) {
      // Slots are contiguous: the first is at byte 16 and each takes 8 bytes, so entry 3 sits at
      // 16 + 8 * 3 = 40. An entry inserted in the middle moves the ones after it.
      EXPECT_EQ(table->EntryAt(k)->SlotOffset(), 16 + 8 * k) << c.name;
    }
  }
  // Keys are native sizes in bytes and values are how many classes have that size. The values add
  // up to 12 + 1 + 5 + 1 + 1 + 2 + 2 + 1 = 25 classes.
  EXPECT_EQ(sizes, (std::map<uint32_t, int>{{16, 12}, {24, 1}, {40, 5}, {48, 1}, {56, 1}, {64, 2}, {72, 2}, {80, 1}}));
  EXPECT_EQ(pooled, 6);
  EXPECT_EQ(finalized, 5);
  EXPECT_EQ(setUp, 17);
  EXPECT_EQ(GetAnimBindingTable(0x4334849fu)->EntryCount(), 50);
  EXPECT_EQ(GetAnimBindingTable(0x574637beu)->EntryCount(), 29);
  EXPECT_EQ(GetAnimBindingTable(0xc8f05c79u)->EntryCount(), 16);
  EXPECT_EQ(GetAnimBindingTable(0x2554ca8fu)->EntryCount(), 11);
}

// The four large tables bind every property with the flag word 1 but the
// computed ones, which carry 0.
TEST(AnimClassRoster, LargeTablesBindPropertiesWithFlagOneButTheComputedOnes) {
  // Pairs a class with the hashes of the properties expected to carry 0; a property missing from
  // the list is expected to carry 1.
  struct Table {
    uint32_t classHash;
    std::vector<uint32_t> computed;
  };
  // An empty list means that every property of that class must carry 1. The hash 0x9a5e2683 recurs
  // in three classes; it is the entity property that EntityMembersOfTheComponentClasses reads and
  // clears.
  const Table tables[] = {{0xc8f05c79u, {}},
                          {0x2554ca8fu, {0x9a5e2683u}},
                          {0x574637beu, {0x9a5e2683u}},
                          {0x4334849fu, {0x7b3ef444u, 0x9a5e2683u}}};
  for (const Table& t : tables) {
    ScriptBindingTable* table = GetAnimBindingTable(t.classHash);
    ASSERT_NE(table, nullptr) << std::hex << t.classHash;
    int properties = 0;
    for (int32_t k = 0; k < table->EntryCount(); ++k) {
      ScriptBindingEntry* entry = table->EntryAt(k);
      // Filters before the cast below, which is valid only for property entries.
      if (entry->Kind() != ScriptEntryKind::Property) continue;
      ++properties;
      const uint32_t hash = entry->MemberHash();
      const bool computed = std::find(t.computed.begin(), t.computed.end(), hash) != t.computed.end();
      EXPECT_EQ(static_cast<ScriptPropertyEntry*>(entry)->flags, computed ? 0u : 1u)
          << std::hex << t.classHash << " " << hash;
    }
    // Without this, a table holding no property at all would pass the loop with nothing checked.
    EXPECT_GT(properties, 0);
  }
}

// Gives each test its own VM and environment and makes that environment the current one for the
// length of the test.
class AnimScriptClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call hands back the environment that was current before; TearDown puts it back, so no
    // pointer to this fixture's member outlives the test.
    previous = SetScriptEnvironment(&environment);
    // 31 is the roster's 25 classes plus its 6 pooled ones, in keeping with a pooled class having
    // a second step for its pool.
    EXPECT_EQ(RegisterAnimationClassHandlers(&environment), 31);
  }
  void TearDown() override {
    UnregisterAnimationClassHandlers(&environment);
    SetScriptEnvironment(previous);
  }
  // Builds a class without going through the environment, by calling the handler steps directly.
  // The class is recorded under its hash on the way, which is what lets NewAnimScriptObject find
  // it afterwards.
  ClassRef Build(const AnimClassInfo& info) {
    ClassRef c = vm.CreateClass(info.name);
    // As the environment runs the handlers: the class, then its pool.
    OnAnimationClassRequest(info.hash, c.Get());
    // The pool comes second because its instance size has to include the native part, which the
    // class gets in the step above.
    if (info.pooled) CreateAnimationInstancePool(info.hash, c.Get(), AnimationPoolSize);
    return c;
  }
  // An object of the component class (built first) and its component.
  AnimationComponent* NewComponent(ScriptRef* object) {
    NewAnimScriptObject(0x4334849fu, object);
    return static_cast<AnimationComponent*>(GetAnimNative(*object, 0x4334849fu));
  }
  // Declared before the environment, which takes its address; members are destroyed in reverse
  // order, so the VM also outlives the environment.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
};

// Builds the whole roster in one VM, so the classes must also be able to exist side by side.
TEST_F(AnimScriptClasses, EveryClassMakesObjectsWithItsNativePart) {
  // Keeps every class referenced past its own turn of the loop, since the member handle checked at
  // the end belongs to a class built inside it.
  std::vector<ClassRef> classes;
  for (const AnimClassInfo& info : AnimClasses) {
    ClassRef c = Build(info);
    classes.push_back(c);
    EXPECT_EQ(GetAnimClass(info.hash), c.Get()) << info.name;
    EXPECT_EQ(c->NativeSize(), info.nativeSize) << info.name;
    EXPECT_EQ(c->NativeAlignment(), 8u) << info.name;
    EXPECT_EQ(c->IsFinalized(), info.finalized) << info.name;
    EXPECT_EQ(c->InstancePool() != nullptr, info.pooled) << info.name;
    if (info.pooled) {
      EXPECT_EQ(c->InstancePool()->capacity, AnimationPoolSize);
    }
    ScriptRef object;
    NewAnimScriptObject(info.hash, &object);
    ASSERT_TRUE(object) << info.name;
    EXPECT_TRUE(object->HasNativePart()) << info.name;
    EXPECT_NE(GetAnimNative(object, info.hash), nullptr) << info.name;
  }
  // A script-implemented member's handle names the member once applied.
  const uint32_t handle = GetAnimMemberHandle(0x4334849fu, 0xd37fe459u);
  // Stops here on an invalid handle, so that it is not passed to MemberByHandle.
  ASSERT_NE(handle, InvalidMemberHandle);
  EXPECT_EQ(vm.MemberByHandle(handle).nameHash, 0xd37fe459u);
}

// The environment runs a pooled class's handlers in their registration
// order; the pool must describe instances that hold the native part.
TEST_F(AnimScriptClasses, PooledClassesBuiltByTheEnvironmentPoolWholeInstances) {
  for (const AnimClassInfo& info : AnimClasses) {
    if (!info.pooled) continue;
    ClassRef c = environment.BuildClass(info.hash);
    ASSERT_TRUE(c) << info.name;
    const ScriptInstancePool* pool = c->InstancePool();
    ASSERT_NE(pool, nullptr) << info.name;
    EXPECT_EQ(pool->capacity, AnimationPoolSize) << info.name;
    EXPECT_EQ(pool->instanceSize, c->GetInstanceSize()) << info.name;
    // A lower bound, as the instance may hold more than its header and native part. For a native
    // of 40 bytes the pool must offer at least sizeof(ScriptObject) + 40; a pool sized before the
    // native part was declared would fall short.
    EXPECT_GE(pool->instanceSize, sizeof(ScriptObject) + info.nativeSize) << info.name;
    // The pool's name only has to contain the class name, so text around it is allowed.
    EXPECT_NE(pool->name.View().find(info.name), std::string_view::npos) << info.name;
  }
}

// The two stand-alone registration steps: the first gives the class its
// native part alone; the second also binds the members and the bind
// callback, but neither records the class in the module nor finalizes it.
TEST_F(AnimScriptClasses, StandAloneDeclarationAndDefinition) {
  const AnimClassInfo& info = *FindAnimClassInfo(0x09628e07u);  // a watcher: members, back reference, finalized
  ClassRef declared = vm.CreateClass("Declared");
  DeclareAnimationClass(info.hash, declared.Get());
  EXPECT_EQ(declared->NativeSize(), info.nativeSize);
  EXPECT_EQ(declared->NativeAlignment(), 8u);
  EXPECT_TRUE(declared->HasConstruct());
  // With no instance hook, objects of a class that was only declared get no back reference stored
  // at bind time.
  EXPECT_TRUE(declared->InstanceHook().IsEmpty());
  EXPECT_EQ(vm.MemberCount(declared->Scope()), 0);

  ClassRef defined = vm.CreateClass("Defined");
  DefineAnimationClass(info.hash, defined.Get());
  EXPECT_EQ(defined->NativeSize(), info.nativeSize);
  EXPECT_FALSE(defined->InstanceHook().IsEmpty());
  EXPECT_EQ(vm.MemberCount(defined->Scope()), GetAnimBindingTable(info.hash)->EntryCount());
  // One hash is taken for each member kind, to show that the table's entries are not all bound the
  // same way.
  EXPECT_EQ(vm.FindMember(defined->Scope(), 0x1e504318u).kind, platform::VmMemberKind::Method);
  EXPECT_EQ(vm.FindMember(defined->Scope(), 0x2d71937fu).kind, platform::VmMemberKind::Declared);
  EXPECT_FALSE(defined->IsFinalized());
  // The lookup is empty because neither step records the class. It also needs no earlier test to
  // have left this hash recorded, so it depends on TearDown's unregistering.
  EXPECT_EQ(GetAnimClass(info.hash), nullptr);

  // An unknown hash or a null class changes nothing.
  ClassRef other = vm.CreateClass("Other");
  DeclareAnimationClass(0x12345678u, other.Get());
  DefineAnimationClass(0x12345678u, other.Get());
  EXPECT_FALSE(other->HasConstruct());
  EXPECT_EQ(vm.MemberCount(other->Scope()), 0);
  // A known hash with a null class: both calls must simply return.
  DeclareAnimationClass(info.hash, nullptr);
  DefineAnimationClass(info.hash, nullptr);
}

// Covers three kinds of starting state: a component's stored property and back reference, a
// probe's plain defaults, and an object that creates other script objects for its own fields.
TEST_F(AnimScriptClasses, StoredPropertiesAndBackReferences) {
  ClassRef c = Build(*FindAnimClassInfo(0x4334849fu));
  ScriptRef object;
  AnimationComponent* component = NewComponent(&object);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->scriptObject.Get(), object.Get()) << "the bind callback stores the back reference";
  ScriptValue value;
  EXPECT_FALSE(vm.GetProperty(object.Get(), 0xa23ec1a9u, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 50.0f);
  // The same value is reused for the write: the property goes from its initial 50 to 3, and the
  // native field must then read 3.
  value.SetFloat(3.0f);
  EXPECT_FALSE(vm.SetProperty(object.Get(), 0xa23ec1a9u, &value));
  EXPECT_FLOAT_EQ(component->valueA, 3.0f);
  // A second bind replaces the back reference (the block keeps one count
  // for the object and one for the reference).
  c->InstanceHook()(object);
  EXPECT_EQ(component->scriptObject.Get(), object.Get());
  // Binding again must release the old reference before or while taking the new one; a leaked one
  // would make this 3.
  EXPECT_EQ((*object->WeakBlockSlot())->count, 2);

  // The probe starts with its table's values.
  ClassRef probeClass = Build(*FindAnimClassInfo(0xc8f05c79u));
  ScriptRef probe;
  NewAnimScriptObject(0xc8f05c79u, &probe);
  EXPECT_FALSE(vm.GetProperty(probe.Get(), 0x92f26ba3u, &value));
  EXPECT_EQ(value.AsInt(), 500);
  EXPECT_FALSE(vm.GetProperty(probe.Get(), 0x3513394bu, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), -1.0f);

  // The arm class starts with a hit record and a vector of its own.
  ClassRef vectorClass = vm.CreateClass("Vector3");
  // The vector and hit record classes have to be ready before the object below is created, because
  // it starts out holding one of each.
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  ClassRef hitClass = vm.CreateClass("HitRecord");
  script::LoadHitRecordClass(hitClass.Get());
  ClassRef patternClass = Build(*FindAnimClassInfo(0x574637beu));
  ScriptRef pattern;
  NewAnimScriptObject(0x574637beu, &pattern);
  // The vector class is only needed while the object is created; the vector already made is still
  // readable below.
  SetScriptVectorClass(nullptr);
  // Starts at ones so that a read which wrote nothing would not pass for the expected zero.
  Float3 zero{1, 1, 1};
  EXPECT_FALSE(vm.GetProperty(pattern.Get(), 0xb9c60277u, &value));
  EXPECT_TRUE(ReadScriptVector3(ScriptRef(value.AsObject()), &zero));
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_FALSE(vm.GetProperty(pattern.Get(), 0xa8ed651cu, &value));
  EXPECT_NE(script::HitRecordOf(ScriptRef(value.AsObject())), nullptr);
  EXPECT_FALSE(vm.GetProperty(pattern.Get(), 0xa5711f8eu, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 10.0f);
  // Lets go of the object, and with it the hit record it holds, before that class is forgotten. By
  // now the local value holds a float, so it keeps no object alive.
  pattern.Reset();
  script::ForgetHitRecordClass();
}

// The classes whose native is a component of an entity: a new entity by
// name, the entity as its script object, cleared through the property, and
// let go with the native.
TEST_F(AnimScriptClasses, EntityMembersOfTheComponentClasses) {
  ClassRef entityClass = vm.CreateClass("EntityRef");
  RegisterEntityRefClass(entityClass.Get());
  for (uint32_t hash : {0x4334849fu, 0x2554ca8fu, 0x574637beu}) {
    SCOPED_TRACE(FindAnimClassInfo(hash)->name);
    ClassRef c = Build(*FindAnimClassInfo(hash));
    ScriptRef object;
    NewAnimScriptObject(hash, &object);
    ScriptValue value;
    EXPECT_FALSE(vm.GetProperty(object.Get(), 0x9a5e2683u, &value));
    EXPECT_EQ(value.AsObject(), nullptr) << "no entity yet";
    ScriptValue name;
    name.SetString("walker");
    ScriptValue none;
    // Passes one argument, the name; the member creates the entity and links it, so the property
    // read that follows must resolve to a live entity.
    EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0xa880d0d3u, 1, &name, &none));
    EXPECT_FALSE(vm.GetProperty(object.Get(), 0x9a5e2683u, &value));
    Entity* entity = ResolveEntityObject(value.AsObject());
    ASSERT_NE(entity, nullptr);
    // Watches the entity without owning it, so it reads as null once the entity is destroyed. The
    // raw pointer could not be tested for that.
    WeakRef kept;
    kept.Assign(entity, entity->WeakBlockSlot());

    // Set to null: the link goes, and so does the entity.
    ScriptValue null;
    EXPECT_FALSE(vm.SetProperty(object.Get(), 0x9a5e2683u, &null));
    // Drops the local hold on the entity's script object, so that the checks below see only what
    // the class itself still keeps.
    value = ScriptValue();
    EXPECT_FALSE(vm.GetProperty(object.Get(), 0x9a5e2683u, &value));
    EXPECT_EQ(value.AsObject(), nullptr);
    EXPECT_EQ(kept.GetAs<Entity>(), nullptr);

    // A second entity goes with the object.
    EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0xa880d0d3u, 1, &name, &none));
    EXPECT_FALSE(vm.GetProperty(object.Get(), 0x9a5e2683u, &value));
    Entity* second = ResolveEntityObject(value.AsObject());
    ASSERT_NE(second, nullptr);
    kept.Assign(second, second->WeakBlockSlot());
    // Proves the entity alive just before the object goes, so the null seen after the reset can
    // only come from that release.
    ASSERT_NE(kept.GetAs<Entity>(), nullptr);
    // Must precede the reset, so that this local value does not still refer to the entity's script
    // object when the owner goes.
    value = ScriptValue();
    object.Reset();
    EXPECT_EQ(kept.GetAs<Entity>(), nullptr);
  }
}

// The bind installs the class's object callable; run once the fields hold
// their values, it links the entity the first field names; unregistering
// takes it away again.
TEST_F(AnimScriptClasses, ComponentClassHookTakesTheEntityOfItsField) {
  ClassRef entityClass = vm.CreateClass("EntityRef");
  RegisterEntityRefClass(entityClass.Get());
  ClassRef c = Build(*FindAnimClassInfo(0x4334849fu));
  ScriptRef object;
  AnimationComponent* component = NewComponent(&object);
  ASSERT_NE(component, nullptr);
  ASSERT_FALSE(c->ObjectCallable(0).IsEmpty());
  EXPECT_TRUE(vm.RunObjectCallable(object.Get())) << "no field: nothing taken";
  EXPECT_TRUE(c->ObjectCallable(1).IsEmpty());

  // Adds the class's first field, which makes it index 0, the one SetField writes below. The
  // object already exists at this point, so the field is filled by hand.
  platform::LayoutOf(c.Get())->AddMember("owner", platform::FieldMember, ScriptType());
  Entity* entity = Entity::Create("owner");
  ASSERT_NE(entity, nullptr);
  ScriptRef entityObject;
  ASSERT_TRUE(NewEntityScriptObject(entity, &entityObject));
  ASSERT_EQ(platform::SetField(object.Get(), 0, ScriptValue::FromObject(entityObject.Get())), 0);
  EXPECT_FALSE(vm.RunObjectCallable(object.Get()));
  EXPECT_EQ(component->GetEntity(), entity);
  EXPECT_FALSE(c->ObjectCallable(1).IsEmpty());
  EXPECT_FALSE(c->ObjectCallable(2).IsEmpty());
  // The object goes first, letting its component drop the link while the test's own reference
  // still keeps the entity alive; that reference is released next.
  object.Reset();
  entity->Release();

  // TearDown unregisters once more after this, so a second call has to be harmless.
  UnregisterAnimationClassHandlers(&environment);
  for (int32_t slot = 0; slot < ScriptClass::ObjectCallableCount; ++slot) EXPECT_TRUE(c->ObjectCallable(slot).IsEmpty());
}

// Drives members from script and checks the native fields, or sets the fields natively and reads
// them back through script, so each binding is tied to the field it really uses.
TEST_F(AnimScriptClasses, ComponentPlainMembers) {
  ClassRef c = Build(*FindAnimClassInfo(0x4334849fu));
  ScriptRef object;
  AnimationComponent* component = NewComponent(&object);
  ASSERT_NE(component, nullptr);
  // The members reach the fields the component's own steps use.
  ScriptValue off, result;
  off.SetBool(false);
  // Turns playing off through the setter; the getter called next must agree with the native field.
  EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0x2ee7d507u, 1, &off, &result));
  EXPECT_FALSE(component->playing);
  EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0xe5c60362u, 0, nullptr, &result));
  EXPECT_FALSE(result.AsBool());
  component->rootSpeed = 2.5f;
  EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0x8889be90u, 0, nullptr, &result));
  EXPECT_FLOAT_EQ(result.AsFloat(), 2.5f);
  component->pendingSignal = 3;
  // This member takes no argument and consumes the signal: 3 goes to 0.
  EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0xf213f535u, 0, nullptr, &result));
  EXPECT_EQ(component->pendingSignal, 0);
  // One row per property: the value to write and a test on the native component. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct Stored {
    uint32_t hash;
    ScriptValue value;
    bool (*holds)(const AnimationComponent&);
  };
  const Stored stored[] = {
      {0x0dcd552eu, ScriptValue::FromBool(true), [](const AnimationComponent& c) { return c.keepWorld; }},
      {0x7a4b9fdfu, ScriptValue::FromBool(true), [](const AnimationComponent& c) { return c.bodyFlagsEnabled; }},
      {0x14a641acu, ScriptValue::FromFloat(4.0f), [](const AnimationComponent& c) { return c.restoreDuration == 4.0f; }},
  };
  for (const Stored& s : stored) {
    // A copy is needed because the table is const while SetProperty takes a pointer to a
    // modifiable value.
    ScriptValue value = s.value;
    EXPECT_FALSE(vm.SetProperty(object.Get(), s.hash, &value)) << std::hex << s.hash;
    EXPECT_TRUE(s.holds(*component)) << std::hex << s.hash;
  }
  // A wrong count runs nothing.
  vm.InvokeByHash(object.Get(), 0x2ee7d507u, 0, nullptr, &result);
  ASSERT_GE(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(vm.ReportCount() - 1).kind, VmReportKind::ArgumentCount);
  EXPECT_FALSE(component->playing);
}

// Shows that an object can outlive the failure of its native part: it is still created, but using
// a property then fails with a report instead of touching a missing native.
TEST_F(AnimScriptClasses, AFailedNativeAllocationReportsABadSelf) {
  ClassRef c = Build(*FindAnimClassInfo(0xe1c644dcu));
  ScriptRef object;
  // Fails every allocation of exactly this size, whoever asks for it, so the object itself may
  // fail too; the skip below covers that case. The hook is removed right after the creation, so
  // later allocations are unaffected.
  SetAllocationFailureHook([](size_t size, void*) { return size == sizeof(LocomotionDriver); }, nullptr);
  NewAnimScriptObject(0xe1c644dcu, &object);
  SetAllocationFailureHook(nullptr, nullptr);
  if (!object) GTEST_SKIP() << "the object itself needs that size";
  EXPECT_TRUE(object->HasNativePart());
  ScriptValue value;
  // Here true is the expected result, as the read must fail.
  EXPECT_TRUE(vm.GetProperty(object.Get(), 0x76db2bd7u, &value));
  ASSERT_GE(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(vm.ReportCount() - 1).kind, VmReportKind::BadSelf);
}

// A checker returns true when it refuses a call site, and the report tells what was wrong and, for
// an argument, its zero-based position.
TEST(AnimSignatures, CheckersReportAtTheRightPlace) {
  const ScriptType s(ScriptTypeKind::String), i(ScriptTypeKind::Int), v(ScriptTypeKind::Void);
  const ScriptType f(ScriptTypeKind::Float), b(ScriptTypeKind::Bool);
  ScriptType rigPart(ScriptTypeKind::Object, "RigPart");
  // A null checker means that the loop takes one from the component class's table. An index of -1
  // means that the position is not compared, and for an accepted case the kind is unused.
  struct Case {
    const char* what;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
    bool refused;
    VmReportKind kind;
    int32_t index;
  };
  // In the nine-argument signature the float stands at index 5 and the last int at index 8.
  // Putting a float in that last place must therefore be reported at 8, with the eight arguments
  // before it accepted.
  const std::vector<Case> cases = {
      {"rig part of another class", nullptr, rigPart, {s},
       true, VmReportKind::ResultType, -1},
      {"(string) -> int given an int", &CheckSignatureIntString, i, {i}, true, VmReportKind::ArgumentType, 0},
      {"create batch: 9 arguments", AnimationGlobalChecker(0xab5576afu), v, {s, i, s, s, s, f, i, i, i}, false,
       VmReportKind::ArgumentType, -1},
      {"create batch: a float for the last int", AnimationGlobalChecker(0xab5576afu), v, {s, i, s, s, s, f, i, i, f},
       true, VmReportKind::ArgumentType, 8},
      {"four-argument function counts 4", AnimationGlobalChecker(0x1ae2bfaeu), v, {b, b, b}, true,
       VmReportKind::CallSiteArgumentCount, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptSignatureChecker checker = c.checker;
    if (checker == nullptr) {
      auto* entry = static_cast<ScriptMethodEntry*>(GetAnimBindingTable(0x4334849fu)->EntryAt(2));
      // The lookup is by position, so this pins which entry is at index 2; reordering the table
      // stops the test here instead of checking another method's signature.
      ASSERT_EQ(entry->nameHash, 0x4d0e3520u);
      checker = entry->checker;
    }
    // A fresh VM for each case makes the report counts exact: 0 when accepted, 1 when refused.
    ScriptVm vm;
    ScriptCheckContext context(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    EXPECT_EQ(checker(&context), c.refused);
    if (!c.refused) {
      EXPECT_EQ(vm.ReportCount(), 0);
      continue;
    }
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).kind, c.kind);
    if (c.index >= 0) {
      EXPECT_EQ(vm.Report(0).index, c.index);
    }
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The turn rule's kind reads as one of three texts and stores 1 for any
// text but those of 0 and 2; its tag names are interned.
TEST_F(AnimScriptClasses, TurnRuleModeAndNames) {
  ClassRef c = Build(*FindAnimClassInfo(0x7ed183b9u));
  ScriptRef object;
  NewAnimScriptObject(0x7ed183b9u, &object);
  struct Case {
    const char* written;
    int32_t stored;
  } cases[] = {{"aim", 0}, {"away", 2}, {"toward", 1}, {"sideways", 1}, {"", 1}};
  for (const Case& k : cases) {
    ScriptValue text = ScriptValue::FromString(k.written);
    EXPECT_FALSE(vm.SetProperty(object.Get(), 0x9f5323e0u, &text));
    TurnRule rule{};
    // Copies the rule out of the object, so it has to be read again after each write.
    ASSERT_TRUE(ReadTurnRuleObject(object, &rule));
    EXPECT_EQ(rule.kind, k.stored) << k.written;
    ScriptValue read;
    EXPECT_FALSE(vm.GetProperty(object.Get(), 0x9f5323e0u, &read));
    EXPECT_EQ(read.AsString()->View(), k.stored == 0 ? "aim" : k.stored == 2 ? "away" : "toward");
  }
  ScriptValue name = ScriptValue::FromString("running");
  EXPECT_FALSE(vm.SetProperty(object.Get(), 0x50136ed0u, &name));
  TurnRule rule{};
  ASSERT_TRUE(ReadTurnRuleObject(object, &rule));
  // Interning gives equal texts one shared identity, so the stored name can be compared with a
  // string interned here.
  EXPECT_TRUE(rule.whenTag == InternedString::FromCString("running"));
}

}  // namespace
}  // namespace engine
