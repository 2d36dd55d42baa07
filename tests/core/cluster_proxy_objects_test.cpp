#include <gtest/gtest.h>

#include "core/bootstrap/cluster_proxy.h"
#include "core/entity/entity.h"
#include "core/objects/object_attachments.h"
#include "core/reflection/class_desc.h"
#include "model_test_support.h"

namespace engine {
namespace {

struct ClusterProxyObjectTest : ModelFixture {
  // A lamp that is a proxy: a model part (its entity) and a proxy part.
  static void DeclareProxyType(const char* type) {
    RegisterClusterProxyType();
    ModelDescriptor* model = NewModelDescriptor();
    model->modelName.SetText("test/lamp");
    // As a document reader makes it: by the type record of its name.
    auto* proxy = static_cast<ClusterProxyDescriptor*>(ClusterProxyDescriptor::Create());
    proxy->typeRecord = GetModuleClassDesc()->FindProperty(proxy->GetTypeName());
    auto* object = new ObjectDescriptor();
    object->layout.AddPart(model);
    object->layout.AddPart(proxy);
    DescriptorBase::Release(model);
    DescriptorBase::Release(proxy);
    DeclareObjectType(type, object);
    GetObjectTypeRegistry()->FindType(type)->defaultDescriptor = CountedRef(object);
    DescriptorBase::Release(object);
  }
};

TEST_F(ClusterProxyObjectTest, AnObjectMadeFromItsDescriptorCarriesTheProxyOnItsEntity) {
  DeclareProxyType("proxy lamp");
  CompositeObject* object = Spawn("proxy lamp", Matrix4::Translation({1, 2, 3}));
  ASSERT_NE(object, nullptr);
  ClusterProxyComponent* proxy = FindClusterProxy(object);
  ASSERT_NE(proxy, nullptr) << "the object model makes the part from the descriptor";
  EXPECT_EQ(proxy->flags, ClusterProxyComponent::NewFlags);
  // The set-up attached it to the model part's entity.
  Entity* entity = proxy->GetEntity();
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity, ObjectTransformHolder(object)->GetEntity());
  proxy->flags |= ClusterProxyComponent::ActiveFlag;
  proxy->position = {7, 0, 0};
  proxy->ApplyPosition();
  EXPECT_EQ(entity->WorldMatrix().GetTranslation().x, 7.0f);
  // The object's end detaches it.
  object->TearDown();
  EXPECT_EQ(proxy->GetEntity(), nullptr);
  DestroyObject(object);
}

}  // namespace
}  // namespace engine
