/*
 * Checks how descriptor types enter a class list and how descriptors are then made from it. The
 * first test registers the module's types and follows one from its property to a live object; the
 * second runs each registration form against a list of its own; the third creates descriptors from
 * member documents that name a class. The module's class lists, the default descriptors and the
 * node timing key are process-wide, so repeated registration has to succeed and a replaced default
 * is put back.
 */
#include "gameobjects/registration.h"

#include <gtest/gtest.h>

#include "core/reflection/typed_descriptor.h"
#include "engine/document/member_document.h"
#include "core/objects/object_registries.h"
#include "gameobjects/components/node_timing.h"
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

  // A row for a name already listed returns the existing property and leaves its factory in place,
  // so Other is not taken over.
  ComponentPropertyRow again;
  again.info = {&Other, nullptr, nullptr, nullptr};
  EXPECT_EQ(AddComponentProperty(GetNavClassDesc(), ObjectTypeClassName, "x", again), objectType);
  EXPECT_NE(objectType->create, &Other);
  // This flag changes only what the call returns. Quiet is still added to the list, as the lookup
  // shows.
  again.returnsProperty = false;
  EXPECT_EQ(AddComponentProperty(GetNavClassDesc(), "Quiet", "x", again), nullptr);
  EXPECT_NE(GetNavClassDesc()->FindProperty("Quiet"), nullptr);

  // A type made by the registry creates its objects through the registry.
  auto* type = static_cast<ObjectType*>(objectType->create());
  EXPECT_TRUE(IsObjectTypeDescriptor(type));
  ObjectCreateParams params;
  GameObject* object = CreateObject(type, params);
  ASSERT_NE(object, nullptr);
  // Neither the type nor the object was given a name, and the display name comes out as the class
  // name.
  EXPECT_EQ(std::string_view(object->GetDisplayName()), ObjectTypeClassName);
  // The object goes before its type: it is destroyed, then purged from the registry, and only then
  // is the type's reference given back.
  GetObjectRegistry().DestroyNow(object);
  GetObjectRegistry().PurgeDestroyed();
  CountedObject::Release(type);
}

TEST(RegistrationTest, EachFormDecidesFactoriesNamesAndTheResult) {
  ModuleClassDesc desc("Forms", "test");
  // The values index constantNames further down, so the two orders must match.
  enum Kind { Object, Typed, Timing };
  // The columns follow the form's suffix. Bare forms have no instance factory, quiet ones list the
  // property but return null, and named ones ignore the name and category passed in.
  // ObjectTypeNamed, for example, is listed under ObjectTypeClassName in DescriptorTypeCategory
  // although the call passes Given.
  struct Case {
    DescriptorTypeForm form;
    Kind kind;
    bool instances;
    bool givenNames;
    bool returnsProperty;
  } const cases[] = {
      {DescriptorTypeForm::ObjectType, Object, true, true, true},
      {DescriptorTypeForm::TypedDescriptor, Typed, true, true, true},
      {DescriptorTypeForm::ObjectTypeBare, Object, false, true, true},
      {DescriptorTypeForm::ObjectTypeQuiet, Object, true, true, false},
      {DescriptorTypeForm::ObjectTypeKeyed, Object, true, true, true},
      {DescriptorTypeForm::ObjectTypeNamed, Object, true, false, true},
      {DescriptorTypeForm::TypedDescriptorQuiet, Typed, true, true, false},
      {DescriptorTypeForm::TypedDescriptorKeyed, Typed, true, true, true},
      {DescriptorTypeForm::TypedDescriptorNamed, Typed, true, false, true},
      {DescriptorTypeForm::TypedDescriptorBare, Typed, false, true, true},
      {DescriptorTypeForm::NodeTimingBare, Timing, false, true, true},
      {DescriptorTypeForm::NodeTimingQuiet, Timing, true, true, false},
      {DescriptorTypeForm::NodeTiming, Timing, true, true, true},
      {DescriptorTypeForm::NodeTimingKeyed, Timing, true, true, true},
      {DescriptorTypeForm::NodeTimingNamed, Timing, true, false, true},
  };
  const char* const constantNames[] = {ObjectTypeClassName, TypedDescriptorClassName, NodeTimingDescriptorClassName};
  const bool keySetBefore = GetNodeTimingComponentKey()->IsSet();  // by an earlier run
  // Row order matters for the node timing key, which stays set once it is set. The bare and quiet
  // rows run before the other node timing forms, so the check at the quiet row can still find the
  // key unchanged.
  for (const Case& c : cases) {
    // The name is built from the form's number, so a row cannot find a property that another row
    // added.
    const std::string name = "Form" + std::to_string(static_cast<int>(c.form));
    SCOPED_TRACE(name);
    PropertyDesc* result = AddDescriptorTypeProperty(c.form, &desc, name, "Given");
    const std::string_view expected = c.givenNames ? std::string_view(name) : constantNames[c.kind];
    PropertyDesc* listed = desc.FindProperty(expected);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(result, c.returnsProperty ? listed : nullptr);
    EXPECT_EQ(listed->category.View(), c.givenNames ? "Given" : DescriptorTypeCategory);
    EXPECT_EQ(listed->createComponent != nullptr, c.instances);
    EXPECT_EQ(listed->flags[0], 1);
    DescriptorBase* made = listed->create();
    EXPECT_EQ(IsObjectTypeDescriptor(made), c.kind == Object);
    EXPECT_EQ(dynamic_cast<NodeTimingComponentDescriptor*>(made) != nullptr, c.kind == Timing);
    // An instance from createComponent belongs to the caller and is deleted here, while the
    // descriptor is counted and released at the end of the pass.
    if (c.kind == Timing && c.instances) {
      auto* component = static_cast<NodeTimingComponent*>(listed->createComponent(made));
      ASSERT_NE(component, nullptr);
      EXPECT_EQ(component->timeout, -1.0f);
      delete component;
    }
    if (c.kind == Typed && c.instances) {
      auto* part = static_cast<RefHolderBase*>(listed->createComponent(made));
      ASSERT_NE(part, nullptr);
      // The factory is handed the descriptor but does not attach it: a new part starts without
      // one.
      EXPECT_EQ(part->Descriptor(), nullptr);
      delete part;
    }
    CountedObject::Release(made);
    // The bare and quiet forms leave the node timing key alone; the keyed
    // ones put it under the model object's key.
    if (c.form == DescriptorTypeForm::NodeTimingQuiet) {
      EXPECT_EQ(GetNodeTimingComponentKey()->IsSet(), keySetBefore);
    }
  }
  ASSERT_TRUE(GetNodeTimingComponentKey()->IsSet());
  EXPECT_TRUE(GetNodeTimingComponentKey()->IsA(*GetModelObjectTypeKey()));
  // Count lies one past the last form and yields null instead of a property.
  EXPECT_EQ(AddDescriptorTypeProperty(DescriptorTypeForm::Count, &desc, "Out", "x"), nullptr);
}

// Creation from a member document: the type member picks the class; a value
// naming only it gives the shared default itself; more members give a new
// descriptor read over a prototype of the same class, else over the default.
TEST(RegistrationTest, MemberDocumentsCreateDescriptorsOfTheClassTheyName) {
  ASSERT_TRUE(RegisterGameObjectTypes());
  PropertyDesc* objectType = GetNavClassDesc()->FindProperty(ObjectTypeClassName);
  ASSERT_NE(objectType, nullptr);
  // The default descriptor is shared by the whole process, so the old one is kept and put back at
  // the end.
  const CountedRef previous = objectType->defaultDescriptor;
  auto* shared = static_cast<ObjectType*>(objectType->create());
  shared->name = EngineString("Default");
  // Adopt hands the creating reference of shared to the record. The one of sameClass stays with
  // the test, which releases it in the last line.
  objectType->defaultDescriptor = CountedRef::Adopt(shared);
  auto* sameClass = static_cast<ObjectType*>(objectType->create());
  sameClass->name = EngineString("Proto");
  TypedDescriptor otherClass;
  otherClass.name = EngineString("Other");
  const auto parse = [](std::string_view text) {
    MemberDocument value;
    EXPECT_TRUE(MemberDocument::ParseView(text, value)) << text;
    return value;
  };

  const MemberDocument alone = parse(R"({"type":"ObjectType"})");
  // A prototype of the same class is passed and still not used: with nothing but the type member
  // the result is the shared default object, not a copy.
  EXPECT_EQ(CreateFromMemberDocument(GetNavClassDesc(), &alone, sameClass).Get(), shared);

  const MemberDocument named = parse(R"({"type":"ObjectType","name":"Crate"})");
  CountedRef crate = CreateFromMemberDocument(GetNavClassDesc(), &named, nullptr);
  ASSERT_NE(crate.GetAs<ObjectType>(), nullptr);
  EXPECT_NE(crate.Get(), shared);
  EXPECT_EQ(crate.GetAs<ObjectType>()->name.View(), "Crate");

  // The empty components table is a second member that changes nothing visible. The name of the
  // result then tells what it was copied from: Proto for a prototype of the same class, Default
  // for one of another class or for none.
  const MemberDocument more = parse(R"({"type":"ObjectType","components":{}})");
  const struct {
    const DescriptorBase* prototype;
    const char* name;
  } bases[] = {{sameClass, "Proto"}, {&otherClass, "Default"}, {nullptr, "Default"}};
  for (const auto& b : bases) {
    CountedRef made = CreateFromMemberDocument(GetNavClassDesc(), &more, b.prototype);
    ASSERT_NE(made.GetAs<ObjectType>(), nullptr) << b.name;
    EXPECT_EQ(made.GetAs<ObjectType>()->name.View(), b.name);
  }

  // These are valid documents, so parsing succeeds and creation has to refuse them: no type
  // member, a type that is no string, a class that is not listed, and a root that is no object.
  for (const char* text : {R"({"name":"x"})", R"({"type":5})", R"({"type":"Nothing","name":"x"})", "[]"}) {
    const MemberDocument value = parse(text);
    EXPECT_FALSE(CreateFromMemberDocument(GetNavClassDesc(), &value, nullptr)) << text;
  }
  EXPECT_FALSE(CreateFromMemberDocument(nullptr, &named, nullptr));
  objectType->defaultDescriptor = previous;
  CountedObject::Release(sameClass);
}

}  // namespace
}  // namespace engine
