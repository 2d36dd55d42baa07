#include "effects/decals/decal_frame_draws.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "effects/decals/decal_manager.h"
#include "render/scenedraw/effect_draws.h"

namespace engine {

namespace {

// The box reaches this share of the decal's size above and below the
// surface, so that a slightly uneven receiver still takes it.
constexpr float DepthShare = 0.5f;

// Rows of a box: across, along the normal, the third axis (each scaled to
// the half-extent), then the centre.
Matrix4 BoxOf(const Float3& first, const Float3& normal, const Float3& third, const Float3& centre, float size) {
  Matrix4 box;
  const Float3 rows[4] = {first * size, normal * (size * DepthShare), third * size, centre};
  for (int32_t r = 0; r < 4; ++r) {
    box.m[r][0] = rows[r].x, box.m[r][1] = rows[r].y, box.m[r][2] = rows[r].z;
    box.m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  return box;
}

// A mark fades out over the outer share of its radius.
constexpr float MarkSoftEdge = 0.6f;

// The atlas's diffuse texture slot.
constexpr int32_t DiffuseSlot = 0;

EffectDecal DecalOf(const DecalManager& manager, const DecalSpawn& spawn, const Matrix4& box, float fade) {
  EffectDecal decal;
  decal.box = box;
  const DecalDescriptor* type = spawn.Descriptor();
  const int32_t entry = type != nullptr ? manager.FindAtlasEntry(*type, spawn.variant, DiffuseSlot) : -1;
  const DecalAtlasEntry* atlas = entry >= 0 ? &manager.Atlas()[static_cast<size_t>(entry)] : nullptr;
  if (atlas != nullptr && atlas->image != nullptr) {
    // The atlas's image gives the look, its own alpha the outline.
    decal.image = atlas->image;
    decal.rect[0] = atlas->rect.x, decal.rect[1] = atlas->rect.y;
    decal.rect[2] = atlas->rect.z, decal.rect[3] = atlas->rect.w;
    // Where the entry's image is the category's bound texture, the decal
    // reads its rectangle from its material record (its type's first plus
    // its variant); an entry cut from another image keeps its own.
    if (atlas->image == manager.AtlasImage(DiffuseSlot)) decal.material = manager.MaterialRecordOf(spawn);
  } else {
    decal.softEdge = MarkSoftEdge;
    DecalColourOf(type != nullptr ? type->category.CStr() : "", decal.colour);
  }
  decal.colour[3] *= std::clamp(fade, 0.0f, 1.0f);
  return decal;
}

Float3 Row(const Matrix4& m, int32_t r) { return Float3{m.m[r][0], m.m[r][1], m.m[r][2]}; }

DecalObjectWorld g_objectWorld = nullptr;
void* g_objectContext = nullptr;

}  // namespace

void DecalColourOf(const char* category, float out[4]) {
  const std::string_view name = category != nullptr ? category : "";
  const bool burn = name.find("scorch") != std::string_view::npos || name.find("burn") != std::string_view::npos;
  const float burnt[4] = {0.05f, 0.04f, 0.03f, 0.85f};
  const float paint[4] = {0.95f, 0.85f, 0.2f, 0.9f};
  std::copy(burn ? burnt : paint, (burn ? burnt : paint) + 4, out);
}

void SetDecalObjectWorlds(DecalObjectWorld source, void* context) {
  g_objectWorld = source;
  g_objectContext = context;
}

int32_t DecalManager::DrawStatic(EffectDrawTarget* out, int32_t pass) {
  MutexLock lock(renderMutex_);
  WriteFadeConstants();
  const std::vector<DecalBatch>& batches = batches_[pass & 1];
  if (std::none_of(batches.begin(), batches.end(), [](const DecalBatch& b) { return b.indexCount > 0; })) return 0;
  int32_t drawn = 0;
  for (const DecalBatch& batch : batches) {
    if (batch.indexCount > 0) drawn += DrawBatch(out, batch, pass);
  }
  return drawn;
}

int32_t DecalManager::DrawBatch(EffectDrawTarget* out, const DecalBatch& batch, int32_t pass) {
  if (out == nullptr || batch.indexCount <= 0) return 0;
  const std::vector<uint16_t>& buffer = indexBuffers_[parity_ & 1u][pass & 1];
  const int32_t end = std::min(batch.firstIndex + batch.indexCount, static_cast<int32_t>(buffer.size()));
  int32_t drawn = 0;
  // The batch's range holds its visible members' index runs in member
  // order; each run starts at its decal's first ring vertex. The drawing
  // device has no ring of generated triangles to index, so each run's decal
  // is drawn as its box projected onto the surfaces it lies on.
  size_t member = 0;
  for (int32_t at = batch.firstIndex; at < end;) {
    const uint16_t first = buffer[static_cast<size_t>(at)];
    while (member < batch.members.size() &&
           statics_[static_cast<size_t>(batch.members[member])].firstVertex != static_cast<int32_t>(first)) {
      ++member;
    }
    if (member == batch.members.size()) break;  // a run of no member: the buffer is not this batch's
    const StaticDecal& decal = statics_[static_cast<size_t>(batch.members[member++])];
    at += std::max(decal.vertexCount, 1);
    const DecalSpawn& spawn = decal.spawn;
    if (!(spawn.size > DecalEpsilon)) continue;
    const Matrix4& p = spawn.placement;
    const Matrix4 box = BoxOf(Row(p, 0), Row(p, 1), Row(p, 2), spawn.position, spawn.size);
    if (out->Decal(DecalOf(*this, spawn, box, FadeConstant(decal.index)))) ++drawn;
  }
  return drawn;
}

int32_t AddDecalsToFrame(DecalManager& manager, EffectDrawTarget* out) {
  if (out == nullptr) return 0;
  manager.UploadDynamicInstances();
  // What the decal draws read: the material table and the atlas textures.
  static_cast<DecalRenderInterface&>(manager).BindResources(out);
  int32_t added = manager.DrawStatic(out, 0) + manager.DrawStatic(out, 1);
  const auto& dynamics = manager.ActiveDynamic();
  for (int32_t i = 0; i < dynamics.count; ++i) {
    const DynamicDecal& decal = manager.DynamicAt(dynamics.items[i]);
    // Drawn from its instance registers: the centre and size, the axes
    // scaled by DynamicInstanceScale / size, the fade.
    const Vector4* r = manager.DynamicInstance(decal.index);
    if (r == nullptr) continue;
    const float size = r[0].w;
    if (!(size > DecalEpsilon)) continue;
    // Kept in its object's space: placed by where the object is now.
    Matrix4 world = Matrix4::Identity();
    if (g_objectWorld == nullptr || !g_objectWorld(decal.objectKey, decal.nodeId, &world, g_objectContext)) continue;
    const float unscale = size / DecalManager::DynamicInstanceScale;
    const auto axis = [&](const Vector4& v) { return Float3{v.x, v.y, v.z} * unscale; };
    const Matrix4 local = BoxOf(axis(r[1]), axis(r[3]), axis(r[2]), Float3{r[0].x, r[0].y, r[0].z}, size);
    Matrix4 box;
    Matrix4::Multiply(&box, local, world);
    EffectDecal kept = DecalOf(manager, decal.spawn, box, r[2].w);
    // On its object's surfaces: drawn only where the scene draws the object.
    kept.receiver = SceneObjectKey(decal.objectKey);
    if (out->Decal(std::move(kept))) ++added;
  }
  return added;
}

}  // namespace engine
