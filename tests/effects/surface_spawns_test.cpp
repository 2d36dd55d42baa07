// Surface spawns: the row a surface finds, the gate (chance, views,
// density), the slots' objects and the mark.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/objects/models/object_creation.h"
#include "core/objects/object_part.h"
#include "core/objects/object_types.h"
#include "core/scene/mesh_streams.h"
#include "views/view_registry.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/particle_effect_module.h"
#include "effects/gameplay/surface_spawns.h"
#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/effect_owner.h"
#include "effects/runtime/effect_script_natives.h"
#include "effects/gameplay/effect_sources.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/class_layout.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/hit_record.h"
#include "script/values/script_vector.h"
#include "platform/scriptvm/script_vm.h"

namespace engine::gameplay {
namespace {

// The draw that every spawn in these tests sees. A test sets it just before spawning to decide a
// chance exactly; SetUp puts it back to 0.5 so no test inherits the last one's draw.
float g_randomValue = 0.5f;
float FixedRandom() { return g_randomValue; }
// The spawn clock, in the same unit as the density window and SpawnHistoryAge. It moves only when
// a test adds to it, so the age of a recorded spawn is exact.
float g_now = 100.0f;
float FixedClock() { return g_now; }

InternedString Name(const char* text) { return InternedString::FromCString(text); }

class SurfaceSpawnTest : public ::testing::Test {
 protected:
  // The environment goes in before the module starts, and each setter's returned old value is kept
  // so TearDown can put it back. A failed Init ends the setup there.
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
    previousRandom_ = SetSpawnRandomSource(&FixedRandom);
    previousClock_ = SetSpawnClockSource(&FixedClock);
    g_randomValue = 0.5f;
    g_now = 100.0f;
  }
  // Takes things down while what they rest on still stands: the view slot is emptied because view_
  // is a member about to be destroyed, and the objects in made_ are destroyed before the module
  // and the environment go.
  void TearDown() override {
    SetView(0, nullptr, true);
    SetSpawnRandomSource(previousRandom_);
    SetSpawnClockSource(previousClock_);
    for (CompositeObject* object : made_) DestroyObject(object);
    ParticleEffectModule::Shutdown(nullptr);
    SetScriptEnvironment(previous_);
  }
  // A spawn record of the first spawn class, as data would make it.
  DescriptorRef NewDefinition() {
    // Creates the record through the spawn class's own type registry, by type name. Adopt then
    // takes over the count that creation left, so the returned reference is the one owner and
    // nothing has to be released by hand.
    RecordDescriptor* record = CreateRecord(GetEffectSpawnClassDesc()->FindType(SurfaceSpawnDefinition::TypeName));
    return CountedRef::Adopt(record);
  }
  // Gives the typed view of a record. The reference must hold a SurfaceSpawnDefinition: for
  // another type or an empty reference the cast gives null, and the dereference is undefined.
  static SurfaceSpawnDefinition& Def(const DescriptorRef& ref) {
    return *dynamic_cast<SurfaceSpawnDefinition*>(ref.Get());
  }

  // Declared before environment_, which keeps its address, so the VM is also destroyed after it.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  SpawnRandomSource previousRandom_ = nullptr;
  SpawnClockSource previousClock_ = nullptr;
  // Live objects that a test leaves behind. Whatever a spawn really creates has to be pushed here,
  // or it outlives the test and shifts the live object list for the next one.
  std::vector<CompositeObject*> made_;
  View view_;  // registered by the tests that need a camera; cleared in TearDown
};

TEST_F(SurfaceSpawnTest, ASurfaceFindsItsNearestAncestorsRowThenTheDefaultThenNothing) {
  TypeRecordRegistry* surfaces = GetSurfaceClassDesc();
  // Builds the chain spawn_steel, spawn_metal, spawn_root, where the last has no parent. The type
  // registry is separate from the rows below: a surface may be declared without having a row.
  DeclareDescriptorType(surfaces, "spawn_root", NoneTypeName, {});
  DeclareDescriptorType(surfaces, "spawn_metal", "spawn_root", {});
  DeclareDescriptorType(surfaces, "spawn_steel", "spawn_metal", {});
  // Two surfaces naming each other: the walk ends.
  DeclareDescriptorType(surfaces, "spawn_loop_a", "spawn_loop_b", {});
  DeclareDescriptorType(surfaces, "spawn_loop_b", "spawn_loop_a", {});

  std::vector<RecordMapEntry> rows(3);
  rows[0].key = Name("spawn_glass");
  rows[1].key = Name("spawn_metal");
  rows[2].key = Name(DefaultSurfaceName);
  // The results are indices into rows: 1 is spawn_metal, 2 the default row. spawn_steel has no row
  // of its own, so the walk steps once to its parent and stops at 1.
  EXPECT_EQ(FindSurfaceRow(rows, Name("spawn_metal")), 1);
  EXPECT_EQ(FindSurfaceRow(rows, Name("spawn_steel")), 1) << "the parent's row";
  EXPECT_EQ(FindSurfaceRow(rows, Name("spawn_loop_a")), 2) << "a cycle ends at the default";
  // A name that was never declared has no ancestors to walk, and so falls straight to the default.
  EXPECT_EQ(FindSurfaceRow(rows, Name("spawn_unknown")), 2);
  // An empty name finds nothing even though a default row exists: "no surface" differs from "a
  // surface without a row".
  EXPECT_EQ(FindSurfaceRow(rows, InternedString()), -1);

  // The root is never a row's surface; without a default nothing is found.
  std::vector<RecordMapEntry> rootOnly(1);
  // spawn_metal's parent is spawn_root and that row exists, yet the lookup gives -1. The root
  // counts only when asked for by its own name, so a row for it does not act as a second default.
  rootOnly[0].key = Name("spawn_root");
  EXPECT_EQ(FindSurfaceRow(rootOnly, Name("spawn_metal")), -1);
  EXPECT_EQ(FindSurfaceRow(rootOnly, Name("spawn_root")), 0) << "its own name still matches";
}

TEST_F(SurfaceSpawnTest, GatedDefinitionsNeedAViewChanceAndRoomInTheDensityWindow) {
  DescriptorRef row = NewDefinition();
  SurfaceSpawnDefinition& def = Def(row);
  def.gated = true;
  def.alignToNormal = false;
  const Float3 at{0.0f, 0.0f, 0.0f};
  // No view is registered yet, so a gated definition refuses whatever its other limits say.
  EXPECT_FALSE(SpawnGatePasses(def, at)) << "no camera view";

  View& view = view_;
  // The camera stands 5 units from the tested point and, by its starting orientation, looks toward
  // it. The distance limits of 2 below are therefore both exceeded.
  view.SetPosition({0.0f, 0.0f, -5.0f});
  ASSERT_TRUE(SetView(0, &view, true));
  ASSERT_EQ(CountViews(), 1);
  EXPECT_TRUE(SpawnGatePasses(def, at));
  def.nearDistance = 2.0f;
  EXPECT_FALSE(SpawnGatePasses(def, at)) << "the camera is beyond the near distance";
  // Zero switches a distance limit off, which is how each check is undone before the next one is
  // tried alone.
  def.nearDistance = 0.0f;
  def.farDistance = 2.0f;
  // Past the far distance a spawn still passes if a sphere of this radius around the point is in
  // view. Beyond the near distance it is refused even in view.
  def.viewRadius = 0.5f;
  EXPECT_TRUE(SpawnGatePasses(def, at)) << "far, but the sphere is in view";
  // Turns the camera to look down negative z while the point lies on its positive z side. Distance
  // and radius stay the same, so only the lost visibility can cause the refusal.
  view.LookAlong({0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
  EXPECT_FALSE(SpawnGatePasses(def, at)) << "far and behind the camera";
  def.farDistance = 0.0f;

  // Chance: a draw above it refuses.
  def.chance = 0.25f;
  // The fixed draw is 0.5, above the chance of 0.25. With a chance of 1 the same draw passes
  // again, which leaves the density check on its own below.
  EXPECT_FALSE(SpawnGatePasses(def, at));
  def.chance = 1.0f;

  // densityMax 0: one recent spawn inside the radius blocks the next; once
  // it is older than the window it does not.
  def.densityRadius = 1.0f;
  def.densityWindow = 2.0f;
  def.densityMax = 0;
  const SurfaceHit hit = MakeSurfaceHitAt(at);
  const Matrix4 place = Matrix4::Translation(at);
  // The counters are compared as differences from a value read here, so counts left by earlier
  // spawns do not matter.
  const int32_t spawns = GetSpawnStats().spawns;
  // Spawning with a transform records the place and the clock time in the definition's history.
  // The gate reads that history afterwards; asking the gate does not add to it, as the count of 1
  // after several questions shows.
  SpawnWithTransform(row, hit, place, nullptr, 1.0f);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 1);
  EXPECT_EQ(SpawnHistoryCount(def), 1);
  EXPECT_FALSE(SpawnGatePasses(def, at));
  // The recorded spawn is at the origin, 3 units from this point and outside the radius of 1, so
  // it does not count toward the limit here.
  EXPECT_TRUE(SpawnGatePasses(def, {3.0f, 0.0f, 0.0f})) << "outside the radius";
  // The spawn happened at 100 and the clock now reads 102.5: an age of 2.5 is past the window of
  // 2, though the entry is still in the history.
  g_now += 2.5f;
  EXPECT_TRUE(SpawnGatePasses(def, at)) << "outside the window";
  // The history forgets entries past its age.
  g_now += SpawnHistoryAge + 1.0f;
  // Pruning works by SpawnHistoryAge and not by the definition's density window. The entry is now
  // older than that age by 3.5, so it is dropped.
  PruneSpawnHistory(def);
  EXPECT_EQ(SpawnHistoryCount(def), 0);
}

TEST_F(SurfaceSpawnTest, SlotsCreateTheirObjectsByChanceAndASpawnLeavesItsMark) {
  // The new descriptor starts with the creator's count. The type's default reference takes a count
  // of its own, so releasing the creator's leaves the registry as the owner that keeps it alive.
  auto* object = new ObjectDescriptor();
  DeclareObjectType("spawned rock", object);
  GetObjectTypeRegistry()->FindType("spawned rock")->defaultDescriptor = CountedRef(object);
  DescriptorBase::Release(object);

  DescriptorRef row = NewDefinition();
  SurfaceSpawnDefinition& def = Def(row);
  def.slots.items.resize(1);
  def.slots.items[0].asset = EngineString("spawned rock");
  def.range.leaveMark = true;
  // A size of zero is chosen to reach the lower bound: times any scale it stays zero, and the mark
  // must then come out at SpawnEpsilon.
  def.range.markSize = 0.0f;
  def.range.markParameter = 0.75f;
  const SurfaceHit hit = MakeSurfaceHitAt({1.0f, 2.0f, 3.0f});
  const Matrix4 place = Matrix4::Translation({1.0f, 2.0f, 3.0f});

  struct Case {
    float chance;
    float draw;
    bool creates;
  };
  // A slot creates its object when the draw is not above its chance. The third case holds the
  // boundary: a draw of 0 against a chance of 0 creates, while 0.001 against 0 does not.
  const Case cases[] = {{1.0f, 0.999f, true}, {0.0f, 0.001f, false}, {0.0f, 0.0f, true}, {0.5f, 0.6f, false}};
  for (const Case& c : cases) {
    def.slots.items[0].chance = c.chance;
    g_randomValue = c.draw;
    const int32_t objects = GetSpawnStats().objects;
    ScriptRef made = SpawnWithTransform(row, hit, place, nullptr, 2.0f);
    // Counts the objects of this one spawn. The spawn itself goes through in each case; a failed
    // chance only leaves its slot empty.
    EXPECT_EQ(GetSpawnStats().objects - objects, c.creates ? 1 : 0) << c.chance << " " << c.draw;
    // A newly created object is the last in the live list, so it can be picked up there for
    // TearDown. This must be done before anything else is created.
    if (LiveObjectCount() > 0 && c.creates) made_.push_back(LiveObjectAt(LiveObjectCount() - 1));
  }
  // A mark at the spawn, no smaller than the epsilon.
  EXPECT_EQ(GetSpawnStats().lastMarkSize, SpawnEpsilon);
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkParameter, 0.75f);
  def.range.markSize = 0.5f;
  // Size 0.5 times scale 3 gives the 1.5 expected below. The last case left a draw of 0.6 against
  // a chance of 0.5, so this spawn makes no object that would need destroying.
  SpawnWithTransform(row, hit, place, nullptr, 3.0f);
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkSize, 1.5f);
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.z, 3.0f);

  // No objects for a hit that asks for none, or outside the up range.
  const int32_t objects = GetSpawnStats().objects;
  // A draw of 0 passes the slot's chance of 0.5, so a missing object in the next two spawns has to
  // come from the flag or from the up range.
  g_randomValue = 0.0f;
  SurfaceHit none = hit;
  none.flags |= SurfaceHit::NoObjectsFlag;
  SpawnWithTransform(row, none, place, nullptr, 1.0f);
  def.slots.items[0].minUp = 0.5f;
  // Half a turn about x points the transform's up axis straight down. Its up value is then -1,
  // below the slot's minimum of 0.5. The unflagged hit is used so that the range alone refuses.
  SpawnWithTransform(row, hit, Matrix4::RotateX(kPi), nullptr, 1.0f);
  EXPECT_EQ(GetSpawnStats().objects, objects);
}

// The effects the pooled objects carry: one instance that counts its starts
// and keeps the value it was spawned with.
class StartCountingEffect : public EffectInstance {
 public:
  void OnPlay() override { ++plays; }
  void SetSpawnValue(float value) override { spawnValue = value; }
  int plays = 0;
  float spawnValue = 0.0f;
};
// Lets the capture-free hook below reach the test's local component. It must go back to null
// before that component leaves scope.
EffectComponent* g_pooledEffects = nullptr;

// A pool that has objects of the slot's type hands them out before new ones
// are made, their run-out effects started again; a pool without that type
// leaves creation to the type name.
TEST_F(SurfaceSpawnTest, SlotObjectsComeFromTheInstancePoolWhileItHasThem) {
  EffectComponent effects;
  auto* effect = new StartCountingEffect();
  effects.AddInstance(effect);
  // Starts from the run-out state a returned object would have, so the later checks can show that
  // taking it from the pool clears the flag and plays the instance again.
  effects.MarkState(EffectComponentExpired);
  g_pooledEffects = &effects;
  auto* object = new ObjectDescriptor();
  DeclareObjectType("pooled rock", object);
  GetObjectTypeRegistry()->FindType("pooled rock")->defaultDescriptor = CountedRef(object);
  DescriptorBase::Release(object);
  EffectOwnerHooks hooks;
  hooks.typeNameOf = [](EffectOwner*) { return EngineString("pooled rock"); };
  // An EffectOwner pointer here is really a CompositeObject pointer. createFromTemplate casts one
  // way and this hook casts back, so the two must agree on the type.
  hooks.weakSlotOf = [](EffectOwner* owner) {
    return reinterpret_cast<CompositeObject*>(owner)->WeakBlockSlot();
  };
  // Gives the same component for whichever owner is asked about. That is enough here because the
  // pool holds a single object.
  hooks.effectComponentOf = [](EffectOwner*) { return g_pooledEffects; };
  hooks.createFromTemplate = [](std::string_view, std::string_view name) {
    ObjectSource source;
    source.name = name;
    return reinterpret_cast<EffectOwner*>(CreateObjectFromSourceAs("pooled rock", &source));
  };
  // The hooks are set before the pool is filled, since filling makes its objects through them. The
  // old set is put back at the end of the test.
  const EffectOwnerHooks previous = SetEffectOwnerHooks(hooks);

  ClassRef poolClass = vm_.CreateClass("SpawnPool");
  const ScriptSizeCallable size = [] { return EffectObjectPoolObject::NativeSize(); };
  const ScriptSizeCallable alignment = [] { return EffectObjectPoolObject::NativeAlignment(); };
  const ScriptConstructCallable construct = [](ScriptClass*, void* part, ScriptObject* instance) {
    return EffectObjectPoolObject::Construct(instance, part);
  };
  // The class receives the addresses of the three callables, so they are locals of the whole test
  // and not temporaries.
  poolClass->SetCallbacks(&size, &alignment, &construct);
  ScriptRef poolObject;
  vm_.CreateObject(vm_.ObjectAllocator(), poolClass, &poolObject);
  EffectObjectPool* pool = GetWrappedPool(poolObject.Get());
  ASSERT_NE(pool, nullptr);
  const std::vector<EngineString> names = {EngineString("pooled rock")};
  // Makes one object for the one listed type. It is live from now on, so it goes into made_ like a
  // spawned one, and taking it later must not add it again.
  pool->Fill("spawn pool", &names, 1);
  ASSERT_EQ(pool->ListCount("pooled rock"), 1);
  made_.push_back(LiveObjectAt(LiveObjectCount() - 1));
  SetInstancePool(poolObject.Get());

  DescriptorRef row = NewDefinition();
  Def(row).slots.items.resize(1);
  Def(row).slots.items[0].asset = EngineString("pooled rock");
  const SurfaceHit hit = MakeSurfaceHitAt({0.0f, 0.0f, 0.0f});
  const int32_t pooled = GetSpawnStats().pooled;
  const int32_t objects = GetSpawnStats().objects;
  const int32_t live = LiveObjectCount();
  // The slot takes the pooled object: the live count stays the same while both the pooled and the
  // objects counters rise by one. The spawn's scale, 2.5, reaches the effect as its spawn value.
  ScriptRef first = SpawnWithTransform(row, hit, Matrix4::Identity(), nullptr, 2.5f);
  EXPECT_EQ(GetSpawnStats().pooled, pooled + 1);
  EXPECT_FLOAT_EQ(effect->spawnValue, 2.5f) << "the taken object's effects take the spawn's scale";
  EXPECT_EQ(LiveObjectCount(), live) << "taken, not made";
  EXPECT_EQ(pool->ListCount("pooled rock"), 0);
  EXPECT_EQ(effect->plays, 1) << "the taken object's effect plays again";
  EXPECT_TRUE(effect->IsPlaying());
  EXPECT_EQ(effects.State() & EffectComponentExpired, 0);
  // An exhausted list gives nothing: the pool has the type.
  SpawnWithTransform(row, hit, Matrix4::Identity(), nullptr, 1.0f);
  // Still one above the start, from the first spawn. An empty list for a known type blocks
  // creation by name, so the pool's size limits how many objects of that type appear.
  EXPECT_EQ(GetSpawnStats().objects, objects + 1);

  // A destroyed pool object clears the pool: objects are made by name.
  vm_.KillObject(poolObject.Get());
  EXPECT_EQ(GetInstancePool(), nullptr) << "the module holds the pool weakly";
  // Setting the same, now dead, object again does not bring the pool back.
  SetInstancePool(poolObject.Get());
  EXPECT_EQ(GetInstancePool(), nullptr);
  SpawnWithTransform(row, hit, Matrix4::Identity(), nullptr, 1.0f);
  // With no pool the slot falls back to its type name: the objects counter reaches two and the
  // live list grows by one. This object is really new, so it has to join made_.
  EXPECT_EQ(GetSpawnStats().objects, objects + 2);
  EXPECT_EQ(LiveObjectCount(), live + 1);
  made_.push_back(LiveObjectAt(LiveObjectCount() - 1));
  EXPECT_EQ(effect->plays, 1) << "a newly made object is not the pooled one";
  SetEffectOwnerHooks(previous);
  g_pooledEffects = nullptr;
}

TEST_F(SurfaceSpawnTest, AHitWithoutNormalOrDirectionSpawnsNothingAndADirectionOrientsTheSpawn) {
  DescriptorRef row = NewDefinition();
  SurfaceSpawnDefinition& def = Def(row);
  def.range.leaveMark = true;
  SurfaceHit hit = MakeSurfaceHitAt({0.0f, 0.0f, 0.0f});  // no shape, but a point's own normal
  int32_t spawns = GetSpawnStats().spawns;
  SpawnAtHit(row, hit, nullptr, nullptr, 1.0f);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 1) << "a hit made at a point spawns along its up normal";
  // The hit is at the origin, so the whole y value is the push off the surface along the normal.
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.y, SpawnSurfaceOffset);
  SurfaceHit bare;  // a hit of no shape, not made at a point: no normal
  // Marked as a hit, so the refusal comes from the missing normal and not from a miss.
  bare.hit.hit = true;
  SpawnAtHit(row, bare, nullptr, nullptr, 1.0f);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 1);
  spawns = GetSpawnStats().spawns;
  const Float3 direction{1.0f, 0.0f, 0.0f};
  // The given direction takes the place of the hit's own up normal: the offset now shows in x
  // instead of y.
  SpawnAtHit(row, hit, nullptr, &direction, 1.0f);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 1);
  // Moved off the surface along the direction.
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.x, SpawnSurfaceOffset);

  // A table spawn by surface text uses the default row for an unknown text.
  std::vector<RecordMapEntry> rows(1);
  rows[0].key = Name(DefaultSurfaceName);
  rows[0].record = row;
  // The text names no declared surface, so the default row is used. The count is two above the
  // value read after the refused hit: one for the direction spawn and one for this.
  SpawnFromRows(rows, hit, "spawn_nothing_named_so", &direction, 1.0f);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 2);
  // An empty text is refused although a default row is there, in line with the lookup of an empty
  // name.
  EXPECT_FALSE(SpawnFromRowsAt(rows, Matrix4::Identity(), "", 1.0f)) << "a position spawn needs a surface";
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 2);
  SpawnFromRowsAt(rows, Matrix4::Translation({0.0f, 4.0f, 0.0f}), "spawn_any", 1.0f);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 3);
  // A spawn from a transform keeps its place: y is exactly 4, without the surface offset that a
  // spawn at a hit adds.
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.y, 4.0f);
}

// The two table classes: their first-call hook and their members.
class EffectSourceTest : public SurfaceSpawnTest {
 protected:
  // The base setup runs first because the classes made here need its environment and module. The
  // vector and hit classes must exist before a test boxes a vector or a hit.
  void SetUp() override {
    SurfaceSpawnTest::SetUp();
    vector_ = vm_.CreateClass("SourceVector");
    SetScriptVectorCallbacks(vector_.Get());
    previousVector_ = GetScriptVectorClass();
    SetScriptVectorClass(vector_.Get());
    hit_ = vm_.CreateClass("SourceHit");
    script::LoadHitRecordClass(hit_.Get());
    // The order fixes the indices in classes_: 0 is the request source, 1 the surface source.
    // Tests rely on this when they look at a class directly.
    for (GameplayClass id : {GameplayClass::RequestSource, GameplayClass::SurfaceEffectSource}) {
      classes_.push_back(vm_.CreateClass(id == GameplayClass::RequestSource ? "RequestSource" : "SurfaceSource"));
      DefineGameplayClass(id, classes_.back().Get());
      // Adds the field that Hand writes as field 0. The class's object callable reads its record
      // from there.
      platform::LayoutOf(classes_.back().Get())->AddMember("record", platform::FieldMember, ScriptType());
    }
    row_ = NewDefinition();
    Def(row_).range.leaveMark = true;
  }
  // Undoes the derived setup before the base one: the class slots, the hit class and the vector
  // class are let go while the VM and the environment are still in place.
  void TearDown() override {
    vm_.EventQueue().Clear();
    for (GameplayClass id : {GameplayClass::RequestSource, GameplayClass::SurfaceEffectSource}) {
      GameplayClassSlot(id).Release();
    }
    script::ForgetHitRecordClass();
    SetScriptVectorClass(previousVector_);
    SurfaceSpawnTest::TearDown();
  }
  // The class slot refers to its class weakly, so this works only while classes_ holds the class.
  ScriptRef New(GameplayClass id) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), ClassRef::FromWeak(GameplayClassSlot(id)), &out);
    return out;
  }
  // The object's first field names the record; the VM's object callable
  // hands it over.
  bool Hand(const ScriptRef& object, RecordDescriptor* record) {
    // Returns what the callable returned, not whether a record arrived: the tests see false when a
    // record was handed over and true when the field was empty.
    EXPECT_EQ(platform::SetField(object.Get(), 0, ScriptValue::FromPointer(record)), 0);
    return vm_.RunObjectCallable(object.Get());
  }
  ScriptValue Vector(const Float3& v) {
    ScriptRef boxed;
    NewScriptVector3(v, &boxed);
    // Keeps the boxed vector referenced until the fixture goes, so the returned value can be
    // stored in argument lists and used in several calls.
    keep_.push_back(boxed);
    return ScriptValue::FromObject(boxed.Get());
  }
  int32_t Call(const ScriptRef& self, uint32_t method, std::vector<ScriptValue> args) {
    // Clears the old error first, so the returned code belongs to this call alone. Zero means
    // success; the method's own result is dropped.
    vm_.ClearError();
    ScriptValue result;
    vm_.InvokeByHash(self.Get(), method, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data(),
                     &result);
    return vm_.GetError().code;
  }

  ClassRef vector_, hit_;
  ScriptClass* previousVector_ = nullptr;
  std::vector<ClassRef> classes_;
  std::vector<ScriptRef> keep_;
  DescriptorRef row_;
};

TEST_F(EffectSourceTest, ASurfaceSourceSpawnsOnlyOnceItHasItsTableAndChecksItsArguments) {
  ScriptRef source = New(GameplayClass::SurfaceEffectSource);
  SurfaceEffectSource* native = CountedNativeOf<SurfaceEffectSource>(source.Get());
  ASSERT_NE(native, nullptr);
  const int32_t spawns = GetSpawnStats().spawns;
  const std::vector<ScriptValue> args = {Vector({1, 2, 3}), Vector({0, 1, 0}), ScriptValue::FromString("anything"),
                                         ScriptValue::FromFloat(1.0f), ScriptValue::FromBool(true)};
  // Without a table the call still succeeds: it does nothing and raises no script error.
  EXPECT_EQ(Call(source, 0x9e20d725u, args), 0);
  EXPECT_EQ(GetSpawnStats().spawns, spawns) << "no table yet";

  EXPECT_TRUE(vm_.RunObjectCallable(source.Get())) << "an empty field hands nothing";
  auto* table = new SurfaceEffectTable();
  table->surfaces.FindOrAppend(Name(DefaultSurfaceName)).record = row_;
  EXPECT_FALSE(Hand(source, table));
  CountedObject::Release(table);  // the source holds its own count
  ASSERT_EQ(native->Table(), table);
  EXPECT_FALSE(classes_[1]->ObjectCallable(1).IsEmpty());

  EXPECT_EQ(Call(source, 0x9e20d725u, args), 0);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 1);
  // The position's y of 2 plus the offset along the direction (0, 1, 0).
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.y, 2.0f + SpawnSurfaceOffset);
  // Too few arguments give an error code, unlike the missing table above, and the spawn count
  // stays where it was.
  EXPECT_NE(Call(source, 0x9e20d725u, {args[0], args[1]}), 0) << "two of five arguments";
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 1);
}

// A hit of no shape gives no normal: only the direction the second object
// holds lets it spawn, and it moves the spawn off the surface that way.
TEST_F(EffectSourceTest, ASpawnFromTwoReferencesTakesTheHitFromOneAndTheDirectionFromTheOther) {
  ScriptRef source = New(GameplayClass::SurfaceEffectSource);
  SurfaceEffectSource* native = CountedNativeOf<SurfaceEffectSource>(source.Get());
  ASSERT_NE(native, nullptr);
  auto* table = new SurfaceEffectTable();
  table->surfaces.FindOrAppend(Name(DefaultSurfaceName)).record = row_;
  // Attaches the table straight to the native object, without the field and the VM callable. The
  // source takes its own count, so the creator's is released next.
  native->AttachRecord(DescriptorRef(table));
  CountedObject::Release(table);

  phx::RayHit bare;
  bare.hit = true;
  bare.SetPosition(Vector4{2.0f, 0.0f, 0.0f, 0.0f});
  ScriptRef hitObject;
  script::NewHitRecordObject(script::HitRecord(bare), &hitObject);
  ScriptRef up(Vector({0.0f, 1.0f, 0.0f}).AsObject());
  // One object serves as both wrong kinds: it holds neither a vector nor a hit.
  ScriptRef notAVector = New(GameplayClass::RequestSource);

  const int32_t spawns = GetSpawnStats().spawns;
  struct Case {
    const ScriptRef* hit;
    const ScriptRef* direction;
    bool spawns;
  } cases[] = {
      {&hitObject, nullptr, false},      // no direction and no normal
      {&hitObject, &notAVector, false},  // an object that holds no vector
      {&notAVector, &up, false},         // an object that holds no hit
      {&hitObject, &up, true},
  };
  int32_t expected = spawns;
  for (const Case& c : cases) {
    const ScriptRef none;
    // An absent direction is passed as an empty reference. Of the four cases the last alone raises
    // the expected count.
    native->SpawnAtRefs(*c.hit, c.direction != nullptr ? *c.direction : none, "spawn_stone", 1.0f);
    if (c.spawns) ++expected;
    EXPECT_EQ(GetSpawnStats().spawns, expected);
  }
  // x = 2 comes from the hit and y from the direction, which shows that each value was read from
  // its own object.
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.x, 2.0f);
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.y, SpawnSurfaceOffset);
}

TEST_F(EffectSourceTest, ARequestSourceSpawnsOnItsSurfacesAtAHitAndKeepsItsTwoObjects) {
  ScriptRef source = New(GameplayClass::RequestSource);
  EffectRequestSource* native = CountedNativeOf<EffectRequestSource>(source.Get());
  ASSERT_NE(native, nullptr);
  // The native source points back to its script object weakly, so the two do not keep each other
  // alive.
  EXPECT_EQ(native->weakSelf.Get(), source.Get());
  auto* set = new ImpactEffectSet();
  set->surfaces.FindOrAppend(Name(DefaultSurfaceName)).record = row_;
  EXPECT_FALSE(Hand(source, set));
  CountedObject::Release(set);

  ScriptRef owner = New(GameplayClass::SurfaceEffectSource);
  vm_.ClearError();
  ScriptValue value = ScriptValue::FromObject(owner.Get());
  vm_.SetProperty(source.Get(), 0x7b3ef444u, &value);
  EXPECT_EQ(native->sourceB.Get(), owner.Get());

  // A default record carries no hit. The request below must accept it without an error and spawn
  // nothing.
  script::HitRecord missed;
  ScriptRef missedObject;
  script::NewHitRecordObject(missed, &missedObject);
  const int32_t spawns = GetSpawnStats().spawns;
  const auto request = [&](const ScriptRef& hit) {
    return Call(source, 0xc046f10du, {ScriptValue::FromObject(hit.Get()), ScriptValue(), ScriptValue::FromBool(false),
                                      ScriptValue::FromFloat(1.0f), ScriptValue::FromInt(2)});
  };
  EXPECT_EQ(request(missedObject), 0);
  EXPECT_EQ(GetSpawnStats().spawns, spawns) << "no hit: nothing";

  // A hit on a body whose collider names a surface of its own: its row
  // does not exist, so the default row spawns at the hit.
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  // The collider is declared before the body that points to it and outlives that body, which is
  // removed at the end of the test.
  phx::QueryWorld query{&world};
  phx::Collider collider;
  collider.name = "spawn_stone";
  phx::Body* body = phx::AddStaticSphere(&world, {4.0f, 0.0f, 0.0f}, 1.0f);
  body->collider = &collider;
  phx::QueryFilter filter;
  filter.Init(0, 0xffffff, phx::DefaultQueryFilterFlags, 0);
  phx::RayHit hit;
  // The ray runs along x into a sphere centred at 4 with radius 1, so it meets the surface at 4 -
  // 1 = 3, the x expected of the mark.
  ASSERT_TRUE(query.CastRay({0.0f, 0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f, 0.0f}, filter, &hit) && hit.HasHit());
  ScriptRef hitObject;
  script::NewHitRecordObject(script::HitRecord(hit), &hitObject);
  EXPECT_EQ(request(hitObject), 0);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 1);
  // The request's vector orients it where the hit gives no normal.
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.x, 3.0f);
  EXPECT_FLOAT_EQ(GetSpawnStats().lastMarkPosition.z, SpawnSurfaceOffset);
  // The script object and the local hit are cleared before the bodies they may refer to are
  // removed from the world.
  hitObject.Reset();
  hit = phx::RayHit();
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

TEST_F(EffectSourceTest, ARequestSourceSubmitsItsSetsRequestsFromTheEntitysPlace) {
  ClassRef entityClass = vm_.CreateClass("SourceEntity");
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  entityClass->SetCallbacks(&size, &alignment, nullptr);
  // The entity class slot is shared by the whole process, so its old value is kept and restored at
  // the end.
  const WeakRef previousEntityClass = EntityRefClassSlot();
  EntityRefClassSlot().Assign(entityClass.Get());
  Entity* entity = Entity::Create("source");
  ScriptRef entityObject;
  NewEntityScriptObject(entity, &entityObject);

  ScriptRef source = New(GameplayClass::RequestSource);
  EffectRequestSource* native = CountedNativeOf<EffectRequestSource>(source.Get());
  ASSERT_NE(native, nullptr);
  auto* set = new ImpactEffectSet();
  // The adopted record's creation count passes to the set, so only the set itself needs a release
  // after it is attached.
  set->requests.FindOrAppend(Name("plain")).record = CountedRef::Adopt(
      CreateRecord(GetEffectRequestClassDesc()->FindType(PlainRequestDefinition::TypeName)));
  native->AttachRecord(DescriptorRef(set));
  CountedObject::Release(set);
  EffectRequestQueue* queue = GetModuleRequestQueue();
  ASSERT_NE(queue, nullptr);
  const auto queued = [queue] { return queue->PendingCount(); };
  const int32_t before = queued();

  // Without a parent attachment nothing is asked for.
  native->RequestOnA(entityObject, {}, true, 2.0f, 7);
  EXPECT_EQ(queued(), before);
  // Gives the entity a place to ask from. Attach takes its own count, so the count from creation
  // is released at once.
  TransformAttachment* fixed = NewFixedAttachment(Matrix4::Translation({1.0f, 2.0f, 3.0f}));
  entity->Attach(fixed, false);
  TransformAttachment::Release(fixed);
  native->RequestOnA(entityObject, {}, true, 2.0f, 7);
  EXPECT_EQ(queued(), before + 1) << "the set's one request, deferred";

  // Clears the waiting request before the entity it was asked for is released, so nothing left in
  // the queue refers to it.
  queue->ClearPending();
  entityObject.Reset();
  entity->Release();
  EntityRefClassSlot() = previousEntityClass;
}

// Each holder gives back the one count it holds when its object goes; a
// holder whose word is null releases nothing.
TEST_F(EffectSourceTest, HoldersReleaseTheirOneCountAndAnEmptyHolderNothing) {
  ScriptRef request = New(GameplayClass::RequestSource);
  ScriptRef surface = New(GameplayClass::SurfaceEffectSource);
  EffectRequestSource* a = CountedNativeOf<EffectRequestSource>(request.Get());
  SurfaceEffectSource* b = CountedNativeOf<SurfaceEffectSource>(surface.Get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Each native object now has two counts, its holder's and the test's. The extra one lets the
  // test read refCount after the script object has gone.
  a->AddRef();
  b->AddRef();
  // Assigning the object a field holds keeps it alive.
  a->sourceA = surface;
  // Assigning a field to itself must not drop the last count before taking the new one, or the
  // object would be lost here.
  a->sourceA = a->sourceA;
  EXPECT_EQ(a->sourceA.Get(), surface.Get());
  request.Reset();
  surface.Reset();
  // The request object is gone and its holder gave back one count: 2 - 1 = 1. The surface object
  // is still held by sourceA, so its holder has released nothing and b stays at 2.
  EXPECT_EQ(a->refCount.load(), 1);
  EXPECT_FALSE(a->weakSelf.IsAlive()) << "the object is gone";
  EXPECT_EQ(b->refCount.load(), 2) << "its object lives on in the request source's field";
  // Drops the last count of a. Its sourceA field goes with it, which ends the surface object,
  // whose holder then releases b from 2 to 1.
  EffectRequestSource::Release(a);
  EXPECT_EQ(b->refCount.load(), 1);
  SurfaceEffectSource::Release(b);

  ScriptNativePart part{&CountedNativeHolder<EffectRequestSource>::Table, nullptr};
  // Destroys a holder that has no native object. It must skip the release and still switch the
  // part to the base table, which marks it as destroyed.
  part.holder->destroy(&part);
  EXPECT_EQ(part.holder, &NativeHolderBaseTable);
}

}  // namespace
}  // namespace engine::gameplay

namespace engine::gameplay {
namespace {

// A triangle whose corners each carry up to four bones: the bone with the
// most weight over the three corners wins, the first of equal ones.
TEST(HitBoneTest, TheHeaviestBoneOverTheTrianglesCornersWins) {
  MeshStreams mesh;
  mesh.boneNodes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  // Kept at one inverse bind matrix per bone so the mesh is consistent as a skinned one.
  mesh.inverseBind.resize(mesh.boneNodes.size());
  const auto corner = [](std::array<uint8_t, 4> bones, std::array<uint8_t, 4> weights) {
    MeshVertex v;
    for (int k = 0; k < 4; ++k) v.boneIndices[k] = bones[k], v.boneWeights[k] = weights[k];
    return v;
  };
  // Bone 1 leads no single corner but carries the most in sum.
  mesh.vertices = {corner({0, 1, 2, 3}, {135, 120, 0, 0}), corner({4, 1, 5, 6}, {130, 125, 0, 0}),
                   corner({7, 8, 9, 10}, {85, 85, 85, 0}),
                   // Twelve distinct bones, the most a triangle's corners can carry.
                   corner({0, 1, 2, 3}, {64, 64, 64, 63}), corner({4, 5, 6, 7}, {64, 64, 64, 63}),
                   corner({8, 9, 10, 11}, {60, 60, 60, 60})};
  mesh.indices = {0, 1, 2, 3, 4, 5};
  // Over the first triangle bone 1 sums to 120 + 125 = 245, against 135 for bone 0 and 130 for
  // bone 4. The result is the bone's index, not its entry in boneNodes, which would be 11.
  EXPECT_EQ(HitBone::FindIndex(mesh, 0), 1);
  // Equal sums: the first bone seen.
  EXPECT_EQ(HitBone::FindIndex(mesh, 1), 0);
  // Six indices make two triangles, 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(HitBone::FindIndex(mesh, 2), -1) << "no such triangle";
  EXPECT_EQ(HitBone::FindIndex(mesh, -1), -1);
  MeshStreams rigid = mesh;
  // An empty boneNodes marks a mesh as rigid, whatever weights its vertices still carry.
  rigid.boneNodes.clear();
  EXPECT_EQ(HitBone::FindIndex(rigid, 0), -1) << "not skinned";
  SurfaceHit hit;
  hit.mesh = &mesh;
  hit.triangle = 0;
  // The triangle does have a heaviest bone, but turning its index into a node needs the hit's
  // model, which is not set here.
  EXPECT_EQ(HitBone::Find(hit), nullptr) << "no model to find the bone's node in";
}

}  // namespace
}  // namespace engine::gameplay
