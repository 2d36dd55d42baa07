#pragma once
// Type keys: the identity of a native type in the tree of types (the root,
// the module type, and under it the types that modules register, among them
// the component types). The object model finds an object's part or
// component of a type through the type's key.
//
// A key is set once it has been registered (TypeRegistry::Register); keys
// are globals, zero at program start, registered on first use and never
// unregistered. Registration gives the type the next free type index
// (0..383); `indices` is the path of type indices from the top of the tree
// down to the type itself (its last element is the type's own index, the
// slot under which objects keep their part of this type) and `value` is the
// 384-bit set of the type's own index and those of all its ancestors.
#include <cstdint>

#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

struct TypeKey {
  static constexpr int32_t ValueWords = 12;
  static constexpr int32_t MaxTypes = ValueWords * 32;  // 384 type indices
  // 16-bit path elements in a buffer of alignment 8.
  static constexpr uint32_t IndexElementWord = MakeElementWord(2, 8);  // 0x8000002

  EngineArray indices;             // u16 type indices, from the top down to this type
  uint32_t value[ValueWords] = {};  // the 384-bit set

  constexpr TypeKey() noexcept = default;
  ~TypeKey();
  // Copying a key copies its 16-bit path and its 48-byte value. A path that
  // cannot be copied (no memory) leaves the copy's path empty.
  TypeKey(const TypeKey& other);
  TypeKey& operator=(const TypeKey& other);

  // True when any word of the value is non-zero.
  bool IsSet() const;
  static bool IsSet(const TypeKey* key) { return key != nullptr && key->IsSet(); }

  // Compares the twelve words as unsigned numbers from word 11 down to
  // word 0: -1 when a sorts first, 1 when b does, 0 when the values are
  // equal (the paths are not compared).
  static int Compare(const TypeKey* a, const TypeKey* b);

  // The type's own index (the last path element); -1 while the key is not set.
  int32_t TypeIndex() const;
  // True when the type index `index` (0..383) is in the value.
  bool HasTypeIndex(int32_t index) const;
  // True when `base` is set and is this type or one of its ancestors.
  bool IsA(const TypeKey& base) const { return HasTypeIndex(base.TypeIndex()); }

  // Back to zero (empty path, zero value).
  void Clear();
};

// The program's type-key registry: hands out the type indices.
class TypeRegistry {
 public:
  constexpr TypeRegistry() noexcept = default;
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;

  // Registers `key` under `parent` (null, or a parent that is not set: a
  // type at the top of the tree). A key that is set already is left as it
  // is (keys are registered once). True when the key is set afterwards;
  // false, with the key unchanged, when all 384 type indices are taken or
  // memory runs out.
  bool Register(TypeKey* key, const TypeKey* parent);
  // Type indices handed out so far.
  int32_t Count() const;

 private:
  mutable Mutex mutex_;
  int32_t count_ = 0;
};

// The registry of the module class descriptor (GetModuleClassDesc).
TypeRegistry* GetTypeRegistry();

// The root key: a function-local static, all zero, never registered. Since
// it is not set, keys registered under it get no parent.
TypeKey* GetRootTypeKey();
// The module type key, parent of every component type key; registered under
// the root key on first use.
TypeKey* GetModuleTypeKey();

// Registers `key` when it is not set: under the root key when the root key
// is set, otherwise with no parent.
void EnsureTypeKey(TypeKey* key);
// Registers `key` when it is not set, under the module type key (which is
// registered first when it is not set yet).
void EnsureModuleTypeKey(TypeKey* key);

}  // namespace engine
