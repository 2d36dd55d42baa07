#include "effects/runtime/gpu_particle_effect.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/scene/mesh_streams.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "core/startup/named_handlers.h"
#include "effects/runtime/effect_owner.h"
#include "effects/runtime/effect_system.h"
#include "effects/records/particle_state_records.h"
#include "effects/strands/strand_presets.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scene/model_instance.h"

namespace engine {
namespace {

ModelInstance* g_model = nullptr;

// Instances attached to a model whose resource name has a preset (or not).
class GpuParticleEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.name = "crow";
    g_model = &model_;
    EffectOwnerHooks hooks;
    hooks.modelOf = [](EffectOwner*) { return g_model; };
    previous_ = SetEffectOwnerHooks(hooks);
    GpuParticlePreset preset;
    preset.resourceName = "crow";
    preset.gridB[0] = 7.0f;
    preset.value = 3;
    preset.cells.push_back(GpuParticleGridCell{this, 2});
    GpuParticlePresets() = {preset};
    LiveGpuParticleStates().clear();
  }
  void TearDown() override {
    SetEffectOwnerHooks(previous_);
    GpuParticlePresets().clear();
    LiveGpuParticleStates().clear();
    g_model = nullptr;
  }
  EffectOwner* Owner() { return reinterpret_cast<EffectOwner*>(this); }

  ModelInstance model_{1};
  EffectOwnerHooks previous_;
};

TEST_F(GpuParticleEffect, StatesJoinAndLeaveTheLiveListOfTheirOwnAccord) {
  auto* first = new GpuParticleEffectInstance();
  auto* second = new GpuParticleEffectInstance();
  first->OnAttach(Owner(), nullptr);
  second->OnAttach(Owner(), nullptr);
  ASSERT_EQ(LiveGpuParticleStates().size(), 2u);
  GpuParticleState* kept = second->particleState;
  delete first;  // only its own state leaves
  ASSERT_EQ(LiveGpuParticleStates().size(), 1u);
  EXPECT_EQ(LiveGpuParticleStates()[0], kept);
  // Reset: a new state with the old textures in the old one's place.
  int texture = 0;
  kept->textures[0] = &texture;
  second->Reset(CatalogueDescriptorRef());
  ASSERT_EQ(LiveGpuParticleStates().size(), 1u);
  EXPECT_EQ(LiveGpuParticleStates()[0], second->particleState);
  EXPECT_EQ(second->particleState->textures[0], &texture);
  EXPECT_EQ(second->grid.state, second->particleState);  // never the freed state
  // A state missing from the list is rebuilt without being listed.
  LiveGpuParticleStates().clear();
  second->Reset(CatalogueDescriptorRef());
  EXPECT_NE(second->particleState, nullptr);
  EXPECT_TRUE(LiveGpuParticleStates().empty());
  // Hiding for reason 0, then showing for every reason, leaves reason 0 off.
  second->OnHide(0, 0);
  second->OnShow(-1, 0);
  EXPECT_EQ(second->particleState->enabled[1], 0);
  EXPECT_EQ(second->particleState->enabled[0], 1);
  delete second;
  // Without a preset the instance has no state and the list stays as it is.
  model_.name = "sparrow";
  auto* none = new GpuParticleEffectInstance();
  none->OnAttach(Owner(), nullptr);
  EXPECT_EQ(none->particleState, nullptr);
  delete none;
  EXPECT_TRUE(LiveGpuParticleStates().empty());
}

// A descriptor whose models are not loaded leaves the state without a
// field; a later descriptor that names loaded models gets one, listed and
// ready, with the preset's textures, as the start would have made it; the
// textures go when the effect goes.
TEST_F(GpuParticleEffect, ADescriptorChangeMakesTheFieldTheOldModelsCouldNot) {
  auto strands = [](const char* strandName, const char* profileName) {
    auto* descriptor = new ParticleStateModuleDescriptor();
    descriptor->nodeTreeRef.name = strandName;
    descriptor->meshRef.name = profileName;
    descriptor->timeQuantum = 0.25f;
    return CatalogueDescriptorRef::Adopt(descriptor);
  };
  StrandMesh blade;
  for (int32_t i = 0; i < 3; ++i) {
    for (float v : {0.0f, 1.0f}) {
      StrandMeshVertex vertex;
      vertex.position = Float3{0.05f * v, static_cast<float>(i), 0.0f};
      vertex.u = static_cast<float>(i) / 2.0f;
      vertex.v = v;
      blade.vertices.push_back(vertex);
    }
  }
  blade.indices.assign(6, 0);
  StrandModel strandModel;
  strandModel.name = "blades";
  strandModel.nodes = {StrandModelNode{Matrix4::Identity(), &blade}};
  StrandMesh profile;
  profile.vertices.resize(3);
  profile.indices = {0, 1, 2};
  StrandModel profileModel;
  profileModel.name = "blade profile";
  profileModel.nodes = {StrandModelNode{Matrix4::Identity(), &profile}};
  RegisterStrandModel(&strandModel);
  RegisterStrandModel(&profileModel);

  // A preset of one cell, so that applying it makes the field's textures.
  struct DeviceScope {
    platform::RenderDevice device;
    platform::RenderDevice* previous = platform::SetRenderDevice(&device);
    ~DeviceScope() { platform::SetRenderDevice(previous); }
  } scope;
  GpuParticlePresets()[0].strandGrid.rows = 1;
  GpuParticlePresets()[0].strandGrid.columns = 1;
  GpuParticlePresets()[0].strandCells.assign(1, StrandCell{1.0f, 3});
  platform::TextureRegister* textures = platform::GetTextureRegister();
  const int32_t texturesBefore = textures->TextureCount();

  auto instance = std::make_unique<GpuParticleEffectInstance>();
  instance->AssignDescriptor(strands("missing", "blade profile"));
  instance->OnAttach(Owner(), nullptr);
  ASSERT_NE(instance->particleState, nullptr);
  EXPECT_EQ(instance->particleState->field, nullptr);
  const int32_t listed = StrandFieldList::Global().Count();
  instance->Reset(strands("blades", "blade profile"));
  StrandField* field = instance->particleState->field;
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->IsReady());
  EXPECT_EQ(StrandFieldList::Global().Count(), listed + 1);
  // The field answers with its owner's descriptor and model.
  EXPECT_EQ(field->GetDescriptor(), instance->Descriptor());
  ASSERT_NE(field->GetOwnerModelName(), nullptr);
  EXPECT_EQ(field->GetOwnerModelName()->View(), "crow");
  // The change after it rebuilds that field in its place, with the new
  // descriptor.
  instance->Reset(strands("blades", "blade profile"));
  ASSERT_NE(instance->particleState->field, nullptr);
  EXPECT_EQ(instance->particleState->field->GetDescriptor(), instance->Descriptor());
  EXPECT_EQ(StrandFieldList::Global().Count(), listed + 1);
  instance->Reset(strands("missing", "blade profile"));
  EXPECT_EQ(StrandFieldList::Global().Count(), listed + 1) << "a rebuilt field keeps its place";
  ASSERT_NE(instance->particleState->field->cellTexture, nullptr);
  EXPECT_EQ(textures->TextureCount(), texturesBefore + 2);
  // The textures go with the field when its effect goes.
  instance.reset();
  EXPECT_EQ(textures->TextureCount(), texturesBefore);
  UnregisterStrandModel(&strandModel);
  UnregisterStrandModel(&profileModel);
}

// The descriptor's strand and profile models may be world models of the
// scene: their meshed nodes, placed by the model's own node matrices (not
// where the scene put the model), give the strands and the profile, and
// the profile's material its name.
TEST_F(GpuParticleEffect, TheFieldsModelsMayBeWorldModelsOfTheScene) {
  Scene* scene = GetGlobalScene();
  ModelResource resource;
  auto addModel = [&](const char* name, const Matrix4& nodeLocal, std::shared_ptr<MeshStreams> streams) {
    ModelInstance* model = scene->CreateModelInstance(&resource, Matrix4{}, false);
    model->name = name;
    model->Nodes().Add("root", 0, -1, Float3{});
    SceneNode* node = model->Nodes().At(model->Nodes().Add("mesh", 0, 0, Float3{}));
    node->local = nodeLocal;
    node->world = Matrix4::Translation(Float3{500.0f, 0.0f, 0.0f});  // where the scene has it
    node->hasMesh = true;
    node->meshStreams = std::move(streams);
    return model;
  };
  // A blade of three point pairs along u, one unit up from the model root.
  auto blade = std::make_shared<MeshStreams>();
  for (int32_t i = 0; i < 3; ++i) {
    for (float v : {0.0f, 1.0f}) {
      MeshVertex vertex;
      vertex.position = Float3{0.1f * v, static_cast<float>(i), 0.0f};
      vertex.u = static_cast<float>(i) / 2.0f;
      vertex.v = v;
      blade->vertices.push_back(vertex);
    }
  }
  blade->indices = {0, 1, 2, 1, 3, 2};
  auto profile = std::make_shared<MeshStreams>();
  profile->vertices.resize(3);
  profile->indices = {0, 1, 2};
  ModelInstance* reeds = addModel("scene reeds", Matrix4::Translation(Float3{0.0f, 1.0f, 0.0f}), blade);
  ModelInstance* shape = addModel("scene reed profile", Matrix4{}, profile);
  const uint32_t paint = MaterialLibrary::Add("reed paint");
  shape->Nodes().At(1)->items.resize(1);
  shape->Nodes().At(1)->items[0].material = &MaterialLibrary::Entry(paint)->single;

  auto* descriptor = new ParticleStateModuleDescriptor();
  descriptor->nodeTreeRef.name = "scene reeds";
  descriptor->meshRef.name = "scene reed profile";
  descriptor->timeQuantum = 0.5f;
  auto instance = std::make_unique<GpuParticleEffectInstance>();
  instance->AssignDescriptor(CatalogueDescriptorRef::Adopt(descriptor));
  instance->OnAttach(Owner(), nullptr);
  ASSERT_NE(instance->particleState, nullptr);
  StrandField* field = instance->particleState->field;
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->IsReady());
  ASSERT_EQ(field->strands.size(), 1u);
  const std::vector<StrandPoint>& points = field->strands[0].points;
  ASSERT_EQ(points.size(), 5u);  // three merged pairs and the two mirrored ends
  EXPECT_NEAR(points[1].position.y, 1.0f, 1e-5f);
  EXPECT_NEAR(points[3].position.y, 3.0f, 1e-5f);
  EXPECT_NEAR(points[1].position.x, 0.05f, 1e-5f);
  EXPECT_EQ(field->profileVertices.size(), 3u);
  EXPECT_EQ(field->MaterialName(), "reed paint");
  // A model is read once: a second lookup answers the same one, until the
  // model shows other meshes.
  const StrandModel* read = FindStrandModel("scene reeds");
  EXPECT_EQ(FindStrandModel("scene reeds"), read);
  reeds->Nodes().At(1)->meshStreams = profile;
  const StrandModel* again = FindStrandModel("scene reeds");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, read);
  ASSERT_EQ(again->nodes.size(), 2u);
  ASSERT_NE(again->nodes[1].mesh, nullptr);
  EXPECT_EQ(again->nodes[1].mesh->vertices.size(), 3u);
  EXPECT_EQ(read->nodes[1].mesh->vertices.size(), 6u) << "a field may still hold the first reading";
  EXPECT_EQ(FindStrandModel("no such model"), nullptr);
  instance.reset();
  scene->RemoveObject(reeds);
  scene->RemoveObject(shape);
}

TEST_F(GpuParticleEffect, PresetsGiveTheGridTheirValues) {
  GpuParticleEffectInstance instance;
  EXPECT_EQ(instance.grid.gridA[0], GpuGridAStart[0]);
  EXPECT_EQ(instance.grid.gridC[2], GpuGridCStart[2]);
  instance.OnAttach(Owner(), nullptr);
  instance.ApplyPresetByName();
  EXPECT_EQ(instance.grid.state, instance.particleState);
  EXPECT_EQ(instance.grid.gridB[0], 7.0f);
  EXPECT_EQ(instance.grid.value, 3);
  ASSERT_EQ(instance.grid.cells.size(), 1u);
  EXPECT_EQ(instance.grid.cells[0].count, 2);
  instance.grid.value = 0;
  instance.ApplyPreset(1);  // outside the table: nothing
  instance.ApplyPreset(-1);
  EXPECT_EQ(instance.grid.value, 0);
}

TEST_F(GpuParticleEffect, TheRendererDrawsLiveStatesUnlessThePassSaysNo) {
  static std::vector<GpuParticleState*> drawn;
  drawn.clear();
  SetGpuParticleStateDraw([](GpuParticleState* state, uint32_t, platform::CommandContext*, int32_t) { drawn.push_back(state); });
  GpuParticleEffectInstance a;
  GpuParticleEffectInstance b;
  a.OnAttach(Owner(), nullptr);
  b.OnAttach(Owner(), nullptr);
  EXPECT_EQ(DrawGpuParticleStates(1u << 3), 0);
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(DrawGpuParticleStates(1u), 2);
  EXPECT_EQ(drawn, (std::vector<GpuParticleState*>{a.particleState, b.particleState}));
  SetGpuParticleStateDraw(nullptr);
}

TEST(GpuParticleModuleStart, TheHandlerAndTheRenderResources) {
  // As in the program, the effect system's types exist first: the GPU
  // effect's type key takes theirs as its parent.
  ASSERT_TRUE(EffectSystem::Init());
  ASSERT_TRUE(GpuParticleModule::Init());
  EXPECT_NE(NamedHandlerRegistry::Find(GpuParticleHandlerName), nullptr);
  GpuParticleModule::Shutdown();
  EffectSystem::Shutdown();
  EXPECT_FALSE(NamedHandlerRegistry::Contains(GpuParticleHandlerName));

  platform::RenderDevice device;
  const int32_t textures = platform::GetTextureRegister()->TextureCount();
  CreateGpuParticleRenderResources(&device);
  EXPECT_NE(GetGpuParticleRenderResources().constants, nullptr);
  EXPECT_NE(GetGpuParticleRenderResources().texture, nullptr);
  // A second start does not keep the first start's texture.
  CreateGpuParticleRenderResources(&device);
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures + 1);
  ReleaseGpuParticleRenderResources(&device);
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures);
  EXPECT_EQ(GetGpuParticleRenderResources().constants, nullptr);
  EXPECT_EQ(GetGpuParticleRenderResources().texture, nullptr);
}

}  // namespace
}  // namespace engine
