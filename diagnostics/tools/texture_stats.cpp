/*
 * Builds the texture and model figures of a scene and adds them up for a selection. Refresh drops
 * the old entries, lists the textures of the register, then the scene's objects and models, and
 * last matches materials to textures to learn which meshes and models use them. Sizes come through
 * GetSizeInfo, which caches one set of records per texture name until the scene changes or a
 * refresh is forced. The summary methods work on entries that Refresh made and walk the scene
 * again where they need single uses. Entries are raw pointers owned by TextureStats, so pointers
 * taken before a Refresh or Clear must not be used after it.
 */
#include "diagnostics/tools/texture_stats.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/scene/model_instance.h"
#include "core/scene/model_node_walk.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/sort.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {

// While this is empty, ReadTextureHeader fails and only the size of the loaded texture can be
// measured.
StringVariable TextureHeaderFolder(TextRef("tools.textureHeaderFolder"));
StringVariable TextureListDocument(TextRef("tools.textureListDocument"));

namespace {

constexpr LogSite kListEmpty(5, "tools", "the texture list of scene '{}' is empty");

// One of these bits is enough for OnTexture to pass a texture over, even when ListedBit is set.
constexpr uint64_t SkipMask = 0xB0;
constexpr uint64_t ListedBit = uint64_t{1} << 49;
constexpr uint64_t ResidentBit = uint64_t{1} << 52;
// Tested on the typeWord of both live nodes and template nodes, as is ModelNodeFlag below.
constexpr uint32_t HiddenNodeFlag = 0x8;
constexpr uint32_t ModelNodeFlag = 0x200;

// Builds the value byte by byte, lowest byte first, so the result depends neither on the alignment
// of p nor on the byte order of the machine. Bytes 00 01 00 00 give 256.
uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Caps only at the upper end: 3 GiB becomes 2147483647 instead of wrapping to a negative count.
// The entries keep 32-bit sizes, so sums are made in 64 bits and pass through here.
int32_t ClampBytes(int64_t bytes) { return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes); }

// Formats without a case give an empty text, not null, so the result can be assigned to a string
// directly.
const char* PixelFormatName(int32_t format) {
  switch (format) {
    case 1: return "RGBA8";
    case 2: return "RGBA16F";
    case 3: return "R8";
    case 4: return "D32";
    case 27: return "RGBA8 target";
    case 38: return "BGRA8";
    case 42: return "R16F";
    default: return "";
  }
}

// A side never falls below one texel. Level 7 of a 256 x 64 texture is 2 x 1, since 64 >> 7 is 0
// and is raised to 1; at 4 bytes per pixel that makes 8 bytes. The 64-bit sides keep the product
// from overflowing 32 bits.
int64_t MipBytes(int32_t width, int32_t height, int32_t level, int32_t bytesPerPixel) {
  const int64_t w = std::max(1, width >> level);
  const int64_t h = std::max(1, height >> level);
  return w * h * bytesPerPixel;
}

// Formats for which the platform reports no positive pixel size are counted with 4 bytes, so their
// sizes are estimates rather than zero.
int32_t BytesPerPixelOr4(int32_t format) {
  const int32_t bytes = platform::BytesPerPixel(format);
  return bytes > 0 ? bytes : 4;
}

// The list must already be sorted by <, or the search misses duplicates. For lists of pointers
// that order is the order of addresses, which says nothing about names and can differ between
// runs.
template <class T>
void InsertSortedUnique(std::vector<T>& list, const T& value) {
  auto at = std::lower_bound(list.begin(), list.end(), value);
  if (at == list.end() || *at != value) list.insert(at, value);
}

bool TemplateHidden(const ModelNodeTemplate& node) { return (node.typeWord & HiddenNodeFlag) != 0; }
bool NodeHidden(const SceneNode* node) { return (node->typeWord & HiddenNodeFlag) != 0; }

}  // namespace

// ---- headers and size records ---------------------------------------------------------

int64_t TextureHeader::TotalBytes() const { return LevelBytes(mipCount); }

// Adds the largest levels first, from level 0 on, and ignores a count beyond mipCount; zero or
// less gives 0. For a 4 x 4 texture with 3 levels at 4 bytes per pixel, one level is 64 bytes and
// three are 64 + 16 + 4 = 84.
int64_t TextureHeader::LevelBytes(int32_t levels) const {
  int64_t bytes = 0;
  for (int32_t i = 0; i < levels && i < mipCount; ++i) bytes += MipBytes(width, height, i, BytesPerPixelOr4(format));
  return bytes;
}

// Expects the four-byte tag followed by five 32-bit values: width, height, level count, format and
// extra. Nothing is written to out unless the checks pass. The range checks run on unsigned
// values, before the casts, so a huge number is refused instead of turning negative. Format and
// extra are taken over unchecked.
bool ParseTextureHeader(const uint8_t* data, size_t size, TextureHeader* out) {
  if (data == nullptr || size < 24 || std::memcmp(data, "TXHD", 4) != 0) return false;
  const uint32_t width = LoadU32(data + 4);
  const uint32_t height = LoadU32(data + 8);
  const uint32_t mips = LoadU32(data + 12);
  if (width < 1 || width > TextureHeaderMaxSize || height < 1 || height > TextureHeaderMaxSize || mips < 1 ||
      mips > TextureHeaderMaxMips) {
    return false;
  }
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->mipCount = static_cast<int32_t>(mips);
  out->format = static_cast<int32_t>(LoadU32(data + 16));
  out->extra = static_cast<int32_t>(LoadU32(data + 20));
  return true;
}

// Reads at most TextureHeaderReadLimit bytes from the start of the file. A name with two dots in a
// row is refused wherever they stand, so "a..b" fails as well. When the file can't be opened, out
// keeps its former content; a shorter file still succeeds, and ParseTextureHeader then judges the
// length.
bool ReadTextureHeader(const std::string& name, std::vector<uint8_t>* out) {
  const std::string folder(TextureHeaderFolder.Value().View());
  if (folder.empty() || name.empty() || name.find("..") != std::string::npos) return false;
  std::FILE* file = std::fopen((folder + "/" + name + ".hdr").c_str(), "rb");
  if (file == nullptr) return false;
  out->resize(TextureHeaderReadLimit);
  const size_t read = std::fread(out->data(), 1, out->size(), file);
  std::fclose(file);
  out->resize(read);
  return read > 0;
}

// The level is itself the number of levels to drop; name, sizes and extra have no influence on it.
int32_t LevelsToDrop(int32_t level, const std::string&, int32_t, int32_t, int32_t, int32_t) { return level; }

// Computes the size left after dropping the largest levels. For 1024 x 512 with 10 levels and a
// drop of 2, the record becomes 256 x 128 with 8 levels, and its bytes are the total minus levels
// 0 and 1.
TextureSizeRecord TextureSizeRecord::FromHeader(const TextureHeader& header, const std::string& name, int32_t level) {
  TextureSizeRecord record;
  record.width = header.width;
  record.height = header.height;
  record.mipCount = header.mipCount;
  record.bytes = ClampBytes(header.TotalBytes());
  int32_t drop = LevelsToDrop(level, name, header.width, header.height, header.mipCount, header.extra);
  if (drop >= 1) {
    // At least one level has to remain. A drop of 4 on 3 levels becomes 2 and sets capped; with a
    // single level the drop becomes 0, so the record keeps the full size but is still marked
    // capped.
    if (drop >= record.mipCount) {
      drop = record.mipCount - 1;
      record.capped = 1;
    }
    if (drop >= 1) {
      record.width >>= drop;
      record.height >>= drop;
      record.mipCount -= drop;
      record.droppedLevels = drop;
      record.bytes = ClampBytes(header.TotalBytes() - header.LevelBytes(drop));
    }
  }
  return record;
}

// Fills the node count, the item count and the triangle count. meshTriangles holds three elements
// per triangle, so 36 elements give 12. A null node still counts as one node, with no items or
// triangles.
void GetNodeCounts(const SceneNode* node, int32_t counts[3]) {
  counts[0] = 1;
  counts[1] = node != nullptr ? static_cast<int32_t>(node->items.size()) : 0;
  counts[2] = node != nullptr ? static_cast<int32_t>(node->meshTriangles.size() / 3) : 0;
}

// ---- the statistics ---------------------------------------------------------------------

TextureStats::TextureStats(platform::TextureRegister* manager, Scene* scene) : manager_(manager), scene_(scene) {}

TextureStats::~TextureStats() { Clear(); }

// Looked up anew on each call, so without a register passed to the constructor the platform's
// current one is used.
platform::TextureRegister* TextureStats::Manager() const {
  return manager_ != nullptr ? manager_ : platform::GetTextureRegister();
}

// Without a scene of its own this follows the global scene, which can change between calls;
// GetSizeInfo and Refresh notice that by comparing the scene name with sceneKey_.
Scene* TextureStats::SceneSource() const { return scene_ != nullptr ? scene_ : GetGlobalScene(); }

std::string TextureStats::CurrentSceneName() const {
  Scene* scene = SceneSource();
  return scene != nullptr ? std::string(scene->worldPath.View()) : std::string();
}

// The cached size records hold the figures for the different levels, so an unforced refresh is
// enough to switch. It still replaces the entries, and lists that hold pointers to them must be
// refilled.
void TextureStats::SetViewLevel(int32_t level) {
  if (level == viewLevel_) return;
  viewLevel_ = level;
  Refresh(false);
}

// Deletes the entries and empties the lookup lists that point to them. The cached sizes, the
// listed names and the scene key stay, since they hold no entry pointers; Refresh decides when
// those are renewed.
void TextureStats::Clear() {
  for (TextureEntry* entry : textures_) delete entry;
  for (ModelEntry* entry : models_) delete entry;
  textures_.clear();
  models_.clear();
  textureIndex_.clear();
  objectEntries_.clear();
  resourceEntries_.clear();
}

// A binary search by address, which works only once Refresh has sorted textureIndex_. Textures
// that OnTexture passed over, and null, give null.
TextureEntry* TextureStats::FindEntry(const platform::Texture* texture) const {
  auto at = std::lower_bound(textureIndex_.begin(), textureIndex_.end(), texture,
                             [](const IndexPair& pair, const platform::Texture* t) { return pair.texture < t; });
  return at != textureIndex_.end() && at->texture == texture ? at->entry : nullptr;
}

// Also used to renew an existing entry, so it sets the fields it derives from the texture and
// leaves the use counts alone. The entry's name must be set before GetSizeInfo is asked for it.
void TextureStats::DescribeTexture(TextureEntry* entry, const platform::Texture* texture) {
  entry->name = texture->Name();
  entry->formatName = PixelFormatName(texture->Format());
  entry->size = GetSizeInfo(entry->name);
  const uint64_t flags = texture->flags;
  const bool streamedMark = texture->hasStreamingInfo && (texture->streamingFlags & 0x4000) != 0;
  // The first match wins: the name is looked at only when neither flag test applies, so a texture
  // with bit 0x800 is category 4 even if its name contains the category one text. Category 2 is
  // not assigned here.
  if ((flags & 0x40000) != 0 || streamedMark) {
    entry->category = 3;
  } else if ((flags & 0x800) != 0) {
    entry->category = 4;
  } else if (entry->name.find(TextureCategoryOneText) != std::string::npos) {
    entry->category = 1;
  } else {
    entry->category = 0;
  }
  entry->flag16 = static_cast<int32_t>((flags >> 16) & 1);
}

// Removes the cached sizes first, because DescribeTexture would otherwise get the old record back
// from GetSizeInfo. The textureBytes of the models keep their former sums until the next Refresh.
void TextureStats::ForgetTexture(const platform::Texture* texture) {
  if (texture == nullptr) return;
  const std::string name = texture->Name();
  auto at = std::lower_bound(sizeInfos_.begin(), sizeInfos_.end(), name,
                             [](const TextureSizeInfo& info, const std::string& n) { return info.name < n; });
  if (at != sizeInfos_.end() && at->name == name) sizeInfos_.erase(at);
  if (TextureEntry* entry = FindEntry(texture)) DescribeTexture(entry, texture);
}

// Returns the record of the current view level, measuring the texture on the first request for its
// name. A different scene forces a full Refresh first, which replaces the entries, so a caller
// must not count on older entry pointers afterwards.
TextureSizeRecord TextureStats::GetSizeInfo(const std::string& name) {
  Scene* scene = SceneSource();
  const std::string_view current = scene != nullptr ? scene->worldPath.View() : std::string_view();
  if (!sceneLoaded_ || current != sceneKey_) Refresh(true);
  const int32_t level = std::clamp(viewLevel_, 0, 6);
  auto at = std::lower_bound(sizeInfos_.begin(), sizeInfos_.end(), name,
                             [](const TextureSizeInfo& info, const std::string& n) { return info.name < n; });
  if (at != sizeInfos_.end() && at->name == name) return at->records[level];
  platform::TextureRegister* manager = Manager();
  const platform::Texture* texture = manager != nullptr ? manager->FindTexture(name.c_str()) : nullptr;
  // An unknown name gives a default record that is not cached, so a texture registered later is
  // measured when it is asked for again.
  if (texture == nullptr) return TextureSizeRecord();
  TextureSizeInfo info;
  info.name = name;
  std::vector<uint8_t> bytes;
  TextureHeader header;
  // Without a readable header, records 0 to 3 keep their defaults; record 6 is filled either way,
  // since it describes the texture as loaded.
  if (ReadTextureHeader(name, &bytes) && ParseTextureHeader(bytes.data(), bytes.size(), &header)) {
    const int32_t levels[4] = {0, 1, 3, 4};
    for (int32_t i = 0; i < 4; ++i) info.records[i] = TextureSizeRecord::FromHeader(header, name, levels[i]);
  }
  TextureSizeRecord& loaded = info.records[6];
  loaded.width = texture->Width();
  loaded.height = texture->Height();
  loaded.mipCount = texture->Levels();
  int64_t total = static_cast<int64_t>(texture->StorageBytes());
  // When the texture reports no storage size, the size is worked out from its levels and pixel
  // format.
  if (total == 0) {
    for (int32_t i = 0; i < texture->Levels(); ++i) total += MipBytes(texture->Width(), texture->Height(), i, BytesPerPixelOr4(texture->Format()));
  }
  loaded.bytes = ClampBytes(total);
  // Copied out before info is moved into the cache. The insert reuses the position found above, so
  // nothing in between may change sizeInfos_.
  const TextureSizeRecord result = info.records[level];
  sizeInfos_.insert(at, std::move(info));
  return result;
}

// Keeps one use per mesh and part, sorted by both, so a material that names the same texture in
// two layers counts once. The texture also joins the model's set for its category; a use without a
// model entry is still recorded for the texture.
void TextureStats::AddTextureUse(const platform::Texture* texture, const TextureUse& use, ModelEntry* model) {
  TextureEntry* entry = FindEntry(texture);
  if (entry == nullptr) return;
  auto less = [](const TextureUse& a, const TextureUse& b) {
    return a.mesh != b.mesh ? std::less<const SceneNode*>()(a.mesh, b.mesh) : a.part < b.part;
  };
  auto at = std::lower_bound(entry->uses.begin(), entry->uses.end(), use, less);
  if (at == entry->uses.end() || at->mesh != use.mesh || at->part != use.part) entry->uses.insert(at, use);
  if (model != nullptr) InsertSortedUnique(model->textureSets[entry->category], entry);
}

// Kind 0 is a world node without an owner, 1 and 2 belong to owners with ModelNodeFlag, 3 and 4 to
// other owners; the second level adds one. An owner without the flag on the second level gives 3 +
// 1 = 4. The result indexes the count arrays and is the bit number in kindMask.
int32_t TextureStats::UseKind(const SceneNode* owner, bool secondLevel) {
  if (owner == nullptr) return 0;
  const int32_t second = secondLevel ? 1 : 0;
  return (owner->typeWord & ModelNodeFlag) != 0 ? 1 + second : 3 + second;
}

// Undoes the name form that Refresh gives scene objects: the text between the marker and the first
// separator after it is returned. Text without the marker comes back whole, and without a
// separator the rest after the marker is taken.
std::string TextureStats::ShortName(std::string_view text) {
  const size_t marker = text.find(SceneObjectNameMarker);
  if (marker == std::string_view::npos) return std::string(text);
  std::string_view rest = text.substr(marker + std::string_view(SceneObjectNameMarker).size());
  return std::string(rest.substr(0, rest.find(SceneObjectKeySeparator)));
}

// Looks textures up by name, not by a stored address. Entries whose texture is gone are skipped,
// so out can be shorter than entries and its positions need not match.
void TextureStats::ResolveTextures(const std::vector<TextureEntry*>& entries,
                                   std::vector<platform::Texture*>* out) const {
  out->clear();
  platform::TextureRegister* manager = Manager();
  if (manager == nullptr) return;
  for (const TextureEntry* entry : entries) {
    if (platform::Texture* texture = manager->FindTexture(entry->name.c_str())) out->push_back(texture);
  }
}

// A scene object gives a null element, while a model whose object isn't found gives no element.
// Callers must therefore check for null and can't pair the two lists by position.
void TextureStats::ResolveModels(const std::vector<ModelEntry*>& entries, std::vector<ModelInstance*>* out) const {
  out->clear();
  Scene* scene = SceneSource();
  for (const ModelEntry* entry : entries) {
    if (entry->kind == 0) {
      out->push_back(nullptr);
      continue;
    }
    if (ModelInstance* object = scene != nullptr ? scene->FindObject(entry->name) : nullptr) out->push_back(object);
  }
}

// Appends in register order, which leaves textureIndex_ unsorted; Refresh sorts it after the last
// texture.
void TextureStats::OnTexture(platform::Texture* texture) {
  if ((texture->flags & SkipMask) != 0 || (texture->flags & ListedBit) == 0) return;
  auto* entry = new TextureEntry;
  textures_.push_back(entry);
  textureIndex_.push_back(IndexPair{texture, entry});
  DescribeTexture(entry, texture);
}

// Index 0 collects the figures of the model's template, index 1 those of its instances. A named
// node adds its name length plus one, so a visible node "door" with extra data adds 240 + 5 + 200
// = 445 bytes.
void TextureStats::CountNode(bool hidden, const std::string& name, bool extra, const int32_t counts[3],
                             bool addCounts, ModelEntry* entry, int32_t index) {
  if (hidden) return;
  entry->nodeCount[index] += 1;
  if (addCounts) {
    entry->firstNodeCount[index] += counts[1];
    entry->secondNodeCount[index] += counts[2];
  }
  entry->objectBytes[index] += 240 + (name.empty() ? 0 : static_cast<int32_t>(name.size()) + 1) + (extra ? 200 : 0);
}

void TextureStats::WalkNodes(const ModelResource* model, ModelEntry* entry, int32_t index) {
  // Every template node once (the template's parents form the tree; a
  // hidden node adds nothing, its children still count).
  for (const ModelNodeTemplate& node : model->nodes) {
    const int32_t counts[3] = {1, static_cast<int32_t>(node.itemMaterials.size()), 0};
    CountNode(TemplateHidden(node), std::string(node.name.View()), !node.properties.Empty(), counts, true, entry, index);
  }
}

// Passes addCounts as false, so instances raise only the node count and the bytes; the item and
// triangle counts are not added.
void TextureStats::WalkInstance(ModelInstance* instance, ModelEntry* entry) {
  ForEachNodeInSubtree(instance->OwnNode(), [&](const SceneNode* node) {
    int32_t counts[3];
    GetNodeCounts(node, counts);
    CountNode(NodeHidden(node), std::string(node->name.View()), node->attributes != nullptr, counts, false, entry, 1);
  });
}

// Calls visit for each material layer that names a listed texture, first over the world's nodes,
// then over the instances. It depends on textureIndex_, objectEntries_ and resourceEntries_, so
// Refresh must have filled them. The same texture can be reported repeatedly for one mesh;
// removing repeats is left to the visitor.
template <class Visit>
void TextureStats::ForEachUse(Visit&& visit) {
  Scene* scene = SceneSource();
  platform::TextureRegister* manager = Manager();
  if (scene == nullptr || manager == nullptr) return;
  std::unordered_map<std::string, platform::Texture*> byName;
  for (const IndexPair& pair : textureIndex_) byName.emplace(pair.entry->name, const_cast<platform::Texture*>(pair.texture));
  auto visitNode = [&](const SceneNode* node, const SceneNode* owner, bool second, ModelEntry* entry) {
    for (size_t i = 0; i < node->items.size(); ++i) {
      const SceneMaterial* material = node->items[i].material;
      if (material == nullptr) continue;
      for (uint32_t layer : material->layers) {
        // The first empty layer ends the material's list; later layers are not looked at.
        if (layer == NoMaterialId) break;
        const MaterialEntry* named = MaterialLibrary::Entry(layer);
        if (named == nullptr || named->name.Empty()) continue;
        auto found = byName.find(std::string(named->name.View()));
        if (found == byName.end()) continue;
        visit(found->second, TextureUse{owner, node, static_cast<int32_t>(i), second}, entry);
      }
    }
  };
  SceneNodeTree& world = scene->WorldNodes();
  const SceneNode* root = scene->FindRootNode();
  for (int32_t i = 0; i < world.Count(); ++i) {
    const SceneNode* node = world.At(i);
    const SceneNode* top = node;
    // Climbs to the ancestor directly below the root, because only those nodes have scene object
    // entries. A texture on a deeply nested node is thus credited to its top object; without a
    // root the climb ends at the topmost node.
    while (top->parent >= 0 && (root == nullptr || top->parent != root->index) && world.At(top->parent) != nullptr) {
      top = world.At(top->parent);
    }
    ModelEntry* entry = nullptr;
    for (const auto& [index, object] : objectEntries_) {
      if (index == top->index) entry = object;
    }
    visitNode(node, nullptr, false, entry);
  }
  std::unordered_map<const ModelResource*, ModelEntry*> entryOf(resourceEntries_.begin(), resourceEntries_.end());
  int32_t slot = 0;
  while (ModelInstance* instance = scene->NextObject(&slot)) {
    auto found = entryOf.find(instance->resource);
    ModelEntry* entry = found != entryOf.end() ? found->second : nullptr;
    const SceneNode* owner = instance->OwnNode();
    const bool second = instance->lodController != nullptr;
    SceneNodeTree& tree = instance->Nodes();
    for (int32_t i = 0; i < tree.Count(); ++i) visitNode(tree.At(i), owner, second, entry);
  }
}

// Rebuilds the entries from the register and the scene. The size cache and the listed names are
// renewed only for a new scene, on the first run or when force is set. The order of the steps
// matters: textures, then objects and models, then uses, then the sums made from them.
void TextureStats::Refresh(bool force) {
  Clear();
  const std::string sceneName = CurrentSceneName();
  if (!sceneLoaded_ || sceneName != sceneKey_ || force) {
    sizeInfos_.clear();
    listedNames_.clear();
    const std::string path(TextureListDocument.Value().View());
    // Without a configured document there is no list to read.
    if (!path.empty()) {
      std::vector<uint8_t> bytes;
      MemberDocument document;
      if (ReadWholeFile(path, &bytes)) {
        MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), document);
      }
      // The scene's member is looked up by at most the first 259 characters of its name.
      const MemberDocument* scene = MemberDocument::GetMember(&document, sceneName.substr(0, 259));
      const MemberDocument* names = MemberDocument::GetMember(scene, TextureListArrayName);
      for (size_t i = 0; i < MemberDocument::GetSize(names); ++i) {
        const MemberDocument* name = MemberDocument::GetElement(names, i);
        if (MemberDocument::GetType(name) == MemberType::String) {
          listedNames_.emplace_back(MemberDocument::GetStringView(name));
        }
      }
      if (listedNames_.empty()) kListEmpty.Log({sceneName});
      SortArray(listedNames_.data(), listedNames_.data() + listedNames_.size(),
                [](const std::string& a, const std::string& b) { return a < b; });
    }
    // Must be set before the textures are listed: OnTexture reaches GetSizeInfo, which would see
    // an outdated key, call Refresh again and never come to an end.
    sceneKey_ = sceneName;
    sceneLoaded_ = true;
  }

  // The textures.
  if (platform::TextureRegister* manager = Manager()) {
    for (int32_t i = 0; i < manager->TextureCount(); ++i) OnTexture(manager->TextureAt(i));
  }
  // FindEntry searches by address, so this has to happen before AddTextureUse runs below.
  SortArray(textureIndex_.data(), textureIndex_.data() + textureIndex_.size(),
            [](const IndexPair& a, const IndexPair& b) { return std::less<const platform::Texture*>()(a.texture, b.texture); });

  Scene* scene = SceneSource();
  if (scene != nullptr) {
    // The scene objects: the nodes under the world's root.
    SceneNodeTree& world = scene->WorldNodes();
    const SceneNode* root = scene->FindRootNode();
    for (int32_t i = 0; root != nullptr && i < world.Count(); ++i) {
      const SceneNode* node = world.At(i);
      if (node->parent != root->index) continue;
      auto* entry = new ModelEntry;
      char name[320];
      std::snprintf(name, sizeof(name), SceneObjectNameFormat, SceneObjectNameMarker,
                    std::string(node->name.View()).c_str(), node->key);
      entry->name = name;
      entry->kind = 0;
      models_.push_back(entry);
      objectEntries_.emplace_back(node->index, entry);
      // A hidden object stays in the list and can still collect textures, but its counts remain
      // zero. For a visible one only the node itself is counted here, not its children.
      if (NodeHidden(node)) continue;
      int32_t counts[3];
      GetNodeCounts(node, counts);
      entry->nodeCount[1] += 1;
      entry->firstNodeCount[1] += counts[1];
      entry->secondNodeCount[1] += counts[2];
      entry->objectBytes[1] += 240 + (node->name.Empty() ? 0 : static_cast<int32_t>(node->name.Length()) + 1) +
                               (node->attributes != nullptr ? 200 : 0);
    }
    // The models, in the order their instances first name them.
    std::vector<const ModelResource*> resources;
    // The map groups the instances, while the separate resources list keeps the order, which an
    // unordered map would lose.
    std::unordered_map<const ModelResource*, std::vector<ModelInstance*>> instancesOf;
    int32_t slot = 0;
    while (ModelInstance* instance = scene->NextObject(&slot)) {
      if (instance->resource == nullptr) continue;
      std::vector<ModelInstance*>& list = instancesOf[instance->resource];
      if (list.empty()) resources.push_back(instance->resource);
      list.push_back(instance);
    }
    for (const ModelResource* model : resources) {
      auto* entry = new ModelEntry;
      entry->name = std::string(model->name.View());
      // Uses the numbering of UseKind for first-level uses, judged by the first template node; a
      // model without nodes becomes 3.
      entry->kind = !model->nodes.empty() && (model->nodes.front().typeWord & ModelNodeFlag) != 0 ? 1 : 3;
      models_.push_back(entry);
      resourceEntries_.emplace_back(model, entry);
      // A model with 10 template nodes and a property text of 20 characters adds 608 + 1040 + 21 =
      // 1669 bytes.
      entry->objectBytes[0] += 608 + 104 * static_cast<int32_t>(model->nodes.size()) +
                               static_cast<int32_t>(model->propertyText.Length()) + 1;
      int32_t parts = 0;
      int32_t lists = 0;
      for (const ModelNodeTemplate& node : model->nodes) {
        if (!node.hasMesh) continue;
        ++parts;
        lists += static_cast<int32_t>(node.itemMaterials.size() + node.boundBones.size());
      }
      entry->meshBytes[0] += 96 * parts + lists + ClampBytes(static_cast<int64_t>(model->residentBytes.size()));
      if (!model->bones.empty()) entry->extraBytes[0] += 112 + 64 * static_cast<int32_t>(model->bones.size());
      WalkNodes(model, entry, 0);
      for (ModelInstance* instance : instancesOf[model]) {
        const std::string own(instance->name.View());
        // Gives instances with equal names distinct ones: three called "lamp" are listed as
        // "lamp", "lamp 1" and "lamp 2". If 999 candidates are taken, the instance gets no name in
        // the list, though its bytes are still counted.
        for (int32_t n = 0; n < 999; ++n) {
          std::string candidate = own;
          if (n > 0) {
            candidate.push_back(' ');
            candidate += std::to_string(n);
          }
          auto at = std::lower_bound(entry->instanceNames.begin(), entry->instanceNames.end(), candidate);
          if (at != entry->instanceNames.end() && *at == candidate) continue;
          entry->instanceNames.insert(at, candidate);
          break;
        }
        // With name lengths of 30 in sum, a controller, 5 nodes and no lodController, an instance
        // adds 1088 + 30 + 64 + 40 = 1222 bytes.
        entry->objectBytes[1] += 1088 + static_cast<int32_t>(instance->name.Length() + instance->ownerTypeName.Length() +
                                                            model->name.Length()) +
                                 (instance->controller != nullptr ? 64 : 0) + 8 * instance->Nodes().Count() +
                                 (instance->lodController != nullptr ? 112 : 0);
        WalkInstance(instance, entry);
      }
    }
  }

  // The uses of the textures.
  ForEachUse([this](platform::Texture* texture, const TextureUse& use, ModelEntry* model) {
    AddTextureUse(texture, use, model);
  });
  // Reduces the uses from parts to meshes: a mesh with three parts showing the same texture is
  // counted once for its kind, not three times.
  for (TextureEntry* entry : textures_) {
    std::vector<std::pair<const SceneNode*, int32_t>> seen;
    for (const TextureUse& use : entry->uses) {
      const int32_t kind = UseKind(use.owner, use.secondLevel);
      const std::pair<const SceneNode*, int32_t> key(use.mesh, kind);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      int32_t counts[3];
      GetNodeCounts(use.mesh, counts);
      entry->triangleCounts[kind] += static_cast<uint16_t>(counts[2]);
      entry->vertexCounts[kind] += static_cast<uint16_t>(use.mesh->meshTriangles.size());
      entry->kindMask |= 1u << kind;
      entry->meshCounts[kind] += 1;
    }
    // The single uses are released once counted; SummarizeTextures gets them again from
    // ForEachUse.
    entry->uses.clear();
    entry->uses.shrink_to_fit();
  }
  // Runs last because the sets are filled by AddTextureUse. A texture shared by two models counts
  // in full for both.
  for (ModelEntry* entry : models_) {
    for (int32_t c = 0; c < 5; ++c) {
      int64_t bytes = 0;
      for (const TextureEntry* texture : entry->textureSets[c]) bytes += texture->size.bytes;
      entry->textureBytes[c] = ClampBytes(bytes);
    }
  }
}

// Takes counts and bytes from the entries, but meshes and owner names from a new walk over the
// scene. The selection is consumed: the list is empty on return.
void TextureStats::SummarizeTextures(std::vector<TextureEntry*>* selected, TextureTotals* out) {
  *out = TextureTotals();
  std::vector<platform::Texture*> chosen;
  ResolveTextures(*selected, &chosen);
  // Sorted by address for the binary search that the visitor below makes for each reported use.
  SortArray(chosen.data(), chosen.data() + chosen.size(),
            [](platform::Texture* a, platform::Texture* b) { return std::less<platform::Texture*>()(a, b); });
  for (platform::Texture* texture : chosen) {
    TextureEntry* entry = FindEntry(texture);
    if ((texture->flags & ResidentBit) != 0 && entry != nullptr) {
      out->resident.push_back(ResidentTexture{entry, 0, texture->Width(), texture->Height()});
    }
  }
  for (const TextureEntry* entry : *selected) {
    out->count += 1;
    out->categoryCounts[entry->category] += 1;
    out->totalBytes = ClampBytes(int64_t{out->totalBytes} + entry->size.bytes);
    out->categoryBytes[entry->category] = ClampBytes(int64_t{out->categoryBytes[entry->category]} + entry->size.bytes);
  }
  std::vector<const SceneNode*> meshes;
  ForEachUse([&](platform::Texture* texture, const TextureUse& use, ModelEntry*) {
    if (!std::binary_search(chosen.begin(), chosen.end(), texture)) return;
    const int32_t kind = UseKind(use.owner, use.secondLevel);
    // A mesh counts once for the whole selection, even if it shows several of the chosen textures.
    // Only kinds 0, 2 and 4 add triangles and vertices; kinds 1 and 3 add just their owner names.
    if (std::find(meshes.begin(), meshes.end(), use.mesh) == meshes.end()) {
      meshes.push_back(use.mesh);
      if (kind == 0 || kind == 2 || kind == 4) {
        int32_t counts[3];
        GetNodeCounts(use.mesh, counts);
        out->triangles[kind] += static_cast<uint16_t>(counts[2]);
        out->vertices[kind] += static_cast<uint16_t>(use.mesh->meshTriangles.size());
      }
    }
    // World nodes have no owner and appear under their own name.
    const SceneNode* named = use.owner != nullptr ? use.owner : use.mesh;
    InsertSortedUnique(out->ownerNames[kind], std::string(named->name.View()));
  });
  selected->clear();
}

// Adds up the selected entries and empties the list. Scene objects contribute to the sums but not
// to modelCount.
void TextureStats::SummarizeModels(std::vector<ModelEntry*>* selected, ModelTotals* out) {
  *out = ModelTotals();
  for (const ModelEntry* entry : *selected) {
    if (entry->kind != 0) out->modelCount += 1;
    const int32_t* pairs[7] = {entry->nodeCount, entry->objectBytes, entry->meshBytes, entry->extraBytes,
                               entry->fifthBytes, entry->firstNodeCount, entry->secondNodeCount};
    for (int32_t p = 0; p < 7; ++p) {
      out->pairs[p][0] += pairs[p][0];
      out->pairs[p][1] += pairs[p][1];
    }
    // Names are merged across the selection, so instances of two models with the same listed name
    // appear once.
    for (const std::string& name : entry->instanceNames) InsertSortedUnique(out->instanceNames, name);
    for (int32_t c = 0; c < 5; ++c) {
      for (TextureEntry* texture : entry->textureSets[c]) InsertSortedUnique(out->textureSets[c], texture);
    }
  }
  // Node names are given only for a single selected entry that FindObject resolves by name. They
  // keep the order of the tree, repeats included.
  if (selected->size() == 1) {
    Scene* scene = SceneSource();
    if (ModelInstance* object = scene != nullptr ? scene->FindObject(selected->front()->name) : nullptr) {
      SceneNodeTree& tree = object->Nodes();
      for (int32_t i = 0; i < tree.Count(); ++i) out->nodeNames.emplace_back(tree.At(i)->name.View());
    }
  }
  // Summed from the merged sets instead of the models' own textureBytes, so a 4 MB texture used by
  // two selected models counts as 4 MB, not 8.
  for (int32_t c = 0; c < 5; ++c) {
    int64_t bytes = 0;
    for (const TextureEntry* texture : out->textureSets[c]) bytes += texture->size.bytes;
    out->textureBytes[c] = ClampBytes(bytes);
  }
  selected->clear();
}

}  // namespace engine
