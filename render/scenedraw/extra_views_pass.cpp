// The views beside the main one: their targets, which of them see the
// meshes as the main view does (its lit image composed for them), and the
// others drawn from their own cameras into their own targets, lit by the
// main view's sun in cascades of their own.
#include <algorithm>
#include <cmath>
#include <utility>

#include "render/scenedraw/scene_passes.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// A projection's depth range (a perspective one's; false for another).
bool PerspectiveRange(const Matrix4& p, double* nearDepth, double* farDepth) {
  if (p.m[2][3] != 1.0f || p.m[3][3] != 0.0f || p.m[2][2] == 0.0f) return false;
  *nearDepth = -static_cast<double>(p.m[3][2]) / p.m[2][2];
  *farDepth = p.m[2][2] != 1.0f ? p.m[3][2] / (1.0 - p.m[2][2]) : HUGE_VAL;
  return *nearDepth > 0.0 && *farDepth > *nearDepth;
}

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(std::fabs(a), std::fabs(b)); }

// Whether another view sees the frame's meshes as the main view does: the
// same eye, the same sides of the frustum and the same near plane, with no
// mesh the main view draws (`farthest`: the largest view depth among them)
// past either far plane. Its picture is then the main view's lit image
// composed for it.
bool SeesAsMain(const SceneView& main, const SceneView& seen, double farthest) {
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 4; ++c) {
      if (main.view.m[r][c] != seen.view.m[r][c]) return false;
    }
  }
  const Matrix4& a = main.projection;
  const Matrix4& b = seen.projection;
  double mainNear = 0.0, mainFar = 0.0, seenNear = 0.0, seenFar = 0.0;
  if (!PerspectiveRange(a, &mainNear, &mainFar) || !PerspectiveRange(b, &seenNear, &seenFar)) return false;
  if (!Near(a.m[0][0], b.m[0][0]) || !Near(a.m[1][1], b.m[1][1]) || a.m[2][0] != b.m[2][0] || a.m[2][1] != b.m[2][1] ||
      a.m[0][1] != 0.0f || b.m[0][1] != 0.0f || a.m[1][0] != 0.0f || b.m[1][0] != 0.0f) {
    return false;
  }
  if (std::fabs(mainNear - seenNear) > 1e-5 * mainNear || !(farthest < mainFar) || !(farthest < seenFar)) return false;
  return main.cameraPosition.x == seen.cameraPosition.x && main.cameraPosition.y == seen.cameraPosition.y &&
         main.cameraPosition.z == seen.cameraPosition.z && main.passes == seen.passes &&
         main.shadows == seen.shadows && main.shadowCascades == seen.shadowCascades &&
         main.fogDensity == seen.fogDensity && main.fogColour.x == seen.fogColour.x &&
         main.fogColour.y == seen.fogColour.y && main.fogColour.z == seen.fogColour.z &&
         std::none_of(seen.post.begin(), seen.post.end(), [](const ViewPostEffect& e) { return e.amount > 0.0f; });
}

}  // namespace

void SceneRenderer::SwapTargets(ViewTargets* other) {
  std::swap(lit_, other->lit);
  std::swap(depth_, other->depth);
  std::swap(output_, other->output);
  std::swap(postCopy_, other->postCopy);
  std::swap(postReduced_, other->postReduced);
  std::swap(width_, other->width);
  std::swap(height_, other->height);
  std::swap(renderWidth_, other->renderWidth);
  std::swap(renderHeight_, other->renderHeight);
}

bool SceneRenderer::ResizeExtra(int32_t index, int32_t renderWidth, int32_t renderHeight, int32_t outputWidth,
                                int32_t outputHeight) {
  if (index < 0 || index >= MaxExtraViews) return false;
  ViewTargets& targets = extra_[index];
  if (!ready_ || outputWidth < 1 || outputHeight < 1 || renderWidth < 1 || renderHeight < 1) {
    ReleaseExtra(index);
    return false;
  }
  if (targets.output != nullptr && targets.width == outputWidth && targets.height == outputHeight &&
      targets.renderWidth == renderWidth && targets.renderHeight == renderHeight) {
    return true;
  }
  // The graph's, kept: made now at these sizes, moved by the passes that
  // draw and read them.
  struct Made {
    scene_targets::ViewImage image;
    gpu::Format format;
    int32_t width, height;
    const char* name;
    gpu::Image** into;
  };
  const Made made[] = {
      {scene_targets::ViewImage::Lit, gpu::Format::Rgba16F, renderWidth, renderHeight, "view lit image", &targets.lit},
      {scene_targets::ViewImage::Depth, gpu::Format::Depth32, renderWidth, renderHeight, "view depth", &targets.depth},
      {scene_targets::ViewImage::Output, gpu::Format::Rgba8, outputWidth, outputHeight, "view output",
       &targets.output},
      {scene_targets::ViewImage::PostCopy, gpu::Format::Rgba8, outputWidth, outputHeight, "view full-view copy",
       &targets.postCopy},
      {scene_targets::ViewImage::PostReduced, gpu::Format::Rgba8, (outputWidth + 1) / 2, (outputHeight + 1) / 2,
       "view full-view half-size blur", &targets.postReduced},
  };
  bool ok = true;
  for (const Made& m : made) {
    const GraphTarget target = scene_targets::ExtraView(index, m.image);
    GraphTargetDesc desc{m.format, GraphSize::Fixed, m.width, m.height, 1, m.name};
    desc.kept = true;
    ok = ok && graph_->DeclareTarget(target, desc) && graph_->MakeImages({target});
    *m.into = ok ? graph_->ImageOf(target) : nullptr;
  }
  if (!ok) {
    ReleaseExtra(index);
    return false;
  }
  targets.width = outputWidth;
  targets.height = outputHeight;
  targets.renderWidth = renderWidth;
  targets.renderHeight = renderHeight;
  targets.drawn = false;
  return true;
}

void SceneRenderer::ReleaseExtra(int32_t index) {
  if (index < 0 || index >= MaxExtraViews || device_ == nullptr || graph_ == nullptr) return;
  for (uint32_t i = 0; i < static_cast<uint32_t>(scene_targets::ViewImage::Count); ++i) {
    graph_->ReleaseTarget(scene_targets::ExtraView(index, static_cast<scene_targets::ViewImage>(i)));
  }
  extra_[index] = ViewTargets{};
}

// The images of these extra views (ViewImage from `first` to `last`).
std::vector<GraphTarget> ExtraViewImages(const std::vector<const SceneRenderer::ExtraView*>& views,
                                         scene_targets::ViewImage first, scene_targets::ViewImage last) {
  std::vector<GraphTarget> images;
  for (const SceneRenderer::ExtraView* view : views) {
    for (uint32_t i = static_cast<uint32_t>(first); i <= static_cast<uint32_t>(last); ++i) {
      images.push_back(scene_targets::ExtraView(view->targets, static_cast<scene_targets::ViewImage>(i)));
    }
  }
  return images;
}

gpu::Image* SceneRenderer::ExtraOutput(int32_t index) const {
  return index >= 0 && index < MaxExtraViews ? extra_[index].output : nullptr;
}

// The views beside the main one that see the meshes as it does take its
// lit image, composed for each without the main view's own flares (drawn
// over its picture alone); the others are drawn from their cameras. A
// posed mesh's box follows its first bone only: twice the depth found must
// lie inside the far planes.
void SceneRenderer::SortExtraViews(Frame& f, const std::vector<ExtraView>& extra) {
  if (extra.empty()) return;
  for (const ShadowBox& box : f.boxes) {
    if (box.inView) ReachDepth(f.view->view, box, &f.farthest);
  }
  for (const ExtraView& other : extra) {
    if (other.view == nullptr || other.targets < 0 || other.targets >= MaxExtraViews ||
        extra_[other.targets].output == nullptr) {
      continue;
    }
    const bool shares = other.flareView < 0 && SeesAsMain(*f.view, *other.view, 2.0 * f.farthest);
    (shares ? f.sharedViews : f.ownViews).push_back(&other);
  }
}

// Each from its own camera into its own targets: what the passes read of
// the targets is theirs while they are swapped in. The sun's map drawn for
// the main view lights them too.
void SceneRenderer::DrawOwnViews(Frame& f) {
  EffectPass* effects = f.effects;
  // The opaque meshes outside the main view may be inside another's.
  std::vector<DrawItem> seenSolid = f.opaque;
  seenSolid.insert(seenSolid.end(), f.casters.begin(), f.casters.end());
  // The screens show their own textures here: these views draw the
  // pictures the main view's screens show.
  for (DrawItem& item : seenSolid) item.picture = nullptr;
  // Every box counts as seen for another view's cascades: their slices
  // bound them to what that view sees.
  std::vector<ShadowBox> everyBox = f.boxes;
  for (ShadowBox& box : everyBox) box.inView = true;
  BeginGroup(PassGroup::Views);
  for (const ExtraView* drawnView : f.ownViews) {
    const ExtraView& other = *drawnView;
    const SceneView& seen = *other.view;
    Matrix4 seenProjection;
    Matrix4::Multiply(&seenProjection, seen.view, seen.projection);
    Store(f.block.viewProjection, seenProjection);
    f.drawn = &seen;
    std::vector<DrawItem> order = f.transparent;
    for (DrawItem& item : order) {
      item.picture = nullptr;
      const Float3 at = item.mesh->world.GetTranslation() - seen.cameraPosition;
      item.distance = at.x * at.x + at.y * at.y + at.z * at.z;
    }
    std::sort(order.begin(), order.end(), [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
    // The sun's shadow in cascades of its own, fitted to what it sees, over
    // the main view's (whose passes have read them by now).
    ShadowCascades own;
    f.shadowsDrawn = seen.shadows && (seen.passes & ShadowPass) != 0 &&
                     FitShadowCascades(seen.sunDirection, seen.view, seen.projection, everyBox, seen.shadowCascades,
                                       shadowSize_, &own);
    if (f.shadowsDrawn) DrawCascades(f, own, seenProjection);
    Store(f.block.lightViewProjection, own.light);
    f.block.cascades = CascadeBlockOf(own, shadowSize_);
    f.block.sunDirection[3] = f.shadowsDrawn ? 1.0f : 0.0f;
    SwapTargets(&extra_[other.targets]);
    BindMeshBuffers();
    DrawDepthPrePass(f, seenSolid, false);
    DrawLit(f, seenSolid, order, false);
    DrawEffectsLayer(f, seen, seenProjection, other.flareView, false);
    if (effects != nullptr && other.flareView > 0) DrawViewEffects(seen, seenProjection, *effects, other.flareView);
    Compose(f, seen, true, &f.viewFlares);
    SwapTargets(&extra_[other.targets]);
    ++f.views;
  }
  EndGroup(PassGroup::Views);
}

}  // namespace engine
