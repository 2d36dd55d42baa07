/*
 * Checks the figures behind the texture tools: header parsing, the size a texture has once mip
 * levels are dropped, and the statistics that tie textures to models and their instances. The size
 * tests work on header bytes in memory. The fixture's tests put textures in a register, models in
 * a scene and header files in a temporary folder, then call Refresh and read the entries. Entries
 * describe the scene as it was at the last Refresh, so the scene is set up first.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "diagnostics/tools/texture_stats.h"
#include "engine/log_capture.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {
namespace {

constexpr uint64_t Listed = uint64_t{1} << 49;

// Builds a 24-byte header: the four letters, then width, height, mip count, format and a zero as
// 32-bit words with the low byte first. The shifts give the same bytes on any host; a width of 256
// becomes 00 01 00 00 at offsets 4 to 7.
std::vector<uint8_t> Header(uint32_t width, uint32_t height, uint32_t mips, uint32_t format = 1) {
  std::vector<uint8_t> bytes(24);
  std::memcpy(bytes.data(), "TXHD", 4);
  const uint32_t words[5] = {width, height, mips, format, 0};
  for (int i = 0; i < 5; ++i) {
    for (int b = 0; b < 4; ++b) bytes[4 + 4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  return bytes;
}

// A 64 by 32 texture with 3 mips can lose two levels at most. Level 3 therefore gives the same 16
// by 8 size as two drops would, with capped set because the request went past the last mip, and
// level 4 changes nothing more.
TEST(TextureSizeRecordTest, DroppedLevelsShrinkTheSizeAndStopAtTheLastMip) {
  TextureHeader header;
  const std::vector<uint8_t> bytes = Header(64, 32, 3);
  ASSERT_TRUE(ParseTextureHeader(bytes.data(), bytes.size(), &header));
  struct Case {
    int32_t level;
    int32_t width, mips, dropped;
    uint8_t capped;
  } cases[] = {{0, 64, 3, 0, 0}, {1, 32, 2, 1, 0}, {3, 16, 1, 2, 1}, {4, 16, 1, 2, 1}};
  for (const Case& c : cases) {
    const TextureSizeRecord r = TextureSizeRecord::FromHeader(header, "t", c.level);
    EXPECT_EQ(r.width, c.width) << c.level;
    EXPECT_EQ(r.mipCount, c.mips) << c.level;
    EXPECT_EQ(r.droppedLevels, c.dropped) << c.level;
    EXPECT_EQ(r.capped, c.capped) << c.level;
  }
  // The size covers the whole remaining chain at 4 bytes a pixel: 2048 + 512 + 128 pixels make
  // 10752 bytes at level 0, while the last mip alone makes 512.
  EXPECT_EQ(TextureSizeRecord::FromHeader(header, "t", 0).bytes, (64 * 32 + 32 * 16 + 16 * 8) * 4);
  EXPECT_EQ(TextureSizeRecord::FromHeader(header, "t", 3).bytes, 16 * 8 * 4);
  // One mip never changes size.
  const std::vector<uint8_t> single = Header(8, 8, 1);
  ASSERT_TRUE(ParseTextureHeader(single.data(), single.size(), &header));
  EXPECT_EQ(TextureSizeRecord::FromHeader(header, "t", 4).width, 8);
  // Sizes and mip counts past the limits, and short data, are refused.
  for (const auto& bad : {Header(65537, 4, 1), Header(4, 4, 18), Header(0, 4, 1)}) {
    EXPECT_FALSE(ParseTextureHeader(bad.data(), bad.size(), &header));
  }
  // 20 bytes cut off the last word of the 24-byte header, although the fields before it are valid.
  EXPECT_FALSE(ParseTextureHeader(single.data(), 20, &header));
}

// The two settings changed here are global, so TearDown sets both again whichever test ran;
// otherwise a later test could read from a folder that no longer exists.
class TextureStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/texture_stats_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    TextureHeaderFolder.SetValue(folder);
    scene.worldPath = EngineString("level1");
  }
  void TearDown() override {
    TextureHeaderFolder.SetValue("");
    TextureListDocument.SetValue("");
    std::filesystem::remove_all(folder);
  }
  platform::Texture* AddTexture(const char* name, int32_t width, int32_t height, uint64_t flags = Listed) {
    platform::Texture* texture = manager.CreateTexture(name, 0, 1, nullptr);
    texture->SetSize(width, height, 1, 1);
    texture->flags = flags;
    return texture;
  }
  // The file is named after the texture, which is how the statistics find it. The function returns
  // void because ASSERT_NE needs that to leave early.
  void WriteHeader(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen((folder + "/" + name + ".hdr").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  // A model whose root has the flag word, a hidden middle node and a leaf
  // whose mesh draws with the named material.
  ModelResource* AddModel(const char* name, uint32_t rootFlags, const char* material) {
    auto resource = std::make_unique<ModelResource>();
    resource->name = EngineString(name);
    ModelNodeTemplate root;
    root.name = EngineString("root");
    root.typeWord = rootFlags;
    ModelNodeTemplate middle;
    middle.name = EngineString("middle");
    // Parents are indices into the node list assembled below: root is 0, middle 1 and leaf 2, so
    // the order of that list matters.
    middle.parent = 0;
    middle.typeWord = 0x8;
    ModelNodeTemplate leaf;
    leaf.name = EngineString("leaf");
    leaf.parent = 1;
    leaf.hasMesh = true;
    leaf.itemMaterials.push_back(MaterialLibrary::Add(material));
    resource->nodes = {root, middle, leaf};
    resources.push_back(std::move(resource));
    // The vector owns the model through a pointer, so this address stays valid when more models
    // are added.
    return resources.back().get();
  }
  std::string folder;
  platform::TextureRegister manager;
  Scene scene;
  // Declared after the scene and so destroyed before it, which is why tests remove their instances
  // from the scene before they end.
  std::vector<std::unique_ptr<ModelResource>> resources;
};

// Five textures go in and three come out: the one with flag 0x10 and the one without the Listed
// bit are left out. The header file is written before the Refresh, and only "wall" has one.
TEST_F(TextureStatsTest, ListedTexturesCarryTheirCategoryAndTheSizeOfTheViewLevel) {
  AddTexture("wall", 256, 256);
  AddTexture("hud_ui", 64, 64);
  AddTexture("skipped", 64, 64, Listed | 0x10);
  AddTexture("unlisted", 64, 64, 0);
  AddTexture("big", 64, 64, Listed | 0x800);
  WriteHeader("wall", Header(256, 256, 4));
  TextureStats stats(&manager, &scene);
  stats.Refresh(true);
  ASSERT_EQ(stats.Textures().size(), 3u);
  EXPECT_EQ(stats.Textures()[0]->name, "wall");
  EXPECT_EQ(stats.Textures()[0]->category, 0);
  EXPECT_EQ(stats.Textures()[1]->category, 1);
  EXPECT_EQ(stats.Textures()[2]->category, 4);
  EXPECT_EQ(stats.Textures()[0]->size.width, 256);  // level 6: as loaded
  const struct {
    int32_t level;
    int32_t width;
    int32_t bytes;
  } cases[] = {{1, 128, (128 * 128 + 64 * 64 + 32 * 32) * 4}, {2, 32, 32 * 32 * 4}, {3, 32, -1}, {4, -1, 0}, {5, -1, 0}};
  for (const auto& c : cases) {
    stats.SetViewLevel(c.level);
    EXPECT_EQ(stats.Textures()[0]->size.width, c.width) << c.level;
    if (c.bytes >= 0) {
      EXPECT_EQ(stats.Textures()[0]->size.bytes, c.bytes) << c.level;
    }
  }
  // A texture without a header has unknown records below level 6.
  EXPECT_EQ(stats.Textures()[1]->size.height, -1);
  // Still one for each listed texture after five changes of level.
  EXPECT_EQ(stats.CachedSizeInfos(), 3u);
}

TEST_F(TextureStatsTest, ModelsCountVisibleNodesAndNameTheirInstancesUniquely) {
  AddTexture("wood", 16, 16);
  ModelResource* model = AddModel("crate", 0x200, "wood");
  ModelInstance* first = scene.CreateModelInstance(model, Matrix4::Identity(), false);
  ModelInstance* second = scene.CreateModelInstance(model, Matrix4::Identity(), false);
  first->name = EngineString("a");
  second->name = EngineString("a");
  TextureStats stats(&manager, &scene);
  stats.Refresh(true);
  ASSERT_EQ(stats.Models().size(), 1u);
  const ModelEntry* entry = stats.Models()[0];
  EXPECT_EQ(entry->kind, 1);
  // Both instances are called "a"; the second gets a number so that the names can be told apart.
  EXPECT_EQ(entry->instanceNames, (std::vector<std::string>{"a", "a 1"}));
  // The hidden middle node adds nothing; its child still counts.
  EXPECT_EQ(entry->nodeCount[0], 2);
  EXPECT_EQ(entry->nodeCount[1], 4);
  ASSERT_EQ(entry->textureSets[0].size(), 1u);
  const TextureEntry* wood = stats.Textures()[0];
  EXPECT_EQ(entry->textureSets[0][0], wood);
  // Owner flag 0x200 without a second level: use kind 1, one mesh per instance.
  EXPECT_EQ(wood->kindMask, 1u << 1);
  EXPECT_EQ(wood->meshCounts[1], 2);

  std::vector<TextureEntry*> selected{stats.Textures()[0]};
  TextureTotals totals;
  stats.SummarizeTextures(&selected, &totals);
  // SummarizeTextures empties the list it is given, so a caller that still needs its selection
  // must pass a copy.
  EXPECT_TRUE(selected.empty());
  EXPECT_EQ(totals.count, 1);
  EXPECT_EQ(totals.ownerNames[1], (std::vector<std::string>{"root"}));  // the owner node
  std::vector<ModelEntry*> models{stats.Models()[0]};
  ModelTotals modelTotals;
  stats.SummarizeModels(&models, &modelTotals);
  EXPECT_EQ(modelTotals.modelCount, 1);
  EXPECT_EQ(modelTotals.pairs[0][0], 2);
  EXPECT_EQ(modelTotals.textureSets[0].size(), 1u);
  scene.RemoveObject(first);
  scene.RemoveObject(second);
}

TEST(TextureStatsNames, AShortNameDropsTheSceneObjectMarkerAndKey) {
  struct Case {
    const char* text;
    const char* expected;
  };
  char made[64];
  // The name is made with the shared format and marker, so this case follows them if they change.
  // It must be filled in before the table below reads it.
  std::snprintf(made, sizeof(made), SceneObjectNameFormat, SceneObjectNameMarker, "door", 7u);
  const Case cases[] = {{made, "door"}, {"[object] gate", "gate"}, {"crate", "crate"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(TextureStats::ShortName(c.text), c.expected) << c.text;
}

TEST_F(TextureStatsTest, ModelEntriesResolveToTheSceneObjectsOfTheirNames) {
  ModelResource* model = AddModel("crate", 0, "wood");
  ModelInstance* instance = scene.CreateModelInstance(model, Matrix4::Identity(), false);
  instance->name = EngineString("crate");
  TextureStats stats(&manager, &scene);
  ModelEntry object, named, missing;
  object.kind = 0;
  object.name = "[object] crate #1";
  named.kind = 3;
  named.name = "crate";
  missing.kind = 1;
  missing.name = "nowhere";
  std::vector<ModelInstance*> resolved;
  // Three entries give two results, so positions in the result do not match those in the input.
  stats.ResolveModels({&object, &named, &missing}, &resolved);
  // A scene object's entry gives a null element; a name no object bears is
  // skipped.
  EXPECT_EQ(resolved, (std::vector<ModelInstance*>{nullptr, instance}));
  scene.RemoveObject(instance);
}

TEST_F(TextureStatsTest, AnEmptyListOfTheSceneIsReportedWithItsName) {
  const std::string path = folder + "/lists.json";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(R"({"level1": {"listed": ["b", "a"]}, "level2": {"listed": []}})", file);
  std::fclose(file);
  TextureListDocument.SetValue(path);
  TextureStats stats(&manager, &scene);
  LogCapture capture;
  stats.Refresh(false);
  // The document lists "b" before "a"; the names come out sorted.
  EXPECT_EQ(stats.ListedNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(capture.Contains("is empty"));
  scene.worldPath = EngineString("level2");
  // The list is chosen by the scene's path at the time of the Refresh, so the same object now
  // reads the entry for level2.
  stats.Refresh(false);
  EXPECT_TRUE(stats.ListedNames().empty());
  EXPECT_TRUE(capture.Contains("level2"));
}

}  // namespace
}  // namespace engine
