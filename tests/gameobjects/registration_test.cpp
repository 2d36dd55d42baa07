#include "gameobjects/registration.h"

#include <gtest/gtest.h>

#include "core/reflection/typed_descriptor.h"
#include "gameobjects/game_object.h"
#include "gameobjects/object_type.h"

namespace engine {
namespace {

DescriptorBase* Other() { return new TypedDescriptor; }

TEST(RegistrationTest, ObjectTypesMakeGameObjectsAndAListedNameKeepsItsFirstProperty) {
  ASSERT_TRUE(RegisterGameObjectTypes());
  ASSERT_TRUE(RegisterGameObjectTypes());
  PropertyDesc* objectType = GetNavClassDesc()->FindProperty(ObjectTypeClassName);
  ASSERT_NE(objectType, nullptr);
  EXPECT_EQ(objectType->flags[0], 1);
  EXPECT_TRUE(GetObjectTypeKey()->IsSet());
  EXPECT_TRUE(GetTypedDescriptorKey()->IsSet());
  EXPECT_NE(GetModuleClassDesc()->FindProperty(TypedDescriptorClassName), nullptr);

  ComponentPropertyRow again;
  again.info = {&Other, nullptr, nullptr, nullptr};
  EXPECT_EQ(AddComponentProperty(GetNavClassDesc(), ObjectTypeClassName, "x", again), objectType);
  EXPECT_NE(objectType->create, &Other);
  again.returnsProperty = false;
  EXPECT_EQ(AddComponentProperty(GetNavClassDesc(), "Quiet", "x", again), nullptr);
  EXPECT_NE(GetNavClassDesc()->FindProperty("Quiet"), nullptr);

  // A type made by the registry creates its objects through the registry.
  auto* type = static_cast<ObjectType*>(objectType->create());
  EXPECT_TRUE(IsObjectTypeDescriptor(type));
  ObjectCreateParams params;
  GameObject* object = CreateObject(type, params);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(std::string_view(object->GetDisplayName()), ObjectTypeClassName);
  GetObjectRegistry().DestroyNow(object);
  GetObjectRegistry().PurgeDestroyed();
  CountedObject::Release(type);
}

}  // namespace
}  // namespace engine
