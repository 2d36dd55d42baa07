/*
 * Calls the script members of the ribbon classes through a script VM and checks what reaches the
 * C++ effects and result objects. Two tests look at the binding tables and signature checkers
 * alone; the others use a fixture that announces the ribbon classes first. A typical test makes an
 * effect, sets its owner, wraps it with CreateRibbonHandle and then calls methods or properties by
 * member hash. The owner is the shared link: once it is destroyed, the handle's methods no longer
 * touch the effect. Refusals show up through TakeError and, for count and self errors, in the VM's
 * report list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/entity_script_support.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_script_classes.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/effect_handles.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// Holds just the slot that weak handles need from an owner. The destructor detaches the weak
// block, which is how a handle finds out that its owner is gone. It is passed around as an
// EffectOwner pointer but is not one, so it may only be used after casting back, as the hook does.
struct HandleOwner {
  WeakRefBlock* weak = nullptr;
  ~HandleOwner() { WeakRefBlock::DetachTarget(&weak); }
};

// The entity fixture's VM with every ribbon class announced; owners are
// weakly referenceable through the hooks.
class RibbonMembersFixture : public EntityScriptFixture, public ::testing::Test {
 protected:
  // Classes are pushed in enumerator order, so classes[i] is the class of enumerator i. The tests
  // index the vector by casting a RibbonScriptClass and depend on this order.
  RibbonMembersFixture() {
    for (int32_t i = 0; i < static_cast<int32_t>(RibbonScriptClass::Count); ++i) {
      classes.push_back(vm.CreateClass("ribbon class"));
      DefineRibbonScriptClass(static_cast<RibbonScriptClass>(i), classes.back().Get());
    }
    EffectOwnerHooks hooks;
    // Undoes the cast made in Owner(), so the weak block is found in the HandleOwner itself.
    hooks.weakSlotOf = [](EffectOwner* owner) { return &reinterpret_cast<HandleOwner*>(owner)->weak; };
    // The hooks are shared state outside the fixture, so the earlier ones are kept and put back in
    // the destructor.
    previousHooks_ = SetEffectOwnerHooks(hooks);
  }
  // The body runs before members and base classes are destroyed, so the module gives up its class
  // references while the VM still exists. Left in place, they would outlast the VM that made the
  // classes.
  ~RibbonMembersFixture() override {
    SetEffectOwnerHooks(previousHooks_);
    for (int32_t i = 0; i < static_cast<int32_t>(RibbonScriptClass::Count); ++i) {
      RibbonScriptClassSlot(static_cast<RibbonScriptClass>(i)).Release();
    }
  }
  // Gives null once a test has reset owner. The effects keep the pointer they were given earlier.
  EffectOwner* Owner() { return reinterpret_cast<EffectOwner*>(owner.get()); }
  ScriptValue Object(const ScriptRef& ref) { return ScriptValue::FromObject(ref.Get()); }

  std::vector<ClassRef> classes;
  // Held by pointer so that a test can destroy the owner halfway through and go on using the
  // handle.
  std::unique_ptr<HandleOwner> owner = std::make_unique<HandleOwner>();

 private:
  EffectOwnerHooks previousHooks_;
};

}  // namespace

TEST(RibbonMembers, TheNineTablesHoldTheirMembersKindsAndValidatorsInOrder) {
  // One expected member: its hash and, for a method, the checker its calls must pass.
  struct Row {
    uint32_t hash;
    ScriptSignatureChecker checker;  // null: a property (flags 1)
  };
  struct Table {
    RibbonScriptClass which;
    std::vector<Row> rows;
  };
  // Row order matters: row i is compared with entry i, whose slot offset must also be the one for
  // i. A hash names a member only within its class: 0xc18230b6 stands in three tables here, with a
  // different checker in each.
  const Table tables[] = {
      {RibbonScriptClass::TrailCollisionResult, {{0x09f9c688, nullptr}, {0x7b466fd3, nullptr}}},
      {RibbonScriptClass::StrikeResult,
       {{0x09f9c688, nullptr}, {0x03d487ad, nullptr}, {0x14d14741, nullptr}, {0x1006bc1e, nullptr}}},
      {RibbonScriptClass::BallisticArc,
       {{0xc18230b6, &CheckSignatureVoidVector3},
        {0x756d1168, &CheckSignatureVoidVector3x4},
        {0x6b5fef4b, &CheckSignatureVoidBool},
        {0x52128334, nullptr},
        {0xaed64048, nullptr},
        {0x886c6995, nullptr}}},
      {RibbonScriptClass::SweptRibbon,
       {{0xc18230b6, &CheckSignatureVoidEntityPair},
        {0xaf0a4d88, &CheckSignatureVoidVector3Pair},
        {0xc7c90eb9, &CheckSignatureVoidFloat},
        {0x1f094f52, &CheckSignatureVoidNoArgs}}},
      {RibbonScriptClass::Trail, {{0xc18230b6, &CheckSignatureVoidVector3Pair}, {0xfc4303b7, &CheckSignatureVoidArray}}},
      {RibbonScriptClass::Lightning,
       {{0x05871c48, &CheckSignaturePromiseEntity}, {0x2747110d, &CheckSignatureVoidVector3FloatBool}}},
      {RibbonScriptClass::Beam, {{0x957aa272, &CheckSignatureVoidVector3}}},
      {RibbonScriptClass::Ribbon, {{0xa5fc1077, &CheckSignatureVoidFloat}, {0x3bad8f90, &CheckSignatureVoidFloat}}},
      {RibbonScriptClass::ParticleTrail,
       {{0xa87aed79, &CheckSignatureVoidNoArgs}, {0x1c627808, &CheckSignatureVoidNoArgs}}},
  };
  for (const Table& t : tables) {
    ScriptBindingTable* table = RibbonScriptBindingTable(t.which);
    ASSERT_NE(table, nullptr);
    // This has to stop the test on a mismatch, because the loop below runs to EntryCount and uses
    // the same index into rows.
    ASSERT_EQ(table->EntryCount(), static_cast<int32_t>(t.rows.size())) << static_cast<int>(t.which);
    for (int32_t i = 0; i < table->EntryCount(); ++i) {
      ScriptBindingEntry* entry = table->EntryAt(i);
      EXPECT_EQ(entry->MemberHash(), t.rows[i].hash) << i;
      EXPECT_EQ(entry->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i));
      if (t.rows[i].checker == nullptr) {
        // The cast tells the two entry kinds apart: it gives null if a method was registered where
        // a property is expected.
        auto* property = dynamic_cast<ScriptPropertyEntry*>(entry);
        ASSERT_NE(property, nullptr) << i;
        EXPECT_EQ(property->flags, 1u);
      } else {
        auto* method = dynamic_cast<ScriptMethodEntry*>(entry);
        ASSERT_NE(method, nullptr) << i;
        EXPECT_EQ(method->checker, t.rows[i].checker) << i;
      }
    }
  }
}

// A checker returns true when it refuses a call. It reports the first failure only, so the order
// of the checks can be seen from the kind of the single report.
TEST(RibbonMembers, ValidatorsCheckTheCountThenTheResultThenEachArgument) {
  using Kind = platform::VmReportKind;
  const ScriptType v = ScriptType::Void(), f = ScriptType::Float(), b = ScriptType::Bool();
  const ScriptType promise = ScriptType::Object("gemsuxh");  // 0xa1c0dae0
  const ScriptType other = ScriptType::Object("other");
  // kind matters only for refused cases, and index only when the kind is ArgumentType. The -1 in
  // the other rows is not compared.
  struct Case {
    const char* what;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
    bool refused;
    Kind kind;
    int32_t index;
  };
  // Some rows break two rules at once to show which is checked first. With
  // CheckSignatureVoidVector3x4, one argument instead of four and a float result instead of void
  // give only the count report. The promise row is refused too, but for argument 0, which shows
  // that its result type was accepted.
  const Case cases[] = {
      {"no arguments fit", &CheckSignatureVoidNoArgs, v, {}, false, Kind::ArgumentType, -1},
      {"an argument too many", &CheckSignatureVoidNoArgs, v, {f}, true, Kind::CallSiteArgumentCount, -1},
      {"count before result", &CheckSignatureVoidVector3x4, f, {f}, true, Kind::CallSiteArgumentCount, -1},
      {"result before arguments", &CheckSignatureVoidVector3Pair, f, {f, f}, true, Kind::ResultType, -1},
      {"a float is no vector", &CheckSignatureVoidVector3FloatBool, v, {f, f, b}, true, Kind::ArgumentType, 0},
      {"fourth vector", &CheckSignatureVoidVector3x4, v, {f, f, f, f}, true, Kind::ArgumentType, 0},
      {"entities", &CheckSignatureVoidEntityPair, v, {f, f}, true, Kind::ArgumentType, 0},
      {"array", &CheckSignatureVoidArray, v, {other}, true, Kind::ArgumentType, 0},
      {"the promise class passes", &CheckSignaturePromiseEntity, promise, {f}, true, Kind::ArgumentType, 0},
      {"another class is no promise", &CheckSignaturePromiseEntity, other, {f}, true, Kind::ResultType, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new VM for each case starts the report list at zero, so the count of one below belongs to
    // this case alone.
    ScriptVm vm;
    ScriptCheckContext context(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    EXPECT_EQ(c.checker(&context), c.refused);
    if (!c.refused) {
      EXPECT_EQ(vm.ReportCount(), 0);
      continue;
    }
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).kind, c.kind);
    if (c.kind == Kind::ArgumentType) {
      EXPECT_EQ(vm.Report(0).index, c.index);
    }
  }
}

TEST_F(RibbonMembersFixture, ArcMembersSetTheTrajectoryAndTheirValuesThroughTheHandle) {
  auto* arc = new BallisticArcEffect();
  auto* settings = new BallisticArcSettings();
  settings->maxArcLength = 12.0f;
  settings->scriptValueA = 3.0f;
  settings->scriptValueB = 4.0f;
  arc->descriptor = CatalogueDescriptorRef::Adopt(settings);
  // The owner is set before the handle is made, because the handle's methods depend on that owner
  // being alive.
  arc->owner = Owner();
  ScriptRef handle;
  ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::BallisticArc, arc, &handle));
  // After this call the handle reads the settings' numbers, 12 for the arc length and 4 for the
  // last value.
  Call(handle.Get(), 0xc18230b6u, {Object(Vector({0, -5, 0}))});
  EXPECT_EQ(arc->acceleration.y, -5.0f);
  ScriptValue read;
  vm.GetProperty(handle.Get(), 0x52128334u, &read);
  EXPECT_EQ(read.AsFloat(), 12.0f);
  vm.GetProperty(handle.Get(), 0x886c6995u, &read);
  EXPECT_EQ(read.AsFloat(), 4.0f);
  ScriptValue write = ScriptValue::FromFloat(7.0f);
  vm.SetProperty(handle.Get(), 0xaed64048u, &write);
  vm.GetProperty(handle.Get(), 0xaed64048u, &read);
  EXPECT_EQ(read.AsFloat(), 7.0f);
  // The values are the handle's: a second handle of the same arc has its own.
  ScriptRef second;
  ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::BallisticArc, arc, &second));
  vm.GetProperty(second.Get(), 0xaed64048u, &read);
  // The second handle has had no call and no write. It reads 0, neither the 7 written through the
  // first handle nor a number from the settings.
  EXPECT_EQ(read.AsFloat(), 0.0f);
  // A null target stands for none; the fourth vector changes nothing.
  ScriptValue none;
  // SetObject(nullptr) makes a value that is still tagged as an object, so it can be passed where
  // the signature wants a vector, entity or array.
  none.SetObject(nullptr);
  // The arguments are start, velocity, target and a fourth vector. All four must be given, as the
  // checker counts them, even though the last has no effect.
  Call(handle.Get(), 0x756d1168u,
       {Object(Vector({1, 2, 3})), Object(Vector({0, 0, 9})), none,
        Object(Vector({5, 5, 5}))});
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(arc->start.y, 2.0f);
  EXPECT_EQ(arc->velocity.z, 9.0f);
  // A missing target is stored as 2000000 on each axis, not as a separate flag, so code that reads
  // target has to know this number.
  for (float axis : {arc->target.x, arc->target.y, arc->target.z}) EXPECT_EQ(axis, 2000000.0f);
  // The argument means disable: true sets disabled to 1.
  Call(handle.Get(), 0x6b5fef4bu, {ScriptValue::FromBool(true)});
  EXPECT_EQ(arc->disabled, 1);
  // The owner gone: the operations do nothing.
  owner.reset();
  Call(handle.Get(), 0x6b5fef4bu, {ScriptValue::FromBool(false)});
  EXPECT_EQ(arc->disabled, 1);
  Call(handle.Get(), 0xc18230b6u, {Object(Vector({0, -1, 0}))});
  EXPECT_EQ(arc->acceleration.y, -5.0f);
  EXPECT_FALSE(TakeError());
  // ...but the handle's own values still read and write.
  vm.GetProperty(handle.Get(), 0x52128334u, &read);
  EXPECT_EQ(read.AsFloat(), 12.0f);
  write = ScriptValue::FromFloat(2.5f);
  vm.SetProperty(handle.Get(), 0x886c6995u, &write);
  vm.GetProperty(handle.Get(), 0x886c6995u, &read);
  EXPECT_EQ(read.AsFloat(), 2.5f);
  EXPECT_FALSE(TakeError());
  RibbonEffect::Release(arc);
}

// The drain hands each collision to the script's array once; a null array
// takes nothing and the collisions wait for the next call.
TEST_F(RibbonMembersFixture, TheTrailsDrainFillsTheScriptsArrayAndKeepsWhatANullOneCannotTake) {
  auto* trail = new TrailEffect();
  trail->descriptor = CatalogueDescriptorRef::Adopt(new TrailSettings());
  trail->owner = Owner();
  // The collision is queued by hand, so the drain can be tested without running a trail.
  trail->collisions.push_back(TrailCollision{Float3{1, 2, 3}, 0.5f});
  ScriptRef handle;
  ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Trail, trail, &handle));
  ScriptValue none;
  none.SetObject(nullptr);
  // The null array passes the argument check, so the call raises no error; it just leaves the
  // queue as it is.
  Call(handle.Get(), 0xfc4303b7u, {none});
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(trail->collisions.size(), 1u);
  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::Object("TrailCollisionResult")));
  Call(handle.Get(), 0xfc4303b7u, {Object(array)});
  // The second drain finds the queue empty. The count of 1 below shows that the first collision
  // was not added twice.
  Call(handle.Get(), 0xfc4303b7u, {Object(array)});
  EXPECT_FALSE(TakeError());
  EXPECT_TRUE(trail->collisions.empty());
  ASSERT_EQ(GetScriptArray(array)->Count(), 1);
  RibbonEffect::Release(trail);
}

TEST_F(RibbonMembersFixture, CountsAndSelvesAreCheckedBeforeAnythingRuns) {
  auto* ribbon = new TrailEffect();
  ribbon->descriptor = CatalogueDescriptorRef::Adopt(new TrailSettings());
  ribbon->owner = Owner();
  ScriptRef handle;
  // The class given here decides which members the handle offers. A trail effect wrapped as Ribbon
  // answers to the Ribbon methods, not to those of Trail.
  ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Ribbon, ribbon, &handle));
  Call(handle.Get(), 0xa5fc1077u, {ScriptValue::FromFloat(0.25f)});
  EXPECT_EQ(ribbon->intensity, 0.25f);
  // Leaving out the argument fails on the count before the method runs, so intensity keeps 0.25,
  // as checked further down.
  Call(handle.Get(), 0xa5fc1077u);
  EXPECT_TRUE(TakeError());
  EXPECT_EQ(vm.Report(vm.ReportCount() - 1).kind, platform::VmReportKind::ArgumentCount);
  // A handle a script made itself is bound to nothing: its methods return
  // without an error and change nothing.
  ScriptRef bare;
  vm.CreateObject(vm.ObjectAllocator(), classes[static_cast<int32_t>(RibbonScriptClass::Ribbon)], &bare);
  ASSERT_NE(bare.Get(), nullptr);
  // The report from the wrong count is still in the list, so silence is shown by the number not
  // growing.
  const int32_t reports = vm.ReportCount();
  Call(bare.Get(), 0x3bad8f90u, {ScriptValue::FromFloat(2.0f)});
  Call(bare.Get(), 0xa5fc1077u, {ScriptValue::FromFloat(0.75f)});
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(vm.ReportCount(), reports);
  EXPECT_EQ(ribbon->intensity, 0.25f);
  // Either way the handle knows its own script object.
  EXPECT_EQ(GetWrappedHandleFromRef(&bare)->scriptObject.Get(), bare.Get());
  EXPECT_EQ(GetWrappedHandleFromRef(&handle)->scriptObject.Get(), handle.Get());
  // An object whose native part is missing (its allocation failed) is a bad self.
  bare->flags &= static_cast<uint16_t>(~ScriptObject::HasNativePartFlag);
  // Unlike the unbound handle above, which returns quietly, an object without its native part
  // gives the script an error, because there is no handle to look at.
  Call(bare.Get(), 0x3bad8f90u, {ScriptValue::FromFloat(2.0f)});
  EXPECT_TRUE(TakeError());
  EXPECT_EQ(vm.Report(vm.ReportCount() - 1).kind, platform::VmReportKind::BadSelf);
  // The flag is set again so that the object is whole when its last reference goes.
  bare->flags |= ScriptObject::HasNativePartFlag;
  // A particle trail method with an argument calls nothing.
  ScriptRef trail;
  // The handle is again bound to no effect, yet the wrong count is reported: the count is checked
  // before the missing effect could end the call quietly.
  vm.CreateObject(vm.ObjectAllocator(), classes[static_cast<int32_t>(RibbonScriptClass::ParticleTrail)], &trail);
  Call(trail.Get(), 0xa87aed79u, {ScriptValue::FromFloat(1.0f)});
  EXPECT_TRUE(TakeError());
  EXPECT_EQ(vm.Report(vm.ReportCount() - 1).kind, platform::VmReportKind::ArgumentCount);
  RibbonEffect::Release(ribbon);
}

TEST_F(RibbonMembersFixture, TrailCollisionsAreDrainedIntoAnArrayOnlyWhenOneIsGiven) {
  auto* trail = new TrailEffect();
  trail->descriptor = CatalogueDescriptorRef::Adopt(new TrailSettings());
  trail->owner = Owner();
  trail->collisions.push_back(TrailCollision{Float3{1, 2, 3}, 0.5f});
  trail->collisions.push_back(TrailCollision{Float3{4, 5, 6}, 1.5f});
  ScriptRef handle;
  ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Trail, trail, &handle));
  // A vector is no array: the collisions stay for a later call.
  Call(handle.Get(), 0xfc4303b7u, {Object(Vector({0, 0, 0}))});
  EXPECT_EQ(trail->GetCollisions().size(), 2u);
  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::Object("TrailCollisionResult")));
  Call(handle.Get(), 0xfc4303b7u, {Object(array)});
  EXPECT_FALSE(TakeError());
  EXPECT_TRUE(trail->GetCollisions().empty());
  ASSERT_EQ(GetScriptArray(array)->Count(), 2);
  ScriptValue radius;
  // Element 1 is the collision queued second, radius 1.5, so the drain keeps the order of the
  // queue.
  vm.GetProperty(GetScriptArray(array)->At(1).AsObject(), 0x7b466fd3u, &radius);
  EXPECT_EQ(radius.AsFloat(), 1.5f);
  RibbonEffect::Release(trail);
}

// Result objects a script makes itself start as the effects' fresh ones.
TEST_F(RibbonMembersFixture, ResultObjectsMadeByAScriptStartWithTheirDefaults) {
  ScriptRef strike;
  vm.CreateObject(vm.ObjectAllocator(), classes[static_cast<int32_t>(RibbonScriptClass::StrikeResult)], &strike);
  ASSERT_NE(strike.Get(), nullptr);
  ScriptRef fresh;
  ASSERT_TRUE(NewStrikeResult(&fresh));
  // Member numbers follow the order of the binding table, so member 1 is the property 0x03d487ad.
  for (int32_t member = 0; member < 4; ++member) {
    Float3 made, expected;
    ASSERT_TRUE(ReadResultVector(&strike, member, &made)) << member;
    ASSERT_TRUE(ReadResultVector(&fresh, member, &expected)) << member;
    EXPECT_EQ(made.x, expected.x);
    EXPECT_EQ(made.y, expected.y);
    EXPECT_EQ(made.z, expected.z);
    // The sum of absolute values is zero only for a zero vector. It must be nonzero for members 1
    // and 2, and zero for 0 and 3.
    const float length = std::fabs(made.x) + std::fabs(made.y) + std::fabs(made.z);
    EXPECT_EQ(length != 0.0f, member == 1 || member == 2) << member;
  }
  ScriptRef collision;
  vm.CreateObject(vm.ObjectAllocator(), classes[static_cast<int32_t>(RibbonScriptClass::TrailCollisionResult)],
                  &collision);
  // Both variables start away from the expected zeros, so a read that wrote nothing would be
  // noticed.
  Float3 position{1, 1, 1};
  float radius = -1.0f;
  ASSERT_TRUE(ReadResultVector(&collision, 0, &position));
  ASSERT_TRUE(ReadCollisionRadius(&collision, &radius));
  EXPECT_EQ(position.x + position.y + position.z, 0.0f);
  EXPECT_EQ(radius, 0.0f);
  ScriptValue read;
  // The same radius is read again by the script's route, which must agree with the direct read.
  vm.GetProperty(collision.Get(), 0x7b466fd3u, &read);
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(read.AsFloat(), 0.0f);
}

// A class announced again takes the module's reference, the object hook and
// the members of the one table built before.
TEST_F(RibbonMembersFixture, AClassAnnouncedAgainIsRepointedAndGetsTheSameTable) {
  constexpr RibbonScriptClass Trail = RibbonScriptClass::Trail;
  ScriptBindingTable* table = RibbonScriptBindingTable(Trail);
  const int32_t entries = table->EntryCount();
  // Makes a second class for a kind the fixture has already announced, so the table exists before
  // this one is defined.
  const ClassRef again = vm.CreateClass("trail class again");
  DefineRibbonScriptClass(Trail, again.Get());
  EXPECT_EQ(RibbonScriptClassSlot(Trail).Get(), static_cast<void*>(again.Get()));
  EXPECT_EQ(RibbonScriptBindingTable(Trail), table);
  EXPECT_EQ(table->EntryCount(), entries);
  // The new class gets the full set of members once, though the table is shared with the first
  // class.
  EXPECT_EQ(vm.MemberCount(again->Scope()), entries);
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), again, &object);
  WeakHandleRecord* record = GetWrappedHandle(object.Get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->scriptObject.Get(), static_cast<void*>(object.Get())) << "the hook points the handle at its object";

  // The first class already has its members from the fixture. Announcing it again points the
  // module back at it and must not add them a second time.
  DefineRibbonScriptClass(Trail, classes[static_cast<int32_t>(Trail)].Get());
  EXPECT_EQ(RibbonScriptClassSlot(Trail).Get(), static_cast<void*>(classes[static_cast<int32_t>(Trail)].Get()));
  EXPECT_EQ(vm.MemberCount(classes[static_cast<int32_t>(Trail)]->Scope()), entries);
}

// A class given only its callables makes objects with the class's native
// part, but has no members, no object hook and is not the module's class.
TEST_F(RibbonMembersFixture, AClassGivenOnlyItsCallablesMakesNativePartsAndNothingElse) {
  // One result class and one handle class, because their native parts differ and are checked in
  // different ways below.
  for (const RibbonScriptClass which : {RibbonScriptClass::StrikeResult, RibbonScriptClass::Trail}) {
    const ClassRef bare = vm.CreateClass("bare ribbon class");
    SetRibbonScriptClassCallbacks(which, bare.Get());
    EXPECT_EQ(bare->NativeSize(), classes[static_cast<int32_t>(which)]->NativeSize());
    EXPECT_EQ(vm.MemberCount(bare->Scope()), 0);
    // The module still refers to the class the fixture announced.
    EXPECT_NE(RibbonScriptClassSlot(which).Get(), static_cast<void*>(bare.Get()));
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), bare, &object);
    ASSERT_NE(object.Get(), nullptr);
    if (which == RibbonScriptClass::StrikeResult) {
      Float3 axis;
      ASSERT_TRUE(ReadResultVector(&object, 1, &axis));
      // Member 1 is nonzero by default, so this shows that the native part was constructed and not
      // just left as zeros.
      EXPECT_NE(std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z), 0.0f);
    } else {
      WeakHandleRecord* record = GetWrappedHandle(object.Get());
      ASSERT_NE(record, nullptr);
      EXPECT_TRUE(record->scriptObject.IsNull()) << "no object hook pointed the handle at its object";
    }
  }
}

TEST_F(RibbonMembersFixture, ResultPropertiesKeepTheirObjectsCountedAndTakeNull) {
  ScriptRef strike;
  ASSERT_TRUE(NewStrikeResult(&strike));
  ScriptValue held;
  vm.GetProperty(strike.Get(), 0x03d487adu, &held);
  ScriptObject* axis = held.AsObject();
  ASSERT_NE(axis, nullptr);
  // From here axis is a plain pointer that keeps nothing alive, so the object depends on the
  // property's own reference.
  held = ScriptValue();
  // Set to the object it holds: still alive.
  ScriptValue same = ScriptValue::FromObject(axis);
  // A setter that let go of the old object before counting the new one could destroy the very
  // object it is about to store.
  vm.SetProperty(strike.Get(), 0x03d487adu, &same);
  same = ScriptValue();
  Float3 value;
  ASSERT_TRUE(ReadResultVector(&strike, 1, &value));
  // The default vector still has its z of 1, so the object survived being set to itself.
  EXPECT_EQ(value.z, 1.0f);
  ScriptValue none;
  none.SetObject(nullptr);
  // The property gives up its reference here, so axis must not be used after this line.
  vm.SetProperty(strike.Get(), 0x03d487adu, &none);
  ScriptValue got;
  vm.GetProperty(strike.Get(), 0x03d487adu, &got);
  // The cleared property reads as a null object, not as an empty value, so its type stays the same
  // for the script.
  EXPECT_TRUE(got.Is(ScriptValueTag::Object));
  EXPECT_EQ(got.AsObject(), nullptr);
  ScriptRef collision;
  ASSERT_TRUE(NewTrailCollisionResult({1, 2, 3}, 0.5f, &collision));
  ScriptValue radius = ScriptValue::FromFloat(2.0f);
  // The script's write must land in the native field: it replaces the 0.5 given at creation, and
  // the direct read then sees 2.
  vm.SetProperty(collision.Get(), 0x7b466fd3u, &radius);
  float stored = 0.0f;
  ASSERT_TRUE(ReadCollisionRadius(&collision, &stored));
  EXPECT_EQ(stored, 2.0f);
}

TEST_F(RibbonMembersFixture, VectorsThatAreNotFiniteAreRefusedAndChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ScriptValue none;
  none.SetObject(nullptr);
  auto* beam = new BeamEffect();
  auto* arc = new BallisticArcEffect();
  arc->descriptor = CatalogueDescriptorRef::Adopt(new BallisticArcSettings());
  auto* swept = new SweptRibbonEffect();
  swept->descriptor = CatalogueDescriptorRef::Adopt(new SweptRibbonSettings());
  auto* trail = new TrailEffect();
  trail->descriptor = CatalogueDescriptorRef::Adopt(new TrailSettings());
  struct Case {
    RibbonScriptClass kind;
    RibbonEffect* effect;
    uint32_t method;
    std::vector<Float3> vectors;  // one not finite
    // Takes the base class so that one table can hold every kind of effect; each function casts to
    // the type its row uses.
    bool (*unchanged)(RibbonEffect*);
  };
  // In the row for 0x756d1168 the start {1, 2, 3} is finite and only the velocity is bad. start.y
  // must still not become 2, so the vectors are checked together before any of them is stored. The
  // beam row uses target, which is null until a vector is accepted.
  const Case cases[] = {
      {RibbonScriptClass::Beam, beam, 0x957aa272u, {{nan, 0, 0}},
       [](RibbonEffect* e) { return static_cast<BeamEffect*>(e)->target == nullptr; }},
      {RibbonScriptClass::BallisticArc, arc, 0xc18230b6u, {{0, -inf, 0}},
       [](RibbonEffect* e) { return std::isfinite(static_cast<BallisticArcEffect*>(e)->acceleration.y); }},
      {RibbonScriptClass::BallisticArc, arc, 0x756d1168u, {{1, 2, 3}, {0, 0, nan}, {0, 0, 0}, {0, 0, 0}},
       [](RibbonEffect* e) { return static_cast<BallisticArcEffect*>(e)->start.y != 2.0f; }},
      {RibbonScriptClass::SweptRibbon, swept, 0xaf0a4d88u, {{0, 0, 0}, {inf, 0, 0}},
       [](RibbonEffect* e) { return e->segments.count == 0; }},
      {RibbonScriptClass::Trail, trail, 0xc18230b6u, {{nan, nan, nan}, {0, 1, 0}},
       [](RibbonEffect* e) { return std::isfinite(static_cast<TrailEffect*>(e)->emitterPosition.x); }},
  };
  for (const Case& c : cases) {
    // With no living owner a call returns without an error, and the refusal expected below would
    // not be seen.
    c.effect->owner = Owner();
    ScriptRef handle;
    ASSERT_TRUE(CreateRibbonHandle(c.kind, c.effect, &handle));
    // Keeps a reference to each vector object until the call is over.
    std::vector<ScriptRef> held;
    std::vector<ScriptValue> args;
    for (const Float3& v : c.vectors) {
      held.push_back(Vector(v));
      args.push_back(Object(held.back()));
    }
    // Four is the most vectors a case has; the call is told how many of the slots are filled.
    ScriptValue argv[4];
    for (size_t i = 0; i < args.size(); ++i) argv[i] = args[i];
    ScriptValue result;
    vm.InvokeByHash(handle.Get(), c.method, static_cast<int32_t>(args.size()), argv, &result);
    EXPECT_TRUE(TakeError()) << std::hex << c.method;
    EXPECT_TRUE(c.unchanged(c.effect)) << std::hex << c.method;
  }
  // The same calls with finite vectors take effect.
  ScriptRef beamHandle;
  // The beam refused a vector in the loop above. That leaves it usable: a finite one now gives it
  // a target.
  ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Beam, beam, &beamHandle));
  Call(beamHandle.Get(), 0x957aa272u, {Object(Vector({1, 2, 3}))});
  EXPECT_FALSE(TakeError());
  EXPECT_NE(beam->target, nullptr);
  // The casts give the list a single element type, which it needs because the four pointers have
  // different classes.
  for (RibbonEffect* effect : {static_cast<RibbonEffect*>(beam), static_cast<RibbonEffect*>(arc),
                               static_cast<RibbonEffect*>(swept), static_cast<RibbonEffect*>(trail)}) {
    RibbonEffect::Release(effect);
  }
}

// The arc's values and a collision's radius are refused when not finite:
// the property keeps its number and the script gets an error.
TEST_F(RibbonMembersFixture, FloatPropertiesThatAreNotFiniteAreRefused) {
  auto* arc = new BallisticArcEffect();
  arc->descriptor = CatalogueDescriptorRef::Adopt(new BallisticArcSettings());
  arc->owner = Owner();
  ScriptRef handle;
  ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::BallisticArc, arc, &handle));
  ScriptValue five = ScriptValue::FromFloat(5.0f);
  // Writes 5 first, so that reading 5 later shows the number was kept and not reset to 0.
  vm.SetProperty(handle.Get(), 0x52128334u, &five);
  ScriptRef collision;
  ASSERT_TRUE(NewTrailCollisionResult({1, 2, 3}, 0.5f, &collision));
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    ScriptValue write = ScriptValue::FromFloat(bad);
    vm.SetProperty(handle.Get(), 0x52128334u, &write);
    EXPECT_TRUE(TakeError());
    ScriptValue read;
    vm.GetProperty(handle.Get(), 0x52128334u, &read);
    EXPECT_EQ(read.AsFloat(), 5.0f);
    // Negating covers one more value: infinity becomes negative infinity, while NaN stays NaN.
    write = ScriptValue::FromFloat(-bad);
    vm.SetProperty(collision.Get(), 0x7b466fd3u, &write);
    // The error is taken after each refused write, so that the next check sees only its own.
    EXPECT_TRUE(TakeError());
    float radius = 0.0f;
    ASSERT_TRUE(ReadCollisionRadius(&collision, &radius));
    EXPECT_EQ(radius, 0.5f);
  }
  RibbonEffect::Release(arc);
}

TEST_F(RibbonMembersFixture, ALightningHandleWhoseOwnerIsGoneGivesANullPromise) {
  auto* bolt = new LightningEffect();
  bolt->descriptor = CatalogueDescriptorRef::Adopt(new LightningSettings());
  bolt->owner = Owner();
  ScriptRef handle;
  ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Lightning, bolt, &handle));
  // The owner goes after the handle is made, so the handle was bound properly and then lost its
  // owner.
  owner.reset();
  ScriptValue none;
  none.SetObject(nullptr);
  const ScriptValue result = Call(handle.Get(), 0x05871c48u, {none});
  EXPECT_FALSE(TakeError());
  // The method promises an object, so even when it can do nothing its result keeps the object tag
  // and holds null. Script code has to test for that before using the promise.
  EXPECT_TRUE(result.Is(ScriptValueTag::Object));
  EXPECT_EQ(result.AsObject(), nullptr);
  RibbonEffect::Release(bolt);
}

}  // namespace engine
