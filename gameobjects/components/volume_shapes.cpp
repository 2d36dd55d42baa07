/*
 * Answers whether a point or a sphere lies in a sphere, box, cone, sector, frustum or cylinder
 * placed in the world. Shapes keep local dimensions and get a world matrix with each query, whose
 * rows 0 to 2 are the axes and row 3 the position; the frustum instead holds planes built in world
 * space. Sphere queries mostly reuse the point test with limits widened by the sphere's radius.
 * The placement functions at the end obtain the matrix from a link's attachment, and nothing is
 * tested or forwarded when it cannot be evaluated.
 */
#include "gameobjects/components/volume_shapes.h"

#include <algorithm>
#include <cmath>

#include "core/entity/attachment_script.h"
#include "core/entity/transform_attachment.h"
#include "views/camera_services.h"
#include "views/view_registry.h"
#include "engine/script/values/script_object.h"
#include "gameobjects/components/component_constants.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace c = component_constants;

namespace {

Float3 Row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
Float3 ToFloat3(const float p[3]) { return {p[0], p[1], p[2]}; }
// Vectors are rows multiplied from the left, so the result is a weighted sum of matrix rows. With
// unrotated axes and a position of (10, 0, 0), the point (1, 2, 0) becomes (11, 2, 0). The fourth
// column is not read.
Float3 TransformPoint(const Float3& p, const Matrix4& m) {
  return Row(m, 0) * p.x + Row(m, 1) * p.y + Row(m, 2) * p.z + Row(m, 3);
}
// Leaves out row 3, so moving the volume does not change a direction; scale in the matrix does
// change its length.
Float3 TransformDirection(const Float3& v, const Matrix4& m) {
  return Row(m, 0) * v.x + Row(m, 1) * v.y + Row(m, 2) * v.z;
}
void NormalizeOrUp(Float3* v) {
  // Compares the squared length, which saves a root and keeps the division below away from zero.
  const float l2 = LengthSquared(*v);
  if (l2 < c::VolumeEpsilon) {
    *v = {0.0f, 1.0f, 0.0f};
    return;
  }
  *v = *v * (1.0f / std::sqrt(l2));
}

void InvalidArgument(const char* message) { RaiseScriptError(nullptr, message); }

// A unit vector from a live vector object into *axis; otherwise the error
// is raised and the axis left.
void ReadUnitVectorArgument(const ScriptRef& vector, Float3* axis) {
  Float3 v;
  if (!ReadScriptVector3(vector, &v)) {
    InvalidArgument("volume: the vector object is missing");
    return;
  }
  // Infinity passes the length test and normalises to no number.
  if (!IsFinite(v)) {
    InvalidArgument("volume: the vector is not finite");
    return;
  }
  const float l2 = LengthSquared(v);
  if (l2 < c::VolumeEpsilon) {
    InvalidArgument("volume: the vector has no direction");
    return;
  }
  *axis = v * (1.0f / std::sqrt(l2));
}

// The world matrix of a live link's attachment (identity start).
bool EvaluateLink(const ScriptRef& link, Matrix4* out) {
  // The output becomes identity even when there is no attachment, so callers must go by the return
  // value and not by the matrix.
  TransformAttachment* attachment = TransformLinkAttachmentOf(link.Get());
  *out = Matrix4::Identity();
  return attachment != nullptr && attachment->Evaluate(out);
}

// Builds a script array of two vectors, the minimum corner at index 0 and the maximum at index 1.
// The output is reset first, so a failure does not leave an earlier result in it.
void NewBoundsObject(ScriptRef* out, const Float3& min, const Float3& max) {
  out->Reset();
  if (!NewScriptArray(out, ScriptType::Object("Vector3"))) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  for (const Float3& corner : {min, max}) {
    ScriptRef vector;
    NewScriptVector3(corner, &vector);
    if (array != nullptr) array->PushBack(ScriptValue::FromObject(vector.Get()));
  }
}

// The arcsine widening of a sphere of radius r seen from distance d > 0.
float Widening(float r, float d) { return std::asin(std::min(1.0f, r / d)) * c::VolumeAngleFactor; }

}  // namespace

// By default a shape ignores what the forwarding functions send; a shape that wants it overrides
// this.
void VolumeShape::ReceiveAtMatrix(const Matrix4&, const char*, int32_t, float) {}

void VolumeShape::Release(VolumeShape* shape) {
  // The thread whose decrement reaches zero deletes the shape. The acquire-release order makes
  // writes by other former holders visible before the destructor runs.
  if (shape != nullptr && __atomic_sub_fetch(&shape->count_, 1, __ATOMIC_ACQ_REL) <= 0) delete shape;
}

// ---- sphere ---------------------------------------------------------------------------

bool SphereVolume::ContainsPoint(const Matrix4& world, const float point[3], float scale) {
  // The comparison is strict: with radius 2 and scale 1.5, a point at distance 2.9 is inside and
  // one at exactly 3 is not. Only the position of the matrix counts, not its scale.
  return scale * radius > Distance(Row(world, 3), ToFloat3(point));
}

bool SphereVolume::IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) {
  // The scale applies to this volume's radius, not to the radius of the sphere being tested.
  return scale * radius + sphere[3] > Distance(Row(world, 3), ToFloat3(sphere));
}

void SphereVolume::GetBounds(ScriptRef* out, const ScriptRef& link) const {
  out->Reset();
  Matrix4 m;
  if (!EvaluateLink(link, &m)) return;
  const Float3 t = Row(m, 3);
  const Float3 r{radius, radius, radius};
  NewBoundsObject(out, t - r, t + r);
}

// ---- box ------------------------------------------------------------------------------

void BoxVolume::Update() {
  // Setters only mark the state; the derived values are computed here on the next query. Every
  // method that reads them has to call this first.
  if (updateState == UpToDate) return;
  // Z is kept and Y is bent to fit it: with Z (0, 0, 1) and Y (0, 0.6, 0.8), X becomes (1, 0, 0)
  // and Y becomes (0, 1, 0). A change of size alone skips this step.
  if (updateState == AxesChanged) {
    axisX = Cross(axisY, axisZ);
    NormalizeOrUp(&axisX);
    axisY = Cross(axisZ, axisX);
  }
  const Float3 diagonal = axisX * sizes.x + axisY * sizes.y + axisZ * sizes.z;
  boundingRadius = std::sqrt(LengthSquared(diagonal) * c::VolumeRadiusFactor);
  centerOffset = diagonal * c::BoxCenterFactor;
  updateState = UpToDate;
}

// Moves the matrix's scale out of the axes and into the sizes: an edge of 2 along an axis that the
// matrix stretches to length 3 becomes a unit axis with size 6. An axis of zero length is left as
// it is to avoid dividing by zero.
BoxVolume::WorldBox BoxVolume::TransformDescription(const Matrix4& world) const {
  WorldBox box;
  box.center = TransformPoint(centerOffset, world);
  const Float3 axes[3] = {axisX, axisY, axisZ};
  const float edge[3] = {sizes.x, sizes.y, sizes.z};
  for (int i = 0; i < 3; ++i) {
    const Float3 a = TransformDirection(axes[i], world);
    const float length = Length(a);
    box.axes[i] = length > 0.0f ? a * (1.0f / length) : a;
    box.sizes[i] = edge[i] * length;
  }
  return box;
}

bool BoxVolume::WorldBox::Contains(const Float3& p) const {
  const Float3 d = p - center;
  for (int i = 0; i < 3; ++i) {
    // Sizes are full edges, so the reach from the centre is half of each. A point exactly on a
    // face counts as inside.
    if (std::fabs(Dot(d, axes[i])) > 0.5f * sizes[i]) return false;
  }
  return true;
}

void BoxVolume::WorldBox::AxisAlignedBounds(Float3* min, Float3* max) const {
  Float3 half{0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    const Float3 a = axes[i] * (0.5f * sizes[i]);
    // Adds up how far each half edge reaches along the world axes. A square of edge 2 turned by 45
    // degrees gets 0.707 + 0.707, about 1.414, on both sides of the centre.
    half += Float3{std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)};
  }
  *min = center - half;
  *max = center + half;
}

bool BoxVolume::Test(const Matrix4& world, const float point[3], float r, float scale) {
  Update();
  WorldBox box = TransformDescription(world);
  // The radius counts twice because Contains halves the sizes again: edge 4 with radius 1 becomes
  // 6, a reach of 3. The grown box keeps square corners, so a sphere close to a corner can pass
  // without touching the box.
  for (float& size : box.sizes) size = size * scale + 2.0f * r;
  return box.Contains(ToFloat3(point));
}

bool BoxVolume::ContainsPoint(const Matrix4& world, const float point[3], float scale) {
  return Test(world, point, 0.0f, scale);
}

bool BoxVolume::IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) {
  return Test(world, sphere, sphere[3], scale);
}

float BoxVolume::GetBoundingRadius() {
  Update();
  return boundingRadius;
}

void BoxVolume::GetBounds(ScriptRef* out, const ScriptRef& link) {
  out->Reset();
  Matrix4 m;
  if (!EvaluateLink(link, &m)) return;
  Update();
  Float3 min;
  Float3 max;
  TransformDescription(m).AxisAlignedBounds(&min, &max);
  NewBoundsObject(out, min, max);
}

void BoxVolume::SetSize(const ScriptRef& vector) {
  Float3 v;
  // No number passes the smallness test: one not finite is no size.
  if (!ReadFiniteScriptVector3(vector, &v)) return;
  // Sizes that are too small or negative are ignored without an error, and the old ones stay.
  if (v.x < c::VolumeEpsilon || v.y < c::VolumeEpsilon || v.z < c::VolumeEpsilon) return;
  sizes = v;
  // A pending AxesChanged must not be replaced by SizesChanged, or Update would skip rebuilding
  // the axes. It recomputes the size-dependent values in both cases.
  if (updateState == UpToDate) updateState = SizesChanged;
}

void BoxVolume::SetAxisZ(const ScriptRef& vector) {
  ReadUnitVectorArgument(vector, &axisZ);
  updateState = AxesChanged;
}

void BoxVolume::SetAxisY(const ScriptRef& vector) {
  ReadUnitVectorArgument(vector, &axisY);
  updateState = AxesChanged;
}

// ---- cone and sector ---------------------------------------------------------------------

bool ConeVolume::Test(const Matrix4& world, const float point[3], float range2, float widening) const {
  Float3 v = ToFloat3(point) - Row(world, 3);
  // Squared distances are compared, which is why callers pass the range squared.
  if (LengthSquared(v) > range2) return false;
  Float3 a = Row(world, 2);
  // The range was tested on the full vector above; flattening affects only the angle, so height
  // still counts towards the distance.
  if (horizontalOnly) {
    a.y = 0.0f;
    v.y = 0.0f;
  }
  return widening + halfAngle > AngleBetweenVectors(a, v);
}

bool ConeVolume::ContainsPoint(const Matrix4& world, const float point[3], float scale) {
  const float r = scale * range;
  return Test(world, point, r * r, 0.0f);
}

bool ConeVolume::IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) {
  const float d = Distance(Row(world, 3), ToFloat3(sphere));
  // The apex inside the sphere (or the centre on the apex: no angle to measure).
  if (d < sphere[3] || d <= 0.0f) return true;
  // The sphere's radius extends the range, and its angular size extends the opening. The early
  // return above ensures that the distance divided by is positive.
  const float r = scale * range + sphere[3];
  return Test(world, sphere, r * r, Widening(sphere[3], d));
}

bool SectorVolume::Test(const Matrix4& world, const float point[3], float range2, float widening) const {
  const Float3 v = ToFloat3(point) - Row(world, 3);
  const float d2 = LengthSquared(v);
  if (d2 > range2) return false;
  if (d2 <= 0.0f) return true;  // the apex: no direction to measure, inside
  const Float3 a = Row(world, 2);
  // The horizontal angle is measured about the up row and the vertical one about row 0, each
  // against its own limit. A direction for which no angle can be measured is rejected.
  float h = c::SectorUnmeasuredAngle;
  if (!SignedAngleAboutAxis(a, v, Row(world, 1), &h)) return false;
  if (std::fabs(h * c::DegreesToVolumeAngle) > widening + horizontalHalfAngle) return false;
  float p = c::SectorUnmeasuredAngle;
  if (!SignedAngleAboutAxis(a, v, Row(world, 0), &p)) return false;
  return std::fabs(p * c::DegreesToVolumeAngle) <= widening + verticalHalfAngle;
}

bool SectorVolume::ContainsPoint(const Matrix4& world, const float point[3], float scale) {
  const float r = scale * range;
  return Test(world, point, r * r, 0.0f);
}

bool SectorVolume::IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) {
  const float d = Distance(Row(world, 3), ToFloat3(sphere));
  if (d < sphere[3] || d <= 0.0f) return true;
  const float r = scale * range + sphere[3];
  return Test(world, sphere, r * r, Widening(sphere[3], d));
}

// ---- frustum ------------------------------------------------------------------------------

bool FrustumVolume::ContainsPoint(const Matrix4&, const float point[3], float) {
  // An unbuilt frustum contains nothing; without this test the empty loop would accept every
  // point. Matrix and scale are ignored since the planes are already in world space.
  if (planeCount == 0) return false;
  const Float3 p = ToFloat3(point);
  for (int32_t i = 0; i < planeCount; ++i) {
    if (planes[i].Distance(p) < 0.0f) return false;
  }
  return true;
}

bool FrustumVolume::IntersectsSphere(const Matrix4&, const float sphere[4], float) {
  if (planeCount == 0) return false;
  const Float3 p = ToFloat3(sphere);
  for (int32_t i = 0; i < planeCount; ++i) {
    if (planes[i].Distance(p) < -sphere[3]) return false;
  }
  return true;
}

// The plane count is zeroed first and set to 5 only once all planes are done, so an early return
// leaves an empty frustum, never a partial one. The corners may come in any order, as they are
// sorted here.
void FrustumVolume::BuildFromView(const View& view, float x0, float y0, float x1, float y1) {
  planeCount = 0;
  const float minX = std::min(x0, x1), maxX = std::max(x0, x1);
  const float minY = std::min(y0, y1), maxY = std::max(y0, y1);
  const Float3 e = view.Position();
  const Float3 far = e + Row(view.world, 2) * view.farDistance;
  const Float3 q1 = view.ScreenToWorldAt(minX, maxY, far);
  const Float3 q2 = view.ScreenToWorldAt(minX, minY, far);
  const Float3 q3 = view.ScreenToWorldAt(maxX, maxY, far);
  const Float3 q4 = view.ScreenToWorldAt(maxX, minY, far);
  // Four sides through the eye and one far plane. There is no near plane, so points right in front
  // of the eye are inside.
  const Float3 triples[5][3] = {{e, q3, q4}, {e, q4, q2}, {e, q2, q1}, {e, q1, q3}, {q3, q4, q2}};
  // Every plane faces the pyramid's centroid.
  const Float3 inside = (e + q1 + q2 + q3 + q4) * 0.2f;
  for (int i = 0; i < 5; ++i) {
    Float3 n = Cross(triples[i][1] - triples[i][0], triples[i][2] - triples[i][0]);
    const float length = Length(n);
    if (length <= 0.0f) return;  // a degenerate rectangle: the frustum stays empty
    n = n * (1.0f / length);
    // The offset makes the distance zero at the triangle's first point. Winding does not matter,
    // because the next line flips a plane whose inner side faces away.
    Plane plane{n, -Dot(n, triples[i][0])};
    if (plane.Distance(inside) < 0.0f) plane = Plane{-n, -plane.d};
    planes[i] = plane;
  }
  planeCount = 5;
}

void FrustumVolume::BuildFromCameraRect(const ScriptRef& camera, const ScriptRef& rectangle) {
  // Cleared before the arguments are checked, so a failed call leaves an empty frustum and not the
  // previous one.
  planeCount = 0;
  ScriptObject* cameraObject = camera.Get();
  if (cameraObject == nullptr || cameraObject->IsDestroyed()) {
    InvalidArgument("frustum volume: the camera object is missing");
    return;
  }
  const View* view = CameraOfObject(cameraObject);
  if (view == nullptr) {
    InvalidArgument("frustum volume: the object has no camera");
    return;
  }
  float rect[4];
  if (!ReadScriptColour(rectangle, rect)) {
    InvalidArgument("frustum volume: the rectangle is missing");
    return;
  }
  BuildFromView(*view, rect[0], rect[1], rect[2], rect[3]);
}

// ---- cylinder -----------------------------------------------------------------------------

bool CylinderVolume::Test(const Matrix4& world, const float point[3], float r, float scale) const {
  Float3 axis = fixedAxis ? Float3{c::CylinderFixedAxis[0], c::CylinderFixedAxis[1], c::CylinderFixedAxis[2]}
                          : Row(world, 1);
  // A unit axis is needed for the projection below, and it also keeps the matrix's scale from
  // affecting the height.
  NormalizeOrUp(&axis);
  const Float3 v = ToFloat3(point) - Row(world, 3);
  const Float3 q = axis * Dot(v, axis);  // the closest point of the line through T
  const float g = Length(v - q);
  if (g > scale * radius + r) return false;
  // Scale widens the radius only; the height grows just by the tested radius. With radius 2, scale
  // 1.5 and a tested radius of 0.5, the sideways limit is 3.5.
  const float reach = height * c::CylinderHalfHeightFactor + r;
  return LengthSquared(q) <= reach * reach;
}

bool CylinderVolume::ContainsPoint(const Matrix4& world, const float point[3], float scale) {
  return Test(world, point, 0.0f, scale);
}

bool CylinderVolume::IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) {
  return Test(world, sphere, sphere[3], scale);
}

float CylinderVolume::GetBoundingRadius() const {
  return std::sqrt(radius * radius + height * height * c::VolumeRadiusFactor);
}

// ---- placement ----------------------------------------------------------------------------

bool VolumeContainsVector(VolumeShape* shape, const ScriptRef& link, const ScriptRef& vector) {
  Matrix4 m;
  if (shape == nullptr || !EvaluateLink(link, &m)) return false;
  Float3 p;
  if (!ReadScriptVector3(vector, &p)) return false;
  const float point[3] = {p.x, p.y, p.z};
  return shape->ContainsPoint(m, point, 1.0f);
}

void ForwardVolumeAtAttachment(VolumeShape* shape, TransformAttachment* attachment, const char* text, int32_t value,
                               float amount) {
  if (shape == nullptr || attachment == nullptr) return;
  Matrix4 m = Matrix4::Identity();
  if (attachment->Evaluate(&m)) shape->ReceiveAtMatrix(m, text, value, amount);
}

void ForwardVolumeAtLink(VolumeShape* shape, const ScriptRef& link, const EngineString& text, int32_t value,
                         float amount) {
  TransformAttachment* attachment = TransformLinkAttachmentOf(link.Get());
  if (attachment == nullptr || !attachment->IsValid()) return;
  // The text pointer is borrowed from the caller's string for the length of this call, so a shape
  // that keeps it must copy it.
  ForwardVolumeAtAttachment(shape, attachment, text.CStr(), value, amount);
}

}  // namespace engine
