#include "render/scenedraw/frame_inputs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "core/events/engine_hooks.h"
#include "core/scene/model_extensions.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_draw.h"
#include "engine/sync.h"
#include "platform/environment/environment_service.h"
#include "render/frame/view_culling.h"

namespace engine {

namespace {

// A sun below this steepness (the downward share of its unit direction)
// casts shadows too long to bound: every opaque mesh casts.
constexpr float MinSunDescent = 0.1f;


Float3 ValuesAt(const EnvironmentBlock& block, int32_t first) {
  return Float3{block.values[first], block.values[first + 1], block.values[first + 2]};
}

// A colour as the view takes it: finite and not below 0.
bool TakeColour(const Float3& colour, Float3* out) {
  if (!IsFinite(colour)) return false;
  *out = Float3{std::max(colour.x, 0.0f), std::max(colour.y, 0.0f), std::max(colour.z, 0.0f)};
  return true;
}

Mutex& LayerSourceLock() {
  static Mutex lock;
  return lock;
}
NodeUiLayerSource& LayerSource() {
  static NodeUiLayerSource source;
  return source;
}

struct Candidate {
  SceneMesh mesh;
  Float3 low;
  Float3 high;
};

// Grows the world box by the local box under `world`.
void AddBox(const Float3& low, const Float3& high, const Matrix4& world, Float3* outLow, Float3* outHigh) {
  for (int32_t corner = 0; corner < 8; ++corner) {
    const Float3 local{(corner & 1) != 0 ? high.x : low.x, (corner & 2) != 0 ? high.y : low.y,
                       (corner & 4) != 0 ? high.z : low.z};
    const Float3 p = world.TransformPoint(local);
    *outLow = Float3{std::min(outLow->x, p.x), std::min(outLow->y, p.y), std::min(outLow->z, p.z)};
    *outHigh = Float3{std::max(outHigh->x, p.x), std::max(outHigh->y, p.y), std::max(outHigh->z, p.z)};
  }
}

// A record's colour as a draw takes it: each of red, green and blue finite
// and within [0, MaxModelRecordColour]; false for one that is not whole.
bool TakeRecordColour(const Vector4& colour, Float3* out) {
  const Float3 rgb{colour.x, colour.y, colour.z};
  if (!IsFinite(rgb)) return false;
  *out = Float3{std::clamp(rgb.x, 0.0f, MaxModelRecordColour), std::clamp(rgb.y, 0.0f, MaxModelRecordColour),
                std::clamp(rgb.z, 0.0f, MaxModelRecordColour)};
  return true;
}

// `object`: the scene object key the nodes show (0: none), for the decals
// kept on that object; `model`'s records (null: none) go into each mesh.
void AddNodes(SceneNodeTree& tree, std::vector<Candidate>* out, uint64_t object = 0,
              const ModelInstance* model = nullptr) {
  const ModelDrawRecords records = model != nullptr ? ModelDrawRecordsOf(*model) : ModelDrawRecords{};
  for (int32_t i = 0; i < tree.Count(); ++i) {
    const SceneNode* node = tree.At(i);
    if (node->meshStreams == nullptr || node->IsHidden()) continue;
    Candidate c;
    c.mesh = SceneMesh{node->meshStreams, node->world, {}, object};
    c.mesh.tint = records.tint;
    c.mesh.ownLight = records.ownLight;
    if ((node->stateFlags & ViewTextureShowNodeBit) != 0) {
      MutexLock hold(LayerSourceLock());
      if (LayerSource()) c.mesh.uiLayer = LayerSource()(*node);
    }
    const MeshStreams& streams = *node->meshStreams;
    if (streams.Skinned()) {
      for (size_t b = 0; b < streams.boneNodes.size(); ++b) {
        const SceneNode* bone = tree.At(streams.boneNodes[b]);
        const Matrix4 inverseBind = b < streams.inverseBind.size() ? streams.inverseBind[b] : Matrix4::Identity();
        Matrix4 skin;
        Matrix4::Multiply(&skin, inverseBind, bone != nullptr ? bone->world : node->world);
        c.mesh.skin.push_back(skin);
      }
    }
    Float3 low, high;
    MeshBounds(streams, &low, &high);
    c.low = Float3{FLT_MAX, FLT_MAX, FLT_MAX};
    c.high = Float3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (low.x <= high.x) {
      // A posed vertex is a weighted mean of its bones' placements of it,
      // so it lies within the boxes of all of them.
      if (c.mesh.skin.empty()) {
        AddBox(low, high, c.mesh.world, &c.low, &c.high);
      } else {
        for (const Matrix4& skin : c.mesh.skin) AddBox(low, high, skin, &c.low, &c.high);
      }
    }
    out->push_back(std::move(c));
  }
}

}  // namespace

ModelDrawRecords ModelDrawRecordsOf(const ModelInstance& model) {
  ModelDrawRecords out;
  const ExtensionList& records = model.Attributes();
  if (const ColorExtension* colour = records.Find<ColorExtension>(); colour != nullptr && colour->enabled != 0) {
    TakeRecordColour(colour->colour, &out.tint);
  }
  if (const LightExtension* light = records.Find<LightExtension>(); light != nullptr && light->enabled != 0) {
    TakeRecordColour(light->colourA, &out.ownLight);
  }
  return out;
}

void SetNodeUiLayerSource(NodeUiLayerSource source) {
  MutexLock hold(LayerSourceLock());
  LayerSource() = std::move(source);
}

void FillSceneEnvironment(const EnvironmentService& environment, const Vector4& sampledLight, SceneView* view) {
  const Float3 sampled{sampledLight.x, sampledLight.y, sampledLight.z};
  TakeColour(sampled * SampledAmbientShare, &view->ambient);
  // The published block is whole once its word says so.
  if (environment.publishState.load(std::memory_order_acquire) == 2) {
    const EnvironmentBlock& block = environment.published[0];
    if ((block.flag & EnvironmentSunAndSkyFlag) != 0) {
      const Float3 direction = ValuesAt(block, EnvironmentSunDirectionValue);
      const float length2 = LengthSquared(direction);
      if (IsFinite(direction) && std::isfinite(length2) && length2 > 0.0f) view->sunDirection = direction;
      TakeColour(ValuesAt(block, EnvironmentSunColourValue), &view->sunColour);
      Float3 sky;
      if (TakeColour(ValuesAt(block, EnvironmentSkyColourValue), &sky)) {
        view->background[0] = sky.x, view->background[1] = sky.y, view->background[2] = sky.z;
        view->background[3] = 1.0f;
      }
    }
  }
  const EnvironmentGlobals& globals = environment.globals;
  if (globals.enabled == 0) return;
  const Float3 ambient{globals.ambient.x, globals.ambient.y, globals.ambient.z};
  if (IsFinite(ambient) && ambient.x + ambient.y + ambient.z > 0.0f) TakeColour(ambient, &view->ambient);
  if (!TakeColour(Float3{globals.fogColour.x, globals.fogColour.y, globals.fogColour.z}, &view->fogColour)) {
    view->fogColour = Float3{0.0f, 0.0f, 0.0f};
  }
  view->fogDensity = std::isfinite(globals.fogDensity) ? std::max(globals.fogDensity, 0.0f) : 0.0f;
  // An exposure of 0 or below would compose a black frame: not taken; a
  // huge one is bounded, short of lit values that overflow.
  if (std::isfinite(globals.exposure) && globals.exposure > 0.0f) {
    view->exposure = std::min(globals.exposure, MaxEnvironmentExposure);
  }
}

void MeshBounds(const MeshStreams& streams, Float3* low, Float3* high) {
  *low = Float3{FLT_MAX, FLT_MAX, FLT_MAX};
  *high = Float3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (const MeshVertex& v : streams.vertices) {
    low->x = std::min(low->x, v.position.x), high->x = std::max(high->x, v.position.x);
    low->y = std::min(low->y, v.position.y), high->y = std::max(high->y, v.position.y);
    low->z = std::min(low->z, v.position.z), high->z = std::max(high->z, v.position.z);
  }
}

ViewMeshCounts CollectViewMeshes(Scene& scene, const SceneView& view, std::vector<SceneMesh>* meshes) {
  std::vector<Candidate> candidates;
  AddNodes(scene.WorldNodes(), &candidates);
  int32_t slot = 0;
  while (ModelInstance* model = scene.NextObject(&slot)) {
    // A hidden model, or one held back for streaming, is not the scene's to draw.
    if (!IsModelDrawn(*model)) continue;
    AddNodes(model->Nodes(), &candidates, model->owner != nullptr ? SceneObjectKey(ObjectKeyOf(model->owner)) : 0,
             model);
  }

  Matrix4 viewProjection;
  Matrix4::Multiply(&viewProjection, view.view, view.projection);
  const ViewFrustum frustum = ViewFrustumOf(viewProjection);
  float floor = FLT_MAX;
  for (const Candidate& c : candidates) floor = std::min(floor, c.low.y);
  const float length = Length(view.sunDirection);
  const Float3 sun = length > 0.0f && std::isfinite(length) ? view.sunDirection * (1.0f / length) : Float3{0, 0, 0};
  const bool boundedShadows = sun.y < -MinSunDescent;

  ViewMeshCounts counts;
  for (Candidate& c : candidates) {
    // A mesh without vertices draws nothing anywhere.
    if (c.low.x > c.high.x) {
      ++counts.culled;
      continue;
    }
    if (FrustumMayContain(frustum, c.low, c.high)) {
      ++counts.seen;
      meshes->push_back(std::move(c.mesh));
      continue;
    }
    bool casts = c.mesh.streams->baseColour[3] >= 1.0f;
    if (casts && boundedShadows) {
      // Every point of the box reaches the lowest mesh within this length.
      const Float3 reach = sun * ((c.high.y - floor) / -sun.y);
      const Float3 low{std::min(c.low.x, c.low.x + reach.x), std::min(c.low.y, c.low.y + reach.y),
                       std::min(c.low.z, c.low.z + reach.z)};
      const Float3 high{std::max(c.high.x, c.high.x + reach.x), std::max(c.high.y, c.high.y + reach.y),
                        std::max(c.high.z, c.high.z + reach.z)};
      casts = FrustumMayContain(frustum, low, high);
    }
    if (!casts) {
      ++counts.culled;
      continue;
    }
    ++counts.shadowOnly;
    c.mesh.inView = false;
    meshes->push_back(std::move(c.mesh));
  }
  return counts;
}

void AddOtherViewsMeshes(Scene& scene, const std::vector<SceneView>& others, std::vector<SceneMesh>* meshes) {
  if (others.empty()) return;
  // The same streams under the same whole matrix: two copies at one place
  // but turned or scaled apart are two meshes. The matrix by its bits: a
  // float NaN would leave the set without an order.
  using Placed = std::pair<const MeshStreams*, std::array<uint32_t, 16>>;
  const auto placed = [](const SceneMesh& mesh) {
    Placed key{mesh.streams.get(), {}};
    std::memcpy(key.second.data(), mesh.world.m, sizeof(key.second));
    return key;
  };
  std::set<Placed> known;
  for (const SceneMesh& mesh : *meshes) known.insert(placed(mesh));
  std::vector<SceneMesh> theirs;
  for (const SceneView& other : others) {
    theirs.clear();
    CollectViewMeshes(scene, other, &theirs);
    for (SceneMesh& mesh : theirs) {
      if (!mesh.inView || !known.insert(placed(mesh)).second) continue;
      mesh.inView = false;
      meshes->push_back(std::move(mesh));
    }
  }
}

int32_t CullViewLights(SceneView* view, const std::vector<SceneView>& others) {
  std::vector<ViewFrustum> frusta;
  const auto add = [&frusta](const SceneView& seen) {
    Matrix4 viewProjection;
    Matrix4::Multiply(&viewProjection, seen.view, seen.projection);
    frusta.push_back(ViewFrustumOf(viewProjection));
  };
  add(*view);
  for (const SceneView& other : others) add(other);
  const size_t before = view->lights.size();
  std::erase_if(view->lights, [&frusta](const SceneLight& light) {
    const Float3 reach{light.range, light.range, light.range};
    return std::none_of(frusta.begin(), frusta.end(), [&](const ViewFrustum& frustum) {
      return FrustumMayContain(frustum, light.position - reach, light.position + reach);
    });
  });
  return static_cast<int32_t>(before - view->lights.size());
}

}  // namespace engine
