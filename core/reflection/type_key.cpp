/*
 * Gives native types their identity and place in the type tree. A registry hands out indices in
 * rising order under a mutex, and a key combines its parent's path and bit set with its own new
 * index. Ancestor tests then need just one bit lookup. The Ensure functions and key getters
 * register keys on first use, parent before child, because a child copies its parent's path and
 * bits at registration and does not follow later changes.
 */
#include "core/reflection/type_key.h"

#include <cstring>

#include "core/globals/bootstrap_globals.h"

namespace engine {

// ---------------------------------------------------------------------------
// TypeKey
// ---------------------------------------------------------------------------

TypeKey::~TypeKey() { indices.Free(IndexElementWord); }

TypeKey::TypeKey(const TypeKey& other) {
  if (!indices.ConstructFrom(other.indices.count, IndexElementWord, other.indices.items)) indices = EngineArray{};
  std::memcpy(value, other.value, sizeof(value));
}

TypeKey& TypeKey::operator=(const TypeKey& other) {
  if (this != &other) {
    if (!indices.AssignFrom(other.indices, IndexElementWord)) indices.count = 0;
    std::memcpy(value, other.value, sizeof(value));
  }
  return *this;
}

bool TypeKey::IsSet() const {
  for (uint32_t word : value) {
    if (word != 0) return true;
  }
  return false;
}

int TypeKey::Compare(const TypeKey* a, const TypeKey* b) {
  // The highest word decides first, so the largest type index in a key weighs most: a key
  // containing index 40 (word 1) sorts after one whose largest index is 31 (word 0).
  for (int32_t i = ValueWords - 1; i >= 0; --i) {
    const uint32_t x = a->value[i];
    const uint32_t y = b->value[i];
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

int32_t TypeKey::TypeIndex() const {
  // The path can be empty on a set key when copying it ran out of memory; such a key also answers
  // -1, and IsA is then false for it as a base.
  if (!IsSet() || indices.count == 0) return -1;
  return ArrayAt<uint16_t>(indices, indices.count - 1);
}

bool TypeKey::HasTypeIndex(int32_t index) const {
  if (index < 0 || index >= MaxTypes) return false;
  // Index 40, for example, is bit 8 of word 1.
  return (value[index / 32] >> (index % 32) & 1u) != 0;
}

void TypeKey::Clear() {
  indices.Free(IndexElementWord);
  std::memset(value, 0, sizeof(value));
}

// ---------------------------------------------------------------------------
// TypeRegistry
// ---------------------------------------------------------------------------

bool TypeRegistry::Register(TypeKey* key, const TypeKey* parent) {
  if (key == nullptr) return false;
  MutexLock lock(mutex_);
  // Tested again under the mutex, since another thread may have registered the key after the
  // caller's own check.
  if (key->IsSet()) return true;
  if (count_ >= TypeKey::MaxTypes) return false;
  const bool underParent = parent != nullptr && parent != key && parent->IsSet();

  // Build the path first: on failure the key stays as it was.
  EngineArray path;
  if (underParent) {
    if (!path.ConstructFrom(parent->indices.count, TypeKey::IndexElementWord, parent->indices.items)) return false;
  }
  // The next index is the current count, which is raised only at the end, so a failed attempt uses
  // up no index.
  const uint16_t index = static_cast<uint16_t>(count_);
  if (path.Grow(TypeKey::IndexElementWord, &index) == nullptr) {
    path.Free(TypeKey::IndexElementWord);
    return false;
  }

  uint32_t value[TypeKey::ValueWords] = {};
  if (underParent) std::memcpy(value, parent->value, sizeof(value));
  // With a parent of path {0, 1} and word 0 equal to 0x3, a key that gets index 40 ends up with
  // path {0, 1, 40}, word 0 still 0x3 and word 1 equal to 0x100.
  value[index / 32] |= 1u << (index % 32);

  key->indices.Free(TypeKey::IndexElementWord);
  key->indices = path;
  std::memcpy(key->value, value, sizeof(value));
  ++count_;
  return true;
}

int32_t TypeRegistry::Count() const {
  MutexLock lock(mutex_);
  return count_;
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

TypeKey* GetRootTypeKey() {
  static TypeKey root;
  return &root;
}

void EnsureTypeKey(TypeKey* key) {
  if (key == nullptr || key->IsSet()) return;
  TypeKey* root = GetRootTypeKey();
  GetTypeRegistry()->Register(key, root->IsSet() ? root : nullptr);
}

TypeKey* GetModuleTypeKey() {
  TypeKey* key = &ModuleTypeKey.Get();
  EnsureTypeKey(key);
  return key;
}

void EnsureModuleTypeKey(TypeKey* key) {
  if (key == nullptr || key->IsSet()) return;
  // The parent is registered first, so a component type registered before
  // anything asked for the module type key still lands under it.
  GetTypeRegistry()->Register(key, GetModuleTypeKey());
}

}  // namespace engine
