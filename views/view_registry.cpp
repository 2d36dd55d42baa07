/*
 * Keeps the program's camera views in numbered slots, passes slots 0 and 1 to the renderer, and
 * answers projection and visibility questions about them. A camera component makes its own view,
 * and ApplyRequestedView moves it between slots through SetView, which keeps the view's index, the
 * counter and the renderer in step. Before the frame's graph runs, TakeViewVolumes copies the
 * views' frustums under a lock, and the model test reads that copy. ViewModule::Init installs
 * these functions in the other systems and Shutdown takes them out again, while the registry
 * itself outlives the module.
 */
#include "views/view_registry.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <new>

#include "core/components/animated_model.h"
#include "core/entity/transform_attachment.h"
#include "core/globals/config_variable.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "core/motion/motion_module.h"
#include "views/camera_services.h"
#include "views/target_tracking.h"
#include "engine/log.h"
#include "render/frame/renderer.h"
#include "render/frame/view_culling.h"
#include "core/scene/model_instance.h"
#include "render/scene/scene_module.h"
#include "platform/os/window.h"
#include "script/curves/curve.h"
#include "script/utility/picking.h"
#include "script/utility/step_sequence.h"
#include "core/objects/models/model_object.h"

namespace engine {

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float DegreesToRadians = Pi / 180.0f;
// EngineArray does not know its element type, so calls that resize, insert or remove are passed
// one of these words. The word must belong to the same type that ArrayAt reads from that array.
constexpr uint32_t ViewPointerWord = ElementWordOf<View*>();
constexpr uint32_t SlotWord = ElementWordOf<NumberedViewSlot>();
constexpr uint32_t ComponentPointerWord = ElementWordOf<CameraComponent*>();

constinit LogSite g_badSlot(5, "views", "view slot {} is outside 0..15");

// All view bookkeeping in one place. A main view is either counted or listed as pending, never
// both, and SetView relies on that when it takes the view out again. Nothing here is locked.
struct Registry {
  EngineArray mainViews;         // View*, element 0 only
  EngineArray numberedViews;     // NumberedViewSlot, slot i at i - 1
  EngineArray pendingMainViews;  // View*, ascending by address
  EngineArray cameraComponents;  // CameraComponent*
  // Views of destroyed camera components, kept allocated until FreeSpareViews.
  EngineArray spareViews;        // View*
  FrontJobNode* viewJob = nullptr;
  // Init moves this number into the job and Shutdown moves it back, so views placed before or
  // after the module's life stay counted.
  int32_t viewCountWithoutJob = 0;  // counts kept while the module is down
  Matrix4 viewMatrix;
  float valueA = 0.0f, valueB = 0.0f, valueC = 0.0f;
};

// Built on first use, so a camera component constructed before ViewModule::Init already finds the
// registry ready.
Registry& R() {
  static Registry registry;
  return registry;
}

void AddCount() {
  if (R().viewJob != nullptr) R().viewJob->AddCount();
  else ++R().viewCountWithoutJob;
}

void RemoveCount() {
  if (R().viewJob != nullptr) R().viewJob->RemoveCount();
  else --R().viewCountWithoutJob;
}

// The pending position of a view: its index when present, else where it
// would go (with *found false).
int32_t PendingPosition(View* view, bool* found) {
  // Binary search over the sorted list. The index also serves as the insertion point that keeps
  // the order: with views at addresses 10 and 30, looking up 20 gives 1 and not found. An empty
  // list gives 0.
  const EngineArray& list = R().pendingMainViews;
  View** items = ArrayItems<View*>(list);
  // std::less is used because a plain < on pointers to unrelated objects has no guaranteed order.
  View** at = std::lower_bound(items, items + list.count, view, std::less<View*>());
  *found = at != items + list.count && *at == view;
  return static_cast<int32_t>(at - items);
}

BoolVariable ScriptedMainViewSetting("views.scriptedMain", false);

// The frame renders the main view, or the front end's own camera without
// one, and view 1 beside it while there is one.
void ShowMainView() {
  // Called by SetView after slot 0 or 1 has changed. Without a scene front end or renderer there
  // is nothing to tell.
  const SceneFrontEnd* front = GetSceneFrontEnd();
  if (front == nullptr || front->renderer == nullptr) return;
  View* main = GetMainView();
  front->renderer->activeCamera = main != nullptr ? static_cast<RenderCamera*>(main) : front->camera;
  // Null when slot 1 is empty, which takes the second camera away from the renderer again.
  front->renderer->secondCamera = GetView(1);
}

// Counterpart of NewView: the block comes from EngineAlloc, so the destructor is called by hand
// and the memory goes back through EngineFree, not delete.
void DeleteView(View* view) {
  if (view == nullptr) return;
  view->~View();
  EngineFree(view);
}

// Returns null when the allocation fails. A camera component stores that null, so its code tests
// view_ before use.
View* NewView() {
  void* block = EngineAlloc(sizeof(View), alignof(View));
  return block != nullptr ? ::new (block) View() : nullptr;
}

}  // namespace

// The setting is read on each call. Off, the player has slot 0 and the scripted camera slot 1; on,
// the two swap, so they never share an index.
bool ScriptedViewIsMain() { return ScriptedMainViewSetting.Value(); }
int32_t PlayerViewIndex() { return ScriptedViewIsMain() ? 1 : 0; }
int32_t ScriptedViewIndex() { return ScriptedViewIsMain() ? 0 : 1; }

// ---------------------------------------------------------------------------
// View

View::View() {
  // Derives the radian angle and the aspect from the default degrees and ratio, so both pairs
  // agree before a setter has run.
  fieldOfView = verticalFovDegrees * DegreesToRadians;
  aspect = 1.0f / heightOverWidth;
}

bool View::SetVerticalFov(float degrees) {
  // Half the angle goes through a tangent, which has no usable value at 0 or 180 degrees. A
  // rejected angle leaves the old one in place.
  if (!std::isfinite(degrees) || degrees <= 0.0f || degrees >= 180.0f) return false;
  verticalFovDegrees = degrees;
  fieldOfView = degrees * DegreesToRadians;
  return true;
}

bool View::SetHorizontalFov(float degrees) {
  if (!std::isfinite(degrees) || degrees <= 0.0f || degrees >= 180.0f) return false;
  // Converts with the ratio of the moment: 90 degrees at a height over width of 0.5625 gives 2 *
  // atan(1 * 0.5625), about 58.7 degrees vertical. SetAspect does not redo this, so set the ratio
  // first.
  const float vertical = 2.0f * std::atan(std::tan(0.5f * degrees * DegreesToRadians) * heightOverWidth);
  return SetVerticalFov(vertical / DegreesToRadians);
}

bool View::SetAspect(float ratio) {
  // The ratio is height over width: a 16:9 picture is passed as 0.5625, and aspect becomes about
  // 1.78.
  if (!std::isfinite(ratio) || ratio <= 0.0f) return false;
  heightOverWidth = ratio;
  aspect = 1.0f / ratio;
  return true;
}

void View::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  viewportX = x;
  viewportY = y;
  viewportWidth = width;
  viewportHeight = height;
}

void View::SetFrame(const Float3& position, const Float3& up, const Float3& left, const Float3& forward) {
  // Callers give the left axis while the matrix stores right in row 0, then up, forward and the
  // position. The axes are stored as given; the projection functions read them as perpendicular
  // unit vectors.
  const Float3 right = -left;
  world = Matrix4::Identity();
  world.m[0][0] = right.x, world.m[0][1] = right.y, world.m[0][2] = right.z;
  world.m[1][0] = up.x, world.m[1][1] = up.y, world.m[1][2] = up.z;
  world.m[2][0] = forward.x, world.m[2][1] = forward.y, world.m[2][2] = forward.z;
  world.SetTranslation(position);
}

namespace {

Float3 Row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The lens scales: x and y of the projection.
void LensScales(const View& v, float* xs, float* ys) {
  *ys = 1.0f / std::tan(0.5f * (v.fieldOfView > 0.0f ? v.fieldOfView : 1.0f));
  *xs = *ys * v.heightOverWidth;
}

}  // namespace

Float2 View::ProjectRelative(const Float3& relative) const {
  // The argument is an offset from the camera, not a world point; its part along the forward row
  // is the depth.
  const float depth = Dot(relative, Row(world, 2));
  // A point beside or behind the camera gives the same empty result as a missing viewport. A
  // caller that must tell this from a real position tests the depth first, as NormalisedFromWorld
  // does.
  if (depth <= 1e-6f || viewportWidth <= 0 || viewportHeight <= 0) return {};
  float xs, ys;
  LensScales(*this, &xs, &ys);
  const float nx = Dot(relative, Row(world, 0)) / depth * xs;
  const float ny = Dot(relative, Row(world, 1)) / depth * ys;
  // Screen y grows downwards, hence 1 - ny. In a 1920 x 1080 viewport at the origin, nx = 0 and ny
  // = 1 give (960, 0), the middle of the top edge.
  return {static_cast<float>(viewportX) + (nx + 1.0f) * 0.5f * static_cast<float>(viewportWidth),
          static_cast<float>(viewportY) + (1.0f - ny) * 0.5f * static_cast<float>(viewportHeight)};
}

// Undoes ProjectRelative. The result is not unit length: its forward part is exactly 1, so
// multiplying it by a depth reaches the plane at that depth. Without a viewport it is the forward
// axis.
Float3 View::ScreenToDirection(const Float2& screen) const {
  if (viewportWidth <= 0 || viewportHeight <= 0) return Row(world, 2);
  float xs, ys;
  LensScales(*this, &xs, &ys);
  const float nx = (screen.x - static_cast<float>(viewportX)) / static_cast<float>(viewportWidth) * 2.0f - 1.0f;
  const float ny = 1.0f - (screen.y - static_cast<float>(viewportY)) / static_cast<float>(viewportHeight) * 2.0f;
  return Row(world, 2) + Row(world, 0) * (nx / xs) + Row(world, 1) * (ny / ys);
}

Float3 View::ScreenToWorld(const Float2& screen) const {
  // Because the direction advances 1 along forward, this lands on the near plane and not on a
  // sphere around the camera.
  return Position() + ScreenToDirection(screen) * nearDistance;
}

// Gives the point under the screen position in the plane that faces the view and passes through
// the given point.
Float3 View::ScreenToWorldAt(float x, float y, const Float3& point) const {
  const float depth = Dot(point - Position(), Row(world, 2));
  return Position() + ScreenToDirection({x, y}) * depth;
}

Float2 View::NormalisedFromScreen(const Float2& screen) const {
  const float w = static_cast<float>(viewportWidth), h = static_cast<float>(viewportHeight);
  // Flips y so that it grows upwards: with a height of 1080 and no offset or bias, screen y 0
  // becomes 1 and 1080 becomes 0.
  return {(screen.x - static_cast<float>(viewportX)) / w + rectBiasX,
          (h - screen.y + static_cast<float>(viewportY)) / h + rectBiasY};
}

bool View::NormalisedFromWorld(const Float3& point, Float2* out) const {
  const Float3 relative = point - Position();
  // Tested here because the projection cannot report it. On false the output is left untouched.
  if (Dot(relative, Row(world, 2)) <= 1e-6f) return false;
  *out = NormalisedFromScreen(ProjectRelative(relative));
  return true;
}

// ---------------------------------------------------------------------------
// Registry

int32_t CountViews() {
  // Looks at the main slot alone, so the result is 0 or 1 whatever the numbered slots hold.
  // GetViewCount returns the separate counter.
  const EngineArray& main = R().mainViews;
  return main.count > 0 && ArrayAt<View*>(main, 0) != nullptr ? 1 : 0;
}

View* GetView(int32_t index) {
  // A view in no slot has index -1; answering null for it lets ApplyRequestedView ask without a
  // test of its own.
  if (index < 0) return nullptr;
  if (index == 0) return GetMainView();
  const EngineArray& numbered = R().numberedViews;
  return index - 1 < numbered.count ? ArrayAt<NumberedViewSlot>(numbered, index - 1).view : nullptr;
}

View* GetMainView() {
  const EngineArray& main = R().mainViews;
  return main.count > 0 ? ArrayAt<View*>(main, 0) : nullptr;
}

namespace {

// Grows but never shrinks, filling new slots with empty ones. Asking for slot 3 first therefore
// also creates slots 1 and 2.
bool GrowNumbered(int32_t slots) {
  EngineArray& numbered = R().numberedViews;
  const NumberedViewSlot empty;
  return numbered.count >= slots || numbered.ResizeFilled(slots, SlotWord, &empty);
}

}  // namespace

// Puts a view into a slot, or empties the slot when view is null. The view that was there gets
// index -1. A slot the new view already holds elsewhere is not cleared; ApplyRequestedView does
// that beforehand. The counted flag matters for slot 0 alone.
bool SetView(int32_t index, View* view, bool counted) {
  if (index < 0 || index >= ViewSlotCount) {
    g_badSlot.LogInt(index);
    return false;
  }
  if (index >= 1) {
    if (!GrowNumbered(index)) return false;
    // Taken after the growth, which may move the elements.
    NumberedViewSlot& slot = ArrayAt<NumberedViewSlot>(R().numberedViews, index - 1);
    // The old view leaves before the new one enters, so putting the same view back ends with the
    // right index and an unchanged count.
    if (slot.view != nullptr) {
      slot.view->viewIndex = -1;
      RemoveCount();
    }
    if (view != nullptr) {
      view->viewIndex = index;
      AddCount();
    }
    slot.view = view;
    if (index == 1) ShowMainView();
    return true;
  }
  EngineArray& main = R().mainViews;
  // The main slot is created on first use, as one null element.
  if (main.count == 0) {
    View* none = nullptr;
    if (!main.ResizeFilled(1, ViewPointerWord, &none)) return false;
  }
  View*& slot = ArrayAt<View*>(main, 0);
  if (slot != nullptr) {
    slot->viewIndex = -1;
    bool found;
    // Undoes whichever way the outgoing view was entered: a pending one leaves the list, a counted
    // one lowers the counter.
    const int32_t at = PendingPosition(slot, &found);
    if (found) R().pendingMainViews.RemoveAt(at, 1, ViewPointerWord);
    else RemoveCount();
  }
  if (view != nullptr) {
    view->viewIndex = 0;
    if (counted) {
      AddCount();
    } else {
      bool found;
      const int32_t at = PendingPosition(view, &found);
      // Inserted at the position the search returned, which keeps the list sorted and free of
      // duplicates.
      if (!found) R().pendingMainViews.InsertAt(at, 1, &view, ViewPointerWord);
    }
  }
  // Has to come before ShowMainView, which reads the slot back through GetMainView.
  slot = view;
  ShowMainView();
  return true;
}

bool SetViewValue(int32_t index, int32_t value) {
  // Slot 0 is a bare pointer without a value, so the range starts at 1. The value stays when
  // SetView changes the slot's view.
  if (index < 1 || index >= ViewSlotCount) {
    g_badSlot.LogInt(index);
    return false;
  }
  if (!GrowNumbered(index)) return false;
  ArrayAt<NumberedViewSlot>(R().numberedViews, index - 1).value = value;
  return true;
}

const EngineArray& GetNumberedViews() { return R().numberedViews; }
int32_t NumberedViewCount() { return R().numberedViews.count; }

// Points into the array, so do not hold the result across a call that may grow it.
const NumberedViewSlot* GetNumberedViewSlot(int32_t index) {
  const EngineArray& numbered = R().numberedViews;
  return index >= 1 && index - 1 < numbered.count ? &ArrayAt<NumberedViewSlot>(numbered, index - 1) : nullptr;
}

int32_t PendingMainViewCount() { return R().pendingMainViews.count; }

// Reads the counter from wherever AddCount and RemoveCount currently keep it.
int32_t GetViewCount() { return R().viewJob != nullptr ? R().viewJob->count : R().viewCountWithoutJob; }

FrontJobNode* GetViewJob() { return R().viewJob; }

namespace {
CountedJobNode* g_viewUpdateJob = nullptr;
}

// Stores the pointer and nothing more; the job is neither run nor freed here.
void SetViewUpdateJob(CountedJobNode* job) { g_viewUpdateJob = job; }
CountedJobNode* GetViewUpdateJob() { return g_viewUpdateJob; }

void SetViewMatrix(const Matrix4& matrix) { R().viewMatrix = matrix; }
// Points at the registry's own matrix, so a pointer kept by a caller shows later changes,
// including the reset to identity in Init.
const Matrix4* GetViewMatrix() { return &R().viewMatrix; }
float SetViewSettingA(float value) { return R().valueA = value; }
float GetViewSettingA() { return R().valueA; }
float SetViewSettingB(float value) { return R().valueB = value; }
float GetViewSettingB() { return R().valueB; }
float SetViewSettingC(float value) { return R().valueC = value; }
float GetViewSettingC() { return R().valueC; }

int32_t SpareViewCount() { return R().spareViews.count; }

// The views here left their slots in the component's destructor, so the registry no longer refers
// to them elsewhere. Resizing to 0 leaves the array usable for further components.
void FreeSpareViews() {
  EngineArray& spare = R().spareViews;
  for (int32_t i = 0; i < spare.count; ++i) DeleteView(ArrayAt<View*>(spare, i));
  spare.Resize(0, ViewPointerWord);
}

// ---------------------------------------------------------------------------
// Camera component

CameraComponent::CameraComponent() : EntityComponent(6), view_(NewView()) {
  // Grow takes the address of the element, and this has none, hence the local.
  CameraComponent* self = this;
  R().cameraComponents.Grow(ComponentPointerWord, &self);
}

// The view is not deleted here. It leaves its slot first, so the renderer stops using it, and then
// joins the spare views; a pointer to it stays valid until FreeSpareViews.
CameraComponent::~CameraComponent() {
  if (view_ != nullptr) {
    if (view_->viewIndex != -1) SetView(view_->viewIndex, nullptr, true);
    R().spareViews.Grow(ViewPointerWord, &view_);
  }
  requestedViewIndex = -1;
  EngineArray& list = R().cameraComponents;
  for (int32_t i = 0; i < list.count; ++i) {
    if (ArrayAt<CameraComponent*>(list, i) == this) {
      list.RemoveAt(i, 1, ComponentPointerWord);
      break;
    }
  }
  owner.Reset();
  fovDriver.Reset();
}

void CameraComponent::ApplyRequestedView() {
  if (view_ == nullptr) return;
  // Is -1 while the view is in no slot; a negative request therefore means that the view should be
  // taken out.
  const int32_t current = view_->viewIndex;
  if (current == requestedViewIndex) return;
  // Clears the old slot only if this view is the one in it. For index -1 GetView returns null, so
  // SetView is not called with a bad index.
  if (GetView(current) == view_) SetView(current, nullptr, true);
  if (requestedViewIndex >= 0) SetView(requestedViewIndex, view_, true);
}

float CameraComponent::GetEffectiveFieldOfView() const {
  // The curve's value is added to the base angle and the sum held between 1 and FovMax: 60 with a
  // curve value of -70 gives 1. Without a curve the base angle is returned unclamped.
  const Curve* driver = GetScriptCurve(fovDriver);
  if (driver == nullptr) return fieldOfView;
  const float sum = fieldOfView + driver->Evaluate(driverParameter);
  return std::max(std::min(sum, FovMax), 1.0f);
}

View* GetOwnerView(const CameraComponent* component) {
  return component != nullptr ? component->OwnedView() : nullptr;
}

const EngineArray& GetCameraComponents() { return R().cameraComponents; }

// ---------------------------------------------------------------------------
// Module

bool RegisterViewModule();
void UnregisterViewModule();
bool RegisterOrbitCameraModule();
void UnregisterOrbitCameraModule();

namespace {
// The job is given the address of this pointer, which therefore needs static storage.
const char* const ViewJobName = "";

// The camera of a view for view attachments.
bool ViewCameraMatrix(int32_t index, Matrix4* out) {
  const View* view = GetView(index);
  if (view == nullptr) return false;
  *out = view->world;
  return true;
}

// What view-change steps of step sequences watch: the view of a camera
// component or holder object, else (no object) the primary view.
bool ReadStepView(ScriptObject* viewObject, script::StepViewSample* out) {
  // An object without a view makes the read fail; it does not fall back to the main view.
  const View* view = viewObject != nullptr ? CameraOfObject(viewObject) : GetView(0);
  if (view == nullptr) return false;
  out->position = view->Position();
  out->direction = Row(view->world, 2);
  out->identity = script::FormatStepViewIdentity(view);
  return true;
}

// The main view as the picking functions see it. The pointer is the cursor
// in the game window's client area; the view's rectangle bias shifts it by
// fractions of the viewport: x = cursor x - bias x * width, y = (cursor y +
// 0) * 1 - bias y * height.
const View* AsView(const void* view) { return static_cast<const View*>(view); }
// Filled by position, so the order must match PickingViewOps. The lambdas capture nothing and so
// convert to plain function pointers, and the view travels through them as const void*.
const script::PickingViewOps kPickingOps{
    [] { return static_cast<const void*>(GetView(0)); },
    [](const void* view, float x, float y) { return AsView(view)->ScreenToWorld({x, y}); },
    [](const void* view, float x, float y) { return AsView(view)->ScreenToDirection({x, y}); },
    [](const void* view, const Float3& relative, float* x, float* y) {
      const View* v = AsView(view);
      // Same depth test as in ProjectRelative, repeated because its empty result cannot be told
      // from a real position.
      if (Dot(relative, Row(v->world, 2)) <= 1e-6f) return false;
      const Float2 screen = v->ProjectRelative(relative);
      *x = screen.x;
      *y = screen.y;
      return true;
    },
    [](const void* view) { return AsView(view)->Position(); },
    [](const void* view, float out[7]) {
      const View* v = AsView(view);
      platform::WindowPoint cursor;
      platform::GetCursorPosition(&cursor);
      // Without a game window the cursor stays in screen coordinates.
      if (const platform::Window* window = platform::GetGameWindow()) window->ScreenToClient(&cursor);
      out[0] = static_cast<float>(cursor.x);
      out[1] = v->rectBiasX;
      out[2] = static_cast<float>(v->viewportWidth);
      out[3] = static_cast<float>(cursor.y);
      out[4] = 0.0f;
      out[5] = 1.0f;
      // The y bias arrives already multiplied and negated, while x passes bias and width
      // separately. Cursor y 300 with bias 0.1 and height 1000 gives (300 + 0) * 1 - 100 = 200.
      out[6] = -v->rectBiasY * static_cast<float>(v->viewportHeight);
    },
};

// Model levels of detail measure their distance from the main view.
bool MainViewPosition(Float3* out) {
  const View* view = GetMainView();
  if (view == nullptr) return false;
  *out = view->Position();
  return true;
}

}  // namespace

namespace {

// The frustums last taken; the first count entries are valid. It has its own lock so that the
// visibility test can run beside TakeViewVolumes.
struct SeenVolumes {
  std::mutex lock;
  ViewFrustum frustums[ViewSlotCount];
  int32_t count = 0;
};

SeenVolumes& Seen() {
  static SeenVolumes seen;
  return seen;
}

}  // namespace

void TakeViewVolumes() {
  // Gathered in a local array first, so the lock is held for the copy alone and not for the matrix
  // work.
  ViewFrustum taken[ViewSlotCount];
  int32_t count = 0;
  for (int32_t i = 0; i < ViewSlotCount; ++i) {
    const View* view = GetView(i);
    if (view == nullptr) continue;
    // From the view's own frame and lens, not from matrices the renderer
    // may not have derived yet.
    RenderCamera camera = *view;
    // Works on a copy of the camera, so the view's own matrices are not touched.
    camera.UpdateMatrices();
    // Empty slots are skipped and the results packed: with views in slots 0 and 3, the second
    // frustum belongs to slot 3.
    taken[count++] = ViewFrustumOf(camera.viewProjection);
  }
  SeenVolumes& seen = Seen();
  std::lock_guard<std::mutex> guard(seen.lock);
  std::copy(taken, taken + count, seen.frustums);
  seen.count = count;
}

bool ModelSeenByAView(const ModelInstance* model) {
  if (model == nullptr) return false;
  Float3 low, high;
  model->GetWorldBox(&low, &high);
  SeenVolumes& seen = Seen();
  std::lock_guard<std::mutex> guard(seen.lock);
  // One frustum that may hold the model's world box is enough. With no views, or a null model, the
  // answer is false.
  for (int32_t i = 0; i < seen.count; ++i) {
    if (FrustumMayContain(seen.frustums[i], low, high)) return true;
  }
  return false;
}

// Views farther than the range are passed over, and so are those whose
// volume leaves the point out.
bool PointSeenByAView(const Float3& point, float range) {
  // Squares are compared to avoid a root: at range 10 a point 12 away fails, since 100 < 144. A
  // point exactly at the range still passes.
  const float rangeSquared = range * range;
  for (int32_t i = 0; i < CountViews(); ++i) {
    const View* view = GetView(i);
    if (view == nullptr) continue;
    const Float3 d = point - view->Position();
    if (rangeSquared < d.x * d.x + d.y * d.y + d.z * d.z) continue;
    RenderCamera camera = *view;
    camera.UpdateMatrices();
    // The point is passed as both corners, as a box without size. This reads the live view and not
    // the stored frustums.
    if (!FrustumMayContain(ViewFrustumOf(camera.viewProjection), point, point)) continue;
    return true;
  }
  return false;
}

// Steps that can fail come before the functions are installed in other systems, so a failed start
// installs none of them.
bool ViewModule::Init(ServiceRegistry*) {
  if (!RegisterViewModule()) {
    LogFatal("View module", "The camera services could not be registered.");
    return false;
  }
  if (!RegisterMotorFactories()) {
    LogFatal("View module", "The character motor's class and query makers could not be registered.");
    return false;
  }
  if (!RegisterOrbitCameraModule()) {
    LogFatal("View module", "The orbit camera could not be registered.");
    return false;
  }
  CurveMotionClassHandler::Register();
  TargetTrackerModule::Init();
  // A job left from an earlier start is kept, together with its count.
  if (R().viewJob == nullptr) {
    void* block = EngineAlloc(sizeof(FrontJobNode), alignof(FrontJobNode));
    if (block == nullptr) {
      LogFatal("View module", "The view job could not be made.");
      return false;
    }
    R().viewJob = ::new (block) FrontJobNode(&ViewJobName, -1);
    // The count moves over and the stand-alone number is cleared, so no view is counted twice.
    R().viewJob->count = R().viewCountWithoutJob;
    R().viewCountWithoutJob = 0;
  }
  R().viewMatrix = Matrix4::Identity();
  // The animated models update only while a view sees them.
  TakeViewVolumes();
  RemovePreGraphFunction(&TakeViewVolumes);  // one entry, however often the module starts
  AddPreGraphFunction(&TakeViewVolumes);
  // The frustums were taken once just above, so the test has data even before the first frame.
  SetModelVisibilityTest(&ModelSeenByAView);
  SetNodeSeenTest(&PointSeenByAView);
  SetViewCameraFunction(&ViewCameraMatrix);
  SetMainViewPositionSource(&MainViewPosition);
  script::SetStepViewReader(&ReadStepView);
  script::SetPickingViewOps(&kPickingOps);
  return true;
}

// Removes the installed functions first, so the other systems stop calling in here before the job
// and the classes go.
void ViewModule::Shutdown(ServiceRegistry*) {
  SetModelVisibilityTest(nullptr);
  SetNodeSeenTest(nullptr);
  RemovePreGraphFunction(&TakeViewVolumes);
  script::SetPickingViewOps(nullptr);
  script::SetStepViewReader(nullptr);
  SetViewCameraFunction(nullptr);
  // The setter returns the source that was installed. If another one had replaced this module's,
  // it is put back.
  if (const ViewPositionSource other = SetMainViewPositionSource(nullptr); other != &MainViewPosition)
    SetMainViewPositionSource(other);
  if (FrontJobNode* job = R().viewJob) {
    // Saved before the job is dropped, so that views removed after the shutdown still lower the
    // right number.
    R().viewCountWithoutJob = job->count;
    R().viewJob = nullptr;
    job->~FrontJobNode();
    EngineFree(job);
  }
  TargetTrackerModule::Shutdown();
  CurveMotionClassHandler::Unregister();
  UnregisterOrbitCameraModule();
  UnregisterViewModule();
  FreeSpareViews();
  // FreeSpareViews only empties the array; this gives its storage back.
  R().spareViews.Free();
  // The numbered slots go with the module once no view holds one (a view
  // still registered keeps its slot for the next start).
  EngineArray& numbered = R().numberedViews;
  // One occupied slot is enough to keep the whole array, including the values stored in the empty
  // slots.
  bool empty = true;
  for (int32_t i = 0; i < numbered.count; ++i) empty = empty && ArrayAt<NumberedViewSlot>(numbered, i).view == nullptr;
  if (empty) numbered.Free();
}

}  // namespace engine
