// What a frame draws, made before its passes are added: the meshes that
// upload, opaque first, transparent ones back to front, the mesh particles
// as instanced runs among them, the skin matrices of all in one buffer;
// the main view's sun cascades and scene block; and the views beside the
// main one, by whether they see the meshes as it does.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "render/scenedraw/frame_inputs.h"
#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/ui_layer_pass.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// A mesh particle's colour past this is taken as a broken record.
constexpr float MaxMeshParticleColour = 1024.0f;

}  // namespace

void ReachDepth(const Matrix4& v, const ShadowBox& box, double* farthest) {
  ForCorners(box, [&](const Float3& p) {
    *farthest = std::max(*farthest, static_cast<double>(p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2]));
  });
}

bool SceneRenderer::GatherItems(Frame& f, const std::vector<SceneMesh>& meshes, const std::vector<ExtraView>& extra) {
  const SceneView& view = *f.view;
  EffectPass* effects = f.effects;
  receivers_.clear();
  if (effects != nullptr) {
    const std::vector<EffectMesh>& copies = effects->Meshes();
    auto seeThrough = [&](uint32_t i) { return !(copies[i].colour[3] >= 1.0f); };
    auto before = [&](uint32_t a, uint32_t b) {
      if (copies[a].streams != copies[b].streams) {
        return std::less<const MeshStreams*>()(copies[a].streams.get(), copies[b].streams.get());
      }
      return seeThrough(a) < seeThrough(b);
    };
    std::vector<uint32_t> order(copies.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), before);
    for (size_t k = 0; k < order.size();) {
      size_t end = k;
      Frame::InstanceRun run;
      run.first = static_cast<uint32_t>(f.instanceData.size());
      run.seeThrough = seeThrough(order[k]);
      for (; end < order.size() && !before(order[k], order[end]); ++end) {
        const EffectMesh& copy = copies[order[end]];
        MeshInstanceBlock instance;
        Store(instance.world, copy.world);
        // A bright particle's colour goes past 1 (the lit image holds more
        // than white); only its alpha is a share.
        for (int32_t c = 0; c < 3; ++c) {
          instance.colour[c] =
              std::isfinite(copy.colour[c]) ? std::clamp(copy.colour[c], 0.0f, MaxMeshParticleColour) : 1.0f;
        }
        instance.colour[3] = std::isfinite(copy.colour[3]) ? std::clamp(copy.colour[3], 0.0f, 1.0f) : 1.0f;
        f.instanceData.push_back(instance);
      }
      run.count = static_cast<uint32_t>(end - k);
      // The run's world (which its copies' own replace) is its first copy's:
      // the views sort see-through runs by it.
      f.effectMeshes.push_back(SceneMesh{copies[order[k]].streams, copies[order[k]].world, {}});
      f.runs.push_back(run);
      k = end;
    }
  }
  auto addMesh = [&](const SceneMesh& mesh, const Frame::InstanceRun* run) {
    const bool seeThrough = mesh.streams != nullptr && (mesh.streams->baseColour[3] < 1.0f || (run && run->seeThrough));
    // A mesh out of view is drawn only for its shadow, which a transparent one casts none of.
    if (mesh.streams == nullptr || (!mesh.inView && seeThrough)) return;
    GpuMesh* gpu = Upload(mesh.streams);
    if (gpu == nullptr) return;
    DrawItem item{&mesh, gpu, -1, 0.0f};
    if (run != nullptr) item.firstInstance = run->first, item.instances = run->count;
    if (mesh.picture != NoScenePicture && mesh.inView) {
      item.picture = PictureOf(mesh.picture);
      const GraphTarget read = mesh.picture == MainScenePicture
                                   ? scene_targets::ScreenPicture
                                   : scene_targets::ExtraView(mesh.picture, scene_targets::ViewImage::Output);
      std::vector<GraphTarget>& reads = f.picturesRead;
      if (item.picture != nullptr && std::find(reads.begin(), reads.end(), read) == reads.end()) reads.push_back(read);
    }
    if (const int32_t layer = mesh.inView ? UiLayerOf(f.ui, mesh.uiLayer) : -1; layer >= 0) {
      item.picture = uiLayers_[static_cast<size_t>(layer)].image;
      std::vector<int32_t>& layers = f.uiLayersRead;
      if (std::find(layers.begin(), layers.end(), layer) == layers.end()) {
        layers.push_back(layer);
        f.picturesRead.push_back(scene_targets::UiLayer(layer));
      }
    }
    if (mesh.streams->Skinned() && !mesh.skin.empty()) {
      item.firstBone = static_cast<int32_t>(f.skin.size());
      const size_t count = std::min<size_t>(mesh.skin.size(), MaxBones);
      f.skin.insert(f.skin.end(), mesh.skin.begin(), mesh.skin.begin() + static_cast<std::ptrdiff_t>(count));
      // A bone index past the matrices given reads the first one.
      f.skin.resize(f.skin.size() + (MaxBones - count), mesh.skin.front());
    }
    if (mesh.object != 0) receivers_.push_back(DecalReceiver{&mesh, gpu, item.firstBone});
    auto worldOf = [&](uint32_t k) {
      if (run == nullptr) return mesh.world;
      Matrix4 world;
      std::memcpy(world.m, f.instanceData[run->first + k].world, sizeof(world.m));
      return world;
    };
    const Float3 at = mesh.world.GetTranslation() - view.cameraPosition;
    item.distance = at.x * at.x + at.y * at.y + at.z * at.z;
    if (seeThrough) {
      f.transparent.push_back(item);
      if (!extra.empty() && mesh.inView) {
        ShadowBox box;
        MeshBounds(*mesh.streams, &box.low, &box.high);
        for (uint32_t k = 0; k < (run != nullptr ? run->count : 1); ++k) {
          box.world = item.firstBone >= 0 ? mesh.skin.front() : worldOf(k);
          ReachDepth(view.view, box, &f.farthest);
        }
      }
    } else {
      item.firstBox = static_cast<uint32_t>(f.boxes.size());
      item.boxCount = run != nullptr ? run->count : 1;
      (mesh.inView ? f.opaque : f.casters).push_back(item);
      // One bounds for every copy of the mesh: they share its vertices.
      ShadowBox box;
      MeshBounds(*mesh.streams, &box.low, &box.high);
      for (uint32_t k = 0; k < (run != nullptr ? run->count : 1); ++k) {
        // A posed mesh follows its first bone closely enough for the sun's box.
        box.world = item.firstBone >= 0 ? mesh.skin.front() : worldOf(k);
        box.inView = mesh.inView;
        f.boxes.push_back(box);
      }
    }
  };
  for (const SceneMesh& mesh : meshes) addMesh(mesh, nullptr);
  for (size_t r = 0; r < f.effectMeshes.size(); ++r) addMesh(f.effectMeshes[r], &f.runs[r]);
  std::sort(f.transparent.begin(), f.transparent.end(),
            [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
  if (f.skin.size() > boneCapacity_) {
    device_->DestroyBuffer(bones_);
    boneCapacity_ = std::max(f.skin.size(), boneCapacity_ * 2);
    bones_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, boneCapacity_ * sizeof(Matrix4));
    if (bones_ == nullptr) {
      boneCapacity_ = 0;
      return false;
    }
  }
  if (!f.skin.empty()) device_->Update(bones_, 0, f.skin.data(), f.skin.size() * sizeof(Matrix4));
  if (f.instanceData.size() > instanceCapacity_) {
    device_->DestroyBuffer(instances_);
    instanceCapacity_ = std::max(f.instanceData.size(), instanceCapacity_ * 2);
    instances_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, instanceCapacity_ * sizeof(MeshInstanceBlock));
    if (instances_ == nullptr) {
      instanceCapacity_ = 0;
      return false;
    }
  }
  if (!f.instanceData.empty()) {
    device_->Update(instances_, 0, f.instanceData.data(), f.instanceData.size() * sizeof(MeshInstanceBlock));
  }

  Matrix4::Multiply(&f.viewProjection, view.view, view.projection);
  f.shadows = view.shadows && (framePasses_ & ShadowPass) != 0 &&
              FitShadowCascades(view.sunDirection, view.view, view.projection, f.boxes, view.shadowCascades,
                                shadowSize_, &f.cascades);
  f.shadowsDrawn = f.shadows;
  if (f.shadows) f.shadowRead.push_back(scene_targets::Shadow);
  SortExtraViews(f, extra);
  f.views = 1 + static_cast<int32_t>(f.sharedViews.size());
  FillSceneBlock(f);
  f.drawn = &view;
  return true;
}

void SceneRenderer::FillSceneBlock(Frame& f) {
  const SceneView& view = *f.view;
  SceneConstantsBlock& block = f.block;
  Store(block.viewProjection, f.viewProjection);
  Store(block.lightViewProjection, f.cascades.light);
  block.cascades = CascadeBlockOf(f.cascades, shadowSize_);
  Store(block.sunDirection, view.sunDirection, f.shadows ? 1.0f : 0.0f);
  Store(block.sunColour, view.sunColour, 0.0f);
  Store(block.ambient, view.ambient, 0.0f);
  const int32_t lightCount = std::min<int32_t>(static_cast<int32_t>(view.lights.size()), MaxLights);
  for (int32_t i = 0; i < lightCount; ++i) {
    const SceneLight& light = view.lights[static_cast<size_t>(i)];
    Store(block.lights[i].position, light.position, light.range);
    Store(block.lights[i].direction, light.direction, light.spot ? light.outerCosine : -2.0f);
    Store(block.lights[i].colour, light.colour, light.innerCosine);
  }
  block.params[2] = static_cast<float>(lightCount);
  block.params[3] = 1.0f / static_cast<float>(shadowSize_);
}

}  // namespace engine
