#pragma once
// An effect asset definition: a named definition with a value, a kind, its
// colour, range and name blocks, and named child objects of the gameplay
// effect classes, each a counted record of that catalogue (null allowed).
#include "effects/records/descriptor_records.h"
#include "effects/records/effect_values.h"
#include "effects/records/particle_values.h"
#include "effects/types/catalogues.h"

namespace engine {

using GameplayEffectTable = ObjectTable<&GetGameplayEffectClassDesc>;

class EffectAssetDefinition : public CatalogueDescriptor {
 public:
  EFFECT_RECORD_LEVEL();

  EffectAssetDefinition() { kind.value = 1; }

  InternedString name = InternedString::FromCString(value_text::Default);
  float value = -1.0f;
  DefinitionKind kind;
  ColorResourceBlock colorBlock;
  RangeListBlock rangeBlock;
  NameListBlock nameBlock;
  GameplayEffectTable children;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("name", self.name);
    v("value", self.value);
    v("definitionKind", self.kind);  // "kind" names a record's type in the documents
    v("colorBlock", self.colorBlock);
    v("rangeBlock", self.rangeBlock);
    v("nameBlock", self.nameBlock);
    v("children", self.children);
  }
};

// The definition's factory: a new definition (a count of one, no type link,
// slot -1, the defaults above) held by the reference, or an empty reference
// when memory runs out (no message).
CatalogueDescriptorRef CreateEffectAssetDefinition();

}  // namespace engine
