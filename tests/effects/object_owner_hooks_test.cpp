#include <gtest/gtest.h>

#include <vector>

#include "core/entity/entity.h"
#include "core/model_test_support.h"
#include "core/objects/object_attachments.h"
#include "core/objects/transform_holder.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/effect_owner.h"
#include "engine/log_capture.h"
#include "engine/math.h"

namespace engine::effects {
namespace {

EffectOwner* AsOwner(CompositeObject* object) { return reinterpret_cast<EffectOwner*>(object); }

// The object model's objects as owners: the hooks the effect types module
// installs, over objects made the object model's way.
class ObjectOwnerHooksTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    previous_ = GetEffectOwnerHooks();
    InstallObjectOwnerHooks();
  }
  void TearDown() override {
    RemoveObjectOwnerHooks();
    ModelFixture::TearDown();
  }
  static CompositeObject* SpawnNamed(const char* type, const char* name, const Matrix4& placement) {
    ObjectSource source;
    source.name = name;
    source.placement = placement;
    return CreateObjectFromSourceAs(type, &source);
  }
  EffectOwnerHooks previous_;
};

TEST_F(ObjectOwnerHooksTest, AnObjectAnswersWithItsModelNamesAndPlace) {
  DeclareType("hook lamp", "test/lamp");
  DeclareType("hook ghost", "test/none");  // no such model: the part has none
  CompositeObject* lamp = SpawnNamed("hook lamp", "desk lamp", Matrix4::Translation({5, 0, 0}));
  CompositeObject* ghost = SpawnNamed("hook ghost", "ghost", Matrix4::Translation({1, 2, 3}));
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(ghost, nullptr);
  ASSERT_NE(lamp->GetModelInstance(), nullptr);

  EXPECT_EQ(OwnerModel(AsOwner(lamp)), lamp->GetModelInstance());
  EXPECT_EQ(OwnerModel(AsOwner(ghost)), nullptr);
  EXPECT_EQ(OwnerName(AsOwner(lamp)).View(), "desk lamp");
  EXPECT_EQ(OwnerTypeName(AsOwner(lamp)).View(), "hook lamp") << "the type it was made from, not its name";
  EXPECT_EQ(OwnerTypeName(AsOwner(ghost)).View(), "hook ghost");
  // Without an effect list an object has no effect component; no script
  // class, no script object.
  EXPECT_EQ(OwnerEffectComponent(AsOwner(lamp)), nullptr);
  EXPECT_EQ(OwnerScriptObject(AsOwner(lamp)), nullptr);

  // Without a model an effect stands where the object's entity stands, now
  // and in the frame before.
  const void* now = nullptr;
  const void* before = nullptr;
  ASSERT_TRUE(OwnerTransformSource(AsOwner(ghost), &now, &before));
  const Float3* position = static_cast<const Float3*>(now);
  EXPECT_EQ(position->x, 1.0f);
  EXPECT_EQ(position->y, 2.0f);
  EXPECT_EQ(position->z, 3.0f);
  Entity* entity = ObjectTransformHolder(ghost)->GetEntity();
  EXPECT_EQ(before, &entity->PreviousWorldMatrix().m[3][0]);

  // An object made from a descriptor of its own goes by that descriptor's
  // name; one without parts has no place.
  auto* descriptor = new ObjectDescriptor();
  descriptor->name = "loose";
  ObjectInitContext context;
  CompositeObject* loose = CreateObjectFromDescriptor(CountedRef::Adopt(descriptor), &context);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(OwnerTypeName(AsOwner(loose)).View(), "loose");
  EXPECT_FALSE(OwnerTransformSource(AsOwner(loose), &now, &before));
}

TEST_F(ObjectOwnerHooksTest, AWatchedOwnerReadsNullOnceTheObjectIsDestroyed) {
  DeclareType("hook lamp", "test/lamp");
  CompositeObject* lamp = SpawnNamed("hook lamp", "lamp", Matrix4());
  WeakRef watched;
  ASSERT_TRUE(WatchOwner(watched, AsOwner(lamp)));
  EXPECT_EQ(watched.Get(), lamp);
  DestroyObject(lamp);
  EXPECT_FALSE(watched.IsNull());
  EXPECT_EQ(watched.Get(), nullptr);
}

TEST_F(ObjectOwnerHooksTest, AnObjectCountsAsRemovedOnceTornDown) {
  DeclareType("hook lamp", "test/lamp");
  CompositeObject* lamp = SpawnNamed("hook lamp", "lamp", Matrix4());
  ASSERT_NE(lamp, nullptr);
  EXPECT_FALSE(OwnerRemoved(AsOwner(lamp)));
  lamp->TearDown();
  EXPECT_TRUE(OwnerRemoved(AsOwner(lamp)));
  DestroyObject(lamp);
}

// The pool makes its objects from the type it is asked for, keeps them by
// their type and hands the ones it keeps no list for to activation.
TEST_F(ObjectOwnerHooksTest, APoolFillsTakesAndActivatesObjectsOfTheObjectModel) {
  DeclareType("hook rock", "test/crate");
  DeclareType("hook lamp", "test/lamp");
  const int32_t live = LiveObjectCount();
  EffectObjectPool pool;
  const std::vector<EngineString> names = {EngineString("hook rock"), EngineString("no such type")};
  {
    LogCapture log;
    pool.Fill("rocks", &names, 2);
    EXPECT_TRUE(log.Contains("no such type")) << "an unknown type makes nothing, logged";
  }
  EXPECT_EQ(LiveObjectCount(), live + 2);
  EXPECT_EQ(pool.ListCount("hook rock"), 2);
  EXPECT_EQ(pool.ListCount("no such type"), 0);

  EffectOwner* taken = pool.Take("hook rock");
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(OwnerTypeName(taken).View(), "hook rock");
  EXPECT_EQ(pool.ListCount("hook rock"), 1);
  pool.Return(taken);
  EXPECT_EQ(pool.ListCount("hook rock"), 2) << "back to its type's list";
  EXPECT_EQ(reinterpret_cast<CompositeObject*>(taken)->activationState & CompositeObject::ActivatedFlag, 0u);

  // A lamp has no list here: it is activated, once.
  CompositeObject* lamp = SpawnNamed("hook lamp", "lamp", Matrix4());
  ASSERT_NE(lamp->activationState & CompositeObject::ReadyFlag, 0u);
  pool.Return(AsOwner(lamp));
  EXPECT_NE(lamp->activationState & CompositeObject::ActivatedFlag, 0u);
  EXPECT_EQ(pool.ListCount("hook lamp"), 0);

  // Clearing activates what the pool still held.
  CompositeObject* kept = reinterpret_cast<CompositeObject*>(pool.Take("hook rock"));
  ASSERT_NE(kept, nullptr);
  pool.Return(AsOwner(kept));
  pool.Clear();
  EXPECT_NE(kept->activationState & CompositeObject::ActivatedFlag, 0u);
  EXPECT_FALSE(pool.Has("hook rock"));
}

TEST_F(ObjectOwnerHooksTest, RemovingPutsBackTheHooksTheInstallReplaced) {
  InstallObjectOwnerHooks();  // a second install keeps the first one's replaced hooks
  EXPECT_EQ(GetEffectOwnerHooks().modelOf, ObjectOwnerHooks().modelOf);
  RemoveObjectOwnerHooks();
  EXPECT_EQ(GetEffectOwnerHooks().modelOf, previous_.modelOf);
  EXPECT_EQ(GetEffectOwnerHooks().weakSlotOf, previous_.weakSlotOf);
  RemoveObjectOwnerHooks();  // nothing to put back twice
  EXPECT_EQ(GetEffectOwnerHooks().modelOf, previous_.modelOf);
  InstallObjectOwnerHooks();  // for the fixture's removal
}

}  // namespace
}  // namespace engine::effects
