// The static collision layers: records packed into groups, the model layers
// and layer 3 rebuilt whole from their sources.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/scene/model_instance.h"
#include "physics/collision_layer_rebuild.h"
#include "physics/model_collision.h"
#include "physics/model_physics.h"
#include "physics/physics_module.h"
#include "physics/physics_support.h"
#include "physics_fixture.h"
#include "platform/physics/collision_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/mesh_bindings.h"

namespace engine {
namespace {

using testing_physics::PhysicsSceneTest;

class CollisionLayerTest : public PhysicsSceneTest {
 protected:
  void SetUp() override {
    PhysicsSceneTest::SetUp();
    ModelCollisionLists::Reset();
    CollisionLayers::Reset();
    sphere = new phx::SphereShape(0.5f);
    StartScene();
  }
  void TearDown() override {
    CollisionLayers::Reset();
    ModelCollisionLists::Reset();
    ModelPhysics::Reset();
    sphere->RemoveReference();
    PhysicsSceneTest::TearDown();
  }
  CollisionRecord Record(const phx::CollisionPart* part, void* owner = nullptr) {
    return CollisionRecord{Matrix4::Identity(), owner, part};
  }
  phx::Shape* sphere = nullptr;
};

int32_t Instances(const CollisionGroup& group, int32_t kind) {
  const BodyGroupSlot* slot = group.slots[kind];
  if (slot == nullptr) return 0;
  const phx::Shape* built = slot->shape != nullptr ? slot->shape : slot->container;
  return built != nullptr ? static_cast<int32_t>(static_cast<const phx::CombinedShape*>(built)->instances.size()) : 0;
}

// A record without part adds nothing; one that fills kind 0 but finds kind
// 2 full returns false with its kind 0 added, and the builder puts the whole
// record into the next group. A new group's reset does nothing.
TEST_F(CollisionLayerTest, RecordsThatDoNotFitStartTheNextGroupWhole) {
  CollisionGroup fresh;
  ResetCollisionGroup(fresh);
  for (BodyGroupSlot* slot : fresh.slots) EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(AddRecordToGroup(Record(nullptr), fresh));
  for (BodyGroupSlot* slot : fresh.slots) EXPECT_EQ(slot, nullptr);

  phx::CollisionPart kind2, both;
  kind2.kinds[2] = sphere;
  both.kinds[0] = both.kinds[2] = sphere;
  int owner = 0;
  std::vector<CollisionRecord> records(BodyGroupSlotCapacity, Record(&kind2));
  records.push_back(Record(&both, &owner));
  CollisionLayers::BuildCollisionLayer(records, 1, true);
  const CollisionLayerEntry* entry = CollisionLayers::Entry(true, 1);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->groups.size(), 2u);
  EXPECT_EQ(Instances(entry->groups[0], 0), 1) << "the kind-0 instance stays in the full group";
  EXPECT_EQ(Instances(entry->groups[0], 2), BodyGroupSlotCapacity);
  EXPECT_EQ(Instances(entry->groups[1], 0), 1);
  EXPECT_EQ(Instances(entry->groups[1], 2), 1);
  const auto* combined = static_cast<const phx::CombinedShape*>(entry->groups[1].slots[0]->shape);
  EXPECT_EQ(combined->instances[0].ownerTag, reinterpret_cast<uintptr_t>(&owner));
  EXPECT_EQ(entry->bodies.size(), 4u) << "one fixed body per built kind of each group";
  EXPECT_EQ(CollisionLayers::TableCount(false), 0) << "the plain table is not touched";
}

// Without bodies one group takes every record, also past a container's
// usual size.
TEST_F(CollisionLayerTest, APlainLayerKeepsEveryRecordInOneGroup) {
  phx::CollisionPart kind0;
  kind0.kinds[0] = sphere;
  const std::vector<CollisionRecord> records(BodyGroupSlotCapacity + 5, Record(&kind0));
  CollisionLayers::BuildCollisionLayer(records, 2, false);
  const CollisionLayerEntry* entry = CollisionLayers::Entry(false, 2);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->groups.size(), 1u);
  EXPECT_EQ(Instances(entry->groups[0], 0), BodyGroupSlotCapacity + 5);
  EXPECT_TRUE(entry->bodies.empty());
}

std::unique_ptr<ModelInstance> MakeModel(const ModelResource* resource) {
  std::unique_ptr<ModelInstance> model(ModelInstance::FromResource(resource, Matrix4(), 1));
  for (int32_t i = 1; i < 3; ++i) model->Nodes().At(i)->meshTriangles = {{0, 0, 0}, {2, 0, 0}, {0, 4, 1}};
  return model;
}

ModelResource ThreeNodes() {
  ModelResource resource;
  for (int i = 0; i < 3; ++i) {
    ModelNodeTemplate t;
    t.name = i == 0 ? "root" : "part";
    t.parent = i == 0 ? -1 : 0;
    resource.nodes.push_back(static_cast<ModelNodeTemplate&&>(t));
  }
  return resource;
}

// A model layer is built from its live models: a gone model is swapped out
// and the model moved into its place still counts; a model whose parts name
// no node gives nothing but stays listed; flag 0x80 sends a model's parts
// to the body list only. Without a world nothing is rebuilt.
TEST_F(CollisionLayerTest, AModelLayerIsRebuiltFromItsLiveModels) {
  const ModelResource resource = ThreeNodes();
  auto gone = MakeModel(&resource);
  auto plain = MakeModel(&resource);
  auto nodeless = MakeModel(&resource);
  auto bodied = MakeModel(&resource);
  bodied->flags |= 0x80u;
  for (ModelInstance* m : {gone.get(), plain.get(), nodeless.get(), bodied.get()}) {
    ASSERT_TRUE(ModelPhysics::PrepareModelPhysics(ModelPhysics::ListOf(m)));
    WeakRef ref;
    ref.Assign(m);
    ModelCollisionLists::AppendWeakRef(ModelCollisionLists::ModelList(0), std::move(ref));
  }
  for (ModelPhysicsEntry& e : ModelPhysics::ListOf(nodeless.get())->entries) e.part = e.part == 1 ? -1 : 99;
  gone.reset();

  CollisionLayers::MarkLayerDirty(0);
  ModelCollisionLists::RunDeferredCleanup();
  EXPECT_FALSE(CollisionLayers::IsLayerDirty(0));
  EXPECT_EQ(ModelCollisionLists::ModelList(0).count, 3) << "the gone model left, the nodeless one stays";
  ASSERT_NE(CollisionLayers::Entry(false, 0), nullptr);
  EXPECT_EQ(CollisionLayers::Entry(false, 0)->records, 2);
  ASSERT_NE(CollisionLayers::Entry(true, 0), nullptr);
  EXPECT_EQ(CollisionLayers::Entry(true, 0)->records, 2) << "the swapped-in model was processed";
  const size_t bodies = CollisionLayers::Entry(true, 0)->bodies.size();
  EXPECT_GT(bodies, 0u);

  // Again: the last build's bodies go first, so the count does not grow.
  CollisionLayers::RebuildModelCollisionLayer(0);
  EXPECT_EQ(CollisionLayers::Entry(true, 0)->bodies.size(), bodies);

  const int32_t rebuilds = CollisionLayers::RebuildCount();
  PhysicsScene::DestroyWorlds();
  CollisionLayers::RebuildModelCollisionLayer(0);
  CollisionLayers::RebuildItemCollisionLayer();
  EXPECT_EQ(CollisionLayers::RebuildCount(), rebuilds) << "no world: no rebuild";
}

class OneShape final : public CollisionProvider {
 public:
  explicit OneShape(phx::Shape* shape) : holder(new phx::ShapeHolder(shape)) {}
  ~OneShape() override { holder->RemoveReference(); }
  void Prepare() override { ++prepared; }
  int32_t Count() override { return 2; }
  phx::ShapeHolder* Shape(int32_t index) override { return index == 0 ? holder : nullptr; }
  bool Transform(int32_t, Matrix4* out) override {
    *out = Matrix4::Identity();
    return true;
  }
  int64_t Kind(int32_t) override { return 1; }
  phx::ShapeHolder* holder;
  int32_t prepared = 0;
};

// One holder at two indices: both slots' registrations hear of the group,
// and releasing the slots leaves the holder listed under none.
class OneShapeTwice final : public CollisionProvider {
 public:
  explicit OneShapeTwice(phx::Shape* shape) : holder(new phx::ShapeHolder(shape)) {}
  ~OneShapeTwice() override { holder->RemoveReference(); }
  void Prepare() override {}
  int32_t Count() override { return 2; }
  phx::ShapeHolder* Shape(int32_t) override { return holder; }
  bool Transform(int32_t index, Matrix4* out) override {
    *out = Matrix4::Translation(Float3{static_cast<float>(index) * 5.0f, 0, 0});
    return true;
  }
  int64_t Kind(int32_t) override { return 1; }
  phx::ShapeHolder* holder;
};

TEST_F(CollisionLayerTest, AHolderAtSeveralIndicesKeepsEverySlotsRegistration) {
  OneShapeTwice provider(sphere);
  CollisionLayers::AddCollisionProvider(&provider);
  CollisionLayers::RebuildItemCollisionLayer();
  ASSERT_EQ(CollisionLayers::ProviderSlotCount(0), 2);
  PhysicsModule::FrameMaintenance();
  EXPECT_EQ(CollisionLayers::ProviderSlotNotices(0, 0), 1);
  EXPECT_EQ(CollisionLayers::ProviderSlotNotices(0, 1), 1);
  CollisionLayers::RebuildItemCollisionLayer();
  PhysicsModule::FrameMaintenance();
  EXPECT_EQ(CollisionLayers::ProviderSlotNotices(0, 0), 1) << "the rebuild's new registrations";
  EXPECT_EQ(CollisionLayers::ProviderSlotNotices(0, 1), 1);
  CollisionLayers::RemoveCollisionProvider(&provider);
  EXPECT_EQ(provider.holder->registration, nullptr);
  PhysicsModule::FrameMaintenance();
  CollisionLayers::ReleaseAllLayers();
  EXPECT_EQ(provider.holder->References(), 1);
}

// The frame's maintenance tells the registration of every holder a built
// group holds, each frame; a rebuild's new registration is the one told, a
// provider's holder keeps its shape for the next rebuild, and a group that
// outlives its slot's registration reaches none.
TEST_F(CollisionLayerTest, TheFrameMaintenanceTellsTheRegistrationsOfTheGroupsHolders) {
  OneShape provider(sphere);
  CollisionLayers::AddCollisionProvider(&provider);
  CollisionLayers::RebuildItemCollisionLayer();
  phx::CollisionRegistration* first = provider.holder->registration;
  ASSERT_NE(first, nullptr);
  PhysicsModule::FrameMaintenance();
  PhysicsModule::FrameMaintenance();
  EXPECT_EQ(first->groupNotices, 2);
  EXPECT_EQ(provider.holder->References(), 3) << "the provider, its slot and the group";

  CollisionLayers::RebuildItemCollisionLayer();
  ASSERT_NE(provider.holder->registration, nullptr);
  EXPECT_EQ(provider.holder->shape, sphere) << "the provider's holder keeps its shape";
  const CollisionLayerEntry* entry = CollisionLayers::Entry(true, 3);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->groups.size(), 1u);
  EXPECT_EQ(Instances(entry->groups[0], 0), 1) << "the second rebuild places the shape again";
  EXPECT_EQ(entry->bodies.size(), 1u);
  PhysicsModule::FrameMaintenance();
  EXPECT_EQ(provider.holder->registration->groupNotices, 1);

  // The slot goes before the layer: its group still holds the holder but no
  // registration is reached.
  CollisionLayers::RemoveCollisionProvider(&provider);
  EXPECT_EQ(provider.holder->registration, nullptr);
  PhysicsModule::FrameMaintenance();
  CollisionLayers::ReleaseAllLayers();
  EXPECT_EQ(provider.holder->References(), 1) << "every count given back";

  // Records without holders (the model layers') tell nothing.
  phx::CollisionPart part;
  part.kinds[0] = sphere;
  CollisionGroup group;
  ASSERT_TRUE(AddRecordToGroup(Record(&part), group));
  EXPECT_TRUE(group.slots[0]->holders.empty());
  NotifyGroupRegistrations(group);
}

// Layer 3: providers' shapes (a null one skipped) make records; an empty
// rebuild still releases the last one; items whose object went, was taken
// back or is no live mesh are dropped without being read.
TEST_F(CollisionLayerTest, LayerThreeIsRebuiltFromProvidersAndLiveItems) {
  OneShape provider(sphere);
  CollisionLayers::AddCollisionProvider(&provider);
  CollisionLayers::RebuildItemCollisionLayer();
  EXPECT_EQ(provider.prepared, 1);
  EXPECT_EQ(CollisionLayers::ProviderSlotCount(0), 1) << "the null shape made no slot";
  ASSERT_NE(CollisionLayers::Entry(true, 3), nullptr);
  EXPECT_EQ(CollisionLayers::Entry(true, 3)->records, 1);
  EXPECT_EQ(CollisionLayers::TableCount(false), 0) << "no plain records: the plain table stays empty";
  EXPECT_EQ(phx::CollisionRegistry::Get().Count(), 1);

  CollisionLayers::RemoveCollisionProvider(&provider);
  EXPECT_EQ(phx::CollisionRegistry::Get().Count(), 0);
  CollisionLayers::RebuildItemCollisionLayer();
  EXPECT_TRUE(CollisionLayers::Entry(true, 3)->bodies.empty()) << "an empty rebuild still releases";

  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  ClassRef meshClass = vm.CreateClass("Mesh");
  script::LoadEditableMeshClass(meshClass.Get());
  ClassRef other = vm.CreateClass("Other");
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  other->SetCallbacks(&size, nullptr, nullptr);
  ScriptRef kept, killed, foreign;
  vm.CreateObject(vm.ObjectAllocator(), meshClass, &kept);
  vm.CreateObject(vm.ObjectAllocator(), meshClass, &killed);
  vm.CreateObject(vm.ObjectAllocator(), other, &foreign);
  foreign->InstallNativePart(&NativeHolderBaseTable, &provider);
  for (const ScriptRef* r : {&kept, &killed, &foreign}) ModelCollisionLists::QueueForRemoval(r->Get(), 1);
  ASSERT_EQ(ModelCollisionLists::RemovalCount(), 3);
  vm.KillObject(killed.Get());
  script::EditableMesh* mesh = script::EditableMeshOf(kept.Get());
  ASSERT_NE(mesh, nullptr);
  const int32_t a = mesh->AddVertex({0, 0, 0}), b = mesh->AddVertex({1, 0, 0}), c = mesh->AddVertex({0, 0, 1});
  mesh->AddTriangle(mesh->AddEdge(a, b), mesh->AddEdge(b, c), mesh->AddEdge(c, a));
  CollisionLayers::RebuildItemCollisionLayer();
  ASSERT_EQ(ModelCollisionLists::RemovalCount(), 1) << "the destroyed and the foreign objects were dropped";
  EXPECT_EQ(ModelCollisionLists::Items()[0].object.Get(), kept.Get());
  EXPECT_EQ(CollisionLayers::Entry(true, 3)->records, 1) << "the live mesh made a body record";
  EXPECT_EQ(ModelCollisionLists::Items()[0].slot.shapeHolder->shapeId, 1u);
  const phx::Shape* shape = ModelCollisionLists::Items()[0].slot.shapeHolder->shape;
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(shape->type, phx::ShapeType::Mesh) << "the mesh collides as its triangles";
  EXPECT_EQ(static_cast<const phx::MeshShape*>(shape)->TriangleCount(), 1);

  // The mesh as a triangle source; a foreign object gives none.
  const EditableMeshShapeSource source(kept.Get()), none(foreign.Get());
  Float3 corners[3], normal;
  ASSERT_TRUE(source.Corners(0, corners));
  EXPECT_FLOAT_EQ(corners[1].x, 1.0f);
  ASSERT_TRUE(source.Normal(0, &normal));
  EXPECT_FLOAT_EQ(std::fabs(normal.y), 1.0f);
  EXPECT_FALSE(source.Corners(1, corners));
  EXPECT_FALSE(none.Normal(0, &normal));
  // Collinear corners are a triangle with no face: no normal is made up.
  const int32_t d = mesh->AddVertex({2, 0, 0});
  mesh->AddTriangle(mesh->AddEdge(a, b), mesh->AddEdge(b, d), mesh->AddEdge(d, a));
  ASSERT_TRUE(source.Corners(1, corners));
  normal = Float3{7, 7, 7};
  EXPECT_FALSE(source.Normal(1, &normal));
  EXPECT_FLOAT_EQ(normal.x, 7.0f) << "nothing written";
  ModelCollisionLists::Reset();
  kept.Reset();
  killed.Reset();
  foreign.Reset();
  script::ForgetEditableMeshClass();
  SetScriptVm(previous);
}

}  // namespace
}  // namespace engine
