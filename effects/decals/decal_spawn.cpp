/*
 * Builds decal requests in caller-supplied structs and decides how two of them meet. FromHit
 * derives a frame from the hit normal and FromMatrix takes one ready made; both clear the struct,
 * store hit, descriptor and frame, and then call Randomize, which reads all three. Randomize draws
 * the variation and turns the frame, so it has to come last. The bounds, the placement checks and
 * ClassifyDecalOverlap then work from the stored position, size and variant. The global generator
 * and the time override are the state shared between requests.
 */
#include "effects/decals/decal_spawn.h"

#include <algorithm>
#include <cmath>

#include "core/jobs/frame_pacing.h"
#include "core/objects/object_attachments.h"
#include "effects/particles/bounds.h"
#include "engine/random.h"

namespace engine {

namespace {

float g_decalTime = -1.0f;  // below 0: the program's total time

float MaxAbs(const Float3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

Float3 NormalizedOr(const Float3& v, const Float3& fallback) {
  const float lengthSquared = LengthSquared(v);
  // DecalEpsilon is held against the squared length, so vectors shorter than about 0.001 take the
  // fallback. The negated test sends a NaN length there too.
  if (!(lengthSquared >= DecalEpsilon)) return fallback;
  return v * (1.0f / std::sqrt(lengthSquared));
}

void SetRow(Matrix4& m, int row, const Float3& v) {
  m.m[row][0] = v.x, m.m[row][1] = v.y, m.m[row][2] = v.z, m.m[row][3] = 0.0f;
}

Float3 Row(const Matrix4& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

// Rotation about the frame's normal row: the first and third rows turn in
// their plane.
void RotateAboutNormal(Matrix4& m, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  // Both rows are copied before either is written, because the new third row still needs the old
  // first one. At a quarter turn the first row becomes -b and the third becomes a.
  const Float3 a = Row(m, 0), b = Row(m, 2);
  SetRow(m, 0, a * c - b * s);
  SetRow(m, 2, a * s + b * c);
}

void Clear(DecalSpawn* out) {
  out->descriptor.Reset();
  out->spawnTime = 0.0f;
  out->size = 0.0f;
  out->angle = 0.0f;
  out->variant = 0;
}

}  // namespace

float DecalTime() { return g_decalTime >= 0.0f ? g_decalTime : TotalTime; }
void SetDecalTime(float seconds) { g_decalTime = seconds; }

void DecalSpawn::FromHit(DecalSpawn* out, InternedString name, const CatalogueDescriptorRef& descriptor,
                         const phx::RayHit& hit, bool oneShot) {
  Clear(out);
  out->name = name;
  out->oneShot = oneShot ? 1 : 0;
  out->hit = hit;
  out->descriptor = descriptor;
  out->placement = Matrix4::Identity();
  out->placement.SetTranslation({hit.position.x, hit.position.y, hit.position.z});
  Float3 n{hit.normal.x, hit.normal.y, hit.normal.z};
  if (!(LengthSquared(n) >= DecalEpsilon)) n = DecalFallbackNormal;
  // For a normal of (0, 1, 0) this gives (1, 0, 0), so row 2 is (1, 0, 0) and row 0 is (0, 0, -1).
  Float3 k = Cross(n, DecalReferenceAxis);
  Float3 t;
  if (MaxAbs(k) > 0.0f) {
    // Dividing by the largest component first keeps a normal almost parallel to the reference axis
    // from producing a cross product so short that NormalizedOr would reject it.
    t = NormalizedOr(k * (1.0f / MaxAbs(k)), Float3{0.0f, 1.0f, 0.0f});
  } else {
    t = NormalizedOr(Cross(n, DecalFallbackNormal), Float3{0.0f, 1.0f, 0.0f});
  }
  SetRow(out->placement, 0, Cross(n, t));
  SetRow(out->placement, 1, n);
  SetRow(out->placement, 2, t);
  out->Randomize();
}

void DecalSpawn::FromMatrix(DecalSpawn* out, InternedString name, const CatalogueDescriptorRef& descriptor,
                            const phx::RayHit& hit, const Matrix4& placement) {
  Clear(out);
  out->name = name;
  out->oneShot = 0;
  out->hit = hit;
  out->descriptor = descriptor;
  out->placement = placement;
  out->Randomize();
}

void DecalSpawn::Randomize() {
  // The global generator advances by one draw per call, however many values the local one hands
  // out below.
  RandomGenerator local(static_cast<uint32_t>(GlobalRandomGenerator().NextUpTo(32766)));
  // The position comes from the hit even after FromMatrix, so bounds and overlap tests ignore the
  // translation in the given matrix.
  position = Float3{hit.position.x, hit.position.y, hit.position.z};
  spawnTime = DecalTime();
  const DecalDescriptor* type = Descriptor();
  if (type == nullptr) return;
  variant = type->VariantCount() > 0 ? local.NextUpTo(type->VariantCount() - 1) : -1;
  if (oneShot != 0) {
    size = 1.0f;
    angle = 0.0f;
  } else {
    if (!type->weightedSizes.empty()) {
      const float u = local.NextFloat();
      // The last rule stands in when the weights add up to no more than u. With weights 0.2, 0.3
      // and 0.5 and u = 0.4, the sums run 0.2, 0.5 and the second rule is taken.
      const DecalSizeRule* chosen = &type->weightedSizes.back();
      float sum = 0.0f;
      for (const DecalSizeRule& rule : type->weightedSizes) {
        sum += rule.weight;
        if (sum > u) {
          chosen = &rule;
          break;
        }
      }
      size = local.NextFloatInRange(chosen->min, chosen->max);
    } else {
      size = local.NextFloatInRange(type->sizeMin, type->sizeMax);
    }
    if (!type->angles.empty()) {
      angle = type->angles[static_cast<size_t>(local.NextUpTo(static_cast<int32_t>(type->angles.size()) - 1))];
    } else if (std::fabs(type->angleRange) >= DecalEpsilon) {
      angle = local.NextFloatInRange(type->angleBase - type->angleRange, type->angleBase + type->angleRange);
    } else {
      angle = type->angleBase;
    }
  }
  // The turn is applied to the stored frame, so a second Randomize would add its angle to the
  // first.
  RotateAboutNormal(placement, angle);
}

bool DecalSpawn::HasSceneObject() const {
  if (!hit.HasHit()) return false;
  // The owner must lead to a scene object (as the placement asks): a body
  // owned by any other script object is static ground.
  const phx::Body* body = hit.GetBody();
  return body != nullptr && SceneObjectOfScriptObject(body->ownerObject) != nullptr;
}

bool DecalSpawn::IsPlaceable(int32_t qualityLevel) const {
  const DecalDescriptor* type = Descriptor();
  return type != nullptr && type->VariantCount() > 0 && qualityLevel >= type->minQualityLevel && hit.HasHit() &&
         variant >= 0 && variant < type->VariantCount();
}

DecalBox DecalSpawn::GetBounds() const {
  Box3 sphere;
  const float centre[3] = {position.x, position.y, position.z};
  Box3::ExpandBySphere(sphere, centre, size);
  return DecalBox{Float3{sphere.minX, sphere.minY, sphere.minZ}, Float3{sphere.maxX, sphere.maxY, sphere.maxZ}};
}

float DecalSpawn::OverlapRadius() const {
  const DecalDescriptor* type = Descriptor();
  if (type == nullptr) return 0.0f;
  return std::max(type->radiusScale * size, type->fixedRadius);
}

int32_t ClassifyDecalOverlap(const DecalSpawn& older, const DecalSpawn& newer, bool allowReplace) {
  const DecalDescriptor* a = older.Descriptor();
  const DecalDescriptor* b = newer.Descriptor();
  if (a == nullptr || b == nullptr) return 0;
  const float d2 = LengthSquared(older.position - newer.position);
  // In this branch decals of different categories ignore each other, and a positive fixed radius
  // replaces the scaled one in the reach test.
  if (b->materialScalars[4] <= 0.0f || a->exclusiveCategory == 1) {
    if (!(a->category == b->category)) return 0;
    const float rA = a->fixedRadius > 0.0f ? a->fixedRadius : a->radiusScale * older.size;
    const float rB = b->fixedRadius > 0.0f ? b->fixedRadius : b->radiusScale * newer.size;
    const float base = a->radiusScale * older.size;
    if (d2 >= (rA + rB) * (rA + rB)) return 0;
    if (!allowReplace) return 1;
    if (d2 > (rB - base) * (rB - base) && rB < 2.0f * base) return 1;
    return rB > base ? 2 : 1;
  }
  const float rA = a->radiusScale * older.size;
  const float rB = b->radiusScale * newer.size;
  if (d2 >= (rA + rB) * (rA + rB)) return 0;
  if (!allowReplace) return 1;
  // With radii 1 (older) and 1.5 (newer), a distance of 1 overlaps without containing, as 1 >
  // 0.25, and blocks the newer one. At 0.4, 0.16 is within 0.25 and the newer one replaces. A
  // newer radius of 2 or more replaces at any overlapping distance.
  if (d2 > (rB - rA) * (rB - rA) && rB < 2.0f * rA) return 1;
  return rB > rA ? 2 : 1;
}

}  // namespace engine
