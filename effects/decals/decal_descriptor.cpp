/*
 * Implements the decal type's variant choice, copying, fade and entry into a catalogue. The
 * catalogue receives a make and a copy function for the type. Lifetime and opacity both come from
 * the one fade curve, so changing its keys changes both.
 */
#include "effects/decals/decal_descriptor.h"

#include <algorithm>

#include "effects/types/catalogues.h"
#include "engine/random.h"

namespace engine {

// With three variants, index 2 returns the last one, while -1 or 3 leads to the random draw. A
// valid index leaves the global generator untouched; a random pick takes one number from it.
const TextureSetAssetRef* PickVariant(const DecalDescriptor& descriptor, int32_t index) {
  const int32_t count = descriptor.VariantCount();
  if (count <= 0) return nullptr;
  if (index >= 0 && index < count) return &descriptor.variants[static_cast<size_t>(index)];
  RandomGenerator local(static_cast<uint32_t>(GlobalRandomGenerator().NextUpTo(32766)));
  return &descriptor.variants[static_cast<size_t>(local.NextUpTo(count - 1))];
}

DecalDescriptor::DecalDescriptor() : category(InternedString::FromCString(DefaultDecalCategory)) {
  primaryColor = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
}

// The members are written out one by one, so a member added to the class must be added here too,
// or a copy keeps its old value.
DecalDescriptor& DecalDescriptor::operator=(const DecalDescriptor& other) {
  if (this == &other) return *this;
  CatalogueDescriptor::operator=(other);
  category = other.category;
  maxViewDistance = other.maxViewDistance;
  minQualityLevel = other.minQualityLevel;
  blendMode = other.blendMode;
  keyFlag = other.keyFlag;
  primaryColor = other.primaryColor;
  std::copy(std::begin(other.materialScalars), std::end(other.materialScalars), materialScalars);
  variants = other.variants;  // each element a fresh reference to the same path
  secondaryColor = other.secondaryColor;
  std::copy(std::begin(other.materialFactors), std::end(other.materialFactors), materialFactors);
  fadeCurve = other.fadeCurve;
  angleBase = other.angleBase;
  angleRange = other.angleRange;
  angles = other.angles;
  sizeMin = other.sizeMin;
  sizeMax = other.sizeMax;
  weightedSizes = other.weightedSizes;
  radiusScale = other.radiusScale;
  fixedRadius = other.fixedRadius;
  exclusiveCategory = other.exclusiveCategory;
  receivingMaterials = other.receivingMaterials;
  children = other.children;
  return *this;
}

// Relies on the keys being in time order: keys at 0, 3 and 5 give 5. On false, `seconds` is left
// as it was.
bool DecalDescriptor::Lifetime(float* seconds) const {
  const FloatCurve* curve = fadeCurve.Get();
  if (curve == nullptr || curve->keys.empty()) return false;
  *seconds = curve->keys.back().x;
  return true;
}

// Only the lower end is limited; a curve that rises above 1 is passed on as it is.
float DecalDescriptor::FadeAt(float age) const {
  const FloatCurve* curve = fadeCurve.Get();
  if (curve == nullptr) return 1.0f;
  return std::max(curve->Evaluate(age), 0.0f);
}

CatalogueMemberDesc* RegisterDecalDescriptorClass(TypeCatalogue* catalogue, std::string_view name,
                                                  std::string_view category) {
  // The default is filled in here, so the short overload can pass its null straight on.
  if (catalogue == nullptr) catalogue = GetParticleEffectClassDesc();
  return RegisterMemberType(catalogue, name, category,
                            TypeFunctions{&MakeDescriptor<DecalDescriptor>, &CopyDescriptorAs<DecalDescriptor>});
}

CatalogueMemberDesc* RegisterDecalDescriptorClass(TypeCatalogue* catalogue) {
  return RegisterDecalDescriptorClass(catalogue, DecalDescriptorTypeName, DecalDescriptorCategory);
}

}  // namespace engine
