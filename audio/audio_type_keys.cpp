// The audio module's type key, under which the object model registers its
// model object and trigger-volume part types (declared by the object model).
#include "core/objects/object_registries.h"

namespace engine {

namespace {
constinit TypeKey g_audioModuleKey;
}  // namespace

TypeKey* GetAudioModuleTypeKey() {
  if (!g_audioModuleKey.IsSet()) {
    TypeKey* parent = GetModuleTypeKey();
    GetTypeRegistry()->Register(&g_audioModuleKey, parent->IsSet() ? parent : nullptr);
  }
  return &g_audioModuleKey;
}

}  // namespace engine
