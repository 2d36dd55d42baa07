#pragma once
// Trigger volume shapes: spheres, boxes, cones, sectors, camera frustums
// and cylinders that answer whether a point or a sphere lies inside them
// when placed by a world matrix (row vectors, translation in row 3, Y up)
// and a scale. Links and attachments place them through the operations at
// the end.
//
// Range tests pass at the range itself (d <= R); a sphere's own radius is
// exclusive (d < R). Half-angles are in radians.
#include <cstdint>

#include "engine/math.h"
#include "engine/string.h"

namespace engine {

class ScriptRef;
class TransformAttachment;
struct View;

class VolumeShape {
 public:
  VolumeShape() = default;
  VolumeShape(const VolumeShape&) = delete;
  VolumeShape& operator=(const VolumeShape&) = delete;
  virtual ~VolumeShape() = default;

  virtual bool ContainsPoint(const Matrix4& world, const float point[3], float scale) = 0;
  virtual bool IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) = 0;
  // Told the matrix a placement evaluated, with the caller's text and
  // values. The shapes here keep nothing of it.
  virtual void ReceiveAtMatrix(const Matrix4& world, const char* text, int32_t value, float amount);

  void AddRef() { __atomic_add_fetch(&count_, 1, __ATOMIC_RELAXED); }
  static void Release(VolumeShape* shape);

 private:
  int32_t count_ = 1;
  uint64_t word_ = 0;
};

class SphereVolume : public VolumeShape {
 public:
  float radius = 0.0f;
  bool ContainsPoint(const Matrix4& world, const float point[3], float scale) override;
  bool IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) override;
  // The axis-aligned bounds of the sphere placed by the link, as an array
  // of two vectors (min, max); null without a live link and attachment.
  void GetBounds(ScriptRef* out, const ScriptRef& link) const;
};

class BoxVolume : public VolumeShape {
 public:
  enum UpdateState : int32_t { UpToDate = 0, SizesChanged = 1, AxesChanged = 2 };

  // The description: centre offset, the three axes and the full edge lengths.
  Float3 centerOffset{0.0f, 0.0f, 0.0f};
  Float3 axisX{1.0f, 0.0f, 0.0f};
  Float3 axisY{0.0f, 1.0f, 0.0f};
  Float3 axisZ{0.0f, 0.0f, 1.0f};
  Float3 sizes{1.0f, 1.0f, 1.0f};
  float boundingRadius = 0.0f;
  int32_t updateState = AxesChanged;

  bool ContainsPoint(const Matrix4& world, const float point[3], float scale) override;
  bool IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) override;
  void GetBounds(ScriptRef* out, const ScriptRef& link);
  float GetBoundingRadius();
  // Axes changed: X = normalised Y x Z (up when degenerate), Y = Z x X;
  // then the bounding radius and the centre offset from the sizes.
  void Update();
  // Sizes below the epsilon are ignored.
  void SetSize(const ScriptRef& vector);
  // The axis setters raise the invalid-argument error for a missing vector
  // or one without direction; the axes are marked for rebuilding either way.
  void SetAxisZ(const ScriptRef& vector);
  void SetAxisY(const ScriptRef& vector);

  // The box in world space: centre, unit axes and full sizes.
  struct WorldBox {
    Float3 center;
    Float3 axes[3];
    float sizes[3];
    bool Contains(const Float3& p) const;
    void AxisAlignedBounds(Float3* min, Float3* max) const;
  };
  // The description placed by `world` (no update first).
  WorldBox TransformDescription(const Matrix4& world) const;

 private:
  bool Test(const Matrix4& world, const float point[3], float r, float scale);
};

class ConeVolume : public VolumeShape {
 public:
  float range = 0.0f;
  float halfAngle = 0.0f;
  bool horizontalOnly = false;
  bool ContainsPoint(const Matrix4& world, const float point[3], float scale) override;
  bool IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) override;

 private:
  bool Test(const Matrix4& world, const float point[3], float range2, float widening) const;
};

class SectorVolume : public VolumeShape {
 public:
  float range = 0.0f;
  float horizontalHalfAngle = 0.0f;
  float verticalHalfAngle = 0.0f;
  bool ContainsPoint(const Matrix4& world, const float point[3], float scale) override;
  bool IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) override;

 private:
  bool Test(const Matrix4& world, const float point[3], float range2, float widening) const;
};

class FrustumVolume : public VolumeShape {
 public:
  struct Plane {
    Float3 normal;  // pointing inside
    float d = 0.0f;
    float Distance(const Float3& p) const { return Dot(normal, p) + d; }
  };
  int32_t planeCount = 0;  // 0: empty, contains nothing
  Plane planes[5];

  // World matrix and scale are not used: the planes are in world space.
  bool ContainsPoint(const Matrix4& world, const float point[3], float scale) override;
  bool IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) override;
  // The pyramid from the camera through the screen rectangle {x0, y0, x1,
  // y1} (pixels) out to the camera's far distance. The frustum is emptied
  // first; a missing camera or rectangle raises the invalid-argument error.
  void BuildFromCameraRect(const ScriptRef& camera, const ScriptRef& rectangle);
  // The same from a view and the rectangle's corners.
  void BuildFromView(const View& view, float x0, float y0, float x1, float y1);
};

class CylinderVolume : public VolumeShape {
 public:
  float radius = 0.0f;
  float height = 0.0f;
  bool fixedAxis = false;  // upright in the world instead of along the matrix's Y row
  bool ContainsPoint(const Matrix4& world, const float point[3], float scale) override;
  bool IntersectsSphere(const Matrix4& world, const float sphere[4], float scale) override;
  float GetBoundingRadius() const;

 private:
  bool Test(const Matrix4& world, const float point[3], float r, float scale) const;
};

// Placement: the attachment of a transform-link object evaluated into the
// world matrix (identity start). False for a missing or dead link, an
// attachment that does not evaluate, or a missing vector.
bool VolumeContainsVector(VolumeShape* shape, const ScriptRef& link, const ScriptRef& vector);
// The attachment evaluated and handed to the shape's ReceiveAtMatrix (the
// caller passes a live attachment; nothing when it does not evaluate).
void ForwardVolumeAtAttachment(VolumeShape* shape, TransformAttachment* attachment, const char* text, int32_t value,
                               float amount);
// The same through a link; nothing for a missing link or an invalid attachment.
void ForwardVolumeAtLink(VolumeShape* shape, const ScriptRef& link, const EngineString& text, int32_t value,
                         float amount);

}  // namespace engine
