// The entry points frame rendering calls per view (surface_module.cpp says
// where): the reflection plane and matrix, the screen rectangles, the
// queued surfaces counted in two ranges and drawn all at once, the surface
// pass, mip chains, the full-screen pass and the grid proxies' instances.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/scene/model_instance.h"
#include "effects/surfaces/surface_ripples.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"

namespace engine {

namespace {

constexpr float kProjectEpsilon = 1.0e-6f;

Vector4 ToClip(const Matrix4& m, const Float3& p) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
          p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3]};
}

float PlaneSide(const Vector4& plane, const Float3& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; }

Float3 BoxCorner(const SurfaceBox& box, int32_t k) {
  return {(k & 1) ? box.maximum.x : box.minimum.x, (k & 2) ? box.maximum.y : box.minimum.y,
          (k & 4) ? box.maximum.z : box.minimum.z};
}

// The screen rectangle in normalised device coordinates while it grows.
struct NdcRect {
  float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
  void Grow(const Matrix4& m, const Float3& p) {
    const Vector4 c = ToClip(m, p);
    if (std::fabs(c.w) < kProjectEpsilon) return;
    const float x = c.x / c.w, y = c.y / c.w;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

void GrowByBox(const SurfaceView& view, const SurfaceBox& box, NdcRect* r) {
  static constexpr int32_t kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                            {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& edge : kEdges) {
    Float3 a = BoxCorner(box, edge[0]), b = BoxCorner(box, edge[1]);
    const float sa = PlaneSide(view.clipPlane, a), sb = PlaneSide(view.clipPlane, b);
    if (sa < 0.0f && sb < 0.0f) continue;  // wholly behind
    if (sa < 0.0f || sb < 0.0f) {
      // The part in front: from the crossing to the end in front.
      const float t = sa / (sa - sb);
      const Float3 cross = a + (b - a) * t;
      (sa < 0.0f ? a : b) = cross;
    }
    r->Grow(view.viewProjection, a);
    r->Grow(view.viewProjection, b);
  }
}

void ToTextureRect(const NdcRect& r, float rect[4]) {
  if (r.minX > r.maxX) {
    EmptyScreenRect(rect);
    return;
  }
  rect[0] = (std::clamp(r.minX, -1.0f, 1.0f) + 1.0f) * 0.5f;
  rect[1] = (1.0f - std::clamp(r.maxY, -1.0f, 1.0f)) * 0.5f;
  rect[2] = (std::clamp(r.maxX, -1.0f, 1.0f) + 1.0f) * 0.5f;
  rect[3] = (1.0f - std::clamp(r.minY, -1.0f, 1.0f)) * 0.5f;
}

}  // namespace

void EmptyScreenRect(float rect[4]) {
  rect[0] = rect[1] = FLT_MAX;
  rect[2] = rect[3] = -FLT_MAX;
}

void ProjectBoxToScreen(const SurfaceView& view, const SurfaceBox& box, float rect[4]) {
  NdcRect r;
  GrowByBox(view, box, &r);
  ToTextureRect(r, rect);
}

bool SurfaceRippleManager::SelectReflection(const SurfaceView& view, Float3* point, Float3* normal) {
  if (!HasSurfacesInView(view.slot)) return false;
  needsReflection_ = 0;
  SurfaceProxy* candidate = nullptr;
  int32_t best = -1;
  // Every list position can be chosen; the lowest priority wins and a later
  // proxy wins a tie.
  for (SurfaceProxy* proxy : ownedProxies_) {
    if (proxy->GetParameters().reflectionDisabled != 0 || !proxy->IsVisible(view)) continue;
    proxy->CountInView(view);
    if (proxy->ViewFlag(view.slot)) {
      needsReflection_ = 1;
      continue;
    }
    const int32_t priority = proxy->Priority(view);
    if (priority <= best) {
      best = priority;
      candidate = proxy;
    }
  }
  if (candidate == nullptr) {
    needsReflection_ = 1;
    return false;
  }
  candidate->ResetViewCount(view.slot);
  candidate->GetPlane(&reflectionNormal_, &reflectionPoint_);
  if (normal != nullptr) *normal = reflectionNormal_;
  if (point != nullptr) *point = reflectionPoint_;
  // The reflection transform: the view seen in the plane, x the view's own
  // view-projection (mirror through n . x = n . p).
  const Float3 n = reflectionNormal_;
  const float d = -Dot(n, reflectionPoint_);
  Matrix4 mirror;
  const float nv[3] = {n.x, n.y, n.z};
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 3; ++c) mirror.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * nv[r] * nv[c];
  }
  mirror.m[3][0] = -2.0f * d * n.x, mirror.m[3][1] = -2.0f * d * n.y, mirror.m[3][2] = -2.0f * d * n.z;
  reflectionMatrices_[(view.flags & SurfaceView::MirrorFlag) != 0 ? 1 : 0] = mirror * view.viewProjection;
  return true;
}

void SurfaceRippleManager::GetReflectionMatrix(const SurfaceView& view, Matrix4* out) const {
  if (out != nullptr) *out = reflectionMatrices_[(view.flags & SurfaceView::MirrorFlag) != 0 ? 1 : 0];
}

void SurfaceRippleManager::ProxyScreenRect(const SurfaceView& view, const std::vector<SurfaceProxy*>& proxies,
                                           bool withGrid, float rect[4]) const {
  // The visible proxies' bounds as one box, projected once: the copy of the
  // scene behind them covers that box's rectangle.
  SurfaceBox visible = EmptySurfaceBox();
  auto take = [&](const SurfaceProxy& proxy) {
    if (proxy.IsVisible(view) && !BoxIsEmpty(proxy.Bounds())) visible.Include(proxy.Bounds());
  };
  if (withGrid) {
    for (const GridSurfaceProxy* grid : gridProxies_) take(*grid);
  }
  for (const SurfaceProxy* proxy : proxies) take(*proxy);
  if (BoxIsEmpty(visible)) {
    EmptyScreenRect(rect);
    return;
  }
  ProjectBoxToScreen(view, visible, rect);
}

void SurfaceRippleManager::GetSurfaceScreenRect(const SurfaceView& view, float rect[4]) const {
  ProxyScreenRect(view, plainProxies_, true, rect);
}

void SurfaceRippleManager::GetReplacedScreenRect(const SurfaceView& view, float rect[4]) const {
  ProxyScreenRect(view, replacedProxies_, false, rect);
}

namespace {

// One draw of a node's mesh on the context (a triangle list of its
// triangles).
void DrawNode(platform::CommandContext* context, const SceneNode* node) {
  if (context == nullptr || node == nullptr) return;
  context->Record(platform::ContextOp::DrawVertices, 4, 0, static_cast<uint32_t>(node->meshTriangles.size()), node);
}

}  // namespace

// The queued surfaces in the buckets, drawn on `context` (none: counted
// only; the opaque and translucent ranges are drawn by the device from the
// fields, AddSurfacesToFrame).
int32_t SurfaceRippleManager::DrawQueued(platform::CommandContext* context, const SurfaceView& view, int32_t first,
                                         int32_t last) {
  int32_t drawn = 0;
  if (view.queue == nullptr) return 0;
  for (int32_t k = 0; k < view.queueCount; ++k) {
    const SurfaceQueuedItem& item = view.queue[k];
    const SceneNode* node = item.node.Get();
    if (item.bucket < first || item.bucket > last || node == nullptr) continue;
    DrawNode(context, node);
    ++drawn;
  }
  return drawn;
}

// The opaque range ends below the first translucent bucket, so an item of
// bucket 192 draws once.
bool SurfaceRippleManager::DrawOpaqueSurfaces(const SurfaceView& view) {
  const int32_t drawn = DrawQueued(nullptr, view, 0, OpaqueBucketEnd - 1);
  if (view.slot >= 0 && view.slot < 2) drawCounts_[view.slot] = drawn;
  return drawn > 0;
}

bool SurfaceRippleManager::DrawTranslucentSurfaces(const SurfaceView& view) {
  const int32_t drawn = DrawQueued(nullptr, view, OpaqueBucketEnd, 255);
  if (view.slot >= 0 && view.slot < 2) drawCounts_[2 + view.slot] = drawn;
  return drawn > 0;
}

int32_t SurfaceRippleManager::DrawAllQueued(platform::CommandContext* context, const SurfaceView& view) {
  return DrawQueued(context, view, 0, 255);
}

bool SurfaceRippleManager::HasSurfacesInView(int32_t slot) const {
  return slot >= 0 && slot < 2 && (drawCounts_[slot] != 0 || drawCounts_[2 + slot] != 0);
}

namespace {
bool AnyVisible(const std::vector<SurfaceProxy*>& proxies, const SurfaceView& view) {
  return std::any_of(proxies.begin(), proxies.end(), [&](const SurfaceProxy* p) { return p->IsVisible(view); });
}
}  // namespace

bool SurfaceRippleManager::AnyProxyVisible(const SurfaceView& view) const { return AnyVisible(allProxies_, view); }
bool SurfaceRippleManager::AnyPlainProxyVisible(const SurfaceView& view) const {
  return AnyVisible(plainProxies_, view);
}
bool SurfaceRippleManager::AnyReplacedProxyVisible(const SurfaceView& view) const {
  return AnyVisible(replacedProxies_, view);
}

void SurfaceRippleManager::DrawSurfaces(platform::CommandContext* context, const SurfaceView& view) {
  if (context == nullptr || drawRecords_.empty()) return;
  platform::PipelineOptions options;
  options.state = SurfaceDepthState;
  context->SetPipeline(platform::CommandContext::SurfacePipeline, options);
  for (const SurfaceDrawRecord& record : drawRecords_) {
    context->BeginScope();
    DrawNode(context, record.node.Get());
    platform::ApplyStateGroup(context, record.drawState[0] & ~7u, static_cast<uint32_t>(view.index),
                              record.drawState[1], 0, &record);
    context->EndScope();
  }
}

int32_t SurfaceRippleManager::BuildMipChain(platform::CommandContext* context, platform::Texture* texture) {
  if (context == nullptr || texture == nullptr || texture->Levels() < 2) return 0;
  context->BeginScope();
  int32_t passes = 0;
  platform::PipelineOptions neutral;  // colour factors 1.0
  neutral.textures[0] = texture;
  for (int32_t level = 1; level < texture->Levels(); ++level) {
    if (!context->SetTargetLevel(texture, level) || !context->SelectSourceLevel(texture, level - 1)) break;
    context->SetPipeline(platform::CommandContext::BlitPipeline, neutral);
    context->DrawFullscreen();
    ++passes;
  }
  context->RestoreLevels(texture);
  context->EndScope();
  return passes;
}

void SurfaceRippleManager::DrawFullscreenPass(platform::CommandContext* context, int32_t width, int32_t height) {
  if (context == nullptr || width <= 0 || height <= 0) return;
  platform::PipelineOptions options;
  options.state = FullscreenState;
  // The constant colour, then the texel size in the second vector.
  std::copy(std::begin(FullscreenColour), std::end(FullscreenColour), options.colourFactors);
  options.value = 1.0f / static_cast<float>(width);
  options.bias = 1.0f / static_cast<float>(height);
  context->SetPipeline(platform::CommandContext::BlitPipeline, options);
  context->DrawFullscreen();
}

void SurfaceRippleManager::GetPlaneForObject(const SceneNode* object, Float3* point, Float3* normal) const {
  for (const SurfaceProxy* proxy : allProxies_) {
    if (proxy->Node() == object) {
      proxy->GetPlane(normal, point);
      return;
    }
  }
  if (point != nullptr) *point = reflectionPoint_;
  if (normal != nullptr) *normal = reflectionNormal_;
}

const SurfaceMaterialParameters* SurfaceRippleManager::GetSurfaceParameters(const SceneNode* node) {
  const MaterialEntry* m = node != nullptr ? NodeMaterial(*node) : nullptr;
  return m != nullptr && m->kind == RippleSurfaceMaterialKind ? m->surface.get() : nullptr;
}

const SurfaceMaterialParameters* SurfaceRippleManager::GetSecondKindParameters(const SceneNode* node) {
  const MaterialEntry* m = node != nullptr ? NodeMaterial(*node) : nullptr;
  return m != nullptr && m->kind == SimulatedSurfaceMaterialKind ? m->surface.get() : nullptr;
}

const MaterialEntry* SurfaceRippleManager::GetSurfaceResource(const SceneNode* node) {
  const MaterialEntry* m = node != nullptr ? NodeMaterial(*node) : nullptr;
  return m != nullptr && m->kind == RippleSurfaceMaterialKind ? m : nullptr;
}

bool SurfaceRippleManager::IsMaterialKind(const SceneNode* node, int32_t kind) {
  const MaterialEntry* m = node != nullptr ? NodeMaterial(*node) : nullptr;
  return m != nullptr && m->kind == kind;
}

void SurfaceRippleManager::CollectGridInstances(const SurfaceView& view, int32_t counts[8]) {
  for (int32_t l = 0; l < 8; ++l) counts[l] = 0;
  if (instances_ == nullptr) return;
  int32_t proxyCounts[8];
  // One set of arrays for the view: each proxy's instances follow the ones
  // before, and a level that runs full ends the view's collection.
  for (GridSurfaceProxy* grid : gridProxies_) {
    const bool room = grid->CollectInstances(view, proxyCounts, instances_, counts);
    for (int32_t l = 0; l < 8; ++l) counts[l] += proxyCounts[l];
    if (!room) break;
  }
}

}  // namespace engine
