/*
 * Drives the game's camera views from one shared display description. Camera components and camera
 * holders both turn it into an aspect and a viewport on their View, and turn a matrix into the
 * view's frame. Two callbacks keep this current: one at frame begin applies the slots that
 * components asked for, one before the job graph refits each listed holder. The rest exposes
 * cameras to scripts: thunks resolve the native object, read the arguments and call the
 * conversions, which raise script errors for bad input. RegisterViewModule hooks all of this up
 * and UnregisterViewModule takes it down again.
 */
#include "views/camera_services.h"

#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_node.h"
#include "core/objects/script/part_script.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "views/component_thunks.h"
#include "engine/script/binding_table.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/utility/bound_thunks.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

constexpr float Pi = 3.14159265358979f;
// Multiplying by this gives half the angle in radians, and dividing goes back to full degrees: 90
// degrees becomes Pi / 4, whose tangent is 1.
constexpr float HalfAngle = Pi / 360.0f;  // degrees to half-angle radians
// One tolerance serves several units: aspect ratios, degrees, the vertical shift and a squared
// length. Changing it moves all of these limits together.
constexpr float SmallThreshold = 1e-4f;
// The fixed aspect (height over width) at which a horizontal angle turns
// into a vertical one.
constexpr float FovConversionAspect = 9.0f / 16.0f;
// Describes the element type to the untyped array. Grow and Resize on g_holders must both be given
// this same word.
constexpr uint32_t HolderPointerWord = ElementWordOf<CameraHolder*>();

constexpr std::string_view NoCamera = "the camera has no view";
constexpr std::string_view NoPoint = "a point argument is missing";
constexpr std::string_view BadSlot = "the view slot is outside 0..15";
constexpr std::string_view NoTransform = "the transform argument is missing";
// A camera frame or a conversion of a point that is no finite number would
// give the view, or the script, no number back.
constexpr std::string_view NotFinitePoint = "a point argument is not finite";
constexpr std::string_view NotFiniteTransform = "the transform argument is not finite";

CameraOverride g_override = nullptr;
// Holds plain pointers without a count of its own. The constructor adds an entry and Unregister
// takes it out, so a holder must leave the list before its memory goes.
EngineArray g_holders;  // CameraHolder*
// Negative while the frame-begin callback is not added; otherwise the key needed to remove it.
int32_t g_assignmentsKey = -1;
bool g_holdersAdded = false;

// The limit is on the size of the angle, so negative angles down to -FovMax pass too. The finite
// test turns away NaN and infinities.
bool FovUsable(float degrees) { return std::isfinite(degrees) && std::fabs(degrees) <= FovMax; }

// Applies to the height only: 720 lines become 360 when the flag is set, which halves height over
// width as well.
float HeightFactor(const DisplayDescription& d) { return d.fixedHeightFactor ? DisplayHeightFactor : 1.0f; }

// An aspect that differs enough from the camera's is applied; true then.
bool ApplyAspect(View* camera, float aspect) {
  // Written as a negated >= so that a NaN difference also counts as no change; a plain < would let
  // NaN through to SetAspect.
  if (!(std::fabs(aspect - camera->heightOverWidth) >= SmallThreshold)) return false;
  return camera->SetAspect(aspect);
}

// Logged at level 5 and raised as the script's error.
void RaiseMissing(std::string_view text) { RaiseScriptError(nullptr, text); }

}  // namespace

// Built with its defaults on the first call. Callers get the one shared instance by reference, so
// a change made through it is picked up by the next projection update.
DisplayDescription& GetDisplayDescription() {
  static DisplayDescription display;
  return display;
}

void SetCameraOverride(CameraOverride override) { g_override = override; }

// ---------------------------------------------------------------------------
// Camera component: frame, projection, field of view

void CameraComponent::SetFrameFromMatrix(const Matrix4& matrix) {
  // A component without a view stops here, before any callback and before the arrival at the end.
  View* camera = OwnedView();
  if (camera == nullptr) return;
  Matrix4 m = matrix;
  Matrix4 base;
  // With an attachment that evaluates, the given matrix is taken relative to it; if there is none
  // or Evaluate fails, the matrix is used as it came.
  if (attachment && attachment->Evaluate(&base)) m = base * m;
  // Read once, before the callbacks, because both the override test and the arrival at the end
  // depend on it.
  const bool inSlot = camera->viewIndex != -1;
  // Only a camera in a slot is offered to the override. When that accepts, the change callbacks
  // are skipped together with the frame.
  if (!(inSlot && g_override != nullptr && g_override(camera))) {
    OnFrameChanged();
    OnViewChanged(1);
    if (std::fabs(verticalShift) >= SmallThreshold) {
      // Tilts the camera by a share of its half angle, measured on the image plane. With 60
      // degrees and a shift of 0.5: tan(30) = 0.577, times 0.5 = 0.289, so about 16.1 degrees. A
      // shift of 1 tilts by exactly half the vertical field of view.
      const float angle = std::atan(std::tan(camera->verticalFovDegrees * HalfAngle) * verticalShift);
      m.RotateX(angle, MatrixOrder::Local);
    }
    // Must come after the tilt, since the axes are read from the rows of the turned matrix. Row 0
    // points right and SetFrame is given left, hence the minus signs.
    camera->SetFrame(m.GetTranslation(), {m.m[1][0], m.m[1][1], m.m[1][2]}, {-m.m[0][0], -m.m[0][1], -m.m[0][2]},
                     {m.m[2][0], m.m[2][1], m.m[2][2]});
  }
  // Made even when the override took the frame, so the job still gets its arrival from a camera in
  // a slot.
  if (inSlot && GetViewUpdateJob() != nullptr) GetViewUpdateJob()->Arrive();
}

void CameraComponent::UpdateProjection() {
  View* camera = OwnedView();
  if (camera == nullptr) return;
  const DisplayDescription& d = GetDisplayDescription();
  // Scales only heights that come from the display; a fixed height is used as given.
  const float k = HeightFactor(d);
  const float h = fixedHeight != 0 ? static_cast<float>(fixedHeight) : static_cast<float>(d.renderHeight) * k;
  const float w = fixedWidth != 0 ? static_cast<float>(fixedWidth) : static_cast<float>(d.renderWidth);
  // With the default 1280 by 720 display and square pixels this is 720 / 1280 = 0.5625. Listeners
  // are told only if the aspect really was applied, so an unchanged display causes no notice each
  // time.
  if (ApplyAspect(camera, h / (w * d.pixelAspect))) OnViewChanged(1);
  // Each axis is chosen on its own: a fixed size starts at 0, while a free one takes the display's
  // origin and viewport size. The aspect above uses the render size instead, so the two may
  // differ.
  camera->SetViewport(fixedWidth != 0 ? 0 : d.originX, fixedHeight != 0 ? 0 : d.originY,
                      fixedWidth != 0 ? fixedWidth : d.viewportWidth,
                      fixedHeight != 0 ? fixedHeight : static_cast<int32_t>(static_cast<float>(d.viewportHeight) * k));
}

// Converts through the tangent of the half angle, as angles do not scale linearly. A horizontal 90
// gives tan(45) * 0.5625 = 0.5625, so about 58.7 degrees vertically. The fixed 9:16 ratio is used
// whatever the camera's current aspect is.
float CameraComponent::GetVerticalFov() const {
  float f = GetEffectiveFieldOfView();
  if (!fovIsVertical) f = std::atan(std::tan(f * HalfAngle) * FovConversionAspect) / HalfAngle;
  return f;
}

// Pushes the angle to the view only when it moved by at least the threshold, or when forced. The
// secondary angle is passed on in every case, even without a view.
void CameraComponent::ApplyFov(bool force) {
  View* camera = OwnedView();
  const float f = GetVerticalFov();
  if (camera != nullptr && (force || std::fabs(f - camera->verticalFovDegrees) >= SmallThreshold)) {
    camera->SetVerticalFov(f);
  }
  SetViewSettingC(secondaryAngle);
}

// ---------------------------------------------------------------------------
// Camera holders

CameraHolder::CameraHolder() {
  // Grow takes the address of the element, and `this` has no address, so it is copied to a local
  // first.
  CameraHolder* self = this;
  g_holders.Grow(HolderPointerWord, &self);
}

CameraHolder::~CameraHolder() {
  // The View is a member and dies with the holder, so its slot must be emptied first. The
  // comparison keeps a camera that has since taken over the same slot from being thrown out.
  if (camera.viewIndex != -1 && GetView(camera.viewIndex) == &camera) SetView(camera.viewIndex, nullptr, true);
  Unregister();
}

// Fills the gap with the last entry, so the order is not kept: removing B from A, B, C, D leaves
// A, D, C. A second call finds nothing and does nothing, which lets the destructor call it after
// an explicit Unregister.
void CameraHolder::Unregister() {
  for (int32_t i = 0; i < g_holders.count; ++i) {
    if (ArrayAt<CameraHolder*>(g_holders, i) != this) continue;
    ArrayAt<CameraHolder*>(g_holders, i) = ArrayAt<CameraHolder*>(g_holders, g_holders.count - 1);
    g_holders.Resize(g_holders.count - 1, HolderPointerWord);
    return;
  }
}

// Tests the angle again because `fov` is a public field and can be written without going through
// SetFov.
void CameraHolder::ApplyStoredFov() {
  if (!FovUsable(fov)) return;
  if (fovIsVertical) camera.SetVerticalFov(fov);
  else camera.SetHorizontalFov(fov);
}

void CameraHolder::SetFov(float degrees) {
  // An unusable angle is dropped without an error, and the earlier one stays in force.
  if (!FovUsable(degrees)) return;
  fov = degrees;
  ApplyStoredFov();
}

// Does not convert the stored number: 50 degrees across becomes 50 degrees up and down, so the
// picture changes.
void CameraHolder::SetFovIsVertical(bool vertical) {
  fovIsVertical = vertical;
  ApplyStoredFov();
}

void CameraHolder::AssignToView(int32_t slot) {
  const int32_t current = camera.viewIndex;
  // Comes before the range test, so asking for -1 while in no slot is a quiet no-op.
  if (slot == current) return;
  // The view set holds 16 views: a script asking for another slot is told.
  if (slot < -1 || slot >= ViewSlotCount) return RaiseMissing(BadSlot);
  // The old slot is left before the new one is asked for, so the camera is not in two at once. If
  // SetView then refuses the new slot, the old one is not taken back.
  if (current != -1 && GetView(current) == &camera) SetView(current, nullptr, true);
  if (slot == -1) return;
  // Fits the camera to the display at once instead of waiting for the next UpdateCameraHolders.
  if (SetView(slot, &camera, true)) UpdateProjection();
}

void CameraHolder::UpdateProjection() {
  const DisplayDescription& d = GetDisplayDescription();
  const float w = static_cast<float>(d.renderWidth);
  const float h = static_cast<float>(d.renderHeight) * HeightFactor(d);
  // The aspect ties a horizontal angle to its vertical one, so the stored angle has to be applied
  // again whenever the aspect changes.
  if (ApplyAspect(&camera, h / (w * d.pixelAspect))) ApplyStoredFov();
  // Uses the render size, where the component uses the viewport size. It runs for each listed
  // holder on every pass, so a size given through SetViewportSize lasts only until the next one.
  // The cast drops fractions: 721 lines halved give 360.
  camera.SetViewport(d.originX, d.originY, d.renderWidth, static_cast<int32_t>(h));
}

void CameraHolder::SetTransform(const Matrix4& t) {
  camera.SetFrame(t.GetTranslation(), {t.m[1][0], t.m[1][1], t.m[1][2]}, {-t.m[0][0], -t.m[0][1], -t.m[0][2]},
                  {t.m[2][0], t.m[2][1], t.m[2][2]});
}

void CameraHolder::SetTransform(const ScriptRef& transform) {
  const Matrix4* m = GetBoxedMatrix(&transform);
  if (m == nullptr) return RaiseMissing(NoTransform);
  // Stops before the camera is touched, so a refused matrix leaves the old frame in place.
  if (!IsFiniteMatrix(*m)) return RaiseMissing(NotFiniteTransform);
  SetTransform(*m);
}

const EngineArray& GetCameraHolders() { return g_holders; }

// ---------------------------------------------------------------------------
// Per-frame tasks

void UpdateViewAssignments() {
  if (TestGlobalFlags(FrameModeReduced) != 0) return;
  FreeSpareViews();
  const EngineArray& components = GetCameraComponents();
  for (int32_t i = 0; i < components.count; ++i) ArrayAt<CameraComponent*>(components, i)->ApplyRequestedView();
}

// Covers holders without a slot too, because construction alone puts them in the list.
void UpdateCameraHolders() {
  for (int32_t i = 0; i < g_holders.count; ++i) ArrayAt<CameraHolder*>(g_holders, i)->UpdateProjection();
}

// ---------------------------------------------------------------------------
// Queries

bool GetViewTransform(int32_t slot, Matrix4* out) {
  if (slot >= ViewSlotCount) return false;
  const View* view = GetView(slot);
  if (view == nullptr) return false;
  *out = view->world;
  return true;
}

void NewCameraTransformObject(const View* camera, ScriptRef* out) {
  out->Reset();
  if (camera != nullptr) CreateMatrixScriptObject(out, &camera->world);
}

namespace {

bool InRect(const Float2& a, const Float2& b, const View* camera, const Float3& point) {
  // Tested before any conversion, as an empty viewport has no normalised coordinates.
  if (camera == nullptr || camera->viewportWidth <= 0 || camera->viewportHeight <= 0) return false;
  const Float2 na = camera->NormalisedFromScreen(a), nb = camera->NormalisedFromScreen(b);
  Float2 p;
  if (!camera->NormalisedFromWorld(point, &p)) return false;
  // Taking min and max per axis lets the corners come in either order: with corners at x 0.8 and
  // 0.2, a point at 0.5 is inside. Points on an edge count as inside.
  return p.x >= std::min(na.x, nb.x) && p.x <= std::max(na.x, nb.x) && p.y >= std::min(na.y, nb.y) &&
         p.y <= std::max(na.y, nb.y);
}

}  // namespace

bool IsPointInScreenRect(const Float2& a, const Float2& b, const View* camera, const Float3& point) {
  return InRect(a, b, camera, point);
}

bool IsObjectInScreenRect(const Float2& a, const Float2& b, const View* camera, const Entity* object) {
  // Only the entity's position is tested, not its extent, so an object that reaches into the
  // rectangle from outside gives false.
  return object != nullptr && InRect(a, b, camera, object->WorldMatrix().GetTranslation());
}

// ---------------------------------------------------------------------------
// Script-facing conversions

namespace {

// Raises nothing itself and does not test for finite values. TakeScreenPoint adds both, while
// ScreenRectThunk raises its own error.
bool ReadScreenPoint(const ScriptRef& ref, Float2* out) {
  float v[2];
  if (!ReadScriptVector2(ref, v)) return false;
  *out = {v[0], v[1]};
  return true;
}

// The point arguments of the conversions: a missing one and one that is not
// finite raise their errors (false).
bool TakeScreenPoint(const ScriptRef& ref, Float2* out) {
  if (!ReadScreenPoint(ref, out)) return RaiseMissing(NoPoint), false;
  if (!std::isfinite(out->x) || !std::isfinite(out->y)) return RaiseMissing(NotFinitePoint), false;
  return true;
}

bool TakeWorldPoint(const ScriptRef& ref, Float3* out) {
  if (!ReadScriptVector3(ref, out)) return RaiseMissing(NoPoint), false;
  if (!IsFinite(*out)) return RaiseMissing(NotFinitePoint), false;
  return true;
}

void NewVector2(const Float2& v, ScriptRef* out) {
  const float value[2] = {v.x, v.y};
  NewScriptVector2(value, out);
}

}  // namespace

// Unlike the conversions below, this one raises an error for a null camera instead of returning
// zeros. The tests run in the order camera, point, then x and y, so only the first problem is
// reported.
void ScriptScreenToWorldAt(const View* camera, float x, float y, const ScriptRef& point, ScriptRef* out) {
  out->Reset();
  Float3 p;
  if (camera == nullptr) return RaiseMissing(NoCamera);
  if (!TakeWorldPoint(point, &p)) return;
  if (!std::isfinite(x) || !std::isfinite(y)) return RaiseMissing(NotFinitePoint);
  NewScriptVector3(camera->ScreenToWorldAt(x, y, p), out);
}

void ScriptWorldToScreen(const View* camera, const ScriptRef& point, ScriptRef* out) {
  // Cleared first, so that each early return leaves the caller with null and not with an old
  // object.
  out->Reset();
  Float3 p;
  if (!TakeWorldPoint(point, &p)) return;
  // A null camera is no error here: the script gets a zero vector. The point is made relative to
  // the camera's position before it is projected.
  NewVector2(camera != nullptr ? camera->ProjectRelative(p - camera->Position()) : Float2{}, out);
}

void ScriptScreenToWorld(const View* camera, const ScriptRef& screen, ScriptRef* out) {
  out->Reset();
  Float2 s;
  if (!TakeScreenPoint(screen, &s)) return;
  NewScriptVector3(camera != nullptr ? camera->ScreenToWorld(s) : Float3{}, out);
}

void ScriptScreenToDirection(const View* camera, const ScriptRef& screen, ScriptRef* out) {
  out->Reset();
  Float2 s;
  if (!TakeScreenPoint(screen, &s)) return;
  Float3 d = camera != nullptr ? camera->ScreenToDirection(s) : Float3{};
  // Compares the squared length, so directions shorter than 0.01 are returned unscaled. That
  // includes the zero vector of a null camera, which must not be divided by its own length.
  if (LengthSquared(d) >= SmallThreshold) d = Normalize(d);
  NewScriptVector3(d, out);
}

void ScriptGetViewportSize(const View* camera, ScriptRef* out) {
  out->Reset();
  const Float2 size = camera != nullptr ? Float2{static_cast<float>(camera->viewportWidth),
                                                 static_cast<float>(camera->viewportHeight)}
                                        : Float2{};
  NewVector2(size, out);
}

// ---------------------------------------------------------------------------
// Registration

namespace {

// The traits that NativeScriptClass is built from. The hash here must equal the one that
// CameraOfObject compares against, or its match by name fails.
struct CameraComponentClass {
  using Native = CameraComponent;
  static constexpr const char* Name = "CameraComponent";
  static constexpr uint32_t ClassNameHash = CameraComponentClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return CameraComponentBindingTable(); }
  static CameraComponent* CreateDefault() { return new CameraComponent(); }
};
using CameraComponentScript = NativeScriptClass<CameraComponentClass>;

// A default holder starts with a count of 1 and is in the holder list as soon as it is
// constructed, before it has any slot.
struct CameraHolderClass {
  using Native = CameraHolder;
  static constexpr const char* Name = "CameraHolder";
  static constexpr uint32_t ClassNameHash = CameraHolderClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return CameraHolderBindingTable(); }
  static CameraHolder* CreateDefault() { return new CameraHolder(); }
};
using CameraHolderScript = NativeScriptClass<CameraHolderClass>;

CameraHolder* HolderOf(ScriptObject* self) { return CameraHolderScript::NativeOf(self); }
CameraComponent* ComponentOf(ScriptObject* self) { return CameraComponentScript::NativeOf(self); }
// This overload and the next let one thunk template serve both classes. A holder contains its
// camera, so its result is never null; a component's view may be, and the conversions must cope
// with that.
const View* CameraOf(const CameraHolder& holder) { return &holder.camera; }
const View* CameraOf(const CameraComponent& component) { return component.OwnedView(); }

// A conversion of one vector argument on the camera of a holder or a
// camera component.
template <class T, T* (*Resolve)(ScriptObject*), void (*Convert)(const View*, const ScriptRef&, ScriptRef*)>
bool ConvertThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<T>(vm, self, argc, 1, argv, Resolve, [&](T& native, ScriptArguments& args) {
    const ScriptRef point = args.ObjectRef(0);
    // Tested before converting, so an argument that could not be read is not also reported as a
    // missing point.
    if (args.Failed()) return;
    ScriptRef out;
    Convert(CameraOf(native), point, &out);
    // After a raised error `out` is still null, and that null is what gets returned.
    ReturnObject(result, static_cast<ScriptRef&&>(out));
  });
}
// Binds the native type and its resolver, so that the tables below need to name only the
// conversion.
template <void (*Convert)(const View*, const ScriptRef&, ScriptRef*)>
constexpr ScriptMethodThunk HolderConvertThunk = &ConvertThunk<CameraHolder, &HolderOf, Convert>;
template <void (*Convert)(const View*, const ScriptRef&, ScriptRef*)>
constexpr ScriptMethodThunk ComponentConvertThunk = &ConvertThunk<CameraComponent, &ComponentOf, Convert>;

template <class T, T* (*Resolve)(ScriptObject*)>
bool ViewportSizeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<T>(vm, self, argc, 0, argv, Resolve, [&](T& native, ScriptArguments&) {
    ScriptRef out;
    ScriptGetViewportSize(CameraOf(native), &out);
    ReturnObject(result, static_cast<ScriptRef&&>(out));
  });
}

bool ComponentScreenToWorldAtThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                                   ScriptValue* result) {
  return script::RunBoundMethod<CameraComponent>(vm, self, argc, 3, argv, &ComponentOf,
                                                 [&](CameraComponent& c, ScriptArguments& args) {
                                                   const float x = args.Float(0), y = args.Float(1);
                                                   const ScriptRef point = args.ObjectRef(2);
                                                   // One test after all three reads is enough, because
                                                   // the argument reader remembers a failure.
                                                   if (args.Failed()) return;
                                                   ScriptRef out;
                                                   ScriptScreenToWorldAt(c.OwnedView(), x, y, point, &out);
                                                   ReturnObject(result, static_cast<ScriptRef&&>(out));
                                                 });
}

// Field of view setters go through the same limits as the holder's.
bool ComponentFovProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<CameraComponent>(vm, self, argc, value, &ComponentOf, [&](CameraComponent& c) {
    // One thunk serves as getter and setter, and no arguments means a read. It returns the stored
    // angle, not the effective one that GetVerticalFov starts from.
    if (argc == 0) return ReturnFloat(value, c.fieldOfView);
    float degrees;
    // An angle outside the limits is ignored without an error, as in CameraHolder::SetFov.
    if (script::SetterFloat(vm, value, &degrees) && FovUsable(degrees)) c.SetFieldOfView(degrees);
  });
}

bool ComponentSecondaryAngleProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<CameraComponent>(vm, self, argc, value, &ComponentOf, [&](CameraComponent& c) {
    if (argc == 0) return ReturnFloat(value, c.secondaryAngle);
    float angle;
    // Not range-checked, unlike the field of view; any float that SetterFloat accepts is passed
    // on.
    if (script::SetterFloat(vm, value, &angle)) c.SetSecondaryAngle(angle);
  });
}

bool HolderSetViewportSizeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<CameraHolder>(vm, self, argc, 2, argv, &HolderOf,
                                              [&](CameraHolder& holder, ScriptArguments& args) {
                                                const int32_t width = args.Int(0), height = args.Int(1);
                                                if (args.Failed()) return;
                                                holder.SetViewportSize(width, height);
                                              });
}

bool HolderFovProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<CameraHolder>(vm, self, argc, value, &HolderOf, [&](CameraHolder& holder) {
    if (argc == 0) return ReturnFloat(value, holder.fov);
    float degrees;
    // No limit test is needed here, since SetFov makes it.
    if (script::SetterFloat(vm, value, &degrees)) holder.SetFov(degrees);
  });
}

bool HolderFovVerticalProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<CameraHolder>(vm, self, argc, value, &HolderOf, [&](CameraHolder& holder) {
    if (argc == 0) return ReturnBool(value, holder.fovIsVertical);
    bool vertical;
    if (script::SetterBool(vm, value, &vertical)) holder.SetFovIsVertical(vertical);
  });
}

bool HolderViewIndexProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<CameraHolder>(vm, self, argc, value, &HolderOf, [&](CameraHolder& holder) {
    if (argc == 0) return ReturnInt(value, holder.GetViewIndex());
    int32_t slot;
    // Acts at once and raises an error for a slot outside the range, whereas a component only
    // records its request.
    if (script::SetterInt(vm, value, &slot)) holder.AssignToView(slot);
  });
}

bool HolderTransformProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<CameraHolder>(vm, self, argc, value, &HolderOf, [&](CameraHolder& holder) {
    if (argc == 0) {
      ScriptRef transform;
      // The getter builds a new matrix object on every read. Changing that object does not move
      // the camera until it is assigned back.
      NewCameraTransformObject(&holder.camera, &transform);
      return ReturnObject(value, static_cast<ScriptRef&&>(transform));
    }
    ScriptObject* object = nullptr;
    if (script::SetterObject(vm, value, &object)) holder.SetTransform(ScriptRef(object));
  });
}

template <bool ObjectTest>
bool ScreenRectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // When the call cannot begin, the thunk returns without EndCall. Once it has begun, each way out
  // must go through EndCall.
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  ScriptArguments args(vm, argv);
  Float2 a, b;
  const bool haveA = ReadScreenPoint(args.ObjectRef(0), &a);
  const bool haveB = ReadScreenPoint(args.ObjectRef(1), &b);
  const View* camera = CameraOfObject(args.Object(2));
  const ScriptRef target = args.ObjectRef(3);
  // A failed read takes precedence over the missing-point and missing-camera errors below.
  if (args.Failed()) return EndCall(vm);
  if (!haveA || !haveB) {
    RaiseMissing(NoPoint);
    return EndCall(vm);
  }
  if (camera == nullptr) {
    RaiseMissing(NoCamera);
    return EndCall(vm);
  }
  bool inside = false;
  if constexpr (ObjectTest) {
    // An object that resolves to a null entity simply gives false, while the point form raises an
    // error for a missing point.
    inside = IsObjectInScreenRect(a, b, camera, ResolveEntityScriptRef(&target));
  } else {
    Float3 p;
    if (!ReadScriptVector3(target, &p)) {
      RaiseMissing(NoPoint);
      return EndCall(vm);
    }
    inside = IsPointInScreenRect(a, b, camera, p);
  }
  ReturnBool(result, inside);
  return EndCall(vm);
}

bool GetViewTransformThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t slot = args.Int(0);
  if (args.Failed()) return EndCall(vm);
  ScriptRef transform;
  Matrix4 world;
  // For an empty slot the transform stays null and is returned as such, without an error.
  if (GetViewTransform(slot, &world)) CreateMatrixScriptObject(&transform, &world);
  ReturnObject(result, static_cast<ScriptRef&&>(transform));
  return EndCall(vm);
}

void BindGlobal(uint32_t hash, ScriptMethodThunk thunk) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler = [hash, thunk](ScriptClass* scriptClass) {
    // Acts only when the handler is given a class; the same hash then names the method in that
    // class's scope.
    if (scriptClass != nullptr) ScriptVm::BindMethod(scriptClass->Scope(), hash, thunk, nullptr, nullptr);
  };
  environment->RegisterHash(hash, &handler);
}

}  // namespace

const View* CameraOfObject(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  // The pointer carries no type, so the casts below are valid only after the class has been
  // matched.
  void* native = object->GetNativeObject();
  if (native == nullptr) return nullptr;
  ScriptClass* cls = ScriptVm::ClassOfObject(object);
  if (cls == nullptr) return nullptr;
  // By the class's name and not only by the one process-wide handle: a
  // second environment (the map's, a sample's) builds the same classes, and
  // the last one built takes the handle; their objects stay cameras.
  if (cls == CameraHolderScript::Handle().Get().Get() || cls->NameHash() == CameraHolderClassHash) {
    return &static_cast<CameraHolder*>(native)->camera;
  }
  if (cls == CameraComponentScript::Handle().Get().Get() || cls->NameHash() == CameraComponentClassHash) {
    return static_cast<CameraComponent*>(native)->OwnedView();
  }
  return nullptr;
}


void RegisterCameraClasses(ScriptEnvironment* environment) {
  CameraComponentScript::RegisterWith(environment);
  CameraHolderScript::RegisterWith(environment);
}

// Can be called again without adding the per-frame tasks twice, as the key and the flag guard
// them. The class and global registrations are repeated on each call. With no environment the
// global functions are skipped, but the tasks are still added.
bool RegisterViewModule() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  RegisterCameraClasses(environment);
  BindGlobal(GetViewTransformHash, &GetViewTransformThunk);
  BindGlobal(IsObjectInScreenRectHash, &ScreenRectThunk<true>);
  BindGlobal(IsPointInScreenRectHash, &ScreenRectThunk<false>);
  if (g_assignmentsKey < 0) {
    g_assignmentsKey = FrameBeginCallbacks().Add(FrameCallableList::Function(&UpdateViewAssignments));
  }
  // Keeps the returned result, so a failed attempt leaves the flag false and the next call tries
  // again.
  if (!g_holdersAdded) g_holdersAdded = AddPreGraphFunction(&UpdateCameraHolders);
  return true;
}

// Undoes only what the guards say was added, then resets them so that the module can be registered
// again. The holder list and the camera override are left as they are.
void UnregisterViewModule() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  CameraComponentScript::Release(environment);
  CameraHolderScript::Release(environment);
  if (environment != nullptr) {
    environment->Unregister(GetViewTransformHash);
    environment->Unregister(IsObjectInScreenRectHash);
    environment->Unregister(IsPointInScreenRectHash);
  }
  if (g_assignmentsKey >= 0) FrameBeginCallbacks().Remove(g_assignmentsKey);
  g_assignmentsKey = -1;
  if (g_holdersAdded) RemovePreGraphFunction(&UpdateCameraHolders);
  g_holdersAdded = false;
}

namespace {
// Two-component vectors travel as objects of their own script class, so signatures need this named
// type where Vector3 can be used directly.
constexpr ExpectedType BoxedVector2 = expect::Class(ScriptVector2ClassHash);
}  // namespace

ScriptBindingTable* CameraHolderBindingTable() {
  using namespace expect;
  // Filled once, on the first call, and kept for the life of the program. The size must match the
  // entries, since each takes the next slot: five methods and four properties make 9.
  static ScriptBindingTableOf<9> table([](ScriptBindingTableOf<9>& t) {
    int32_t slot = 0;
    // Equal signatures share one checker (the same instance serves the
    // camera component and the orbit camera).
    t.AddMethod(0x6d7c245au, HolderConvertThunk<&ScriptWorldToScreen>, &CheckSignatureOf<BoxedVector2, Vector3>,
                t.Slot(slot++));
    t.AddMethod(0x8cca6343u, HolderConvertThunk<&ScriptScreenToWorld>, &CheckSignatureOf<Vector3, BoxedVector2>,
                t.Slot(slot++));
    t.AddMethod(0x18b75ba1u, HolderConvertThunk<&ScriptScreenToDirection>, &CheckSignatureOf<Vector3, BoxedVector2>,
                t.Slot(slot++));
    t.AddMethod(0x77995772u, &ViewportSizeThunk<CameraHolder, &HolderOf>, &CheckSignatureOf<BoxedVector2>,
                t.Slot(slot++));
    t.AddMethod(0xd3b93422u, &HolderSetViewportSizeThunk, &CheckSignatureOf<Void, Int, Int>, t.Slot(slot++));
    t.AddProperty(0x011fd516u, &HolderFovProperty, &HolderFovProperty, ScriptPropertyPlainField, t.Slot(slot++));
    t.AddProperty(0xf10dc9a3u, &HolderFovVerticalProperty, &HolderFovVerticalProperty, ScriptPropertyPlainField,
                  t.Slot(slot++));
    t.AddProperty(0x5b9e41beu, &HolderViewIndexProperty, &HolderViewIndexProperty, ScriptPropertyNativeAccessors,
                  t.Slot(slot++));
    t.AddProperty(0xaefe5b43u, &HolderTransformProperty, &HolderTransformProperty, ScriptPropertyNativeAccessors,
                  t.Slot(slot++));
  });
  return &table;
}

ScriptBindingTable* CameraComponentBindingTable() {
  using namespace expect;
  using C = CameraComponent;
  // Six methods and nine properties fill the 15 slots, so adding an entry means raising both
  // counts. Hashes that also appear in the holder's table give scripts the same member on either
  // kind of camera.
  static ScriptBindingTableOf<15> table([](ScriptBindingTableOf<15>& t) {
    int32_t slot = 0;
    t.AddMethod(0xa880d0d3u, &view_thunks::CreateEntityThunk<CameraComponent, &ComponentOf>,
                &CheckSignatureOf<Void, String>, t.Slot(slot++));
    t.AddMethod(0x6fdd1444u, &ComponentScreenToWorldAtThunk, &CheckSignatureOf<Vector3, Float, Float, Vector3>,
                t.Slot(slot++));
    t.AddMethod(0x6d7c245au, ComponentConvertThunk<&ScriptWorldToScreen>, &CheckSignatureOf<BoxedVector2, Vector3>,
                t.Slot(slot++));
    t.AddMethod(0x8cca6343u, ComponentConvertThunk<&ScriptScreenToWorld>, &CheckSignatureOf<Vector3, BoxedVector2>,
                t.Slot(slot++));
    t.AddMethod(0x18b75ba1u, ComponentConvertThunk<&ScriptScreenToDirection>,
                &CheckSignatureOf<Vector3, BoxedVector2>, t.Slot(slot++));
    t.AddMethod(0x77995772u, &ViewportSizeThunk<C, &ComponentOf>, &CheckSignatureOf<BoxedVector2>, t.Slot(slot++));
    // Both helpers pass one accessor as getter and setter. This one is for properties that read
    // and write a field directly; the next is for those whose accessor does more.
    auto plain = [&](uint32_t hash, ScriptPropertyThunk accessor) {
      t.AddProperty(hash, accessor, accessor, ScriptPropertyPlainField, t.Slot(slot++));
    };
    auto native = [&](uint32_t hash, ScriptPropertyThunk accessor) {
      t.AddProperty(hash, accessor, accessor, ScriptPropertyNativeAccessors, t.Slot(slot++));
    };
    plain(0xb5f12267u, &script::ObjectFieldProperty<C, &ComponentOf, &C::owner>);
    plain(0x4210a6aeu, &script::FloatFieldProperty<C, &ComponentOf, &C::verticalShift>);
    native(0x011fd516u, &ComponentFovProperty);
    native(0xd907ae81u, &ComponentSecondaryAngleProperty);
    // Writes only the flag. Unlike the holder's property it applies nothing, so the new axis
    // counts from the next GetVerticalFov.
    plain(0xf10dc9a3u, &script::BoolFieldProperty<C, &ComponentOf, &C::fovIsVertical>);
    // Stores the wish only; UpdateViewAssignments acts on it at a later frame begin.
    plain(0x5b9e41beu, &script::IntFieldProperty<C, &ComponentOf, &C::requestedViewIndex>);
    native(0x9a5e2683u, &view_thunks::EntityProperty<CameraComponent, &ComponentOf>);
    plain(0xed5f6647u, &script::ObjectFieldProperty<C, &ComponentOf, &C::fovDriver>);
    plain(0x6398ad66u, &script::FloatFieldProperty<C, &ComponentOf, &C::driverParameter>);
  });
  return &table;
}

}  // namespace engine
