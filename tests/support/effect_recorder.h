#pragma once
// An effect draw target that keeps what is issued to it, by kind and in
// order, for tests that read what the effects issue; and the same lists
// handed on to another target (the scene renderer's effects pass) for
// tests that draw them.
#include <unordered_map>
#include <vector>

#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/scene_renderer.h"

namespace engine {

struct EffectRecorder : EffectDrawTarget {
  std::vector<EffectBillboard> billboards;
  std::vector<EffectStrip> strips;
  std::vector<EffectMesh> meshes;
  std::vector<EffectDecal> decals;
  std::vector<EffectFlare> flares;
  std::vector<EffectSurface> surfaces;
  std::vector<EffectFlareQuery> flareQueries;
  // The decal material table last given (32 floats a record) and the atlas
  // textures by slot.
  std::vector<float> decalMaterials;
  std::unordered_map<int32_t, std::shared_ptr<const MeshTexture>> decalAtlas;
  // What FlareSeen answers, by key (a key missing: none yet).
  std::unordered_map<uint64_t, float> seen;

  bool Billboard(const EffectBillboard& billboard) override { return billboards.push_back(billboard), true; }
  bool Strip(const EffectStrip& strip) override { return strips.push_back(strip), true; }
  bool Mesh(const EffectMesh& mesh) override { return meshes.push_back(mesh), true; }
  bool Decal(EffectDecal decal) override { return decals.push_back(std::move(decal)), true; }
  bool Flare(EffectFlare flare) override { return flares.push_back(std::move(flare)), true; }
  bool Surface(EffectSurface surface) override { return surfaces.push_back(std::move(surface)), true; }
  bool FlareQuery(const EffectFlareQuery& query) override { return flareQueries.push_back(query), true; }
  void DecalMaterials(const float* records, int32_t count) override {
    decalMaterials.assign(records, records + static_cast<size_t>(count > 0 ? count : 0) * 32);
  }
  void DecalAtlasTexture(int32_t slot, std::shared_ptr<const MeshTexture> image) override {
    decalAtlas[slot] = std::move(image);
  }
  float FlareSeen(uint64_t key) const override {
    auto found = seen.find(key);
    return found != seen.end() ? found->second : -1.0f;
  }

  bool Empty() const {
    return billboards.empty() && strips.empty() && meshes.empty() && decals.empty() && flares.empty() &&
           surfaces.empty() && flareQueries.empty();
  }
  void Clear() { *this = EffectRecorder{}; }
  // Everything kept, issued to `target` kind by kind.
  void IssueTo(EffectDrawTarget* target) const {
    for (const EffectBillboard& b : billboards) target->Billboard(b);
    for (const EffectStrip& s : strips) target->Strip(s);
    for (const EffectMesh& m : meshes) target->Mesh(m);
    for (const EffectDecal& d : decals) target->Decal(d);
    for (const EffectFlare& f : flares) target->Flare(f);
    for (const EffectSurface& s : surfaces) target->Surface(s);
    for (const EffectFlareQuery& q : flareQueries) target->FlareQuery(q);
    if (!decalMaterials.empty()) target->DecalMaterials(decalMaterials.data(), static_cast<int32_t>(decalMaterials.size() / 32));
    for (const auto& [slot, image] : decalAtlas) target->DecalAtlasTexture(slot, image);
  }
};

// One frame of `renderer` with `effects` issued to its effects pass first.
inline bool DrawWithEffects(SceneRenderer& renderer, const SceneView& view, const std::vector<SceneMesh>& meshes,
                            const EffectRecorder& effects) {
  EffectPass* target = renderer.EffectTarget();
  if (target != nullptr) effects.IssueTo(target);
  return renderer.Draw(view, meshes, target);
}

}  // namespace engine
