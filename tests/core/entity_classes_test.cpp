/*
 * Drives the entity classes through the script VM and checks the native state behind them, then
 * the entity module's start, stop, object events and reflection entries. Script members are
 * reached by 32-bit hash: a test registers a class, makes or wraps an object, calls a member and
 * compares the result with the entity or component underneath. Registration leaves state outside
 * the fixtures, such as class slots, member handles and instance pools, so several tests end by
 * unregistering what they registered. The module tests call Init before they use the worlds or
 * object events, and Shutdown last. The remaining tests work mostly on local tables and
 * descriptors, and put back the shared values they change.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/entity/entity.h"
#include "core/entity/entity_classes.h"
#include "core/entity/entity_module.h"
#include "core/entity/motion_component.h"
#include "core/entity/path_follower.h"
#include "core/entity/update_timer.h"
#include "core/entity/velocity_tracker.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_types.h"
#include "core/objects/transform_holder.h"
#include "core/objects/object_part.h"
#include "core/objects/typed_descriptor.h"
#include "engine/array.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "core/reflection/class_desc.h"
#include "entity_script_support.h"
#include "entity_test_support.h"
#include "script/jobbindings/native_class.h"

namespace engine {
namespace {

// Joins the entity worlds with a script VM, so a test can hold a native entity and the script
// object for it side by side. The helpers below go through the VM's own calls, so property hooks
// and argument checks run as they would for a script.
class EntityClassesTest : public EntityWorldsTest, public EntityScriptFixture {
 protected:
  // A class of the VM registered by one of the module's bodies.
  ClassRef Registered(const char* name, void (*registration)(ScriptClass*)) {
    // The class is made empty under its name first; the registration body then fills in its
    // members and hooks through the bare pointer.
    ClassRef cls = vm.CreateClass(name);
    registration(cls.Get());
    return cls;
  }
  ScriptRef New(const ClassRef& cls) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), cls, &out);
    return out;
  }
  ScriptValue Get(ScriptObject* self, uint32_t hash) {
    ScriptValue out;
    vm.GetProperty(self, hash, &out);
    return out;
  }
  void Set(ScriptObject* self, uint32_t hash, const ScriptValue& value) {
    // SetProperty takes a pointer to a value it may change, so it gets a copy and the caller's
    // constant stays untouched.
    ScriptValue v = value;
    vm.SetProperty(self, hash, &v);
  }
  bool BadSelfReported() {
    // Searches every report the VM holds, not just the latest, so the answer is true if a bad self
    // was reported at any time before the call.
    for (int32_t i = 0; i < vm.ReportCount(); ++i) {
      if (vm.Report(i).kind == platform::VmReportKind::BadSelf) return true;
    }
    return false;
  }
};

TEST_F(EntityClassesTest, EntityReferenceMembersDriveTheirEntityAndReportDeadOnes) {
  ClassRef cls = Registered("EntityRef", &RegisterEntityRefClass);
  EXPECT_EQ(GetEntityRefTable()->EntryCount(), 26);
  OwnedEntity e;
  // Three different scales and three different coordinates, so that a swapped axis or a scale read
  // as a position shows up.
  Matrix4 placed = Matrix4::Scale({2, 3, 4});
  placed.SetTranslation({1, 2, 3});
  e->SetWorldMatrix(placed);
  ScriptRef self = EntityObject(e.get());
  ASSERT_TRUE(self);

  // Entry 4: the world position; entry 13 writes the scale.
  ScriptValue position = Call(self.Get(), 0x36e27d6cu);
  EXPECT_FLOAT_EQ(ReadVector(position.ToObjectRef()).z, 3.0f);
  ScriptRef scale = Vector({});
  // The member returns the scale through its argument: the vector starts out empty and is read
  // back after the call.
  Call(self.Get(), 0x848d817du, {ScriptValue::FromObject(scale.Get())});
  const Float3 s = ReadVector(scale);
  EXPECT_NEAR(s.x, 2.0f, 1e-5f);
  EXPECT_NEAR(s.y, 3.0f, 1e-5f);
  EXPECT_NEAR(s.z, 4.0f, 1e-5f);

  // Entry 22 (true, true, false) restores the construction bits with 0x1.
  ScriptValue t, f;
  t.SetBool(true);
  f.SetBool(false);
  // The inheritance settings start as the opposite of what the call passes, and the dirty bit is
  // cleared, so the bits read afterwards do not come from an earlier state. The mask keeps the low
  // five bits; 0x19 is 0x10, 0x08 and 0x01.
  e->SetInheritance(false, false, true);
  e->ClearFlagBits(Entity::TransformDirty);
  Call(self.Get(), 0x1fc9efbau, {t, t, f});
  EXPECT_EQ(e->Flags() & 0x1fu, 0x19u);

  // Entry 21 with a null matrix: identity, flag applied.
  e->SetLocalMatrix(Matrix4::Translation({5, 5, 5}));
  ScriptValue none;
  Call(self.Get(), 0xe51e45dbu, {none, t});
  EXPECT_TRUE(e->LocalMatrix().NearlyEquals(Matrix4::Identity(), 1e-6f));
  EXPECT_NE(e->Flags() & Entity::ExternallyDriven, 0u);

  // Entry 25: the frequency; entry 23: an unknown world changes nothing.
  ScriptValue ten;
  ten.SetInt(10);
  Call(self.Get(), 0x7ae3ad19u, {ten});
  // The timer keeps its frequency as something to call, so the integer given by the script is read
  // back by calling it.
  EXPECT_EQ(e->updateTimer.frequencyFunction(), 10);
  ScriptValue name;
  name.SetString("no such world");
  Call(self.Get(), 0x6f420e04u, {name});
  EXPECT_EQ(e->GetWorld(), DefaultEntityWorld);
  // An unknown name is not a script error either: the call leaves the entity in its world and
  // raises nothing.
  EXPECT_EQ(vm.GetError().code, 0);

  // The active property tells components only on a change.
  std::vector<std::string> log;
  LoggingComponent heard(&log, "c");
  heard.SetEntity(e.get());
  heard.Register();
  // Linking and registering may write to the log themselves, so it is emptied to leave just what
  // the property causes.
  log.clear();
  // The entity is already active, so setting true is no change and must stay silent; the false
  // that follows is one change and gives exactly one line.
  Set(self.Get(), 0x9258db52u, t);
  EXPECT_TRUE(log.empty());
  Set(self.Get(), 0x9258db52u, f);
  EXPECT_EQ(log, std::vector<std::string>{"c:inactive"});
  EXPECT_FALSE(Get(self.Get(), 0x9258db52u).AsBool());

  // The argument count is checked before self: a wrong count on a dead
  // object reports the count only.
  ScriptRef fresh = New(cls);
  // The count before the call is also the index of the next report: with 4 reports held, the new
  // one is Report(4).
  const int32_t before = vm.ReportCount();
  Call(fresh.Get(), 0x36e27d6cu, {t});
  ASSERT_EQ(vm.ReportCount(), before + 1);
  EXPECT_EQ(vm.Report(before).kind, platform::VmReportKind::ArgumentCount);
  // An object made with `new`: bad self.
  Call(fresh.Get(), 0x36e27d6cu);
  EXPECT_TRUE(BadSelfReported());
}

TEST_F(EntityClassesTest, MatricesThatAreNotFiniteAreRefusedAndTheEntityKeepsItsOwn) {
  ClassRef cls = Registered("EntityRef", &RegisterEntityRefClass);
  OwnedEntity e;
  OwnedEntity parent;
  parent->SetWorldMatrix(Matrix4::Translation({4, 0, 0}));
  const Matrix4 world = Matrix4::Translation({1, 2, 3});
  e->SetWorldMatrix(world);
  // Kept from before the refusals, to compare with the entity's local matrix at the end.
  const Matrix4 local = e->LocalMatrix();
  ScriptRef self = EntityObject(e.get());
  ScriptRef parentObject = EntityObject(parent.get());
  ASSERT_TRUE(self);
  ScriptValue t;
  t.SetBool(true);
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    Matrix4 m = Matrix4::Translation({7, 7, 7});
    // One bad cell among sixteen is enough: the other fifteen are ordinary numbers, so a check
    // that samples a few cells could miss it.
    m.m[3][0] = bad;
    ScriptRef boxed = Matrix(m);
    const ScriptValue arg = ScriptValue::FromObject(boxed.Get());
    // MoveTo, SetLocal, then SetParent: the attach happens, the local
    // matrix it was given does not.
    const ScriptValue parentArg = ScriptValue::FromObject(parentObject.Get());
    // Each round starts without a pending error, so the checks that follow speak of this round's
    // calls.
    vm.ClearError();
    Call(self.Get(), 0x10768e8cu, {arg});
    EXPECT_TRUE(TakeError());
    Call(self.Get(), 0xe51e45dbu, {arg, t});
    EXPECT_TRUE(TakeError());
    Call(self.Get(), 0x3ac6f1bcu, {parentArg, arg});
    EXPECT_TRUE(TakeError());
    EXPECT_TRUE(IsFiniteMatrix(e->WorldMatrix()));
    EXPECT_TRUE(IsFiniteMatrix(e->LocalMatrix()));
    EXPECT_EQ(e->GetParentEntity(), parent.get());
    // The refused SetLocal also passed true for its flag. The bit staying clear shows that the
    // matrix is checked before any part of the call takes effect.
    EXPECT_EQ(e->Flags() & Entity::ExternallyDriven, 0u);
    // Detaching and placing the entity again gives the round with infinity the same starting point
    // as the one with NaN.
    e->ClearParentAttachment();
    e->SetWorldMatrix(world);
  }
  EXPECT_TRUE(e->WorldMatrix().NearlyEquals(world, 1e-6f));
  EXPECT_TRUE(e->LocalMatrix().NearlyEquals(local, 1e-6f));
}

TEST_F(EntityClassesTest, ComponentObjectsOwnTheirComponentAndBindTheirScriptObject) {
  ClassRef pathClass = Registered("PathFollower", &RegisterPathFollowerClass);
  ClassRef motionClass = Registered("Motion", &RegisterMotionClass);
  ClassRef trackerClass = Registered("Tracker", &RegisterVelocityTrackerClass);
  EXPECT_TRUE(pathClass->IsFinalized());
  EXPECT_TRUE(motionClass->IsFinalized());
  // The tracker's registration leaves its class open, unlike the other two, yet objects can still
  // be made from it further down.
  EXPECT_FALSE(trackerClass->IsFinalized());
  EXPECT_EQ(GetPathFollowerTable()->EntryCount(), 16);
  EXPECT_EQ(GetMotionTable()->EntryCount(), 16);
  EXPECT_EQ(GetVelocityTrackerTable()->EntryCount(), 3);
  // The member handles become valid through registration and go back to invalid when the handler
  // is unregistered, which the last line of the test checks.
  EXPECT_NE(PathFinishedMember(), InvalidMemberHandle);
  EXPECT_NE(MotionAlertMember(), InvalidMemberHandle);

  ScriptRef path = New(pathClass);
  // ResolveThunkSelf gives the native component behind a script object. The cast is not checked,
  // so it is right only because the object was made from this very class.
  auto* follower = static_cast<PathFollower*>(ResolveThunkSelf(path.Get()));
  ASSERT_NE(follower, nullptr);
  EXPECT_EQ(follower->scriptObject.Get(), path.Get()) << "the instance hook binds the component";
  // With no entity linked, an empty value and a null object are both accepted as the answer.
  EXPECT_TRUE(Get(path.Get(), 0x9a5e2683u).IsEmpty() || Get(path.Get(), 0x9a5e2683u).AsObject() == nullptr);

  // Floats, bools and objects through the properties; the same object twice
  // keeps its count.
  ScriptValue time;
  time.SetFloat(2.5f);
  Set(path.Get(), 0x459b491du, time);
  EXPECT_FLOAT_EQ(follower->segmentTime, 2.5f);
  ScriptValue no;
  no.SetBool(false);
  Set(path.Get(), 0x1f50bc4du, no);
  EXPECT_EQ(follower->relativeMotion, 0);
  ScriptRef frame = Vector({});
  // Setting the property must take the new reference and drop the old one. If the count starts at
  // 1, the first set gives 2, the same object again leaves 2, and the empty value brings it back
  // to 1.
  const int32_t count = frame->refCount;
  Set(path.Get(), 0x91478819u, ScriptValue::FromObject(frame.Get()));
  Set(path.Get(), 0x91478819u, ScriptValue::FromObject(frame.Get()));
  EXPECT_EQ(frame->refCount, count + 1);
  Set(path.Get(), 0x91478819u, ScriptValue());
  EXPECT_EQ(frame->refCount, count);

  // Entity by name, then start and stop.
  ScriptValue name;
  name.SetString("walker");
  // A name in place of an entity object is enough: the component has an entity after the call,
  // though the test made none.
  Call(path.Get(), 0xa880d0d3u, {name});
  ASSERT_NE(follower->GetEntity(), nullptr);
  Call(path.Get(), 0x1720e4e2u);
  EXPECT_EQ(follower->active, 1);
  Call(path.Get(), 0x97e255deu);
  EXPECT_EQ(follower->active, 0);
  ScriptValue entityValue = Get(path.Get(), 0x9a5e2683u);
  // The property hands out a script object, which must lead back to the same native entity the
  // component holds.
  EXPECT_EQ(ResolveEntityObject(entityValue.AsObject()), follower->GetEntity());

  // Motion vectors; tracker outputs.
  ScriptRef motion = New(motionClass);
  auto* m = static_cast<MotionComponent*>(ResolveThunkSelf(motion.Get()));
  ASSERT_NE(m, nullptr);
  ScriptRef velocity = Vector({1, 2, 3});
  Set(motion.Get(), 0x5c41294eu, ScriptValue::FromObject(velocity.Get()));
  // The component holds the script's vector object itself, not its three numbers; the tracker
  // below is given the same object and holds it too.
  EXPECT_EQ(m->velocity.Get(), velocity.Get());
  ScriptRef tracker = New(trackerClass);
  auto* v = static_cast<VelocityTracker*>(ResolveThunkSelf(tracker.Get()));
  ASSERT_NE(v, nullptr);
  Set(tracker.Get(), 0x7a132011u, ScriptValue::FromObject(velocity.Get()));
  EXPECT_EQ(v->angularVelocity.Get(), velocity.Get());
  EXPECT_EQ(v->scriptObject.Get(), nullptr) << "the tracker's hook binds nothing";

  // The handlers are taken out while the environment still exists, which also resets the handles
  // that live outside the fixture.
  UnregisterPathFollowerHandler(&environment);
  UnregisterMotionHandler(&environment);
  UnregisterVelocityTrackerHandler(&environment);
  EXPECT_EQ(PathFinishedMember(), InvalidMemberHandle);
}

// The path follower's times, scale, turn and rate go into every step of
// its update: a value that is no finite number is refused and the field
// keeps its own, so the entity never takes a position that is no number.
TEST_F(EntityClassesTest, PathFollowerNumbersThatAreNotFiniteAreRefused) {
  ClassRef pathClass = Registered("PathFollower", &RegisterPathFollowerClass);
  ScriptRef path = New(pathClass);
  auto* follower = static_cast<PathFollower*>(ResolveThunkSelf(path.Get()));
  ASSERT_NE(follower, nullptr);
  // Pairs each property hash with the native field it writes, so one loop covers all five and a
  // property wired to the wrong field fails.
  const struct {
    uint32_t hash;
    float PathFollower::*field;
  } fields[] = {{0x459b491du, &PathFollower::segmentTime}, {0xed9761f5u, &PathFollower::endTime},
                {0xcd03b073u, &PathFollower::offsetScale}, {0x550eabceu, &PathFollower::turn},
                {0xb54d15fbu, &PathFollower::turnRate}};
  for (const auto& f : fields) {
    ScriptValue value;
    // A finite value goes in first. Without it, a refused write could not be told from one that
    // reset the field to its default.
    value.SetFloat(1.5f);
    Set(path.Get(), f.hash, value);
    EXPECT_FLOAT_EQ(follower->*f.field, 1.5f) << std::hex << f.hash;
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
      value.SetFloat(bad);
      Set(path.Get(), f.hash, value);
      EXPECT_TRUE(TakeError()) << std::hex << f.hash;
      EXPECT_FLOAT_EQ(follower->*f.field, 1.5f) << std::hex << f.hash;
    }
  }
  UnregisterPathFollowerHandler(&environment);
}

// A component works on its entity only from that entity's component list
// (the list is what the entity's transform update walks), and no script
// member lists it: linking it from a script, by the entity property or by
// making an entity, lists it once in the new entity and takes it out of the
// old one's list.
TEST_F(EntityClassesTest, ComponentsLinkedByScriptsAreListedInTheirEntityAndLeaveTheOldOne) {
  ClassRef motionClass = Registered("Motion", &RegisterMotionClass);
  ScriptRef motion = New(motionClass);
  auto* m = static_cast<MotionComponent*>(ResolveThunkSelf(motion.Get()));
  ASSERT_NE(m, nullptr);
  // Counts the matches instead of stopping at the first, so a component listed twice gives 2 and
  // fails where a plain search would pass.
  auto listed = [m](const Entity* e) {
    int32_t n = 0;
    for (int32_t i = 0; i < e->ComponentCount(); ++i) n += e->ComponentAt(i) == m ? 1 : 0;
    return n;
  };
  OwnedEntity first, second;
  // The temporary script object for the entity lives until the end of the full expression, so it
  // outlasts the call that reads it.
  Set(motion.Get(), 0x9a5e2683u, ScriptValue::FromObject(EntityObject(first.get()).Get()));
  EXPECT_EQ(listed(first.get()), 1);
  EXPECT_NE(first->Flags() & Entity::ComponentsNeedUpdate, 0u) << "the motion component asks for the update";
  Set(motion.Get(), 0x9a5e2683u, ScriptValue::FromObject(EntityObject(first.get()).Get()));
  EXPECT_EQ(listed(first.get()), 1) << "the same entity again lists it once";
  // Moving to another entity must do both halves: leave the first list and enter the second. A
  // component left in both would be walked by two entities.
  Set(motion.Get(), 0x9a5e2683u, ScriptValue::FromObject(EntityObject(second.get()).Get()));
  EXPECT_EQ(listed(first.get()), 0);
  EXPECT_EQ(listed(second.get()), 1);

  ScriptValue name;
  name.SetString("walker");
  // The third way to link, by name, must also take the component out of the list it was in.
  Call(motion.Get(), 0xa880d0d3u, {name});
  ASSERT_NE(m->GetEntity(), nullptr);
  EXPECT_EQ(listed(m->GetEntity()), 1);
  EXPECT_EQ(listed(second.get()), 0);

  // The component leaves with its object: no list keeps a freed component.
  Set(motion.Get(), 0x9a5e2683u, ScriptValue::FromObject(EntityObject(first.get()).Get()));
  // Dropping the test's reference frees the object and its component, so m dangles from here on.
  // The check therefore asks the entity for its count and does not touch m.
  motion.Reset();
  EXPECT_EQ(first->ComponentCount(), 0);
}

TEST_F(EntityClassesTest, EntityReferencePoolIsSizedForItsClass) {
  ClassRef cls = Registered("EntityRef", &RegisterEntityRefClass);
  // The pool takes its instance size from the class, so the class has to be registered first.
  CreateEntityRefInstancePool();
  const ScriptInstancePool* pool = cls->InstancePool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->capacity, 1000);
  EXPECT_EQ(pool->instanceSize, cls->GetInstanceSize());
  EXPECT_NE(std::string(pool->name.CStr()).find("EntityRef"), std::string::npos);
  // Clearing must also detach the pool from the class, or the class would go on pointing at a pool
  // that is gone.
  ClearEntityRefInstancePool();
  EXPECT_EQ(cls->InstancePool(), nullptr);
}

// Leaves out the worlds fixture on purpose of order: Init makes the default and suspended worlds
// here, and Shutdown takes them away.
class EntityCoreModuleTest : public testing::Test, public EntityScriptFixture {};

TEST_F(EntityCoreModuleTest, StartsAndStopsWithItsHandlersAndRegistersTheModuleOnce) {
  ASSERT_TRUE(EntityCoreModule::Init(nullptr));
  EXPECT_NE(DefaultEntityWorld, nullptr);
  EXPECT_NE(SuspendedEntityWorld, nullptr);
  EXPECT_NE(EntityUpdateSchedulerInstance, nullptr);
  // The entity reference class has two handlers under its hash; the component classes and the
  // script functions have one each.
  EXPECT_EQ(environment.HandlerCount(EntityRefClassHash), 2);
  for (uint32_t hash : {MotionClassHash, PathFollowerClassHash, VelocityTrackerClassHash}) {
    EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  }
  for (uint32_t hash : EntityScriptFunctionHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;

  ModuleClassDesc* desc = GetModuleClassDesc();
  // The counts are taken after Init, when the module is already registered, so the repeated
  // registration below must return true and leave both as they are.
  const int32_t properties = desc->PropertyCount();
  const int32_t types = desc->Types()->Count();
  PropertyDesc* property = desc->FindProperty(EntityModule::Name);
  ASSERT_NE(property, nullptr);
  EXPECT_TRUE(GetEntityModuleTypeKey()->IsSet());
  EXPECT_TRUE(EntityModule::RegisterModuleObject());
  EXPECT_EQ(desc->PropertyCount(), properties);
  EXPECT_EQ(desc->Types()->Count(), types);
  // The property's factory returns a new reference that the caller owns, hence the Release once
  // its type has been checked.
  DescriptorBase* made = property->create();
  EXPECT_NE(dynamic_cast<NamedDescriptor*>(made), nullptr);
  DescriptorBase::Release(made);

  EntityCoreModule::Shutdown(nullptr);
  EXPECT_EQ(DefaultEntityWorld, nullptr);
  EXPECT_EQ(EntityUpdateSchedulerInstance, nullptr);
  EXPECT_EQ(environment.HandlerCount(EntityRefClassHash), 0);
  EXPECT_EQ(environment.HandlerCount(VelocityTrackerClassHash), 0);
  // Shutdown must empty the class slot too, or it would still name a class of this test's VM in a
  // later one.
  EXPECT_TRUE(EntityRefClassSlot().IsNull());
}

// A transform-holding part of a type under the entity module's key: the
// module's object events reach it.
RefHolderBase* CreateModulePart(PartList*, ClassDesc*, PartEntry*) { return new TransformHolder(); }
const PropertyDesc* ModulePartType() {
  // The declaration is given the key's address, so the key is static: it outlives the call and is
  // the same one each time.
  static TypeKey key;
  return DeclarePartType(nullptr, "EntityModuleProbePart", "test",
                         {nullptr, nullptr, &CreateModulePart, &key, GetEntityModuleTypeKey()});
}

// Builds an object through the descriptor path, with an attach part only if attachTo is given.
// Returns null when the set-up fails, as it does for a node that the named object lacks; otherwise
// the caller owns the object and destroys it.
CompositeObject* MakeObject(std::string_view name, const char* attachTo, const char* node) {
  auto* object = new ObjectDescriptor();
  if (attachTo != nullptr) {
    auto* attach = new NamedDescriptor();
    attach->typeRecord = ModulePartType();
    attach->objectName = attachTo;
    attach->nodeName = node;
    object->layout.AddPart(attach);
    // Gives back the reference that came with new. The layout holds its own, so the part lives on
    // with the object's descriptor.
    DescriptorBase::Release(attach);
  }
  ObjectSource source;
  source.name = name;
  ObjectInitContext context;
  // The context points to the local source and does not own it; both live until the creation below
  // has returned.
  context.source = &source;
  context.strings[3] = source.name;
  // Adopt takes over the reference from new without adding one, so the object descriptor needs no
  // Release here, unlike the attach part.
  return CreateObjectFromDescriptor(CountedRef::Adopt(object), &context);
}

TEST_F(EntityCoreModuleTest, TheStartUpInstallsTheObjectEventsThatAttachAnObjectAsItSetsUp) {
  ASSERT_TRUE(EntityCoreModule::Init(nullptr));
  int32_t count = 0;
  const MessageHandlerEntry* entries = GetObjectHandlerTable()->Handlers(GetApplyDescriptorEventKind(), &count);
  bool found = false;
  // The table may hold other handlers for this event, so the test searches for its own and does
  // not fix the count or the position.
  for (int32_t i = 0; i < count; ++i) found = found || entries[i].handler == &DispatchApplyDescriptor;
  EXPECT_TRUE(found);

  CompositeObject* anchor = MakeObject("event anchor", nullptr, nullptr);
  ASSERT_NE(anchor, nullptr);
  // The attachment finds its target by name among the scene's objects, so the anchor has to be
  // registered before the follower is made.
  ASSERT_TRUE(RegisterSceneObject(anchor));
  // The set-up applies the part's attach descriptor: it follows the anchor.
  CompositeObject* follower = MakeObject("event follower", "event anchor", "");
  ASSERT_NE(follower, nullptr);
  // The part is found under the module's key although it was declared with a key of its own,
  // because that key was declared beneath the module's.
  auto* holder = dynamic_cast<TransformHolder*>(follower->FindPart(GetEntityModuleTypeKey()));
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->GetParentAttachment());
  // A node the anchor does not have stops the set-up: nothing is made.
  const int32_t live = LiveObjectCount();
  EXPECT_EQ(MakeObject("event stray", "event anchor", "no such node"), nullptr);
  EXPECT_EQ(LiveObjectCount(), live);

  // The follower goes before the anchor it is attached to, and the anchor leaves the scene before
  // it is deleted, so neither is left pointing at freed memory.
  DestroyObject(follower);
  UnregisterSceneObject(anchor);
  DestroyObject(anchor);
  EntityCoreModule::Shutdown(nullptr);
}

TEST(ObjectInitContextTest, AContextForAParentNamesTheChildAfterIt) {
  CompositeObject parent;
  parent.name = "lamp post";
  const ObjectInitContext context = ObjectInitContext::FromParent(&parent);
  EXPECT_EQ(context.parent, &parent);
  EXPECT_EQ(context.source, nullptr);
  // The parent's name goes into the same slot that MakeObject fills with an object's own name; the
  // three slots before it stay empty.
  EXPECT_EQ(context.strings[3].View(), "lamp post");
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(context.strings[i].Empty());
  EXPECT_EQ(ObjectInitContext::FromParent(nullptr).parent, nullptr);
}

TEST_F(EntityCoreModuleTest, GlobalUnregisterWithoutAnEnvironmentKeepsTheSlotButDetachesThePool) {
  ClassRef cls = vm.CreateClass("EntityRef");
  RegisterEntityRefClass(cls.Get());
  CreateEntityRefInstancePool();
  ASSERT_NE(cls->InstancePool(), nullptr);
  // The returned environment is kept because it must be put back: the second unregister needs it
  // to empty the slot.
  ScriptEnvironment* previous = SetScriptEnvironment(nullptr);
  // Without an environment just half of the work happens: the pool is detached from the class, but
  // the slot still holds the class for the later call.
  UnregisterEntityRefHandlers();
  EXPECT_FALSE(EntityRefClassSlot().IsNull());
  EXPECT_EQ(cls->InstancePool(), nullptr);
  SetScriptEnvironment(previous);
  UnregisterEntityRefHandlers();
  EXPECT_TRUE(EntityRefClassSlot().IsNull());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(EntityObjectEventsTest, HandlersGoInOncePerTableUnderTheirPriorities) {
  MessageHandlerTable table;
  RegisterObjectEventHandlers(&table);
  // The second registration must find the handlers already in the table and add nothing, so the
  // count below is 1 and not 2 for each event.
  RegisterObjectEventHandlers(&table);
  const struct {
    int32_t kind;
    uint32_t priority;
    MessageHandler handler;
  } cases[] = {
      {GetApplyDescriptorEventKind(), 10000, &DispatchApplyDescriptor},
      {GetPartEventKind(), 100, &DispatchEventToPart},
      {GetPartOwnerEventKind(), 1000000, &DispatchEventToPartWithOwner},
  };
  for (const auto& c : cases) {
    int32_t count = 0;
    const MessageHandlerEntry* entries = table.Handlers(c.kind, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].priority, c.priority);
    EXPECT_EQ(entries[0].handler, c.handler);
  }
  // An object without a part of the module's type: nothing to do, true.
  CompositeObject* object = new CompositeObject();
  // A false here would stop the set-up of objects that have nothing to do with entities, so a
  // missing part counts as success. The same goes for a null object below.
  EXPECT_TRUE(table.Run(GetApplyDescriptorEventKind(), object, nullptr));
  EXPECT_TRUE(table.Run(GetPartOwnerEventKind(), object, nullptr));
  EXPECT_TRUE(DispatchApplyDescriptor(nullptr, nullptr));
  delete object;
}

TEST(EntityModuleEntriesTest, IndexOutsideTheArrayReadsNull) {
  int a = 0;
  int b = 0;
  EngineArray& entries = EntityModuleEntries();
  // The array is shared by the process and may already hold entries, so indices are taken from its
  // present end: with 3 entries, the new ones are 3 and 4, and 5 reads null.
  const int32_t before = entries.count;
  void* values[] = {&a, &b};
  // Grow is given the address of the element, here of the pointer v, so what lands in the array is
  // the pointer itself and not the int behind it.
  for (void* v : values) entries.Grow(ElementWordOf<void*>(), &v);
  EXPECT_EQ(GetEntityModuleEntry(before), &a);
  EXPECT_EQ(GetEntityModuleEntry(before + 1), &b);
  EXPECT_EQ(GetEntityModuleEntry(before + 2), nullptr);
  EXPECT_EQ(GetEntityModuleEntry(-1), nullptr);
  // The entries point to locals of this test and have to leave the shared array before those go
  // out of scope.
  entries.RemoveAt(before, 2, ElementWordOf<void*>());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(EntityModulePropertyTest, AddersKeepTheFirstPropertyOfANameAndFreeWhatTheyDoNotInsert) {
  // A local descriptor keeps these properties out of the module descriptor that the whole process
  // shares.
  ModuleClassDesc desc("entity module test", "test/");
  PropertyDesc* first = EntityModule::AddDescriptorProperty(&desc, "walkers", "test");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->typeKey, GetEntityModuleTypeKey());
  EXPECT_TRUE(GetEntityModuleTypeKey()->IsSet());
  // The name alone decides: a different third argument still yields the first property. The bare
  // adder below answers null to the same clash, so its callers must check.
  EXPECT_EQ(EntityModule::AddDescriptorProperty(&desc, "walkers", "other"), first);
  EXPECT_EQ(EntityModule::AddDescriptorPropertyBare(&desc, "walkers", "test"), nullptr) << "taken: freed, not returned";
  PropertyDesc* bare = EntityModule::AddDescriptorPropertyBare(&desc, "runners", "test");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(desc.PropertyCount(), 2);
  EXPECT_EQ(desc.FindProperty("runners"), bare);
  PropertyDesc* own = EntityModule::AddOwnDescriptorProperty(&desc);
  ASSERT_NE(own, nullptr);
  // Both calls use the same name, so the second returns the property of the first. That leaves
  // three in all: walkers, runners and the module's own.
  EXPECT_EQ(EntityModule::AddDescriptorPropertyNoKey(&desc), own);
  EXPECT_EQ(desc.PropertyCount(), 3);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(EntityModuleReflectionTest, ClassDescriptorIsListedOnceAndRecordTagsFollowTheCheck) {
  ClassDesc* desc = GetEntityModuleClassDesc();
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(GetEntityModuleClassDesc(), desc);
  EXPECT_EQ(FindClassDesc(EntityModule::Name), desc);

  const uint8_t own[4] = {0x7f, 0x47, 0x67, 0x06};  // 0x0667477f, little end first
  const uint8_t other[4] = {1, 2, 3, 4};
  for (uint32_t check : {NamedDescriptor::OwnTag, NoRecordTag}) {
    // TagCheck returns a reference to a shared setting, which is why the test writes the usual
    // value back at its end.
    NamedDescriptor::TagCheck() = check;
    // Each check reads its four bytes from the stream, so every case gets a new stream and reader
    // that start at the first byte.
    MemoryStream ownStream(own, 4);
    TaggedBinaryReader ownReader(ownStream);
    EXPECT_TRUE(CheckModuleRecordTag(ownReader));
    MemoryStream otherStream(other, 4);
    TaggedBinaryReader otherReader(otherStream);
    // The foreign tag passes only while the check is switched to NoRecordTag; with OwnTag set,
    // 0x04030201 differs from 0x0667477f and is refused.
    EXPECT_EQ(CheckModuleRecordTag(otherReader), check == NoRecordTag);
  }
  NamedDescriptor::TagCheck() = NamedDescriptor::OwnTag;
}

}  // namespace
}  // namespace engine
