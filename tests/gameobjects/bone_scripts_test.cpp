/*
 * Drives the bone classes as a script would, by property and method hash through a test VM, and
 * then looks at the native objects behind them. The fixture defines the classes afresh for each
 * test; objects made from them carry either a pointer to a counted native or the native itself.
 * Tests cover the lifetime of both kinds, the binding tables, argument and type reports, and the
 * ranges that setters keep. Others run cloth, springs, track players and watchers far enough to
 * check how script calls change their state.
 */
#include "gameobjects/script/bone_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "bone_test_support.h"
#include "core/entity_script_support.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/bone_sway.h"
#include "gameobjects/bones/jiggle_bones.h"
#include "gameobjects/bones/spring_bones.h"
#include "gameobjects/bones/spring_settings.h"
#include "gameobjects/bones/track_player.h"
#include "gameobjects/bones/transform_watcher.h"
#include "script/curves/curve.h"

namespace engine {
namespace {

// Indexed by the value of BoneClass, so the order has to follow the enumerators; the classes array
// below uses the same index.
constexpr const char* kNames[BoneClassCount] = {"Cloth", "JiggleParams", "Sway", "Watcher",
                                                 "Track", "JiggleComponent", "Springs"};

// Provides a VM with the bone classes defined and short helpers for making objects and reading or
// writing their properties.
class BoneScriptsTest : public ::testing::Test, public EntityScriptFixture {
 protected:
  void SetUp() override {
    for (int32_t i = 0; i < BoneClassCount; ++i) {
      classes[i] = vm.CreateClass(kNames[i]);
      DefineBoneClass(static_cast<BoneClass>(i), classes[i].Get());
    }
    curveClass = vm.CreateClass("Curve");
    const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
    // Only the size of the native part is described. Nothing fills it in on creation, so Track
    // below puts the curve in by hand.
    curveClass->SetCallbacks(&size, nullptr, nullptr);
  }
  void TearDown() override {
    // The class handles and the cloth list live outside the fixture. Without these releases they
    // would carry classes and cloths of a finished test into the next one.
    for (int32_t i = 0; i < BoneClassCount; ++i) BoneClassHandle(static_cast<BoneClass>(i)).ref.Release();
    ClothModule::ReleaseAll();
  }
  // Creation goes through the VM so that the callbacks stored on the class run and set up the
  // native part.
  ScriptRef Make(BoneClass which) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), classes[static_cast<int32_t>(which)], &out);
    return out;
  }
  // A curve from (start, 0) to (end, 10).
  ScriptRef Track(float start, float end) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), curveClass, &out);
    auto* curve = new Curve();
    curve->AddKey(start, 0.0f);
    curve->AddKey(end, 10.0f);
    InitScriptCurvePart(out.Get(), curve);
    return out;
  }
  ScriptValue Get(ScriptObject* object, uint32_t hash) {
    ScriptValue out;
    vm.GetProperty(object, hash, &out);
    return out;
  }
  // The value is taken by copy because SetProperty wants an address, and callers pass temporaries.
  void Set(ScriptObject* object, uint32_t hash, ScriptValue value) { vm.SetProperty(object, hash, &value); }
  static ScriptValue F(float x) {
    ScriptValue v;
    v.SetFloat(x);
    return v;
  }
  static ScriptValue I(int32_t x) {
    ScriptValue v;
    v.SetInt(x);
    return v;
  }
  static ScriptValue B(bool x) {
    ScriptValue v;
    v.SetBool(x);
    return v;
  }
  static ScriptValue O(ScriptObject* x) {
    ScriptValue v;
    v.SetObject(x);
    return v;
  }

  ClassRef classes[BoneClassCount];
  ClassRef curveClass;
};

TEST_F(BoneScriptsTest, HeldNativesAreCountedAndKnowTheirObjects) {
  ScriptRef sway = Make(BoneClass::Sway);
  ScriptRef track = Make(BoneClass::TrackPlayer);
  ScriptRef watcher = Make(BoneClass::TransformWatcher);
  ScriptRef springs = Make(BoneClass::SpringSet);
  for (ScriptObject* o : {sway.Get(), track.Get(), watcher.Get(), springs.Get()}) EXPECT_TRUE(o->HasNativePart());
  BoneSwayController* controller = SwayOfScript(sway.Get());
  ASSERT_NE(controller, nullptr);
  // The single count belongs to the script object.
  EXPECT_EQ(controller->RefCount(), 1);
  EXPECT_EQ(controller->selfRef.Get(), sway.Get());
  EXPECT_EQ(TrackPlayerOfScript(track.Get())->selfRef.Get(), track.Get());
  EXPECT_EQ(SpringSetOfScript(springs.Get())->selfRef.Get(), springs.Get());
  EXPECT_EQ(WatcherOfScript(watcher.Get())->refCount, 1);
  // A native of one class is never read as another's.
  EXPECT_EQ(TrackPlayerOfScript(sway.Get()), nullptr);

  // The object goes while someone else counts the native: it survives and
  // its back reference reads as gone.
  controller->AddRef();
  // Dropping the object takes the count from 2 to the 1 added above. The controller can still be
  // read, and its weak back reference turns null.
  sway.Reset();
  EXPECT_EQ(controller->RefCount(), 1);
  EXPECT_EQ(controller->selfRef.Get(), nullptr);
  // Gives back the count the test added, which is now the last one.
  CountedObject::Release(controller);

  // The cloth's second count is its list's.
  ScriptRef cloth = Make(BoneClass::Cloth);
  ClothSim* sim = ClothOfScript(cloth.Get());
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->refCount, 2);
  EXPECT_EQ(sim->selfRef.Get(), cloth.Get());
}

TEST_F(BoneScriptsTest, EmbeddedNativesLiveInTheirObjects) {
  ScriptRef params = Make(BoneClass::JiggleParams);
  JiggleBoneParams* p = JiggleParamsOfScript(params.Get());
  ASSERT_NE(p, nullptr);
  // The parameters begin at the word itself. In a held native that word would lead to an object
  // elsewhere, so the address comparison tells the two layouts apart.
  EXPECT_EQ(static_cast<void*>(p), static_cast<void*>(&params->NativePart()->word));
  EXPECT_FLOAT_EQ(p->stiffness, 1.0f);
  EXPECT_FLOAT_EQ(p->damping, 0.1f);
  EXPECT_TRUE(p->keepClamped);
  // The string property hands out copies.
  Set(params.Get(), 0xc3634219u, [] { ScriptValue v; v.SetString("ear"); return v; }());
  ScriptValue name = Get(params.Get(), 0xc3634219u);
  ASSERT_TRUE(name.Is(ScriptValueTag::String));
  EXPECT_EQ(name.AsString()->View(), "ear");
  // Reading the property as a script string leaves the native name in place.
  EXPECT_EQ(p->boneName.View(), "ear");
  ScriptRef component = Make(BoneClass::JiggleComponent);
  EXPECT_NE(JiggleComponentOfScript(component.Get()), nullptr);
  EXPECT_EQ(JiggleComponentOfScript(params.Get()), nullptr);
}

TEST_F(BoneScriptsTest, DefiningAClassAgainKeepsOneTable) {
  ScriptBindingTable* table = GetBoneBindingTable(BoneClass::TrackPlayer);
  const int32_t entries = table->EntryCount();
  const int32_t members = vm.MemberCount(classes[4]->Scope());
  // Defining the class a second time has to find its existing table; filling it again would raise
  // the entry or member count.
  DefineBoneClassNoRef(BoneClass::TrackPlayer, classes[4].Get());
  EXPECT_EQ(GetBoneBindingTable(BoneClass::TrackPlayer), table);
  EXPECT_EQ(table->EntryCount(), entries);
  EXPECT_EQ(vm.MemberCount(classes[4]->Scope()), members);
  // The hook stored again runs once per object.
  ScriptRef track = Make(BoneClass::TrackPlayer);
  EXPECT_EQ(TrackPlayerOfScript(track.Get())->selfRef.Get(), track.Get());
  // Path 3 describes the native part only: no members are bound.
  ClassRef bare = vm.CreateClass("BareJiggleParams");
  SetBoneClassCallbacks(BoneClass::JiggleParams, bare.Get());
  // The native part is one pointer followed by the parameters themselves, so the size grows with
  // the struct.
  EXPECT_EQ(bare->NativeSize(), sizeof(void*) + sizeof(JiggleBoneParams));
  EXPECT_EQ(vm.MemberCount(bare->Scope()), 0);
  ScriptRef params;
  vm.CreateObject(vm.ObjectAllocator(), bare, &params);
  EXPECT_NE(JiggleParamsOfScript(params.Get()), nullptr);
}

TEST_F(BoneScriptsTest, TableSizesFollowTheMemberLists) {
  // In class order. A member added to or removed from a class changes its number here.
  const int32_t expected[BoneClassCount] = {25, 13, 17, 3, 8, 3, 3};
  for (int32_t i = 0; i < BoneClassCount; ++i) {
    EXPECT_EQ(GetBoneBindingTable(static_cast<BoneClass>(i))->EntryCount(), expected[i]) << kNames[i];
  }
}

TEST_F(BoneScriptsTest, WatcherMethodsReportTheirArgumentCounts) {
  ScriptRef watcher = Make(BoneClass::TransformWatcher);
  const struct {
    uint32_t hash;
    int32_t expected;
  } cases[] = {{0xc6db3acau, 2}, {0xe7dc3467u, 0}, {0x5c93513au, 0}};
  for (const auto& c : cases) {
    // Records pile up between calls, so they are cleared to make report 0 the one from this call.
    vm.ClearRecords();
    Call(watcher.Get(), c.hash, {B(true)});
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::ArgumentCount);
    EXPECT_EQ(vm.Report(0).given, 1);
    EXPECT_EQ(vm.Report(0).expected, c.expected);
    EXPECT_TRUE(TakeError());
  }
}

TEST_F(BoneScriptsTest, ObjectPropertiesHoldCountsAndAccessorsCheckSelf) {
  ScriptRef params = Make(BoneClass::JiggleParams);
  ScriptValue empty = Get(params.Get(), 0xcbbe2da4u);
  // An unset object property reads as an object value holding null, not as some other tag.
  EXPECT_TRUE(empty.Is(ScriptValueTag::Object));
  EXPECT_EQ(empty.AsObject(), nullptr);
  ScriptRef axis = Vector({0, 0, 1});
  Set(params.Get(), 0xcbbe2da4u, O(axis.Get()));
  const int32_t held = axis->refCount;
  // Storing the same object again must give back the count of the one it replaces, or the count
  // would rise with each write.
  Set(params.Get(), 0xcbbe2da4u, O(axis.Get()));
  EXPECT_EQ(axis->refCount, held);
  EXPECT_EQ(JiggleParamsOfScript(params.Get())->GetTipAxis().z, 1.0f);

  // An object of the class whose native part is gone: a bad self.
  ScriptRef track = Make(BoneClass::TrackPlayer);
  // The object itself stays referenced by track, so the property read still reaches the accessor,
  // which then has to refuse it.
  vm.KillObject(track.Get());
  vm.ClearRecords();
  Get(track.Get(), 0x79bd741bu);
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::BadSelf);
  vm.ClearError();
}

TEST_F(BoneScriptsTest, CheckersRejectOtherClassesAtIndexZero) {
  const ScriptType other = ScriptType::Object("SomethingElse");
  const ScriptType number = ScriptType::Int();
  for (const ScriptType* argument : {&other, &number}) {
    vm.ClearRecords();
    // True means the checker found something wrong. Both a foreign class and a plain int must be
    // reported against argument 0.
    EXPECT_TRUE(vm.CheckCallSite(classes[5]->Scope(), 0xc6db3acau, ScriptType::Void(), argument, 1));
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::ArgumentType);
    EXPECT_EQ(vm.Report(0).index, 0);
  }
  // The cloth's attach takes any object.
  EXPECT_FALSE(vm.CheckCallSite(classes[0]->Scope(), 0xc6db3acau, ScriptType::Void(), &other, 1));
}

TEST_F(BoneScriptsTest, ClothSettersKeepTheirRanges) {
  ScriptRef cloth = Make(BoneClass::Cloth);
  ClothSim* sim = ClothOfScript(cloth.Get());
  sim->columns = 4;
  const struct {
    int32_t value;
    int32_t stored;
  } anchors[] = {{4, 2}, {-2, 2}, {-1, -1}, {3, 3}};
  // With 4 columns the accepted values run from -1 to 3. The two refused values come first in the
  // list, while the 2 stored here can still show that nothing was written.
  sim->anchorColumn = 2;
  for (const auto& a : anchors) {
    Set(cloth.Get(), 0xedc1a1eau, I(a.value));
    EXPECT_EQ(sim->anchorColumn, a.stored) << a.value;
  }
  // A rejected step interval still restarts the accumulator.
  sim->stepAccumulator = 5.0f;
  Set(cloth.Get(), 0x36b03928u, F(0.0f));
  // Zero is refused and the interval stays 0.0017, yet the accumulator drops from 5 to that
  // interval.
  EXPECT_FLOAT_EQ(sim->stepInterval, 0.0017f);
  EXPECT_FLOAT_EQ(sim->stepAccumulator, 0.0017f);
  // Raised again so that the NaN write has to restart the accumulator by itself.
  sim->stepAccumulator = 5.0f;
  Set(cloth.Get(), 0x36b03928u, F(std::nanf("")));
  EXPECT_FLOAT_EQ(sim->stepInterval, 0.0017f);
  EXPECT_FLOAT_EQ(sim->stepAccumulator, 0.0017f);
  Set(cloth.Get(), 0x32645485u, F(std::nanf("")));
  EXPECT_FLOAT_EQ(sim->damping, 0.01f);

  // Values that are not finite are dropped, checked or plain, and a vector
  // with one keeps the acceleration as it was.
  const float inf = std::numeric_limits<float>::infinity();
  for (const uint32_t hash : {0xd0e59128u, 0x09138e9bu, 0x1f25d836u, 0xbdbfcd70u, 0x35766aa1u}) {
    // The value is read back through the same property, so the loop needs no knowledge of which
    // field a hash reaches.
    const float before = Get(cloth.Get(), hash).AsFloat();
    Set(cloth.Get(), hash, F(inf));
    Set(cloth.Get(), hash, F(std::nanf("")));
    EXPECT_FLOAT_EQ(Get(cloth.Get(), hash).AsFloat(), before) << std::hex << hash;
  }
  Set(cloth.Get(), 0xae6b6192u, O(Vector({0, std::nanf(""), 0}).Get()));
  // One bad component is enough to refuse the whole vector, so the default is still there.
  EXPECT_FLOAT_EQ(sim->externalAcceleration.y, ClothDefaultAcceleration.y);

  // The vector property: a new object per read; null sets the default.
  Set(cloth.Get(), 0xae6b6192u, O(Vector({1, 2, 3}).Get()));
  ScriptValue a = Get(cloth.Get(), 0xae6b6192u);
  ScriptValue b = Get(cloth.Get(), 0xae6b6192u);
  ASSERT_NE(a.AsObject(), nullptr);
  // Both results are held at once, so different addresses mean two objects and not one address
  // used twice.
  EXPECT_NE(a.AsObject(), b.AsObject());
  EXPECT_FLOAT_EQ(ReadVector(ScriptRef(a.AsObject())).y, 2.0f);
  EXPECT_FLOAT_EQ(ReadVector(ScriptRef(b.AsObject())).y, 2.0f);
  Set(cloth.Get(), 0xae6b6192u, O(nullptr));
  EXPECT_FLOAT_EQ(sim->externalAcceleration.y, ClothDefaultAcceleration.y);

  // The sway property takes the controller behind a sway object.
  ScriptRef sway = Make(BoneClass::Sway);
  Set(cloth.Get(), 0x0da79639u, O(sway.Get()));
  EXPECT_EQ(sim->SwayController(), SwayOfScript(sway.Get()));
  // Reading gives the original script object back, although the cloth works with the controller
  // behind it.
  EXPECT_EQ(Get(cloth.Get(), 0x0da79639u).AsObject(), sway.Get());
}

// A script may ask for another grid at any time; the cloth's frame keeps
// to the grid its particles were built on until the next build, so it
// moves the bones exactly as a cloth whose grid was left alone.
TEST_F(BoneScriptsTest, AGridAskedForAfterTheBuildWaitsForTheNextBuild) {
  // Two equal models, so that any difference after the frames comes from the changed grid alone.
  ModelInstance changed;
  ModelInstance kept;
  bonetest::AddGrid(changed, 2, 2);
  bonetest::AddGrid(kept, 2, 2);
  ScriptRef a = Make(BoneClass::Cloth);
  ScriptRef b = Make(BoneClass::Cloth);
  ClothSim* regridded = ClothOfScript(a.Get());
  ClothSim* plain = ClothOfScript(b.Get());
  for (auto [cloth, self, model] : {std::tuple{regridded, a.Get(), &changed}, std::tuple{plain, b.Get(), &kept}}) {
    // The grid is given before the model because attaching builds the particles: 2 by 2 makes the
    // 4 checked below.
    Call(self, 0x9bba5a13u, {ScriptValue::FromString("cloth"), I(2), I(2)});
    cloth->AttachModel(model);
    ASSERT_EQ(cloth->particles.size(), 4u);
  }
  // The new numbers show in rows and columns at once, but the 4 particles stay.
  Call(a.Get(), 0x9bba5a13u, {ScriptValue::FromString("cloth"), I(3), I(40)});
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(regridded->rows, 3);
  EXPECT_EQ(regridded->columns, 40);
  for (int frame = 0; frame < 3; ++frame) {
    // A frame that used the grid asked for would walk 3 by 40, or 120 particles, where only 4
    // exist.
    regridded->UpdateWith(1.0f / 60.0f);
    plain->UpdateWith(1.0f / 60.0f);
  }
  ASSERT_EQ(regridded->particles.size(), 4u);
  for (int32_t i = 0; i < changed.Nodes().Count(); ++i) {
    const Matrix4& m = changed.Nodes().At(i)->world;
    const Matrix4& n = kept.Nodes().At(i)->world;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.m[r][c], n.m[r][c]) << i << " " << r << " " << c;
    }
  }
  // The next build takes the grid asked for: this model has no such bones.
  regridded->ResetParameters();
  // The rebuild finds no bones for 3 by 40 and leaves an empty cloth; the frame after it must cope
  // with having nothing to move.
  EXPECT_TRUE(regridded->particles.empty());
  EXPECT_EQ(regridded->builtColumns, 0);
  regridded->UpdateWith(1.0f / 60.0f);
}

TEST_F(BoneScriptsTest, SpringSecondHookTakesTheCreationSettings) {
  ScriptRef springs = Make(BoneClass::SpringSet);
  SpringBoneSet* set = SpringSetOfScript(springs.Get());
  EXPECT_TRUE(classes[6]->ObjectCallable(0).IsEmpty() == false);
  // Called directly with no creation settings, the hook succeeds and leaves the set without any.
  EXPECT_TRUE(SpringBoneSecondHook(springs.Get()));
  EXPECT_EQ(set->settings.Get(), nullptr);
  auto* settings = new SpringBoneSettings();
  SetSpringSetCreationSettings(springs.Get(), settings);
  // This time the VM runs the hook stored on the class, which shows that it is the one that was
  // defined.
  EXPECT_FALSE(vm.RunObjectCallable(springs.Get()));
  EXPECT_EQ(set->settings.Get(), settings);
  EXPECT_TRUE(set->nodes.empty());  // no rebuild
  SetSpringSetCreationSettings(springs.Get(), nullptr);
  // The creation slot is emptied first, then the test drops its own count; the set keeps the
  // settings through a count of its own.
  CountedObject::Release(settings);

  // A set made from its settings takes them as it is made.
  auto* made = new SpringBoneSettings();
  ScriptRef fromContent;
  // Adopt passes the only count on, so made is not released here. The pointer stays usable for the
  // comparisons because the new object holds the settings.
  ASSERT_TRUE(vm.CreateObjectWithDescriptor(vm.ObjectAllocator(), classes[6], CountedRef::Adopt(made), &fromContent));
  ASSERT_NE(SpringSetOfScript(fromContent.Get()), nullptr);
  EXPECT_EQ(SpringSetOfScript(fromContent.Get())->settings.Get(), made);
  EXPECT_EQ(SpringSetCreationSettings(fromContent.Get()), made);
}

TEST_F(BoneScriptsTest, InstanceSizesAddTheNativePartToTheObject) {
  for (int32_t i = 0; i < BoneClassCount; ++i) {
    const BoneClass which = static_cast<BoneClass>(i);
    ScriptRef object = Make(which);
    const size_t own = ScriptVm::ObjectBaseSize(object.Get());
    // The VM's own part of an object is larger than the bare ScriptObject, so the expected total
    // starts from the size the VM reports.
    EXPECT_GT(own, sizeof(ScriptObject)) << kNames[i];
    EXPECT_EQ(BoneInstanceSizeOperation(which)(object.Get()), own + classes[i]->NativeSize()) << kNames[i];
  }
  // With no object to measure, the size falls back to that of the plain native part.
  EXPECT_EQ(BoneInstanceSizeOperation(BoneClass::Cloth)(nullptr), sizeof(ScriptNativePart));
}

TEST_F(BoneScriptsTest, ForwardersReachOnlyTheirOwnNatives) {
  ScriptRef springs = Make(BoneClass::SpringSet);
  ScriptRef player = Make(BoneClass::TrackPlayer);
  SpringBoneSet* set = SpringSetOfScript(springs.Get());
  TrackPlayer* p = TrackPlayerOfScript(player.Get());

  auto* settings = new SpringBoneSettings();
  // The settings come back whatever the object is, so the return value does not tell whether they
  // were taken; the set has to be looked at.
  EXPECT_EQ(ForwardSpringSetSettings(player.Get(), settings), settings);
  EXPECT_EQ(set->settings.Get(), nullptr);
  EXPECT_EQ(ForwardSpringSetSettings(springs.Get(), settings), settings);
  EXPECT_EQ(set->settings.Get(), settings);
  CountedObject::Release(settings);

  // The set keeps a count of its own of the block it is handed.
  ScriptRef other = Make(BoneClass::Sway);
  {
    WeakRef self = WeakRef::FromObject(other.Get());
    ForwardSpringSetSelf(springs.Get(), self);
    ForwardSpringSetSelf(player.Get(), self);
  }
  // The local reference has gone out of scope by now, so only the set's own count keeps the block
  // readable.
  EXPECT_EQ(set->selfRef.Get(), other.Get());
  EXPECT_EQ(p->selfRef.Get(), player.Get());
  other.Reset();
  // That reference is weak: it did not keep the sway object alive, and it reads null once the
  // object goes.
  EXPECT_EQ(set->selfRef.Get(), nullptr);

  // Back to the start of a live track only; a pending loop-end stop goes.
  p->time = 1.5f;
  p->stopAtLoopEnd = true;
  // No track is attached yet, so the time stays at 1.5.
  ForwardTrackToStart(player.Get());
  EXPECT_FLOAT_EQ(p->time, 1.5f);
  Set(player.Get(), 0x6390eb43u, O(Track(0.5f, 2.0f).Get()));
  p->playing = true;
  // The spring object is not a track player, so this call must leave the player alone.
  ForwardTrackToStart(springs.Get());
  EXPECT_FLOAT_EQ(p->time, 1.5f);
  ForwardTrackToStart(player.Get());
  // The start is the track's first key at 0.5, not zero. The pending stop is dropped, while
  // playing is left as it was.
  EXPECT_FLOAT_EQ(p->time, 0.5f);
  EXPECT_FALSE(p->stopAtLoopEnd);
  EXPECT_TRUE(p->playing);
}

TEST_F(BoneScriptsTest, TrackPlayerStepsThroughItsTrack) {
  ScriptRef player = Make(BoneClass::TrackPlayer);
  TrackPlayer* p = TrackPlayerOfScript(player.Get());
  // No live track: nothing moves and the value is 0.
  Call(player.Get(), 0x2670932fu);
  EXPECT_FALSE(p->playing);
  EXPECT_EQ(Call(player.Get(), 0x10c5ea72u).AsFloat(), 0.0f);

  ScriptRef track = Track(0.0f, 2.0f);
  Set(player.Get(), 0x6390eb43u, O(track.Get()));
  // The track runs from 0 to 2. Steps of 1.5 and 1.0 reach 2.5: without a loop the time holds at 2
  // and playing ends, with one it returns to 0, dropping the extra 0.5. Going back from 0.2 by 0.5
  // mirrors this, ending at 0 or wrapping to 2.
  const struct {
    bool loop;
    float start;
    float steps[2];
    float time;
    bool playing;
  } cases[] = {
      {false, 0.0f, {1.5f, 1.0f}, 2.0f, false},
      {true, 0.0f, {1.5f, 1.0f}, 0.0f, true},
      {true, 0.2f, {-0.5f, 0.0f}, 2.0f, true},
      {false, 0.2f, {-0.5f, 0.0f}, 0.0f, false},
  };
  for (const auto& c : cases) {
    p->playing = false;
    Set(player.Get(), 0x79bd741bu, B(c.loop));
    Call(player.Get(), 0x2670932fu);
    // Set after the call that starts playing, so the time that call leaves behind does not matter.
    p->time = c.start;
    Call(player.Get(), 0xc35bb0e4u, {F(c.steps[0])});
    // A second step of 0 marks a case that is finished after its first.
    if (c.steps[1] != 0.0f) {
      EXPECT_FLOAT_EQ(p->time, c.start + c.steps[0]);
      EXPECT_TRUE(Call(player.Get(), 0xe83bb6e7u).AsBool());
      Call(player.Get(), 0xc35bb0e4u, {F(c.steps[1])});
    }
    EXPECT_FLOAT_EQ(p->time, c.time) << c.loop << " " << c.start;
    EXPECT_EQ(p->playing, c.playing) << c.loop << " " << c.start;
  }
  // Stop at the loop end: the next wrap stops at the start; Play restarts.
  p->playing = false;
  Set(player.Get(), 0x79bd741bu, B(true));
  Call(player.Get(), 0x2670932fu);
  Call(player.Get(), 0x0ed2ed32u);
  // The step runs past the end at 2 and wraps to 0. Looping is on, so it is the request made just
  // before that ends playing.
  Call(player.Get(), 0xc35bb0e4u, {F(2.5f)});
  EXPECT_FALSE(p->playing);
  EXPECT_FLOAT_EQ(p->time, 0.0f);
  // Evaluate holds at the end of a shorter track.
  p->time = 1.8f;
  Set(player.Get(), 0x6390eb43u, O(Track(0.0f, 1.0f).Get()));
  // The time 1.8 lies beyond the last key at 1, so the value is that key's 10.
  EXPECT_FLOAT_EQ(Call(player.Get(), 0x10c5ea72u).AsFloat(), 10.0f);
  // A step that is not finite keeps the time where it was.
  Call(player.Get(), 0x2670932fu);
  // A time inside the track, so a NaN or infinite step would show at once if it were added.
  p->time = 0.5f;
  for (const float step : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    Call(player.Get(), 0xc35bb0e4u, {F(step)});
    EXPECT_FLOAT_EQ(p->time, 0.5f);
    EXPECT_TRUE(p->playing);
  }
  EXPECT_TRUE(std::isfinite(Call(player.Get(), 0x10c5ea72u).AsFloat()));
  // Stop leaves it stopped whatever the loop says.
  Call(player.Get(), 0x2670932fu);
  Call(player.Get(), 0xee01a807u);
  EXPECT_FALSE(Call(player.Get(), 0xe83bb6e7u).AsBool());
}

TEST_F(BoneScriptsTest, WatcherMeasuresItsAttachment) {
  std::vector<Entity*> made;
  ScriptRef entity = AnchoredEntity({1, 2, 3}, &made);
  ScriptRef watcher = Make(BoneClass::TransformWatcher);
  TransformWatcher* w = WatcherOfScript(watcher.Get());
  Call(watcher.Get(), 0xc6db3acau, {O(entity.Get()), B(true)});
  ASSERT_NE(w->attachment.Get(), nullptr);
  // With true the measure is the whole position (1, 2, 3). With false, below, it starts from the
  // pose at the time of attaching and reads zero.
  EXPECT_TRUE(NearlyEqual(ReadVector(ScriptRef(Call(watcher.Get(), 0xe7dc3467u).AsObject())), Float3{1, 2, 3}, 1e-5f));
  Call(watcher.Get(), 0xc6db3acau, {O(entity.Get()), B(false)});
  ScriptValue first = Call(watcher.Get(), 0xe7dc3467u);
  EXPECT_TRUE(NearlyEqual(ReadVector(ScriptRef(first.AsObject())), Float3{0, 0, 0}, 1e-5f));
  EXPECT_TRUE(NearlyEqual(ReadVector(ScriptRef(Call(watcher.Get(), 0x5c93513au).AsObject())), Float3{0, 0, 0}, 1e-5f));
  // The anchor turns: the angle change is the turn.
  made[1]->SetWorldMatrix(Matrix4::RotateY(0.5f) * Matrix4::Translation({1, 2, 3}));
  EXPECT_NEAR(ReadVector(ScriptRef(Call(watcher.Get(), 0x5c93513au).AsObject())).y, 0.5f, 1e-4f);
  // A null object clears the attachment; the measures then read zero.
  Call(watcher.Get(), 0xc6db3acau, {O(nullptr), B(false)});
  EXPECT_EQ(w->attachment.Get(), nullptr);
  EXPECT_TRUE(NearlyEqual(w->TranslationDelta(), Float3{0, 0, 0}, 1e-6f));
  // AnchoredEntity leaves the entities in this list for the test to release.
  for (Entity* e : made) e->Release();
}

TEST(MatrixAnglesTest, UndoesFromAngles) {
  // All three angles are under a quarter turn, where a rotation has just one set of angles, so
  // they can be compared directly.
  const Float3 angles{0.3f, -0.4f, 1.1f};
  EXPECT_TRUE(NearlyEqual(MatrixAngles(Matrix4::FromAngles(angles)), angles, 1e-5f));
}

}  // namespace
}  // namespace engine
