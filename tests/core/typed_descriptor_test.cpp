/*
 * Tests that shared type keys are registered once and include their parents' indices, and that a
 * component descriptor copies correctly, from itself as well as from another that shares its
 * counted resource.
 */
#include "core/reflection/typed_descriptor.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

class TrackedResource : public CountedObject {
 public:
  explicit TrackedResource(bool* deleted) : deleted_(deleted) {}
  ~TrackedResource() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

TEST(TypedDescriptorTest, SharedKeysFormAChainAndRegisterOnce) {
  TypeKey* shared = GetSharedTypeKey();
  TypeKey* sub = GetSharedSubTypeKey();
  ASSERT_TRUE(shared->IsSet());
  ASSERT_TRUE(sub->IsSet());
  // Taken once both keys exist, so that asking for them again must leave the registry's size
  // alone.
  const int32_t count = GetTypeRegistry()->Count();
  EXPECT_EQ(GetSharedTypeKey(), shared);
  EXPECT_EQ(GetSharedSubTypeKey(), sub);
  EXPECT_EQ(GetTypeRegistry()->Count(), count);
  EXPECT_TRUE(sub->HasTypeIndex(shared->TypeIndex()));
  EXPECT_TRUE(sub->HasTypeIndex(GetModuleTypeKey()->TypeIndex()));
}

TEST(TypedDescriptorTest, CopiesKeepTheirOwnDataOnSelfCopy) {
  ComponentDescriptor a;
  a.name = "emitter";
  a.typeKey = *GetSharedSubTypeKey();
  const uint64_t item = 42;
  a.items.Grow(ComponentDescriptor::ItemElementWord, &item);
  bool deleted = false;
  a.resource = new TrackedResource(&deleted);
  a.value2 = 7;

  ASSERT_TRUE(a.CopyFrom(a));
  EXPECT_EQ(a.typeKey.indices.count, GetSharedSubTypeKey()->indices.count);
  EXPECT_EQ(a.items.count, 1);
  // Releasing the old resource before counting the new one would have destroyed it here, as this
  // is its sole count.
  EXPECT_EQ(a.resource->RefCount(), 1);

  ComponentDescriptor b;
  b.resource = a.resource;
  // The field is a plain pointer, so the second holder is counted by hand; the copy must leave
  // that total at 2.
  a.resource->AddRef();
  ASSERT_TRUE(b.CopyFrom(a));  // the same resource: counted before released
  EXPECT_FALSE(deleted);
  EXPECT_EQ(a.resource->RefCount(), 2);
  EXPECT_EQ(b.value2, 7u);
  EXPECT_EQ(b.name, "emitter");
  ASSERT_EQ(b.items.count, 1);
  EXPECT_EQ(ArrayAt<uint64_t>(b.items, 0), 42u);
  EXPECT_EQ(TypeKey::Compare(&a.typeKey, &b.typeKey), 0);
}

}  // namespace
}  // namespace engine
