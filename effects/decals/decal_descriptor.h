#pragma once
// The decal type: what a decal looks like (texture variants, colours and
// material values), how large and how turned it is drawn, how long it
// fades, which decals it blocks or replaces, and the decals placed with it.
// Made through the particle-effect catalogue by its type name.
#include <cstdint>
#include <string_view>
#include <vector>

#include "effects/records/asset_refs.h"
#include "effects/records/curves.h"
#include "effects/types/type_catalogue.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

inline constexpr const char* DecalDescriptorTypeName = "DecalDescriptor";
inline constexpr const char* DecalDescriptorCategory = "particleEffects";
inline constexpr const char* DefaultDecalCategory = "default";

struct DecalSizeRule {
  float weight = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
};

class DecalDescriptor : public CatalogueDescriptor {
 public:
  DecalDescriptor();
  // Copies every member after the object header; children and the fade
  // curve are shared by count, variants take the path only.
  DecalDescriptor& operator=(const DecalDescriptor& other);

  InternedString category;
  float maxViewDistance = -1.0f;  // <= 0: no limit
  int32_t minQualityLevel = 1;
  int32_t blendMode = 0;  // 0 to 3
  uint8_t keyFlag = 1;
  Vector4 primaryColor;  // the reserved pair, read as four floats
  // Material words 1, 2, 3, 13 and 0; the fifth also selects the overlap
  // rule (positive: by radius alone).
  float materialScalars[5] = {1.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  std::vector<TextureSetAssetRef> variants;  // the path is the base texture name
  Vector4 secondaryColor{1.0f, 1.0f, 1.0f, 1.0f};
  float materialFactors[3] = {1.0f, 0.0f, 0.5f};  // material words 14, 15 and 12
  FloatCurveRef fadeCurve;  // opacity over age; the last key's time is the lifetime
  float angleBase = 0.0f;
  float angleRange = 360.0f;
  std::vector<float> angles;
  float sizeMin = 0.06f;
  float sizeMax = 0.07f;
  std::vector<DecalSizeRule> weightedSizes;
  float radiusScale = 1.0f;
  float fixedRadius = -1.0f;
  uint8_t exclusiveCategory = 1;
  std::vector<InternedString> receivingMaterials;
  std::vector<CatalogueDescriptorRef> children;

  int32_t VariantCount() const { return static_cast<int32_t>(variants.size()); }
  // The fade curve's lifetime (its last key's time); false without a curve
  // or keys.
  bool Lifetime(float* seconds) const;
  // 1 without a fade curve, else the curve at `age`, at least 0.
  float FadeAt(float age) const;
};

// The variant at `index` when it is one of the type's (0 <= index <
// count); otherwise one drawn from a generator of its own, seeded from the
// global generator. Null for a type without variants.
const TextureSetAssetRef* PickVariant(const DecalDescriptor& descriptor, int32_t index);

// Enters the decal type into `catalogue` (the particle-effect catalogue
// when null) and returns its member; a catalogue that lists the name keeps
// its member and the new one is returned unlisted.
CatalogueMemberDesc* RegisterDecalDescriptorClass(TypeCatalogue* catalogue = nullptr);
CatalogueMemberDesc* RegisterDecalDescriptorClass(TypeCatalogue* catalogue, std::string_view name,
                                                  std::string_view category);

}  // namespace engine
