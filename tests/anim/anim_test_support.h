#pragma once
// A small animation world for tests: runtime memory and the record
// registry with the runtime's readers, a primary asset folder, assets
// written from definition descriptions, and a model with named nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animation_manager.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/resource_cache.h"
#include "anim/runtime_memory.h"
#include "core/objects/models/model_instance.h"
#include "engine/files.h"
#include "engine/log.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"
#include "support/test_files.h"

namespace engine::animtest {

inline AnimChannelDesc Channel(const char* name, bool animated = true) {
  AnimChannelDesc c;
  c.name = name;
  c.animated = animated;
  return c;
}

inline AnimNodeDesc Node(const char* name, int32_t typeCode = 0, uint32_t flags = 0,
                         std::vector<std::string> tags = {}) {
  AnimNodeDesc n;
  n.name = name;
  n.typeCode = typeCode;
  n.flags = flags;
  n.tags = std::move(tags);
  return n;
}

// One frame per step with rate 1 and dt 1: step n samples frame n % count.
inline AnimFrameDesc Frame(size_t channels) {
  AnimFrameDesc f;
  f.rotations.assign(channels * 4, 0.0f);
  for (size_t c = 0; c < channels; ++c) f.rotations[c * 4 + 3] = 1.0f;
  f.translations.assign(channels * 3, 0.0f);
  return f;
}

// Nodes: 0 root, 1 speed (float), 2 grounded (bool), 3 count (int), 4 aim
// (vector), 5 loose (float code, not a parameter), 6 walk (tags step and
// land), 7 fall (tag land twice), 8 odd (parameter of an unknown code).
// Layers: base (hip, knee, missing, excluded), upper (hip), third (knee).
inline AnimationDefinitionDesc StandardDefinition() {
  AnimationDefinitionDesc d;
  d.nodes = {Node("root"),
             Node("speed", FloatParameterCode, ParameterNodeFlag),
             Node("grounded", BoolParameterCode, ParameterNodeFlag),
             Node("count", IntParameterCode, ParameterNodeFlag),
             Node("aim", VectorParameterCode, ParameterNodeFlag),
             Node("loose", FloatParameterCode, 0),
             Node("walk", 0, 0, {"step", "land"}),
             Node("fall", 0, 0, {"land", "land"}),
             Node("odd", 99, ParameterNodeFlag)};
  AnimLayerDesc base;
  base.name = "base";
  base.channels = {Channel("hip"), Channel("knee"), Channel("missing"), Channel("excluded")};
  base.frameRate = 1.0f;
  base.frames.push_back(Frame(4));
  AnimLayerDesc upper;
  upper.name = "upper";
  upper.channels = {Channel("hip")};
  upper.frames.push_back(Frame(1));
  AnimLayerDesc third;
  third.name = "third";
  third.channels = {Channel("knee")};
  d.layers = {base, upper, third};
  d.triggers = {{"jump", 7}};
  d.events = {{"footstep", 42}};
  return d;
}

class AnimWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStandardErrorLogging(false);
    ASSERT_TRUE(folder_.Ok());
    ASSERT_TRUE(InstallRuntimeMemory(ArenaSizes{1u << 20, 1u << 20}, 1u << 20));
    registry_ = AnimationRuntime::InitRecordRegistry();
    AnimationRuntime::SetRecordHandler(registry_, 6, &AnimationRuntime::ReadOwnRecord);
    AnimationRuntime::SetRecordHandler(registry_, DefinitionRecordType, &AnimationGraphRuntime::ReadDefinitionRecord);
    SetAnimationAssetFolderTexts(folder_.Path(), "");
    definitions_ = AnimationGraphRuntime::LiveDefinitions();
    instances_ = AnimationGraphRuntime::LiveInstances();
  }
  void TearDown() override {
    manager_.Shutdown();
    ClearAnimationResources();
    ClearAnimationAssets();
    AnimationRuntime::ShutdownRecordRegistry();
    RemoveRuntimeMemory();
    EXPECT_EQ(AnimationGraphRuntime::LiveDefinitions(), definitions_);
    EXPECT_EQ(AnimationGraphRuntime::LiveInstances(), instances_);
    SetStandardErrorLogging(true);
  }

  // Writes an asset whose definition record has the id and key given, with
  // a root block naming the resources.
  void WriteAsset(const char* name, const AnimationDefinitionDesc& desc, uint32_t id = 1, uint8_t keyByte = 7,
                  const std::vector<AnimResourceDesc>& resources = {}) {
    const std::vector<uint8_t> image = AssetImage(desc, id, keyByte, resources);
    ASSERT_TRUE(WriteWholeFile(folder_.Path(std::string(name) + AnimationAssetExtension), image.data(), image.size()));
  }

  // The bytes of such an asset.
  static std::vector<uint8_t> AssetImage(const AnimationDefinitionDesc& desc, uint32_t id = 1, uint8_t keyByte = 7,
                                         const std::vector<AnimResourceDesc>& resources = {}) {
    const std::vector<uint8_t> payload = SerializeDefinition(desc);
    uint8_t key[16] = {};
    key[0] = keyByte;
    AssetImageWriter writer;
    if (!resources.empty()) {
      const std::vector<uint8_t> root = SerializeResourceTable(resources);
      writer.Add(13, 0, root.data(), static_cast<uint32_t>(root.size()), 16);
    }
    writer.Add(DefinitionRecordType, id, payload.data(), static_cast<uint32_t>(payload.size()), 8, key);
    return writer.Finish();
  }

  // A model with nodes of the names (skeleton and model nodes alike);
  // "excluded" carries the excluded-node key.
  static ModelInstance* MakeModel(std::initializer_list<const char*> names, const char* modelName = "model") {
    auto* model = new ModelInstance();
    model->Name() = modelName;
    for (const char* n : names) {
      model->Skeleton()->AddNode(n, std::string_view(n) == "excluded" ? "noanim" : "");
      model->AddNode(new ModelNode());
    }
    return model;
  }

  AnimationInstance* Create(const char* asset, ModelInstance* model, std::initializer_list<LayerEntry> layers = {}) {
    AnimationInstanceDesc desc;
    desc.asset = manager_.AcquireAsset(InternedString::FromCString(asset));
    desc.model = model;
    for (const LayerEntry& l : layers) desc.AddLayer(l.layerId, l.threshold);
    return manager_.CreateInstance(desc);
  }

  // One whole frame of an instance.
  static void Step(AnimationInstance* instance, float dt = 1.0f) {
    instance->Advance(dt);
    instance->RunStageOne();
    instance->RunStageTwo();
    instance->RunStageThree();
    instance->FinishFrame();
    instance->ApplyPose();
  }

  testing::TempFolder folder_{"anim-assets"};
  RecordRegistry* registry_ = nullptr;
  AnimationManager manager_;
  int64_t definitions_ = 0;
  int64_t instances_ = 0;
};

}  // namespace engine::animtest
