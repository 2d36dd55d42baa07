/*
 * Places script-driven UI elements over world positions once per update. Update resolves the
 * camera, records its state in `view`, builds a yaw-only view matrix and the safe area, then runs
 * the marker pass and the panel pass, which both read those results. Markers are projected to
 * screen fractions, held inside the safe area and mapped to reference pixels; panels are placed as
 * 3D elements in the world. Script objects become native targets and cameras either through their
 * own native or through a resolver that other code installs. A changed-only update repeats just
 * the flagged markers and leaves panels and counts alone.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>

#include "render/frame/render_camera.h"
#include "script/shared/vector_ops.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "ui/elements/ui_element.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/ui_shared.h"
#include "ui/world/ui_world_constants.h"
#include "ui/world/ui_world_markers.h"
#include "ui/world/ui_world_math.h"
#include "ui/world/ui_world_objects.h"
#include "script/jobbindings/native_class.h"
#include "engine/hook_directory.h"

namespace engine {

using namespace world_ui;

namespace {

// The manager constructed last. An older one being destroyed does not clear it.
UiWorldMarkerManager* g_singleton = nullptr;

bool IsFinitePlacement(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}
std::atomic<UiWorldTargetResolver> g_targetResolver{nullptr};
ENGINE_HOOK_SLOT(UiWorldTargetResolver, "map HUD", g_targetResolver.load() != nullptr);
std::atomic<UiWorldCameraResolver> g_cameraResolver{nullptr};
ENGINE_HOOK_SLOT(UiWorldCameraResolver, "map HUD", g_cameraResolver.load() != nullptr);

constexpr Float3 kWorldUp{0.0f, 1.0f, 0.0f};

bool Live(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

int32_t ArrayCount(const ScriptRef& array) {
  const ScriptArrayPayload* payload = GetScriptArray(array);
  return payload != nullptr ? payload->Count() : 0;
}

// Works in either direction, as `from` may lie above or below `to`: Ramp(0.95, 0.9, 1) and
// Ramp(0.05, 0.1, 0) both give 0.5. When the two ends coincide it becomes a step, which avoids
// dividing by zero.
float Ramp(float value, float from, float to) {
  // 1 at `from`, 0 at `to`, linear between, never below 0 (and 1 on the
  // inner side of `from`).
  if (std::fabs(to - from) < kEpsilon) return value < to ? 1.0f : 0.0f;
  const float t = (value - from) / (to - from);
  return std::clamp(1.0f - t, 0.0f, 1.0f);
}

}  // namespace

// --- object resolution ----------------------------------------------------------

void SetUiWorldTargetResolver(UiWorldTargetResolver resolver) { g_targetResolver.store(resolver); }
// Returns the resolver that was installed, so the caller can chain to it and restore it later.
UiWorldCameraResolver SetUiWorldCameraResolver(UiWorldCameraResolver resolver) {
  return g_cameraResolver.exchange(resolver);
}
// Clears the slot only if it still holds this resolver; one installed later by someone else stays
// in place.
void RemoveUiWorldCameraResolver(UiWorldCameraResolver resolver) {
  g_cameraResolver.compare_exchange_strong(resolver, nullptr);
}

// The object's own native wins and the resolver is asked only when there is none. Null and
// destroyed objects never reach the resolver.
UiWorldTarget* UiWorldTargetOf(ScriptObject* object) {
  if (!Live(object)) return nullptr;
  if (UiWorldTarget* target = CountedNativeOf<UiWorldTarget>(object)) return target;
  const UiWorldTargetResolver resolver = g_targetResolver.load();
  return resolver != nullptr ? resolver(object) : nullptr;
}

UiWorldCamera* UiWorldCameraOf(ScriptObject* object) {
  if (!Live(object)) return nullptr;
  if (UiWorldCamera* camera = CountedNativeOf<UiWorldCamera>(object)) return camera;
  const UiWorldCameraResolver resolver = g_cameraResolver.load();
  return resolver != nullptr ? resolver(object) : nullptr;
}

// --- the 3D stage ----------------------------------------------------------------

void UiElement::SetPanel3D(UiWorldCamera* camera, float scaleValue) {
  // Nothing is sent without a camera, without a usable display value, or while display updates are
  // suppressed.
  if (camera == nullptr || displayValue.Code() < UiBool || suppressDisplayUpdates != 0) return;
  Matrix4 m = camera->ViewMatrix();
  // The camera's matrix keeps its translation in the last row. Transposing moves it to the last
  // column, which is the layout view3D is filled in, three rows of four.
  m.Transpose();
  // W = V x S with S the uniform scale: each of V's 3x3 columns scaled, the
  // translation column kept.
  const float s = scaleValue * kStageK1;
  UiDisplayInfo block;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) block.view3D[r * 4 + c] = m.m[r][c] * (c < 3 ? s : 1.0f);
  }
  float r = camera->AspectValue();
  // Keeps the division below away from a zero aspect.
  if (std::fabs(r) < kStageK2) r = kStageK3;
  const float ratio = kStageK3 / r;
  // The engine's own lens: depth 0 at the near plane, 1 at the far one.
  RenderCamera lens;
  lens.fieldOfView = camera->FieldOfView() * kStageK4 * kStageK5;
  lens.aspect = ratio;
  lens.nearDistance = camera->NearDistance();
  lens.farDistance = camera->FarDistance();
  lens.UpdateMatrices();
  Matrix4 p = lens.projection;
  // The projection gets the same transpose as the view, so both blocks share one layout.
  p.Transpose();
  for (int i = 0; i < 16; ++i) block.projection3D[i] = p.m[i / 4][i % 4];
  block.mask = kStageMask;
  displayValue.SetDisplayProperties(block);
}

// --- manager -----------------------------------------------------------------------

UiWorldMarkerManager::UiWorldMarkerManager() {
  g_singleton = this;
  // The scene view's created and destroyed callables (the map HUD's).
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  if (hooks.sceneViewCreated) hooks.sceneViewCreated(this);
}

UiWorldMarkerManager::~UiWorldMarkerManager() {
  // Cleared before the destroyed hook runs, so code called from there no longer finds this manager
  // through Get(). The references are dropped after the hook, which can still read them.
  if (g_singleton == this) g_singleton = nullptr;
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  if (hooks.sceneViewDestroyed) hooks.sceneViewDestroyed(this);
  safeBottomRight.Reset();
  safeTopLeft.Reset();
  panels.Reset();
  kept.Reset();
  panelStage.Reset();
  camera.Reset();
  anchor.Reset();
  markers.Reset();
  weakSelf.Release();
}

UiWorldMarkerManager* UiWorldMarkerManager::Get() { return g_singleton; }

void UpdateWorldMarkers(float deltaSeconds, bool changedOnly) {
  if (UiWorldMarkerManager* manager = UiWorldMarkerManager::Get()) manager->Update(deltaSeconds, changedOnly);
}

void UiWorldMarkerManager::Update(float deltaSeconds, bool changedOnly) {
  UiWorldCamera* cam = UiWorldCameraOf(camera.Get());
  const bool doMarkers = ArrayCount(markers) > 0 && cam != nullptr;
  // Panels are left to the full pass.
  const bool doPanels = !changedOnly && ArrayCount(panels) > 0 && cam != nullptr;
  // Reset ahead of the early returns, so an update with nothing to place also clears the flag and
  // drops the previous view.
  dirty = false;
  view = UiWorldView{};
  // A changed-only update keeps the counts of the last full one.
  if (!changedOnly) stats = UiWorldStats{};
  if (!doMarkers && !doPanels) return;
  cam->Refresh();
  // Resolved again because Refresh may have changed what the script object stands for; the pointer
  // from before the call is not used further.
  cam = UiWorldCameraOf(camera.Get());
  if (cam == nullptr || !cam->IsActive()) return;
  view.camera = cam;
  view.cameraPosition = cam->Position();
  view.forwardDirection = cam->ForwardDirection();
  view.headingDirection = cam->HeadingDirection();
  UiWorldTarget* anchorTarget = UiWorldTargetOf(anchor.Get());
  // Without an anchor, distances for marker scaling are measured from the camera.
  view.anchorPosition = anchorTarget != nullptr ? anchorTarget->Position() : view.cameraPosition;
  const UiWorldViewport viewport = cam->Viewport();
  view.viewport[0] = viewport.x;
  view.viewport[1] = viewport.y;
  view.viewport[2] = viewport.width;
  view.viewport[3] = viewport.height;
  view.viewportWidth = viewport.width;
  view.viewportHeight = viewport.height;
  if (UiManager* ui = GetUiManager()) {
    view.renderWidth = static_cast<float>(ui->GetDisplaySettings()->viewWidth);
    view.renderHeight = static_cast<float>(ui->GetDisplaySettings()->viewHeight);
  }

  // Yaw-only frame: the view direction laid flat.
  Float3 right = Cross(kWorldUp, view.headingDirection);
  right = LengthSquared(right) >= kLengthEpsilon ? Normalize(right) : Float3{0.0f, 1.0f, 0.0f};
  const Float3 forward = Cross(right, kWorldUp);
  // Flipped only after forward has been derived from it, so forward keeps its direction for either
  // handedness.
  if (!cam->RightHanded()) right = -right;
  const Float3& eye = view.cameraPosition;
  const Float3 axes[3] = {right, kWorldUp, forward};
  for (int c = 0; c < 3; ++c) {
    // Axes go in the columns and the translation in the last row, so a point times column c equals
    // Dot(point - eye, axes[c]).
    viewMatrix[0][c] = axes[c].x;
    viewMatrix[1][c] = axes[c].y;
    viewMatrix[2][c] = axes[c].z;
    viewMatrix[c][3] = 0.0f;
    viewMatrix[3][c] = -Dot(eye, axes[c]);
  }
  viewMatrix[3][3] = 1.0f;

  // Every later step divides by these.
  if (view.viewportWidth <= 0 || view.viewportHeight <= 0 || view.renderWidth <= 0 || view.renderHeight <= 0 ||
      referenceWidth <= 0 || referenceHeight <= 0) {
    return;
  }
  // Has to precede both passes, which read the safe edges, the aspect ratio and the corner sizes
  // it stores.
  ComputeSafeArea();
  if (doMarkers) MarkerPass(deltaSeconds, changedOnly);
  if (doPanels) PanelPass();
}

// Turns the safe corners, given in reference pixels with y pointing down, into screen fractions
// with y pointing up. With a 1920 x 1080 reference, a top left corner of (96, 54) gives safeLeft
// 0.05 and safeTop 0.95.
void UiWorldMarkerManager::ComputeSafeArea() {
  const float w = referenceWidth, h = referenceHeight;
  float topLeft[2] = {w * kSafeDefaultTopLeft[0], h * kSafeDefaultTopLeft[1]};
  float bottomRight[2] = {w * kSafeDefaultBottomRight[0], h * kSafeDefaultBottomRight[1]};
  float corner[2];
  // The default corner stays when no finite vector can be read.
  if (ReadFiniteScriptVector2(safeTopLeft, corner)) std::copy(corner, corner + 2, topLeft);
  if (ReadFiniteScriptVector2(safeBottomRight, corner)) std::copy(corner, corner + 2, bottomRight);
  const float xtl = topLeft[0], ytl = topLeft[1], xbr = bottomRight[0], ybr = bottomRight[1];
  safeLeft = xtl / w;
  safeBottom = 1.0f - ybr / h;
  safeRight = xbr / w;
  safeTop = 1.0f - ytl / h;
  // The clamped values are written back to the fields, so a later reader sees them within 0 to 1.
  cornerRoundingX = std::clamp(cornerRoundingX, 0.0f, 1.0f);
  cornerRoundingY = std::clamp(cornerRoundingY, 0.0f, 1.0f);
  safeCentreY = (safeBottom + safeTop) * 0.5f;
  safeCentreX = (safeRight + safeLeft) * 0.5f;
  // Rounding is a share of the half size: 0 leaves square corners and 1 makes the radius reach the
  // centre.
  cornerRadiusY = (safeTop - safeCentreY) * cornerRoundingY;
  cornerRadiusX = (safeRight - safeCentreX) * cornerRoundingX;
  viewportAspect = view.renderWidth / view.renderHeight;
  referenceAspect = w / h;
  viewportWider = viewportAspect > referenceAspect;
  // Never below 1, whichever of the two is wider. A 1920 x 1200 view (1.6) with a 1920 x 1080
  // reference (1.778) gives about 1.111, so g is 0.9.
  aspectRatio = std::max(1.0f, std::max(viewportAspect, referenceAspect) / std::min(viewportAspect, referenceAspect));
  // The reference area fills the screen's width (narrower screens, bars
  // above and below) or its height (wider ones): its edges move towards the
  // centre by 1 / aspectRatio on the other axis, as the marker placement
  // maps them back.
  const float g = 1.0f / aspectRatio;
  // In the narrower case only the vertical edges move: with g = 0.9, a top edge at 54 of 1080
  // becomes 0.5 - (0.05 - 0.5) * 0.9 = 0.905. safeRight already has its final value from above.
  if (!viewportWider) {
    safeBottom = 0.5f - (ybr / h - 0.5f) * g;
    safeLeft = xtl / w;
    safeTop = 0.5f - (ytl / h - 0.5f) * g;
  } else {
    safeBottom = 1.0f - ybr / h;
    safeLeft = (xtl / w - 0.5f) * g + 0.5f;
    safeRight = (xbr / w - 0.5f) * g + 0.5f;
    safeTop = 1.0f - ytl / h;
  }
  safeHalfWidth = safeRight - safeCentreX;
  safeHalfHeight = safeTop - safeCentreY;
  // Half lengths of the straight parts of the edges. Full rounding leaves nothing here, and
  // ClampToSafeArea then treats the area as one ellipse.
  innerHalfWidth = safeHalfWidth - cornerRadiusX;
  innerHalfHeight = safeHalfHeight - cornerRadiusY;
}

// Returns a screen fraction with y up for world point p, where v is the same point in view space.
// A point in front goes through the camera. Any other lands on a circle around the screen centre
// in the direction of its flat bearing, so something directly behind appears at the bottom.
Float2 UiWorldMarkerManager::ProjectToScreen(const Float3& p, const Float3& v, float minDepth, bool clamp) const {
  // hx and hz are the point's offsets to the right and forward in the yaw-only frame, so camera
  // pitch does not affect the bearing.
  const float hx = p.x * viewMatrix[0][0] + p.y * viewMatrix[1][0] + p.z * viewMatrix[2][0] + viewMatrix[3][0];
  const float hz = p.x * viewMatrix[0][2] + p.y * viewMatrix[1][2] + p.z * viewMatrix[2][2] + viewMatrix[3][2];
  const float h = std::sqrt(hx * hx + hz * hz);
  if (minDepth < v.z && v.z > kEpsilon && view.camera != nullptr && view.viewport[2] > 0 && view.viewport[3] > 0) {
    const Float2 px = view.camera->ViewToPixels(v);
    Float2 s{(px.x - view.viewport[0]) / view.viewport[2], (px.y - view.viewport[1]) / view.viewport[3]};
    if (clamp && (s.x < 0 || s.x > 1 || s.y < 0 || s.y > 1)) {
      const float t = std::fabs(AngleBetweenVectors(v, {0, 0, 1})) / kDegToRad;
      // Close to the side the projected position runs far off, while a point behind uses its
      // bearing. Between the two, the angle moves from the projected direction (a) towards the
      // bearing (b) as t grows, which keeps a marker from jumping when it passes the side.
      if (kSideBlendStart < t && t < kRightAngle) {
        const float a = SignedAngle2D(s - Float2{0.5f, 0.5f}, {0.0f, -1.0f});
        const Float2 bearing = h < kEpsilon ? Float2{0.0f, -1.0f} : Float2{hx / h, hz / h};
        const float b = SignedAngle2D(bearing, {0.0f, -1.0f});
        const float angle = ((b - a) * (t - kSideBlendStart) * kSideBlendScale + a) * kDegToRad;
        s = {std::cos(angle) * kEdgeRadius + 0.5f, 0.5f - std::sin(angle) * kEdgeRadius};
      }
    }
    return s;
  }
  if (h >= kEpsilon) return {hx / h * kEdgeRadius + 0.5f, hz / h * kEdgeRadius + 0.5f};
  // Not in front and with no horizontal offset, so there is no bearing to show.
  return {kNowhere[0], kNowhere[1]};
}

// Returns true when the point may stay where it is. `clamped` is written only when the result is
// false, so callers must not read it otherwise.
bool UiWorldMarkerManager::ClampToSafeArea(const Float2& s, Float2* clamped) const {
  const Float2 centreOfScreen{0.5f, 0.5f};
  // Without rounding on one of the axes, the area is a plain rectangle.
  if (cornerRoundingX < kEpsilon || cornerRoundingY < kEpsilon) {
    if (safeLeft < s.x && s.x < safeRight && safeBottom < s.y && s.y < safeTop) return true;
    *clamped = IntersectRayWithRectEdges(s, {safeLeft, safeBottom}, {safeRight, safeTop});
    return false;
  }
  const Float2 c{safeCentreX, safeCentreY};
  const float a = safeHalfWidth, b = safeHalfHeight;
  const float ex = s.x - c.x, ey = s.y - c.y;
  // Quick accept for points inside the ellipse that spans the area. It is multiplied out to avoid
  // dividing by the half sizes. Points between this ellipse and the rounded border go on to the
  // edge tests, cross nothing and return true at the end.
  if (ey * ey * a * a + ex * ex * b * b < a * a * b * b) return true;
  Float2 hit;
  if (innerHalfWidth < kEpsilon || innerHalfHeight < kEpsilon) {
    if (SegmentEllipseIntersect(centreOfScreen, s, c, a, b, &hit)) {
      *clamped = hit;
      return false;
    }
    return true;
  }
  const float iw = innerHalfWidth, ih = innerHalfHeight;
  // The left and right edges, limited to the straight part between the corners.
  if (ih > kEpsilon) {
    for (const float side : {-1.0f, 1.0f}) {
      const float x = c.x + side * a;
      if (SegmentIntersect(centreOfScreen, s, {x, c.y - ih}, {x, c.y + ih}, &hit)) {
        *clamped = hit;
        return false;
      }
    }
  }
  if (iw > kEpsilon) {
    for (const float side : {1.0f, -1.0f}) {
      const float y = c.y + side * b;
      if (SegmentIntersect(centreOfScreen, s, {c.x - iw, y}, {c.x + iw, y}, &hit)) {
        *clamped = hit;
        return false;
      }
    }
  }
  // Corners: top right, top left, bottom right, bottom left.
  const float corners[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (const auto& k : corners) {
    const Float2 edgeEndA{c.x + k[0] * a, c.y + k[1] * ih};
    const Float2 edgeEndB{c.x + k[0] * iw, c.y + k[1] * b};
    Float2 chord;
    // The chord joins the ends of two neighbouring straight edges. Only a segment that crosses it
    // can leave through this corner, which keeps the ellipse test from matching the rest of the
    // corner's ellipse.
    if (!SegmentIntersect(centreOfScreen, s, edgeEndA, edgeEndB, &chord)) continue;
    const Float2 cornerCentre{c.x + k[0] * iw, c.y + k[1] * ih};
    if (SegmentEllipseIntersect(centreOfScreen, s, cornerCentre, cornerRadiusX, cornerRadiusY, &hit)) {
      *clamped = hit;
      return false;
    }
  }
  return true;
}

// Needs view.camera, so it is only usable once Update has filled the view.
Float2 UiWorldMarkerManager::ScreenPoint(const Float3& point, bool clampToSafe) const {
  const Float3 v = view.camera->WorldToView(point);
  Float2 s = ProjectToScreen(point, v, 0.0f, true);
  Float2 clamped;
  if (clampToSafe && !ClampToSafeArea(s, &clamped)) s = clamped;
  return s;
}

void UiWorldMarkerManager::MarkerPass(float deltaSeconds, bool changedOnly) {
  // The array may be changed by what a placement calls: read it afresh.
  for (int32_t i = 0; i < ArrayCount(markers); ++i) {
    const ScriptArrayPayload* array = GetScriptArray(markers);
    UiWorldMarker* marker = UiWorldMarkerOf(array->At(i).AsObject());
    // An unchanged marker is skipped in the changed-only pass whatever its
    // parts: tested first, the pass costs little more than the array walk.
    if (marker == nullptr || (changedOnly && !marker->changed)) continue;
    UiElement* element = marker->Element();
    // PlaceMarker uses the target without a null check and relies on this test.
    if (element == nullptr || UiWorldTargetOf(marker->target.Get()) == nullptr) continue;
    PlaceMarker(marker, element, deltaSeconds, changedOnly);
  }
}

void UiWorldMarkerManager::PlaceMarker(UiWorldMarker* marker, UiElement* element, float deltaSeconds,
                                       bool changedOnly) {
  UiWorldTarget* target = UiWorldTargetOf(marker->target.Get());
  if (!target->IsValid() || (changedOnly && !marker->changed)) return;
  // Cleared before the work below, so a change flagged during the placement is kept for the next
  // pass. A marker with an invalid target returns earlier and keeps its flag.
  marker->changed = false;
  // The counts are the full pass's: the changed-only pass repeats markers.
  if (!changedOnly) ++stats.markersSeen;
  const Float3 p = target->Position();
  const Float3 v = view.camera->WorldToView(p);
  Float2 s = ProjectToScreen(p, v, 0.0f, true);
  // Saved before the new state overwrites it; the scale reset further down needs to know whether
  // the marker has just left the screen.
  marker->wasOnScreen = marker->onScreen;
  Float2 clamped;
  marker->onScreen = ClampToSafeArea(s, &clamped);
  if (!marker->onScreen) s = clamped;
  const float distance = marker->visibilityDistance;
  // Compared as squares, which saves the root. This distance is from the camera, while the scale
  // below uses the distance from the anchor.
  const bool far = LengthSquared(p - view.cameraPosition) > distance * distance;
  if (!marker->VisibilityStep(this, far)) return;
  const float d = Length(p - view.anchorPosition);
  marker->Tick(deltaSeconds);
  marker->Refresh();
  if (!changedOnly && (marker->flags & UiWorldMarker::ShownBit) != 0) ++stats.markersShown;

  float x, y;
  // Undoes the narrowing from ComputeSafeArea and turns y downwards. With aspectRatio 1.111 and a
  // 1080 reference height, s.y = 0.905 gives 0.5 - 0.405 * 1.111 = 0.05, which is 54 pixels from
  // the top.
  if (viewportWider) {
    x = (s.x - 0.5f) * aspectRatio + 0.5f;
    y = 1.0f - s.y;
  } else {
    x = s.x;
    y = 0.5f - (s.y - 0.5f) * aspectRatio;
  }
  x *= referenceWidth;
  y *= referenceHeight;

  float scale = 1.0f;
  if (marker->onScreen) {
    // A marker's own scale range counts only if all four values are positive; otherwise the
    // manager's range is used whole.
    const bool own = marker->scaleNear > 0 && marker->scaleFar > 0 && marker->distanceNear > 0 && marker->distanceFar > 0;
    scale = own ? LerpByKey(marker->scaleNear, marker->scaleFar, marker->distanceNear, marker->distanceFar, d)
                : LerpByKey(scaleNear, scaleFar, distanceNear, distanceFar, d);
  }

  const bool inTransition = (marker->flags & UiWorldMarker::InTransitionBit) != 0;
  UiElement* arrow = UiElementOf(marker->arrowElement.Get());
  float rotation = 0.0f;
  // An arrow on a marker that is off screen, not pinned and not in transition gets rotation 0.
  if (arrow != nullptr && !(!marker->onScreen && !marker->pinWhenOffscreen && !inTransition)) {
    Float2 q;
    // With nothing to point at, the arrow points away from the screen centre. A live object that
    // resolves to no target gives a zero direction, which keeps the last rotation.
    if (!Live(marker->pointAt.Get())) {
      q = s - Float2{0.5f, 0.5f};
    } else {
      UiWorldTarget* pointAt = UiWorldTargetOf(marker->pointAt.Get());
      q = (pointAt != nullptr ? ScreenPoint(pointAt->Position(), true) : s) - s;
    }
    if (LengthSquared(q) * kDirectionScale >= kEpsilon) {
      rotation = SignedAngle2D({0.0f, 0.5f}, q);
      if (marker->onScreen) rotation = marker->LimitRotation(rotation);
    } else {
      rotation = marker->lastRotation;
    }
  }

  // Finite corners and reference sizes can still be large enough to
  // overflow the projection: the element keeps its last placement rather
  // than taking a NaN or infinity into the movie's placement.
  const float placedScale = (!marker->pinWhenOffscreen && !inTransition) || marker->onScreen ? scale : 1.0f;
  if (!IsFinitePlacement({x + placedScale * marker->offsetX, y + placedScale * marker->offsetY,
                          scale * kNaturalScale, rotation})) {
    // forceScale and lastPosition stay untouched, so a forced scale is still pending for the next
    // valid placement.
    return;
  }

  // Apply.
  if ((!marker->pinWhenOffscreen && !inTransition) || marker->onScreen) {
    element->SetScaleX(scale * kNaturalScale);
    element->SetScaleY(scale * kNaturalScale);
  } else {
    // Off screen, a pinned marker keeps the natural scale, so it is set only on leaving the screen
    // or on request.
    if (marker->wasOnScreen || marker->forceScale) {
      element->SetScaleX(kNaturalScale);
      element->SetScaleY(kNaturalScale);
    }
    // The offset below must match the natural size of the element, not the distance scale.
    scale = 1.0f;
  }
  if (arrow != nullptr) {
    arrow->SetRotation(rotation);
    marker->lastRotation = rotation;
  }
  element->SetXY(x + scale * marker->offsetX, y + scale * marker->offsetY);
  marker->forceScale = false;
  marker->lastPosition = p;
}

void UiWorldMarkerManager::PanelPass() {
  UiWorldCamera* cam = view.camera;
  // The stage receives the camera before the panels are placed.
  if (UiElement* stage = UiElementOf(panelStage.Get()); stage != nullptr && stage->displayValue.IsLive()) {
    stage->SetPanel3D(cam, kStageScale);
  }
  const Matrix4 cameraWorld = cam->WorldMatrix();
  const Float3 first = cam->ForwardDirection();
  // The limits may be given in either order; both are held between level and vertical.
  float lo = std::clamp(panelTiltStart, 0.0f, kRightAngle), hi = std::clamp(panelTiltEnd, 0.0f, kRightAngle);
  if (hi < lo) std::swap(lo, hi);
  float tilt = 0.0f;
  if (hi - lo >= kEpsilon) {
    // The camera's angle above or below the horizon in degrees. With limits of 30 and 60, a view
    // 45 degrees down gives a tilt of 0.5. The result is not clamped here, since PlacePanel
    // handles values beyond both ends. Equal limits leave it at 0, for panels that only turn about
    // the vertical.
    const float elevation = std::fabs(AngleBetweenVectors(-first, kWorldUp) / kDegToRad - kRightAngle);
    tilt = (elevation - lo) / (hi - lo);
  }
  const float fx = view.viewportWidth * kRenderScale / referenceWidth;
  const float fy = view.viewportHeight * kRenderScale / referenceHeight;
  for (int32_t i = 0; i < ArrayCount(panels); ++i) {
    const ScriptArrayPayload* array = GetScriptArray(panels);
    UiWorldPanel* panel = UiWorldPanelOf(array->At(i).AsObject());
    if (panel != nullptr) PlacePanel(panel, cameraWorld, tilt, fx, fy);
  }
}

void UiWorldMarkerManager::PlacePanel(UiWorldPanel* panel, const Matrix4& cameraWorld, float tilt, float fx,
                                      float fy) {
  UiElement* element = UiElementOf(panel->element.Get());
  if (element == nullptr) return;
  UiWorldTarget* target = UiWorldTargetOf(panel->target.Get());
  if (target == nullptr || !target->IsValid() || !panel->enabled) {
    element->SetVisible(false);
    return;
  }
  UiWorldCamera* cam = view.camera;
  const float nearDistance = cam->NearDistance();
  const Float3 p = target->Position();
  const Float3 v = cam->WorldToView(p);
  float visible = 1.0f;
  // In front of the near plane or behind the camera. A panel that isn't kept is hidden here; a
  // kept one continues with visible = 0, which sends it into the pinned branch further down.
  if (v.z < nearDistance + kEpsilon) {
    if (!panel->keepWhenBehind) {
      element->SetVisible(false);
      element->SetXY(0.0f, 0.0f);
      return;
    }
    visible = 0.0f;
  }

  Float3 angles;
  if (!panel->faceCamera) {
    angles = target->Orientation();
  } else {
    Quaternion orientation = Quaternion::FromMatrix(cameraWorld);
    // At full tilt the panel takes the camera's orientation. Near zero it only turns about the
    // vertical to face the camera, and between those it blends the two.
    if (tilt < kFullTilt) {
      Float3 d = view.cameraPosition - p;
      d.y = 0.0f;
      // A panel directly above or below the camera has no yaw to derive, so it keeps the camera's
      // orientation.
      if (LengthSquared(d) >= kLengthEpsilon) {
        d = Normalize(d);
        // Points from the panel to the camera. For a panel at (6, 0, 30) and a camera at the
        // origin, atan2(-6, -30) is about -168.7 degrees.
        const float yaw = std::atan2(d.x, d.z) / kDegToRad;
        const Quaternion look = Quaternion::FromEulerAngles({0.0f, yaw, 0.0f});
        orientation = tilt > kEpsilon ? Quaternion::Slerp(look, orientation, tilt) : look;
      }
    }
    angles = Quaternion::ToEulerAngles(orientation);
  }

  Float2 s = ProjectToScreen(p, v, nearDistance, panel->keepWhenBehind);
  if (visible > 0.0f) {
    const float l = panel->keepWhenBehind ? safeLeft : kPanelEdgeMargin[0];
    const float b = panel->keepWhenBehind ? safeBottom : kPanelEdgeMargin[1];
    const float r = panel->keepWhenBehind ? safeRight : kPanelEdgeMargin[2];
    const float t = panel->keepWhenBehind ? safeTop : kPanelEdgeMargin[3];
    // The nearest edge decides, as the smallest ramp wins. Kept panels start fading at the safe
    // area, others at the fixed margins.
    visible = std::min({visible, Ramp(s.x, r, 1.0f), Ramp(s.y, t, 1.0f), Ramp(s.x, l, 0.0f), Ramp(s.y, b, 0.0f)});
  }

  float size[2] = {kNaturalScale, kNaturalScale};
  float vector[2];
  if (ReadFiniteScriptVector2(panel->size, vector)) std::copy(vector, vector + 2, size);
  float depthScale = kNaturalScale;
  if (panel->referenceDistanceMin > 0 || panel->referenceDistanceMax > 0) {
    // A single positive limit serves as both. The filled-in value is stored on the panel and stays
    // there.
    if (panel->referenceDistanceMin <= 0) panel->referenceDistanceMin = panel->referenceDistanceMax;
    if (panel->referenceDistanceMax <= 0) panel->referenceDistanceMax = panel->referenceDistanceMin;
    const float z = v.z;
    // With limits of 10 and 40, a depth of 5 gives 0.5, 20 gives 1 and 80 gives 2. Outside the
    // range the size follows the depth, so the size on screen holds steady there.
    const float factor = z < panel->referenceDistanceMin   ? z / panel->referenceDistanceMin
                         : z > panel->referenceDistanceMax ? z / panel->referenceDistanceMax
                                                           : 1.0f;
    size[0] *= factor;
    size[1] *= factor;
    depthScale *= factor;
  }

  Float3 position = p;
  if (panel->keepWhenBehind) {
    // Kept panels are held to the plain rectangle; corner rounding is not applied to them.
    if (!(safeLeft < s.x && s.x < safeRight && safeBottom < s.y && s.y < safeTop)) {
      s = IntersectRayWithRectEdges(s, {safeLeft, safeBottom}, {safeRight, safeTop});
    }
    // Any fading at all switches a kept panel to its pinned form: set at the near distance under
    // its screen point, with a size that replaces the one worked out above.
    if (visible < 1.0f) {
      const Float2 pixels{s.x * view.viewport[2] + view.viewport[0], s.y * view.viewport[3] + view.viewport[1]};
      position = cam->PixelsToWorld(pixels, nearDistance);
      float clampedSize[2] = {kNaturalScale, kNaturalScale};
      if (ReadFiniteScriptVector2(panel->clampedSize, vector)) std::copy(vector, vector + 2, clampedSize);
      size[0] = -(fx * clampedSize[0]);
      size[1] = fy * clampedSize[1];
      depthScale = kEpsilon;
    }
  } else {
    // Other panels fade by shrinking, so visible = 0.25 means a quarter of the size, and at zero
    // they are hidden.
    if (std::fabs(visible) < kEpsilon) {
      element->SetVisible(false);
      return;
    }
    size[0] *= visible;
    size[1] *= visible;
    depthScale *= visible;
  }

  // A panel with a value that isn't finite is hidden, unlike a marker, which keeps its last
  // placement.
  if (!IsFinitePlacement({size[0], size[1], depthScale, angles.x, angles.y, angles.z, position.x * kPanelUnit,
                          position.y * kPanelUnit, position.z * kPanelUnit})) {
    element->SetVisible(false);
    return;
  }
  element->SetScale(size[0], -size[1], -depthScale);
  element->SetRotations(angles.x, angles.y, angles.z);
  element->SetPosition(position.x * kPanelUnit, position.y * kPanelUnit, position.z * kPanelUnit);
  element->SetVisible(true);
  // Reached only by panels that were really placed, as each hidden case returns earlier.
  ++stats.panelsShown;
}

}  // namespace engine
