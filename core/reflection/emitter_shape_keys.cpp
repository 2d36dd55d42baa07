/*
 * Registers a small tree of type keys on demand. Each getter fetches its parent through the
 * parent's own getter first, so asking for the group member key registers the shape key, then the
 * group key, then the member key.
 */
#include "core/reflection/emitter_shape_keys.h"

namespace engine {

namespace {

TypeKey g_shapeKey;
TypeKey g_groupKey;
TypeKey g_groupMemberKey;
TypeKey g_keyA;
TypeKey g_keyB;

TypeKey* EnsureUnder(TypeKey* key, TypeKey* parent) {
  // An unset parent is passed as null, which puts the key at the top of the tree.
  if (!key->IsSet()) GetTypeRegistry()->Register(key, TypeKey::IsSet(parent) ? parent : nullptr);
  return key;
}

}  // namespace

TypeKey* GetEmitterShapeTypeKey() { return EnsureUnder(&g_shapeKey, GetRootTypeKey()); }
TypeKey* GetEmitterShapeGroupKey() { return EnsureUnder(&g_groupKey, GetEmitterShapeTypeKey()); }
TypeKey* GetEmitterShapeGroupMemberKey() { return EnsureUnder(&g_groupMemberKey, GetEmitterShapeGroupKey()); }
TypeKey* GetEmitterShapeKeyA() { return EnsureUnder(&g_keyA, GetEmitterShapeTypeKey()); }
TypeKey* GetEmitterShapeKeyB() { return EnsureUnder(&g_keyB, GetEmitterShapeTypeKey()); }

}  // namespace engine
