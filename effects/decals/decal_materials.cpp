// Decal materials: 32-float records in one constant buffer, a run of them
// per decal type (one per variant), and the atlas that names the textures
// and rectangles the records point at.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/scene/model_file.h"
#include "core/scene/model_geometry.h"
#include "effects/decals/decal_manager.h"
#include "render/scenedraw/effect_draws.h"
#include "engine/document/document_cache.h"
#include "engine/files.h"
#include "engine/log.h"

namespace engine {

namespace {

// MaterialScale and MaterialColourScale are 1, so multiplying by them leaves a descriptor's values
// as they are. Only the gamma and the minimum change what goes into a record.
constexpr float MaterialScale = 1.0f;
constexpr float MaterialGamma = 2.2f;
constexpr float MaterialMinimum = 0.001f;
constexpr Vector4 MaterialColourScale{1.0f, 1.0f, 1.0f, 1.0f};
// Entries kept from one atlas document at most.
constexpr int32_t MaxAtlasEntries = 4096;
// A texture file's bytes at most: the largest texture the model files
// hold, uncompressed, with its levels.
constexpr uint64_t MaxAtlasImageBytes = uint64_t{MaxModelTextureSize} * MaxModelTextureSize * 4 * 4 / 3 + 64;

// Gives null for a file that can't be read or parsed, after logging which it was. LoadAtlasTable
// stores that null like any other result, so one bad file costs one read and one message per load,
// and its entries keep their names and rectangles.
std::shared_ptr<const MeshTexture> ReadAtlasImage(const std::string& path) {
  const int64_t size = GetFileSize(path);
  std::vector<uint8_t> bytes;
  // The test for a size of zero or less comes before the cast, since a negative size would turn
  // into a huge unsigned one. The read comes last, so an oversized file is turned down before its
  // bytes are loaded.
  if (size <= 0 || static_cast<uint64_t>(size) > MaxAtlasImageBytes || !ReadWholeFile(path, &bytes)) {
    LogDirect(0, 4, "decals", __func__, "the decal atlas image %s is missing, empty or too large", path.c_str());
    return nullptr;
  }
  auto image = std::make_shared<MeshTexture>();
  std::string why;
  if (!ParseTextureChunk(bytes.data(), bytes.size(), image.get(), &why)) {
    LogDirect(0, 4, "decals", __func__, "the decal atlas image %s does not read: %s", path.c_str(), why.c_str());
    return nullptr;
  }
  return image;
}

}  // namespace

// Gives the first record of the type's run, without the variant added. An unregistered type also
// gives 0, which is the first registered type's start as well; MaterialRecordOf tells the two
// apart with -1.
int32_t DecalManager::GetMaterialIndex(const DecalDescriptor* descriptor) const {
  auto it = materialMap_.find(descriptor);
  return it != materialMap_.end() ? it->second.second : 0;
}

// The run's start plus the variant: a type registered at 5 with 3 variants owns records 5 to 7, so
// variant 2 gives 7. The variant is checked against the type's own count because 3 would land in
// the next type's run.
int32_t DecalManager::MaterialRecordOf(const DecalSpawn& spawn) const {
  const DecalDescriptor* type = spawn.Descriptor();
  auto it = type != nullptr ? materialMap_.find(type) : materialMap_.end();
  if (it == materialMap_.end() || spawn.variant < 0 || spawn.variant >= type->VariantCount()) return -1;
  return it->second.second + spawn.variant;
}

void DecalManager::BindMaterials(EffectDrawTarget* out) {
  if (out == nullptr) return;
  // RegisterMaterials holds the same mutex while it writes a run and raises the count, so the
  // count passed on here covers whole runs only.
  MutexLock lock(renderMutex_);
  out->DecalMaterials(materialRecords_.data(), materialCount_);
}

void DecalManager::BindResources(EffectDrawTarget* out) {
  if (out == nullptr) return;
  BindMaterials(out);
  for (int32_t category = 0; category < 4; ++category) {
    out->DecalAtlasTexture(DecalAtlasTextureSlots[category], atlasImages_[category]);
  }
}

const float* DecalManager::MaterialRecord(int32_t index) const {
  if (index < 0 || index >= materialCount_) return nullptr;
  return materialRecords_.data() + static_cast<size_t>(index) * 32;
}

// Appends one record per variant and maps the type to the first of them. A type already in the map
// returns true at once with its records untouched. The rectangles are looked up while the records
// are written, so they come from the atlas loaded at that moment.
bool DecalManager::RegisterMaterials(const DecalSpawn& spawn) {
  const DecalDescriptor* type = spawn.Descriptor();
  if (type == nullptr) return false;
  if (materialMap_.count(type) != 0) return true;
  // Room for the whole run is checked before anything is written, so a type is never registered
  // with only some of its variants.
  if (materialCount_ + type->VariantCount() > MaxDecalMaterials) {
    LogDirect(0, 4, "decals", __func__, "the decal material table is full");
    return false;
  }
  MutexLock lock(renderMutex_);
  // The map takes materialCount_ before the loop raises it; stored afterwards, it would point past
  // the run.
  materialMap_[type] = {spawn.descriptor, materialCount_};
  for (int32_t v = 0; v < type->VariantCount(); ++v) {
    float* record = materialRecords_.data() + static_cast<size_t>(materialCount_) * 32;
    WriteMaterialRecord(*type, v, record);
    ++materialCount_;
  }
  return true;
}

void DecalManager::WriteMaterialRecord(const DecalDescriptor& d, int32_t variant, float* r) const {
  std::fill(r, r + 32, 0.0f);
  r[0] = d.materialScalars[4] * MaterialScale;
  r[1] = d.materialScalars[0];
  r[2] = d.materialScalars[1];
  r[3] = d.materialScalars[2];
  const Vector4 c = d.primaryColor;
  // Colour channels are raised to the gamma, so 0.5 becomes about 0.218, while alpha in r[7] stays
  // linear. Negative channels are cut to 0 first, as std::pow gives NaN for a negative base with a
  // fractional exponent.
  r[4] = std::pow(std::max(c.x * MaterialColourScale.x, 0.0f), MaterialGamma);
  r[5] = std::pow(std::max(c.y * MaterialColourScale.y, 0.0f), MaterialGamma);
  r[6] = std::pow(std::max(c.z * MaterialColourScale.z, 0.0f), MaterialGamma);
  r[7] = c.w * MaterialColourScale.w;
  // Written ahead of r[8] to r[11], which are multiplied by it. With a factor of 1.5, blend mode 3
  // caps it at 1 and a secondary channel of 0.4 stays 0.4; the other modes make it 0.6.
  r[14] = d.blendMode == 3 ? std::min(d.materialFactors[0], 1.0f) : d.materialFactors[0];
  const Vector4 s = d.secondaryColor;
  r[8] = s.x * MaterialColourScale.x * r[14];
  r[9] = s.y * MaterialColourScale.y * r[14];
  r[10] = s.z * MaterialColourScale.z * r[14];
  r[11] = s.w * MaterialColourScale.w * r[14];
  // Blend mode 1 keeps the factor as it is, zero included; the other modes hold it at 0.001 or
  // more.
  r[12] = d.blendMode == 1 ? d.materialFactors[2] : std::max(d.materialFactors[2], MaterialMinimum);
  r[13] = d.materialScalars[3];
  r[15] = d.materialFactors[1];
  // Four floats per texture slot: slot 0 fills r[16] to r[19] and slot 3 fills r[28] to r[31], the
  // end of the record. A slot without an atlas entry gets a default Vector4.
  for (int32_t slot = 0; slot < 4; ++slot) {
    const int32_t entry = FindAtlasEntry(d, variant, slot);
    const Vector4 rect = entry >= 0 ? atlas_[static_cast<size_t>(entry)].rect : Vector4{};
    r[16 + 4 * slot] = rect.x, r[17 + 4 * slot] = rect.y, r[18 + 4 * slot] = rect.z, r[19 + 4 * slot] = rect.w;
  }
}

// Entries are found by name, the variant's path plus the slot's suffix, and the first match wins
// when a name is listed twice. The result is a position in atlas_, so it holds only until the next
// atlas load.
int32_t DecalManager::FindAtlasEntry(const DecalDescriptor& descriptor, int32_t variant, int32_t slot) const {
  if (variant < 0 || variant >= descriptor.VariantCount() || slot < 0 || slot > 3) return -1;
  char text[128];
  const std::string_view base = descriptor.variants[static_cast<size_t>(variant)].Path().View();
  // The path is cut to 120 characters, which leaves 7 for the suffix and one for the terminator.
  // The explicit length is needed because a string_view need not end in a zero.
  std::snprintf(text, sizeof(text), "%.*s%s", static_cast<int>(std::min<size_t>(base.size(), 120)), base.data(),
                DecalTextureSuffixes[slot]);
  const InternedString name = InternedString::FromCString(text);
  for (size_t i = 0; i < atlas_.size(); ++i) {
    if (atlas_[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

void DecalManager::LoadAtlas() {
  if (GetDecalSettings().loadAtlas) {
    LoadAtlasFile(DecalAtlasPath);
  } else {
    // With loading turned off, the default table still goes through LoadAtlasTable, which drops
    // the entries, textures and images of an earlier load.
    LoadAtlasTable(DocumentTable());
  }
}

bool DecalManager::LoadAtlasFile(const std::string& path) {
  std::string why;
  const DocumentTable root = DocumentCache::LoadTableFromText(path, &why);
  // Runs even when the document failed to load, so a failure also replaces the earlier atlas.
  // Success is then judged by whether any entries came out.
  LoadAtlasTable(root);
  if (!atlas_.empty()) return true;
  // A damaged or missing atlas leaves every decal without its textures: said
  // once, with the file and the reason, at the load that met it.
  if (why.empty()) why = path + " lists no atlas entries";
  // Every world load reads the atlas again: the same fault is said once.
  static std::mutex lock;
  static std::set<std::string> said;
  {
    std::lock_guard<std::mutex> hold(lock);
    // The reason text is the key, so a different fault is still logged. The lock covers only the
    // set and is released before logging.
    if (!said.insert(why).second) return false;
  }
  LogDirect(0, 4, "decals", __func__, "%s: decals run without an atlas", why.c_str());
  return false;
}

// The table has two levels: categories, then entries keyed by name. An entry's "texture" falls
// back to its name, and "image" is optional.
void DecalManager::LoadAtlasTable(const DocumentTable& root) {
  atlas_.clear();
  // Each image file is read once, whichever entries cut it up.
  std::map<std::string, std::shared_ptr<const MeshTexture>> images;
  for (render::TextureRef& texture : atlasTextures_) texture = render::TextureRef{};
  for (auto& image : atlasImages_) image.reset();
  for (int32_t c = 0; c < root.GetCount(); ++c) {
    const DocumentTable category = root.GetEntry(c);
    const std::string_view categoryName = root.GetKeyAt(c).View();
    // Unlisted category names feed the last slot.
    int32_t slot = DecalAtlasCategories - 1;
    for (int32_t i = 0; i < DecalAtlasCategories; ++i) {
      if (categoryName == DecalAtlasCategoryNames[i]) slot = i;
    }
    for (int32_t e = 0; e < category.GetCount(); ++e) {
      if (static_cast<int32_t>(atlas_.size()) >= MaxAtlasEntries) {
        LogDirect(0, 4, "decals", __func__, "the decal atlas lists more than %d entries", MaxAtlasEntries);
        // Entries read up to the limit stay in use.
        return;
      }
      const DocumentTable fields = category.GetEntry(e);
      DecalAtlasEntry entry;
      entry.name = category.GetKeyAt(e);
      if (!entry.name.IsSet()) continue;
      entry.rect = Vector4{fields.GetFloat("x", 0.0f), fields.GetFloat("y", 0.0f), fields.GetFloat("width", 1.0f),
                           fields.GetFloat("height", 1.0f)};
      const EngineString file = fields.GetString("texture", entry.name.View());
      entry.texture = render::TextureManager::CreateTexture(std::string(file.View()), 0, 1, nullptr);
      const std::string imagePath(fields.GetString("image", "").View());
      if (!imagePath.empty()) {
        auto found = images.find(imagePath);
        if (found == images.end()) found = images.emplace(imagePath, ReadAtlasImage(imagePath)).first;
        entry.image = found->second;
      }
      atlasTextures_[slot] = entry.texture;  // the last entry of a category wins
      atlasImages_[slot] = entry.image;
      // Moved last, since the category slots above copy from the entry.
      atlas_.push_back(std::move(entry));
    }
  }
}

}  // namespace engine
