#pragma once
// The data behind the texture inspector: every listed texture of the
// texture register with its format, size and the memory it takes at each
// texture quality level (from the texture files' headers, cached by name),
// and every scene object and model of the scene with estimates of its
// memory, its node counts and the textures it uses; totals for selections
// of either.
//
// Scene objects are the nodes under the world's root; models are the model
// resources of the scene's model instances, in the order the instances
// first name them; instances are the model instances. A texture use is a
// draw item of a node whose material layers name the texture.
//
// Runs on the thread that owns the inspector (it reads the scene and the
// texture register without locks, as the dialog's loop does).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/globals/config_variable.h"

namespace engine {

class Scene;
class ModelInstance;
struct ModelResource;
struct SceneNode;
namespace platform {
class Texture;
class TextureRegister;
}  // namespace platform

// Where the texture headers are read from (<folder>/<name>.hdr) and the
// document that lists names per scene.
extern StringVariable TextureHeaderFolder;
extern StringVariable TextureListDocument;
inline constexpr const char* TextureListArrayName = "listed";
inline constexpr size_t TextureHeaderReadLimit = 4096;
inline constexpr int32_t TextureHeaderMaxSize = 65536;
inline constexpr int32_t TextureHeaderMaxMips = 17;
// Names holding this text are category 1.
inline constexpr const char* TextureCategoryOneText = "_ui";
// Scene objects' names: the marker, the node name and its key (the key
// follows the separator).
inline constexpr const char* SceneObjectNameMarker = "[object] ";
inline constexpr const char* SceneObjectKeySeparator = " #";
inline constexpr const char* SceneObjectNameFormat = "%s%s #%u";

// A texture file's header: "TXHD", then width, height, mip count, format
// and a further field as little-endian 32-bit numbers.
struct TextureHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipCount = 0;
  int32_t format = 0;
  int32_t extra = 0;
  int64_t TotalBytes() const;
  // The bytes of the first `levels` mips.
  int64_t LevelBytes(int32_t levels) const;
};
// False for short data, another magic, sizes outside 1..65536 or mip
// counts outside 1..17.
bool ParseTextureHeader(const uint8_t* data, size_t size, TextureHeader* out);
// Reads at most TextureHeaderReadLimit bytes of the texture's header file.
bool ReadTextureHeader(const std::string& name, std::vector<uint8_t>* out);
// The mip levels a quality level drops: the level itself.
int32_t LevelsToDrop(int32_t level, const std::string& name, int32_t width, int32_t height, int32_t mips, int32_t extra);

struct TextureSizeRecord {
  int32_t width = -1;
  int32_t height = -1;
  int32_t mipCount = 0;
  int32_t bytes = 0;
  int32_t droppedLevels = 0;
  uint8_t capped = 0;
  uint8_t secondFlag = 0;
  static TextureSizeRecord FromHeader(const TextureHeader& header, const std::string& name, int32_t level);
};

struct TextureSizeInfo {
  std::string name;
  TextureSizeRecord records[7];
};

struct TextureUse {
  const SceneNode* owner = nullptr;
  const SceneNode* mesh = nullptr;
  int32_t part = 0;
  bool secondLevel = false;
};

struct TextureEntry {
  std::string name;
  std::vector<TextureUse> uses;
  uint8_t category = 0;
  std::string formatName;
  int32_t flag16 = 0;
  TextureSizeRecord size;
  float pointA[3] = {};
  float pointB[3] = {};
  uint32_t kindMask = 0;
  int32_t meshCounts[5] = {};
  int32_t triangleCounts[5] = {};
  int32_t vertexCounts[5] = {};
  int32_t extraCounts[5] = {};
};

struct ModelEntry {
  std::string name;
  uint8_t kind = 0;  // 0 scene object, 1 model with node flag 0x200, 3 other model
  std::vector<std::string> instanceNames;
  std::vector<TextureEntry*> textureSets[5];
  int32_t textureBytes[5] = {};
  float viewTarget[3] = {};
  float viewOffset[3] = {};
  int32_t nodeCount[2] = {};
  int32_t objectBytes[2] = {};
  int32_t meshBytes[2] = {};
  int32_t extraBytes[2] = {};
  int32_t fifthBytes[2] = {};
  int32_t firstNodeCount[2] = {};
  int32_t secondNodeCount[2] = {};
};

struct ResidentTexture {
  TextureEntry* entry = nullptr;
  int32_t zero = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct TextureTotals {
  int32_t count = 0;
  int32_t categoryCounts[5] = {};
  int32_t totalBytes = 0;
  int32_t categoryBytes[5] = {};
  int32_t triangles[5] = {};
  int32_t vertices[5] = {};
  int32_t extra[5] = {};
  std::vector<std::string> ownerNames[5];
  std::vector<ResidentTexture> resident;
};

struct ModelTotals {
  int32_t modelCount = 0;
  int32_t pairs[7][2] = {};  // nodeCount .. secondNodeCount
  std::vector<std::string> instanceNames;
  std::vector<TextureEntry*> textureSets[5];
  int32_t textureBytes[5] = {};
  std::vector<std::string> nodeNames;
};

// The two counts of a node that the statistics add: its draw items and its
// mesh triangles (the first of the three is the node itself).
void GetNodeCounts(const SceneNode* node, int32_t counts[3]);

class TextureStats {
 public:
  // Null sources mean the engine's texture register and the global
  // scene.
  explicit TextureStats(platform::TextureRegister* manager = nullptr, Scene* scene = nullptr);
  ~TextureStats();
  TextureStats(const TextureStats&) = delete;
  TextureStats& operator=(const TextureStats&) = delete;

  void SetViewLevel(int32_t level);
  int32_t ViewLevel() const { return viewLevel_; }
  void Refresh(bool force);
  void Clear();
  TextureEntry* FindEntry(const platform::Texture* texture) const;
  void DescribeTexture(TextureEntry* entry, const platform::Texture* texture);
  void ForgetTexture(const platform::Texture* texture);
  TextureSizeRecord GetSizeInfo(const std::string& name);
  void AddTextureUse(const platform::Texture* texture, const TextureUse& use, ModelEntry* model);
  static int32_t UseKind(const SceneNode* owner, bool secondLevel);
  // A scene object's entry name without its marker and key (the part after
  // SceneObjectNameMarker, cut before the first SceneObjectKeySeparator);
  // any other text unchanged.
  static std::string ShortName(std::string_view text);
  void ResolveTextures(const std::vector<TextureEntry*>& entries, std::vector<platform::Texture*>* out) const;
  void ResolveModels(const std::vector<ModelEntry*>& entries, std::vector<ModelInstance*>* out) const;
  // Both empty the input list when done.
  void SummarizeTextures(std::vector<TextureEntry*>* selected, TextureTotals* out);
  void SummarizeModels(std::vector<ModelEntry*>* selected, ModelTotals* out);

  const std::vector<TextureEntry*>& Textures() const { return textures_; }
  const std::vector<ModelEntry*>& Models() const { return models_; }
  const std::vector<std::string>& ListedNames() const { return listedNames_; }
  size_t CachedSizeInfos() const { return sizeInfos_.size(); }
  platform::TextureRegister* Manager() const;
  Scene* SceneSource() const;
  std::string CurrentSceneName() const;

 private:
  struct IndexPair {
    const platform::Texture* texture;
    TextureEntry* entry;
  };
  void OnTexture(platform::Texture* texture);
  void WalkNodes(const ModelResource* model, ModelEntry* entry, int32_t index);
  void WalkInstance(ModelInstance* instance, ModelEntry* entry);
  void CountNode(bool hidden, const std::string& name, bool extra, const int32_t counts[3], bool addCounts,
                 ModelEntry* entry, int32_t index);
  template <class Visit>
  void ForEachUse(Visit&& visit);

  platform::TextureRegister* manager_;
  Scene* scene_;
  int32_t viewLevel_ = 6;
  std::vector<TextureEntry*> textures_;
  std::vector<ModelEntry*> models_;
  std::vector<IndexPair> textureIndex_;
  std::string sceneKey_;
  bool sceneLoaded_ = false;
  std::vector<std::string> listedNames_;
  std::vector<TextureSizeInfo> sizeInfos_;
  // Which entry a texture use belongs to: scene objects by node index,
  // models by resource.
  std::vector<std::pair<int32_t, ModelEntry*>> objectEntries_;
  std::vector<std::pair<const ModelResource*, ModelEntry*>> resourceEntries_;
};

}  // namespace engine
