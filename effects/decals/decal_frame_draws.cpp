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

EffectDecal DecalOf(const DecalManager& manager, const DecalSpawn& spawn, const Matrix4& box, float age) {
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
  } else {
    decal.softEdge = MarkSoftEdge;
    DecalColourOf(type != nullptr ? type->category.CStr() : "", decal.colour);
  }
  if (type != nullptr) decal.colour[3] *= std::clamp(type->FadeAt(age), 0.0f, 1.0f);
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

int32_t AddDecalsToFrame(const DecalManager& manager, EffectDrawTarget* out) {
  if (out == nullptr) return 0;
  int32_t added = 0;
  const auto& statics = manager.ActiveStatic();
  for (int32_t i = 0; i < statics.count; ++i) {
    const StaticDecal& decal = manager.StaticAt(statics.items[i]);
    const DecalSpawn& spawn = decal.spawn;
    if (!(spawn.size > DecalEpsilon)) continue;
    const Matrix4& p = spawn.placement;
    if (out->Decal(DecalOf(manager, spawn, BoxOf(Row(p, 0), Row(p, 1), Row(p, 2), spawn.position, spawn.size),
                           DecalAge(decal.createTime)))) {
      ++added;
    }
  }
  const auto& dynamics = manager.ActiveDynamic();
  for (int32_t i = 0; i < dynamics.count; ++i) {
    const DynamicDecal& decal = manager.DynamicAt(dynamics.items[i]);
    if (!(decal.size > DecalEpsilon)) continue;
    // Kept in its object's space: placed by where the object is now.
    Matrix4 world = Matrix4::Identity();
    if (g_objectWorld == nullptr || !g_objectWorld(decal.objectKey, decal.nodeId, &world, g_objectContext)) continue;
    const Matrix4 local = BoxOf(decal.firstAxis, decal.normalAxis, decal.thirdAxis, decal.position, decal.size);
    Matrix4 box;
    Matrix4::Multiply(&box, local, world);
    EffectDecal kept = DecalOf(manager, decal.spawn, box, DecalAge(decal.createTime));
    // On its object's surfaces: drawn only where the scene draws the object.
    kept.receiver = SceneObjectKey(decal.objectKey);
    if (out->Decal(std::move(kept))) ++added;
  }
  return added;
}

}  // namespace engine
