#pragma once
// A decal request: the decal type, the placement frame (row 0 first axis,
// row 1 surface normal, row 2 third axis, row 3 the position), the physics
// hit that produced it and its drawn variant, size and angle.
#include <cstdint>

#include "effects/decals/decal_descriptor.h"
#include "engine/math.h"
#include "engine/string.h"
#include "platform/physics/physics_engine.h"

namespace engine {

// The normal used when a hit gives none, and the axis the tangent is built
// against.
inline constexpr Float3 DecalFallbackNormal{0.0f, 1.0f, 0.0f};
inline constexpr Float3 DecalReferenceAxis{0.0f, 0.0f, 1.0f};
inline constexpr float DecalEpsilon = 1e-6f;

struct DecalBox {
  Float3 min{2000000.0f, 2000000.0f, 2000000.0f};
  Float3 max{-2000000.0f, -2000000.0f, -2000000.0f};
};

struct DecalSpawn {
  CatalogueDescriptorRef descriptor;  // a DecalDescriptor; null: nothing to place
  Matrix4 placement;
  phx::RayHit hit;
  float spawnTime = 0.0f;
  Float3 position;
  InternedString name;
  float size = 0.0f;
  float angle = 0.0f;
  int32_t variant = 0;  // -1 when the type has no variants
  uint8_t oneShot = 0;  // size 1, angle 0, gone once it has been seen

  const DecalDescriptor* Descriptor() const { return descriptor.As<DecalDescriptor>(); }

  // The frame faces along the hit's normal; then Randomize.
  static void FromHit(DecalSpawn* out, InternedString name, const CatalogueDescriptorRef& descriptor,
                      const phx::RayHit& hit, bool oneShot);
  // The frame is the given matrix's rows; then Randomize.
  static void FromMatrix(DecalSpawn* out, InternedString name, const CatalogueDescriptorRef& descriptor,
                         const phx::RayHit& hit, const Matrix4& placement);
  // Draws variant, size and angle (a local generator seeded from the global
  // one) and turns the frame about its normal by the angle.
  void Randomize();

  // The hit holds a hit on a body owned by a scene object.
  bool HasSceneObject() const;
  // Type set with a variant, quality level high enough, a hit, variant in range.
  bool IsPlaceable(int32_t qualityLevel) const;
  // position ± size on every axis.
  DecalBox GetBounds() const;
  // max(radiusScale x size, fixedRadius).
  float OverlapRadius() const;
};

// How a new decal B meets an older one A: 0 apart, 1 B is blocked, 2 B
// replaces A (it is larger and contains A or is twice its radius).
int32_t ClassifyDecalOverlap(const DecalSpawn& older, const DecalSpawn& newer, bool allowReplace);

// The global time the decals age by (seconds): the program's total time,
// unless a time was set (a negative one goes back to the total time).
float DecalTime();
// How long ago a decal made at `createTime` (a DecalTime) was made.
inline float DecalAge(float createTime) { return DecalTime() - createTime; }
void SetDecalTime(float seconds);

}  // namespace engine
