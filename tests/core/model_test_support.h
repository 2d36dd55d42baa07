#pragma once
// The model fixture of the object-model tests: model resources in the
// registry, object types with one model part, spawning by type.
#include <gtest/gtest.h>

#include <memory>

#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_object.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_registries.h"
#include "core/objects/typed_records.h"
#include "core/scene/scene.h"

namespace engine {

// A resource: root, arm (under root), bulb (mesh, under arm), and three
// nodes that test the lock rules.
inline void AddResource(std::string_view name, uint32_t streamed = 0) {
  auto resource = std::make_unique<ModelResource>();
  resource->name = name;
  resource->streamedData = streamed;
  auto node = [&](const char* n, int32_t parent, uint32_t type, bool mesh, const Matrix4& rest) {
    ModelNodeTemplate t;
    t.name = n;
    t.parent = parent;
    t.typeWord = type;
    t.hasMesh = mesh;
    t.rest = rest;
    resource->nodes.push_back(static_cast<ModelNodeTemplate&&>(t));
  };
  node("root", -1, 0, false, Matrix4());
  node("arm", 0, 0, false, Matrix4::Translation({0, 1, 0}));
  node("bulb", 1, 0, true, Matrix4::Translation({0, 0, 2}));
  node("locked", 0, SceneNode::LockedBit, true, Matrix4());
  node("pair", 0, SceneNode::LockPairBit, false, Matrix4());
  node("pairok", 0, SceneNode::LockPairBit | SceneNode::UnlockBit, false, Matrix4());
  GetModelRegistry()->AddResource(std::move(resource));
}

struct ModelFixture : ::testing::Test {
  void SetUp() override {
    GetModelStreamingRegistry()->Clear();  // streamed data an earlier test or run left loaded
    DeclareTypedRecordTypes();
    AddResource("test/lamp");
    AddResource("test/crate");
    AddResource("test/streamed", 1);
  }
  void TearDown() override {
    while (LiveObjectCount() > 0) DestroyObject(LiveObjectAt(LiveObjectCount() - 1));
  }

  // An object type with one model part.
  static void DeclareType(const char* type, const char* model, bool show = true, bool hold = false) {
    ModelDescriptor* part = NewModelDescriptor();
    part->modelName.SetText(model);
    part->switch1 = show;
    part->switch0 = hold;
    auto* object = new ObjectDescriptor();
    object->layout.AddPart(part);
    DescriptorBase::Release(part);
    DeclareObjectType(type, object);
    // A repeated declaration keeps the first type: refresh its descriptor.
    MemberDesc* declared = GetObjectTypeRegistry()->FindType(type);
    declared->defaultDescriptor = CountedRef(object);
    DescriptorBase::Release(object);
  }

  static CompositeObject* Spawn(const char* type, const Matrix4& placement = Matrix4()) {
    ObjectSource source;
    source.name = type;
    source.placement = placement;
    return CreateObjectFromSourceAs(type, &source);
  }
  // An object of one part, made from the part's descriptor (whose count
  // the call takes).
  static CompositeObject* SpawnWithPart(DescriptorBase* part) {
    auto* object = new ObjectDescriptor();
    object->layout.AddPart(part);
    DescriptorBase::Release(part);
    ObjectInitContext context;
    return CreateObjectFromDescriptor(CountedRef::Adopt(object), &context);
  }
  static ModelObject* PartOf(CompositeObject* object) {
    return object->FindPartAs<ModelObject>(GetModelObjectTypeKey());
  }
};

}  // namespace engine
