/*
 * Exercises effect object pools, the list of models advanced each frame, and mesh effects, with
 * plain test structs playing the part of effect owners. The structs travel as opaque EffectOwner
 * pointers, and the hooks installed through SetEffectOwnerHooks cast them back to reach their type
 * name, weak slot or component. Two global lists record which pool objects were created and which
 * were queued for activation. Hooks, script environment and light manager are shared by the whole
 * process, so the tests put back the hooks and environment they replace and compare light counts
 * with a number taken beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/effect_script_natives.h"
#include "script/binding/class_registration.h"
#include "effects/runtime/mesh_effect_instance.h"
#include "effects/runtime/updated_models.h"
#include "effects/types/catalogues.h"
#include "render/scene/model_instance.h"
#include "render/scene/render_objects.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {
namespace {

// ----- the pool ------------------------------------------------------------------

struct PooledObject {
  // Set from the template name at creation. It decides where a returned object goes: a name with a
  // list in the pool rejoins that list, an unlisted one is queued for activation.
  EngineString type;
  WeakRefBlock* weak = nullptr;
  EffectComponent component;
  // Detaching empties the weak references to this object, which is how the pool learns that one of
  // its objects was deleted elsewhere. Without it Take could hand out a dangling pointer.
  ~PooledObject() { WeakRefBlock::DetachTarget(&weak); }
};

// Created objects in creation order, owned by this list: TearDown deletes whatever is still in it,
// so a test that deletes one itself must also erase its entry.
std::vector<PooledObject*> g_objects;
std::vector<PooledObject*> g_activated;
// How many more creations succeed before the template hook returns null. With 1, the first call
// creates an object and leaves 0, and later calls fail until the counter is set again.
int g_failAfter = 1000;

PooledObject* AsObject(EffectOwner* owner) { return reinterpret_cast<PooledObject*>(owner); }

class PoolFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_objects.clear();
    g_activated.clear();
    g_failAfter = 1000;
    EffectOwnerHooks hooks;
    hooks.createFromTemplate = [](std::string_view, std::string_view name) -> EffectOwner* {
      if (g_failAfter-- <= 0) return nullptr;
      PooledObject* object = new PooledObject();
      object->type = name;
      g_objects.push_back(object);
      return reinterpret_cast<EffectOwner*>(object);
    };
    hooks.typeNameOf = [](EffectOwner* owner) { return AsObject(owner)->type; };
    hooks.weakSlotOf = [](EffectOwner* owner) { return &AsObject(owner)->weak; };
    hooks.effectComponentOf = [](EffectOwner* owner) { return &AsObject(owner)->component; };
    hooks.queueActivation = [](EffectOwner* owner) { g_activated.push_back(AsObject(owner)); };
    previous_ = SetEffectOwnerHooks(hooks);
  }
  void TearDown() override {
    // Clearing hands the objects still held to queueActivation, so the test's hooks must be in
    // place. The destructor of pool_ runs after TearDown, when the earlier hooks are already back,
    // and by then nothing is left to hand over.
    pool_.Clear();
    for (PooledObject* object : g_objects) delete object;
    SetEffectOwnerHooks(previous_);
  }
  EffectObjectPool pool_;
  EffectOwnerHooks previous_;
};

TEST_F(PoolFixture, FillTakeAndReturn) {
  const std::vector<EngineString> names = {"spark", "smoke"};
  // Two objects are made name by name, so g_objects holds spark, spark, smoke, smoke, and index 1
  // is the last spark.
  pool_.Fill("pool", &names, 2);
  EXPECT_EQ(pool_.Name(), "pool");
  EXPECT_EQ(pool_.ListCount("spark"), 2);
  EXPECT_EQ(g_objects.size(), 4u);
  EXPECT_EQ(g_objects[0]->component.Pool(), &pool_);

  // Taken from the end; a destroyed object drops out of its list.
  EffectOwner* last = reinterpret_cast<EffectOwner*>(g_objects[1]);
  EXPECT_EQ(pool_.Take("spark"), last);
  // The first spark is still listed in the pool when it is deleted. Its weak reference goes empty,
  // so the next Take passes over the entry, returns null and leaves the list at 0.
  delete g_objects[0];
  g_objects.erase(g_objects.begin());
  EXPECT_EQ(pool_.Take("spark"), nullptr);  // exhausted
  EXPECT_EQ(pool_.ListCount("spark"), 0);
  EXPECT_EQ(pool_.Take("missing"), nullptr);

  // Returning puts the object back under its type name, and taking it again keeps it out of the
  // pool, so the Clear below finds no spark to queue.
  pool_.Return(last);
  EXPECT_EQ(pool_.Take("spark"), last);
  // A local object the pool did not make, and absent from g_objects, so TearDown does not delete
  // it. Its type has no list, which sends it to queueActivation instead of into the pool.
  PooledObject stranger;
  stranger.type = "unknown";
  pool_.Return(reinterpret_cast<EffectOwner*>(&stranger));
  EXPECT_EQ(g_activated, (std::vector<PooledObject*>{&stranger}));

  // Drops the pointer to the local object and leaves the count below to Clear alone: one spark was
  // deleted, the other is taken, and two smoke objects remain.
  g_activated.clear();
  pool_.Clear();
  EXPECT_FALSE(pool_.Has("spark"));
  EXPECT_FALSE(pool_.Has("smoke"));
  EXPECT_EQ(g_activated.size(), 2u);  // the two smoke objects

  // A cleared pool fills again from its kept nodes.
  pool_.Fill("pool", &names, 1);
  EXPECT_EQ(pool_.ListCount("spark"), 1);
  EXPECT_EQ(pool_.ListCount("smoke"), 1);
  EXPECT_NE(pool_.Take("smoke"), nullptr);
  EXPECT_EQ(pool_.ListCount("smoke"), 0);
}

TEST_F(PoolFixture, FillEdgeCases) {
  const std::vector<EngineString> names = {"a", "b"};
  pool_.Fill("p", &names, 0);
  EXPECT_TRUE(pool_.Has("a"));
  EXPECT_EQ(g_objects.size(), 0u);
  pool_.Fill("p", nullptr, 3);  // a destroyed script array fills nothing
  EXPECT_FALSE(pool_.Has("c"));
  // The one permitted creation goes to the first object of "a". The counter is then 0 or below, so
  // later creations return null as well, and the two lists end with 1 and 0 objects.
  g_failAfter = 1;  // the second object of "a" cannot be made: "b" is still filled
  pool_.Fill("p", &names, 2);
  EXPECT_EQ(pool_.ListCount("a"), 1);
  EXPECT_EQ(pool_.ListCount("b"), 0);
}

// ----- the updated-model list ---------------------------------------------------------

// The pool class's objects hold a pool of their own; the two bodies reach it
// and report a wrong argument count or an object without a pool.
TEST_F(PoolFixture, ThePoolClassWrapsAPoolForItsMethods) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef poolClass = vm.CreateClass("EffectPool");
  ClassRef otherClass = vm.CreateClass("Other");
  WeakRef slot;
  ScriptClassBinding binding;
  binding.nativeSize = &EffectObjectPoolObject::NativeSize;
  binding.nativeAlignment = &EffectObjectPoolObject::NativeAlignment;
  RegisterScriptClassInSlot(&slot, poolClass.Get(), binding, false);
  ScriptRef avatar;
  vm.CreateObject(vm.ObjectAllocator(), otherClass, &avatar);
  // A static local can be used by a lambda without a capture, which the hook relies on. The
  // pointer holds no count, so avatar must keep the object alive while the pool methods run.
  static ScriptObject* g_avatar;
  g_avatar = avatar.Get();
  // Starts from the fixture's hooks and replaces a single one, so creation and weak slots keep
  // working. TearDown restores previous_, which undoes this change too.
  EffectOwnerHooks hooks = GetEffectOwnerHooks();
  hooks.scriptObjectOf = [](EffectOwner*) { return g_avatar; };
  SetEffectOwnerHooks(hooks);

  ScriptRef object;
  ASSERT_TRUE(CreateNativeScriptObject(slot, EffectObjectPoolObject::NativeSize(), &EffectObjectPoolObject::Construct,
                                       "pool", &object));
  EffectObjectPool* pool = GetWrappedPoolFromRef(&object);
  ASSERT_NE(pool, nullptr);
  const std::vector<EngineString> names = {EngineString("crate")};
  pool->Fill("props", &names, 1);
  // Runs a native body directly and returns its failure flag with its result. One argument value
  // exists whatever argc claims, so a count of 2 must be refused before a second value is read.
  auto call = [&](ScriptMethodThunk body, ScriptObject* self, const char* text, int32_t argc) {
    ScriptValue argument = ScriptValue::FromString(text);
    ScriptValue result;
    const bool failed = vm.CallThunk(body, self, argc, &argument, &result);
    return std::make_pair(failed, result);
  };
  auto has = call(&PoolHasBody, object.Get(), "crate", 1);
  EXPECT_FALSE(has.first);
  EXPECT_TRUE(has.second.AsBool());
  EXPECT_FALSE(call(&PoolHasBody, object.Get(), "ghost", 1).second.AsBool());
  auto taken = call(&PoolTakeBody, object.Get(), "crate", 1);
  EXPECT_FALSE(taken.first);
  EXPECT_EQ(taken.second.AsObject(), avatar.Get());
  EXPECT_EQ(call(&PoolTakeBody, object.Get(), "crate", 1).second.AsObject(), nullptr);  // exhausted
  const int32_t reports = vm.ReportCount();
  EXPECT_TRUE(call(&PoolHasBody, object.Get(), "crate", 2).first);       // argument count
  EXPECT_TRUE(call(&PoolTakeBody, avatar.Get(), "crate", 1).first);      // no pool behind it
  EXPECT_EQ(vm.ReportCount(), reports + 2);
  EXPECT_EQ(GetWrappedPool(avatar.Get()), nullptr);

  object = ScriptRef();  // the pool goes with its object
  avatar = ScriptRef();
  slot.Release();
  poolClass = ClassRef();
  otherClass = ClassRef();
  SetScriptEnvironment(previous);
}

// A new object has one count, the test's own. Listing adds one more however often it is repeated,
// so a stands at 2 after two calls, and unlisting it twice takes back just that one.
TEST(UpdatedModels, ListedOnceAndAdvancedEveryFrame) {
  UpdateListedModels(nullptr);  // an empty list does nothing
  RenderObject* a = new RenderObject();
  RenderObject* b = new RenderObject();
  UpdatedModels::SetUpdated(true, a);
  UpdatedModels::SetUpdated(true, a);
  UpdatedModels::SetUpdated(true, b);
  EXPECT_EQ(UpdatedModels::Count(), 2);
  EXPECT_EQ(a->RefCount(), 2);
  UpdateListedModels(nullptr);
  EXPECT_EQ(a->modelUpdates, 1);
  UpdatedModels::SetUpdated(false, a);
  UpdatedModels::SetUpdated(false, a);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_FALSE(UpdatedModels::Contains(a));
  EXPECT_TRUE(UpdatedModels::Contains(b));
  UpdatedModels::ReleaseAll();
  CountedObject::Release(a);
  CountedObject::Release(b);
}

TEST(UpdatedModels, ModuleWithoutAnApplicationStartsAndShutdownReleases) {
  ASSERT_TRUE(UpdatedModelModule::Init());
  RenderObject* model = new RenderObject();
  UpdatedModels::SetUpdated(true, model);
  UpdatedModelModule::Shutdown();
  EXPECT_EQ(UpdatedModels::Count(), 0);
  EXPECT_EQ(model->RefCount(), 1);
  CountedObject::Release(model);
}

// ----- mesh effects ------------------------------------------------------------------

TEST(MeshEffect, RenderFlagsAndBoneBits) {
  ModelInstance skinned;
  // Nine groups, one more than there are group bits: "g8" at index 8 sets none of them, so its
  // flags are just 0x4.
  skinned.BoneGroups() = {"legs", "arms", "g2", "g3", "g4", "g5", "g6", "g7", "g8"};
  struct Case {
    bool optionA;
    bool optionB;
    const char* group;
    const ModelInstance* model;
    // The low byte comes from the options: A off gives 4, B on raises that to 6, and both on give
    // 0. Above it sits the bone group's bit, 0x100 shifted by the group's index: "arms" at index 1
    // gives 0x200, "g7" at index 7 gives 0x8000. No group, or a name the model lacks, falls back
    // to 0x100.
    uint32_t flags;
  };
  const Case cases[] = {
      {true, true, "", nullptr, 0x100},     {false, false, "", nullptr, 0x104}, {false, true, "", nullptr, 0x106},
      {false, false, "arms", &skinned, 0x204}, {false, false, "legs", &skinned, 0x104},
      {false, false, "g7", &skinned, 0x8004}, {false, false, "g8", &skinned, 0x4},
      {false, false, "nope", &skinned, 0x104},
  };
  for (const Case& c : cases) {
    MeshEffectDescriptor d;
    d.renderOptionA = c.optionA;
    d.renderOptionB = c.optionB;
    d.boneGroup = InternedString::FromCString(c.group);
    EXPECT_EQ(MeshAttachFlags(&d, c.model, nullptr), c.flags) << c.group << c.optionA << c.optionB;
    EXPECT_EQ(MeshRenderFlags(&d), c.flags & 0xffu) << c.group;
  }
}

class ScalarTrackPlayer : public ParameterTrackPlayer {};
TypedInstance* MakeScalarPlayer() { return MakeInstance<ScalarTrackPlayer>(); }
// Null when memory runs out, as the program's track factories.
CatalogueDescriptor* MakeTrack() { return MakeDescriptor<TrackDescriptor>(); }

class MeshFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTypeUnkeyed(GetParameterTrackClassDesc(), "constantScalar", RootTypeName,
                        TypeFunctions{&MakeTrack, nullptr, &MakeScalarPlayer});
  }
  // Builds a mesh effect with a constant float track and an optional light, not yet attached. It
  // belongs to the caller, who deletes it or passes it to a component.
  MeshEffectInstance* MakeMesh(bool light) {
    MeshEffectDescriptor* d = new MeshEffectDescriptor();
    d->modelName = "crate";
    d->lightOn = light;
    d->renderLayer = 3;
    CatalogueDescriptorRef track = GetParameterTrackClassDesc()->FindMember("constantScalar")->CreateDescriptor();
    track.As<TrackDescriptor>()->constant.x = 0.25f;
    d->floatTrackA = track;
    MeshEffectInstance* mesh = new MeshEffectInstance();
    mesh->name = "mesh";
    mesh->AssignDescriptor(CatalogueDescriptorRef::Adopt(d));
    return mesh;
  }
};

TEST_F(MeshFixture, AttachShowsTheObjectWithItsTracks) {
  MeshEffectInstance* mesh = MakeMesh(false);
  mesh->Attach(nullptr);
  RenderObject* object = mesh->Object();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->modelName, "crate");
  EXPECT_EQ(object->parameters[0], 0.25f);
  EXPECT_EQ(object->layer, 3);

  mesh->Play();
  // The mask starts at 3. Hiding 0 leaves 2, showing 1 changes nothing because that bit was set,
  // and showing 0 brings back 3. The object's visibility follows the mask until expiry sets it to
  // 0.
  mesh->Hide(0);
  mesh->Show(1);  // bit 0 stays clear
  EXPECT_EQ(mesh->visibilityMask, 2u);
  EXPECT_EQ(object->visibility, 2u);
  mesh->Show(0);
  EXPECT_EQ(object->visibility, 3u);
  mesh->OnExpired();
  EXPECT_EQ(object->visibility, 0u);

  // A new descriptor without tracks keeps the player from before.
  CatalogueRefPtrHolder* player = mesh->floatTrackA.Player();
  CatalogueDescriptorRef plain = CatalogueDescriptorRef::Adopt(new MeshEffectDescriptor());
  mesh->Reset(plain);
  EXPECT_EQ(mesh->floatTrackA.Player(), player);
  delete mesh;
}

TEST_F(MeshFixture, TheLightIsMadeOnceUpdatedEveryFrameAndReleased) {
  const int32_t before = GetLightManager().LiveCount();
  MeshEffectInstance* mesh = MakeMesh(true);
  mesh->Attach(nullptr);
  mesh->RefreshFrame(0, 0);
  const int32_t light = mesh->lightId;
  ASSERT_NE(light, -1);
  mesh->RefreshFrame(0, 0);
  mesh->RefreshFrame(0, 0);
  EXPECT_EQ(mesh->lightId, light);
  EXPECT_EQ(GetLightManager().LiveCount(), before + 1);
  EXPECT_GE(GetLightManager().UpdateCount(light), 3);
  delete mesh;
  EXPECT_EQ(GetLightManager().LiveCount(), before);
}

TEST_F(MeshFixture, NoRenderObjectMeansTheObjectOperationsDoNothing) {
  GetRenderObjectScene().refuseCreation = true;
  MeshEffectInstance* mesh = MakeMesh(false);
  mesh->Attach(nullptr);
  GetRenderObjectScene().refuseCreation = false;
  EXPECT_EQ(mesh->Object(), nullptr);
  mesh->Play();
  mesh->Hide(0);
  mesh->SetObjectValue(1.0f);
  mesh->RefreshFrame(0, 0);
  mesh->Release();
  // With an object present Hide(0) would have left 2; the 3 shows that the call did not touch the
  // mask.
  EXPECT_EQ(mesh->visibilityMask, 3u);
  delete mesh;
}

// A mesh effect whose model a script put on the updated list takes it off
// when its component lets the effect go: the list keeps no gone effect's
// model alive and advancing.
TEST_F(MeshFixture, LettingTheEffectGoTakesItsModelOffTheUpdatedList) {
  EffectComponent component;
  MeshEffectInstance* mesh = MakeMesh(true);
  mesh->Attach(nullptr);
  mesh->RefreshFrame(0, 0);
  RenderObject* object = mesh->Object();
  ASSERT_NE(object, nullptr);
  object->AddRef();  // ours, to look at it afterwards
  UpdatedModels::SetUpdated(true, object);
  // Taken after RefreshFrame has made the light, so letting the effect go must lower it by exactly
  // one.
  const int32_t lights = GetLightManager().LiveCount();
  // From here the component owns the mesh, which is why the test has no delete. DetachAll lets the
  // mesh go, and the object survives on the test's own count.
  component.AddInstance(mesh);
  component.DetachAll();
  EXPECT_FALSE(UpdatedModels::Contains(object));
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_EQ(GetLightManager().LiveCount(), lights - 1);
  CountedObject::Release(object);
}

// The point goes to a point sub-object only (the default position for
// none); the value always reaches the object, whose own position stays.
TEST_F(MeshFixture, AnObjectPointReachesOnlyAPointSubObject) {
  MeshEffectInstance* mesh = MakeMesh(false);
  mesh->Attach(nullptr);
  RenderObject* object = mesh->Object();
  ASSERT_NE(object, nullptr);
  object->position = Float3{7.0f, 8.0f, 9.0f};
  const Float3 point{1.0f, 2.0f, 3.0f};
  struct Case {
    int32_t kind;
    const Float3* point;
    Float3 expected;
    int32_t code;
  } cases[] = {
      {RenderObject::AttachedPointKind, &point, point, 5},
      {RenderObject::AttachedPointKind, nullptr, EffectDefaultPosition, 6},
      {1, &point, Float3{-1.0f, -1.0f, -1.0f}, -1},
      {0, &point, Float3{-1.0f, -1.0f, -1.0f}, -1},
  };
  for (const Case& c : cases) {
    // Each case starts with -1 in the point and the code, so a -1 afterwards means that nothing
    // was written there.
    object->attached = RenderObject::Attachment{c.kind, Float3{-1.0f, -1.0f, -1.0f}, -1};
    // Value and code vary with the input: kind 1 gives 1.5, and a null point gives code 6 instead
    // of 5. For a kind that is not a point the value still arrives while the code stays -1.
    mesh->SetObjectPoint(c.point, 0.5f + static_cast<float>(c.kind), 5 + (c.point == nullptr ? 1 : 0));
    EXPECT_EQ(object->attached.point.x, c.expected.x) << c.kind;
    EXPECT_EQ(object->attached.point.z, c.expected.z) << c.kind;
    EXPECT_EQ(object->attached.code, c.code) << c.kind;
    EXPECT_EQ(object->pointValue, 0.5f + static_cast<float>(c.kind)) << c.kind;
    EXPECT_EQ(object->position.x, 7.0f) << c.kind;
  }
  delete mesh;
}

// A deferred mesh effect is never immediate and accepts nothing; an
// immediate one answers as its instance does.
TEST(MeshEffect, DeferredUpdateRulesOutImmediateAcceptance) {
  struct AcceptingMesh : MeshEffectInstance {
    bool accepts = false;
    bool Accepts() override { return accepts; }
  };
  // The expected answer is accepts and immediate together: in {true, true} the effect is deferred,
  // so the instance's yes is not enough.
  const struct {
    bool deferred;
    bool accepts;
    bool immediate;
    bool expected;
  } cases[] = {{false, true, true, true}, {false, false, true, false}, {true, true, false, false}, {true, false, false, false}};
  for (const auto& c : cases) {
    MeshEffectDescriptor* d = new MeshEffectDescriptor();
    d->deferredUpdate = c.deferred;
    AcceptingMesh mesh;
    mesh.accepts = c.accepts;
    mesh.AssignDescriptor(CatalogueDescriptorRef::Adopt(d));
    EXPECT_EQ(mesh.IsImmediate(), c.immediate) << c.deferred << c.accepts;
    EXPECT_EQ(mesh.AcceptsIfImmediate(), c.expected) << c.deferred << c.accepts;
  }
}

struct MeshOwner {
  WeakRefBlock* weak = nullptr;
  ~MeshOwner() { WeakRefBlock::DetachTarget(&weak); }
};

// The mesh effect's handle is an object of the updated-model class: its two
// methods reach the instance while the owner and the instance live, and do
// nothing after.
TEST_F(MeshFixture, TheScriptHandleReachesTheInstanceWhileItsOwnerLives) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef modelClass = vm.CreateClass("UpdatedModel");
  DefineEffectScriptClass(EffectScriptClassId::UpdatedModel, modelClass.Get());
  // Fresh hooks with just the weak slot set, so no script object is supplied and HandleOwnerBody
  // answers null without failing.
  EffectOwnerHooks hooks;
  hooks.weakSlotOf = [](EffectOwner* owner) { return &reinterpret_cast<MeshOwner*>(owner)->weak; };
  const EffectOwnerHooks previousHooks = SetEffectOwnerHooks(hooks);
  auto owner = std::make_unique<MeshOwner>();
  MeshEffectInstance* mesh = MakeMesh(false);
  mesh->Attach(reinterpret_cast<EffectOwner*>(owner.get()));
  ASSERT_NE(mesh->Object(), nullptr);
  ScriptRef handle;
  ASSERT_TRUE(mesh->CreateScriptHandle(&handle));
  auto name = [&] {
    ScriptValue result;
    vm.InvokeByHash(handle.Get(), ModelNameMethodHash, 0, nullptr, &result);
    return result.AsString() != nullptr ? std::string(result.AsString()->View()) : std::string("<none>");
  };
  auto animate = [&](bool on) {
    ScriptValue argument = ScriptValue::FromBool(on);
    ScriptValue result;
    vm.InvokeByHash(handle.Get(), ModelSetAnimatedMethodHash, 1, &argument, &result);
  };
  EXPECT_EQ(name(), "crate");
  ScriptValue bodyResult;
  EXPECT_FALSE(vm.CallThunk(&HandleNameBody, handle.Get(), 0, nullptr, &bodyResult));
  ASSERT_NE(bodyResult.AsString(), nullptr);
  EXPECT_EQ(bodyResult.AsString()->View(), "crate");
  EXPECT_EQ(ResolveEffectHandleOwner(&handle), reinterpret_cast<EffectOwner*>(owner.get()));
  EXPECT_FALSE(vm.CallThunk(&HandleOwnerBody, handle.Get(), 0, nullptr, &bodyResult));
  EXPECT_EQ(bodyResult.AsObject(), nullptr);  // the owner has no script object here
  EXPECT_TRUE(vm.CallThunk(&HandleNameBody, handle.Get(), 1, &bodyResult, &bodyResult));  // argument count
  animate(true);
  EXPECT_TRUE(UpdatedModels::Contains(mesh->Object()));
  animate(false);
  EXPECT_FALSE(UpdatedModels::Contains(mesh->Object()));
  // The mesh and its object still exist at this point; the owner's end alone must stop both
  // methods.
  owner.reset();
  EXPECT_EQ(name(), "");
  animate(true);
  EXPECT_FALSE(UpdatedModels::Contains(mesh->Object()));
  delete mesh;
  EXPECT_EQ(MeshHandle::Resolve(&handle), nullptr);
  SetEffectOwnerHooks(previousHooks);
  // The handle is an object of the class withdrawn next, so it is let go first, while the class
  // and this test's environment are still in place.
  handle = ScriptRef();
  WithdrawEffectScriptClass(EffectScriptClassId::UpdatedModel);
  modelClass = ClassRef();
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
