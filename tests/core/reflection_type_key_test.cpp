/*
 * Checks how type keys are ordered, registered and nested. Registration gives a key an index, a
 * path of indices from its topmost ancestor down to itself, and a set of those same indices held
 * in 32-bit words, which is what comparison reads. Tests with a local registry can expect exact
 * indices from 0; those using the shared root and module keys compare only path lengths and
 * membership.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/reflection/type_key.h"

namespace engine {
namespace {

// Copies the path out in stored order, topmost ancestor first and the key's own index last; an
// unregistered key gives an empty vector.
std::vector<uint16_t> PathOf(const TypeKey& key) {
  const auto* items = ArrayItems<uint16_t>(key.indices);
  return std::vector<uint16_t>(items, items + key.indices.count);
}

// Fills words directly without registering, so the key has no path. Words not named stay zero, and
// each index must lie between 0 and 11.
TypeKey WithWords(std::initializer_list<std::pair<int, uint32_t>> words) {
  TypeKey key;
  for (auto [index, word] : words) key.value[index] = word;
  return key;
}

TEST(TypeKeyTest, CompareTakesWordsFromElevenDownAsUnsigned) {
  struct Case {
    const char* what;
    TypeKey a;
    TypeKey b;
    int expected;
  };
  const Case cases[] = {
      {"equal", WithWords({{0, 5}, {11, 7}}), WithWords({{0, 5}, {11, 7}}), 0},
      {"both zero", TypeKey(), TypeKey(), 0},
      {"word 11 decides over word 0", WithWords({{11, 1}}), WithWords({{0, 0xffffffffu}}), 1},
      {"word 0 decides when the rest is equal", WithWords({{3, 9}, {0, 1}}), WithWords({{3, 9}, {0, 2}}), -1},
      {"high bit is large, not negative", WithWords({{5, 0x80000000u}}), WithWords({{5, 1}}), 1},
      {"a higher word beats every lower one", WithWords({{6, 1}}), WithWords({{5, 0xffffffffu}, {4, 0xffffffffu}}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TypeKey::Compare(&c.a, &c.b), c.expected);
    // Swapping the arguments must flip the sign, so each case also checks the opposite order.
    EXPECT_EQ(TypeKey::Compare(&c.b, &c.a), -c.expected);
  }
}

TEST(TypeKeyTest, RegistrationBuildsThePathAndTheAncestorSet) {
  TypeRegistry registry;
  TypeKey top;
  TypeKey child;
  TypeKey grandchild;
  EXPECT_FALSE(top.IsSet());
  // Indices follow the order of registration, not depth: they are 0, 1 and 2 here, and match the
  // depth only because each key is registered right after its parent.
  ASSERT_TRUE(registry.Register(&top, nullptr));
  ASSERT_TRUE(registry.Register(&child, &top));
  ASSERT_TRUE(registry.Register(&grandchild, &child));

  EXPECT_EQ(PathOf(top), (std::vector<uint16_t>{0}));
  EXPECT_EQ(PathOf(child), (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(PathOf(grandchild), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(grandchild.TypeIndex(), 2);
  for (int32_t index : {0, 1, 2}) EXPECT_TRUE(grandchild.HasTypeIndex(index)) << index;
  // The set holds a key and its ancestors, not its descendants.
  EXPECT_FALSE(child.HasTypeIndex(2));

  // Registered once: a second registration changes nothing.
  const TypeKey before = grandchild;
  // Another parent is passed on purpose. It still returns true, but the path stays {0, 1, 2}; a
  // new registration under the top key would have used index 3.
  EXPECT_TRUE(registry.Register(&grandchild, &top));
  EXPECT_EQ(TypeKey::Compare(&before, &grandchild), 0);
  EXPECT_EQ(PathOf(grandchild), PathOf(before));
  EXPECT_EQ(registry.Count(), 3);
}

TEST(TypeKeyTest, AnUnsetParentGivesATopLevelKey) {
  TypeRegistry registry;
  TypeKey unsetParent;
  TypeKey key;
  ASSERT_TRUE(registry.Register(&key, &unsetParent));
  EXPECT_EQ(PathOf(key), (std::vector<uint16_t>{0}));
}

TEST(TypeKeyTest, AFullRegistryRefusesAndLeavesTheKeyUnset) {
  TypeRegistry registry;
  std::vector<TypeKey> keys(TypeKey::MaxTypes);
  // Twelve words of 32 bits hold 384 indices, so the last key gets 383 and the registry has none
  // left to give.
  for (TypeKey& key : keys) ASSERT_TRUE(registry.Register(&key, nullptr));
  EXPECT_TRUE(keys.back().HasTypeIndex(383));
  TypeKey extra;
  EXPECT_FALSE(registry.Register(&extra, nullptr));
  EXPECT_FALSE(extra.IsSet());
  EXPECT_EQ(extra.indices.count, 0);
}

TEST(TypeKeyTest, RootStaysUnsetSoKeysEnsuredUnderItHaveNoParent) {
  EXPECT_FALSE(GetRootTypeKey()->IsSet());
  TypeKey key;
  EnsureTypeKey(&key);
  ASSERT_TRUE(key.IsSet());
  // The length is checked rather than the index, which depends on what else was registered before.
  EXPECT_EQ(key.indices.count, 1);
  EXPECT_FALSE(GetRootTypeKey()->IsSet());
}

TEST(TypeKeyTest, ModuleKeysSitUnderTheModuleTypeKey) {
  TypeKey component;
  EnsureModuleTypeKey(&component);
  const TypeKey* module = GetModuleTypeKey();
  ASSERT_TRUE(module->IsSet());
  ASSERT_TRUE(component.IsSet());
  // Ensuring the component also registered the module key, whose path the component's extends by
  // one index.
  EXPECT_EQ(component.indices.count, module->indices.count + 1);
  EXPECT_TRUE(component.HasTypeIndex(module->TypeIndex()));
  EXPECT_EQ(GetModuleTypeKey(), module);  // registered once, the same key

  const TypeKey copy = component;
  EXPECT_EQ(PathOf(copy), PathOf(component));
  EXPECT_EQ(TypeKey::Compare(&copy, &component), 0);
}

}  // namespace
}  // namespace engine
