#pragma once
// How a replicated component reaches its TransformReplicationSettings: a
// script reference to a settings object (native pointer form), or, for
// native owners, a plain pointer that the owner keeps alive. The script
// reference wins when set; an empty or destroyed one reads as no settings.
#include "net/replication/transform_settings.h"
#include "engine/script/values/script_object.h"

namespace engine {

struct SettingsLink {
  ScriptRef ref;
  TransformReplicationSettings* native = nullptr;

  TransformReplicationSettings* Get() const {
    if (ref) return ref.GetNativeAs<TransformReplicationSettings>();
    return native;
  }
};

}  // namespace engine
