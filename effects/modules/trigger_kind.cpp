// Apart from the record codecs: the object model's names come with its own
// record scheme, which the effect records do not mix with.
#include <cstring>

#include "core/objects/object_registries.h"
#include "effects/modules/module_settings.h"

namespace engine {

bool IsKindOfEffectTrigger(const char* name) {
  if (name == nullptr) return false;
  // The root class's name is compared with its terminating zero.
  return std::strcmp(name, EffectTriggerTypeName) == 0 || std::strcmp(name, EffectTriggerCategory) == 0 ||
         std::strncmp(name, type_names::DescriptorBase, 7) == 0;
}

}  // namespace engine
