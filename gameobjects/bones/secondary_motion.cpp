#include "gameobjects/bones/secondary_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/objects/object_types.h"
#include "core/scene/model_instance.h"
#include "gameobjects/bones/bone_collider.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/spring_bones.h"
#include "gameobjects/bones/spring_settings.h"
#include "gameobjects/registration.h"
#include "ui/ui_class_desc.h"

namespace engine {

bool InitSecondaryMotionModule() {
  InitDriftVelocity();
  // Listed once with the other member records (a second start-up finds it).
  DeclareDescriptorType(GetUiClassDesc(), SpringBoneSettingsClassName, DescriptorTypeCategory,
                        {&NewSpringBoneSettings, &CopySpringBoneSettings});
  ClothModule::Init();
  return CreateSpringManager();
}

void ShutdownSecondaryMotionModule() {
  DestroySpringManager();
  ClothModule::Shutdown();
}

namespace {

constexpr int32_t DemoGrid = 4;
constexpr int32_t DemoChain = 3;
constexpr float DemoFrameTime = 1.0f / 60.0f;

int32_t AddDemoNode(ModelInstance& model, const char* name, int32_t parent, const Float3& offset) {
  const int32_t index = model.Nodes().Add(name, 0, parent, offset);
  model.Nodes().At(index)->local = Matrix4::Translation(offset);
  return index;
}

void PoseAll(ModelInstance& model) {
  for (int32_t i = 0; i < model.Nodes().Count(); ++i) model.Nodes().UpdateWorld(model.Nodes().At(i), model.world);
}

}  // namespace

BoneDynamicsDemoResult RunBoneDynamicsDemo(int32_t frames) {
  BoneDynamicsDemoResult result;
  ModelInstance model;
  const int32_t root = AddDemoNode(model, ClothRootBoneName, -1, {0, 2, 0});
  std::vector<int32_t> above(DemoGrid, root);
  char name[64];
  for (int32_t r = 0; r < DemoGrid; ++r) {
    for (int32_t c = 0; c < DemoGrid; ++c) {
      std::snprintf(name, sizeof name, ClothParticleNameFormat, ClothDefaultPrefix, c, r);
      const Float3 offset = r == 0 ? Float3{0.25f * static_cast<float>(c), 0, -0.2f} : Float3{0, -0.25f, 0};
      above[static_cast<size_t>(c)] = AddDemoNode(model, name, above[static_cast<size_t>(c)], offset);
    }
  }
  int32_t parent = root;
  for (int32_t i = 0; i < DemoChain; ++i) {
    std::snprintf(name, sizeof name, "tail_%d", i);
    parent = AddDemoNode(model, name, parent, {0, -0.3f, 0.2f});
  }
  PoseAll(model);

  auto* cloth = new ClothSim();
  cloth->SetBoneGrid(EngineString(ClothDefaultPrefix), DemoGrid, DemoGrid);
  cloth->AttachModel(&model);
  auto* settings = new SpringBoneSettings();
  for (int32_t i = 0; i < DemoChain; ++i) {
    SpringBoneNodeSettings node;
    std::snprintf(name, sizeof name, "tail_%d", i);
    node.name = EngineString(name);
    node.stiffness = 0.02f;
    node.damping = 0.1f;
    settings->nodeSettings.push_back(node);
  }
  SpringBoneSet springs;
  springs.SetSettings(settings);
  springs.SetModel(&model);
  CountedObject::Release(settings);

  // The root sways sideways like a walking character; animation poses the
  // model, then the cloth and the springs move their bones.
  for (int32_t f = 0; f < frames; ++f) {
    model.Nodes().At(root)->local.SetTranslation({std::sin(static_cast<float>(f) * 0.1f) * 0.5f, 2, 0});
    PoseAll(model);
    cloth->UpdateWith(DemoFrameTime);
    springs.Step(DemoFrameTime);
  }
  // How far the simulated bones stand from their animated places.
  std::vector<Float3> simulated(static_cast<size_t>(model.Nodes().Count()));
  for (int32_t i = 0; i < model.Nodes().Count(); ++i) simulated[static_cast<size_t>(i)] = model.Nodes().At(i)->world.GetTranslation();
  PoseAll(model);
  for (const ClothParticle& p : cloth->particles) {
    result.clothOffset = std::max(result.clothOffset, Distance(simulated[static_cast<size_t>(p.node->index)], p.node->world.GetTranslation()));
  }
  for (const SpringBoneNode& n : springs.nodes) {
    result.springOffset = std::max(result.springOffset, Distance(simulated[static_cast<size_t>(n.node->index)], n.node->world.GetTranslation()));
  }
  result.frames = frames;
  result.clothParticles = static_cast<int32_t>(cloth->particles.size());
  result.springNodes = static_cast<int32_t>(springs.nodes.size());
  ClothSim::Release(cloth);  // the list lets go at its next release pass
  ClothModule::ReleaseUnreferenced();
  return result;
}

}  // namespace engine
