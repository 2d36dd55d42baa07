/*
 * Drives the animation manager through small asset images that the tests write to a folder or put
 * in an in-memory package, then checks what it lists. An acquired asset goes from its file to a
 * state in the manager's list, with a use count and a file entry that can be found by name.
 * Releasing the last use takes both away, while handles already given out keep the state.
 * Instances are created from such handles and have a list and ids of their own. The order of the
 * calls matters throughout, because positions, counts and ids depend on what was loaded or
 * destroyed before.
 */
#include "anim/animation_manager.h"
#include "anim_test_support.h"

#include <map>
#include <memory>

#include "engine/stream.h"

namespace engine {
namespace {

using animtest::AnimWorld;
using animtest::StandardDefinition;

InternedString Name(const char* text) { return InternedString::FromCString(text); }

// The base supplies manager_, folder_ and the helpers WriteAsset, Create and MakeModel. GoogleTest
// makes a new fixture object for each test, so ids and list positions can be given as plain
// numbers.
class AnimationManagerTest : public AnimWorld {};

// An asset is listed once however often it is acquired; repeated acquisition raises its use count.
// Two calls for "a" and one for "b" give 2 listed assets and a count of 2 for "a".
TEST_F(AnimationManagerTest, AssetsAreCountedByUse) {
  WriteAsset("a", StandardDefinition(), 1, 0xa);
  WriteAsset("b", StandardDefinition(), 2, 0xb);
  AnimationAssetHandle first = manager_.AcquireAsset(Name("a"));
  AnimationAssetHandle second = manager_.AcquireAsset(Name("a"));
  manager_.AcquireAsset(Name("b"));
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(manager_.GetAssetCount(), 2);
  EXPECT_EQ(manager_.GetAssetUseCount(Name("a")), 2);
  // The first byte is 0xb and the other 15 are zero, which matches the last argument WriteAsset
  // was given for "b". That asset was acquired second, so it stands at position 1.
  uint8_t id[16] = {0xb};
  EXPECT_EQ(manager_.FindAssetById(id), manager_.GetAsset(1));
  // With 2 assets listed the valid positions are 0 and 1. The position one past the end and a
  // negative one both answer null.
  EXPECT_EQ(manager_.GetAsset(2), nullptr);
  EXPECT_EQ(manager_.GetAsset(-1), nullptr);

  // The first release takes the count from 2 to 1 and the file stays registered. The second
  // reaches 0 and unloads the asset, so "b" moves from position 1 to 0: a position is no lasting
  // key for an asset.
  manager_.ReleaseAsset(Name("a"));
  EXPECT_EQ(manager_.GetAssetUseCount(Name("a")), 1);
  EXPECT_NE(FindAnimationAssetFile(Name("a")), nullptr);
  manager_.ReleaseAsset(Name("a"));
  EXPECT_EQ(manager_.GetAssetCount(), 1);
  EXPECT_EQ(FindAnimationAssetFile(Name("a")), nullptr);
  EXPECT_EQ(manager_.GetAsset(0)->assetName, Name("b"));
  // The handles keep the state itself, without its definition's layers.
  EXPECT_EQ(first.Get()->assetName, Name("a"));
}

TEST_F(AnimationManagerTest, TheRegistryKeepsOneEntryPerAssetNameInTheOrderOfFirstBinding) {
  WriteAsset("a", StandardDefinition(), 1, 0xa);
  WriteAsset("b", StandardDefinition(), 2, 0xb);
  // The registry is reached through free functions, not through manager_, so the positions below
  // are counted from whatever it already holds.
  const int32_t before = GetAnimationAssetRegistryCount();
  manager_.AcquireAsset(Name("b"));
  manager_.AcquireAsset(Name("a"));
  // Unloaded and bound again: its entry stays where it was.
  manager_.ReleaseAsset(Name("b"));
  // The file is no longer found after the unload, yet the registry still holds the name. The next
  // acquisition binds that same entry again, which is why three acquisitions add 2 entries and "b"
  // stays ahead of "a".
  ASSERT_EQ(FindAnimationAssetFile(Name("b")), nullptr);
  manager_.AcquireAsset(Name("b"));
  ASSERT_EQ(GetAnimationAssetRegistryCount(), before + 2);
  const AnimationAssetRegistryEntry* first = GetAnimationAssetRegistryEntry(before);
  const AnimationAssetRegistryEntry* second = GetAnimationAssetRegistryEntry(before + 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->assetName, Name("b"));
  EXPECT_EQ(first->name.View(), "b");
  EXPECT_EQ(second->assetName, Name("a"));
  EXPECT_EQ(GetAnimationAssetRegistryEntry(before + 2), nullptr);

  // Shutdown empties the whole registry, so the expected count is 0 and not the starting count.
  manager_.Shutdown();
  EXPECT_EQ(GetAnimationAssetRegistryCount(), 0);
}

// Entries of an open package, served as streams by name.
class MapPackage final : public AssetPackage {
 public:
  // Counts the call before it looks the name up, so a missing entry raises opened without a
  // matching close. A stream returned here belongs to the package and has to come back through
  // CloseEntry, which deletes it.
  ByteStream* OpenEntry(std::string_view name) override {
    ++opened;
    auto found = entries.find(std::string(name));
    return found != entries.end() ? new MemoryStream(found->second.data(), found->second.size()) : nullptr;
  }
  void CloseEntry(ByteStream* stream) override {
    ++closed;
    delete stream;
  }
  std::map<std::string, std::vector<uint8_t>> entries;
  int opened = 0;
  int closed = 0;
};

// The manager asks the package for the asset's name with ".anim" added, so "packed" is served from
// "packed.anim". The external flag reports whether a loose file was found in place of the
// package's entry.
TEST_F(AnimationManagerTest, AssetsLoadFromAnOpenPackage) {
  MapPackage package;
  package.entries["packed.anim"] = AssetImage(StandardDefinition(), 3, 0xc);
  package.entries["broken.anim"] = {1, 2, 3};
  package.entries["loose.anim"] = AssetImage(StandardDefinition());
  WriteAsset("loose", StandardDefinition());

  // A loose file of an asset folder wins: nothing is opened or listed.
  bool external = false;
  // "loose" exists both as a file and as an entry. The call succeeds, but the asset list stays
  // empty because nothing has been loaded yet.
  EXPECT_TRUE(manager_.LoadAssetFromArchive(Name("loose"), &package, &external));
  EXPECT_TRUE(external);
  EXPECT_EQ(package.opened, 0);
  EXPECT_EQ(manager_.GetAssetCount(), 0);

  EXPECT_TRUE(manager_.LoadAssetFromArchive(Name("packed"), &package, &external));
  EXPECT_FALSE(external);
  ASSERT_EQ(manager_.GetAssetCount(), 1);
  AnimationAssetState* state = manager_.GetAsset(0);
  ASSERT_NE(state->definition, nullptr);
  uint8_t id[16] = {0xc};
  EXPECT_EQ(manager_.FindAssetById(id), state);
  EXPECT_EQ(package.closed, 1);
  // Listed already: the entry is opened and closed, nothing is read again.
  EXPECT_TRUE(manager_.LoadAssetFromArchive(Name("packed"), &package, &external));
  EXPECT_EQ(manager_.GetAssetCount(), 1);
  EXPECT_EQ(package.closed, 2);
  // Its users find it listed, with the use count starting from 0.
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("packed", model.get());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->State(), state);
  // The load from the package took no use of its own, so the first instance brings the count to 1
  // and not to 2.
  EXPECT_EQ(manager_.GetAssetUseCount(Name("packed")), 1);
  manager_.DestroyInstance(instance);

  // No entry, no package: false and nothing listed. An unreadable entry
  // leaves an entry without definition, as a failed file load does.
  EXPECT_FALSE(manager_.LoadAssetFromArchive(Name("absent"), &package, &external));
  EXPECT_FALSE(manager_.LoadAssetFromArchive(Name("packed2"), nullptr, &external));
  EXPECT_EQ(manager_.GetAssetCount(), 1);
  // Three bytes are not a readable asset image. The call answers false and still adds a list
  // entry, at position 1, so a false result alone does not mean that the list is unchanged.
  EXPECT_FALSE(manager_.LoadAssetFromArchive(Name("broken"), &package, &external));
  ASSERT_EQ(manager_.GetAssetCount(), 2);
  EXPECT_EQ(manager_.GetAsset(1)->definition, nullptr);
  // Two calls for "packed", one for "absent" and one for "broken" make 4 opens. Three of them gave
  // a stream and were closed, the unreadable one included. "loose" and the call without a package
  // opened nothing.
  EXPECT_EQ(package.opened, package.closed + 1);  // the absent entry gave no stream
}

TEST_F(AnimationManagerTest, UnloadIgnoresUsesAndTheRagdollContextKeepsAnObject) {
  WriteAsset("a", StandardDefinition(), 1, 0xa);
  WriteAsset("b", StandardDefinition(), 2, 0xb);
  AnimationAssetHandle held = manager_.AcquireAsset(Name("a"));
  manager_.AcquireAsset(Name("a"));
  manager_.AcquireAsset(Name("b"));
  // "a" has two uses here and is unloaded all the same. An absent name is passed next to show that
  // it leaves the list alone.
  manager_.UnloadAsset(Name("a"));
  manager_.UnloadAsset(Name("absent"));
  ASSERT_EQ(manager_.GetAssetCount(), 1);
  EXPECT_EQ(manager_.GetAsset(0)->assetName, Name("b"));
  EXPECT_EQ(FindAnimationAssetFile(Name("a")), nullptr);
  EXPECT_EQ(held.Get()->assetName, Name("a")) << "the handle keeps its state";
  manager_.ReleaseAsset(Name("a"));  // the entry is gone: nothing happens
  EXPECT_EQ(manager_.GetAssetCount(), 1);

  // The context is made at the runtime's start with its fixed values.
  manager_.SetContextObject(&held);  // no context yet: nothing to set
  ASSERT_TRUE(manager_.StartRuntime());
  SetAnimationAssetFolderTexts(folder_.Path(), "");
  const RagdollContext* context = manager_.GetRagdollContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->a, 0);
  EXPECT_EQ(context->b, 1.0f);
  EXPECT_EQ(context->c, 0.0f);
  EXPECT_EQ(context->d, 0);
  EXPECT_EQ(context->e, 1.0f);
  EXPECT_EQ(context->stepValue, 1.0f);
  EXPECT_EQ(context->object, nullptr);
  // The context keeps the bare pointer it is given, so any address will do for the comparison; the
  // handle's address is just one at hand.
  manager_.SetContextObject(&held);
  EXPECT_EQ(context->object, &held);
  manager_.ClearContextObject();
  EXPECT_EQ(context->object, nullptr);
}

// The reference looks its asset up through the module's global manager and remembers success in
// resolved. The test therefore has to set and clear that global itself.
TEST_F(AnimationManagerTest, AnAssetReferenceTakesOneUseOnItsFirstGet) {
  WriteAsset("a", StandardDefinition());
  AnimationAssetRef ref;
  EXPECT_FALSE(ref.Get());  // no name: nothing asked
  ref.assetName = Name("a");
  // Without the module's manager the reference stays unresolved.
  SetAnimationManager(nullptr);
  // A failed Get leaves resolved false, so the same reference can still succeed once a manager is
  // set.
  EXPECT_FALSE(ref.Get());
  EXPECT_FALSE(ref.resolved);

  SetAnimationManager(&manager_);
  AnimationAssetHandle first = ref.Get();
  AnimationAssetHandle second = ref.Get();
  ASSERT_TRUE(first);
  EXPECT_TRUE(ref.resolved);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(manager_.GetAssetUseCount(Name("a")), 1);

  // Preload loads an asset ahead of its first use and keeps it.
  WriteAsset("b", StandardDefinition(), 2, 0xb);
  AnimationAssetRef early;
  early.assetName = Name("b");
  early.Preload();
  // Preload takes the reference's one use. The Get that follows finds it resolved and leaves the
  // count at 1.
  EXPECT_EQ(manager_.GetAssetUseCount(Name("b")), 1);
  EXPECT_EQ(early.Get().Get(), manager_.GetAsset(1));
  EXPECT_EQ(manager_.GetAssetUseCount(Name("b")), 1);
  // The global would otherwise still point at manager_ after the fixture is destroyed.
  SetAnimationManager(nullptr);
}

TEST_F(AnimationManagerTest, InstancesGetIdsFromZeroNeverReused) {
  WriteAsset("a", StandardDefinition());
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* first = Create("a", model.get());
  AnimationInstance* second = Create("a", model.get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->id, 0);
  EXPECT_EQ(second->id, 1);
  manager_.DestroyInstance(first);
  AnimationInstance* third = Create("a", model.get());
  ASSERT_NE(third, nullptr);
  // Destroying id 0 frees its place in the list but not its number, so the third instance gets 2.
  // Afterwards position 0 holds the instance with id 1: GetInstance takes a position,
  // FindInstanceById an id.
  EXPECT_EQ(third->id, 2);
  EXPECT_EQ(manager_.FindInstanceById(0), nullptr);
  EXPECT_EQ(manager_.FindInstanceById(2), third);
  EXPECT_EQ(manager_.GetInstanceCount(), 2);
  EXPECT_EQ(manager_.GetInstance(0), second);
  manager_.DestroyInstance(nullptr);
}

TEST_F(AnimationManagerTest, DefinitionLimitsAndFailedLoads) {
  WriteAsset("a", StandardDefinition());
  struct Case {
    int32_t a, b, wantA, wantB;
  };
  // Each limit of -1 is replaced on its own: A becomes 2048 and B becomes 512. In the first case B
  // keeps its given 100 while A takes the default.
  const Case cases[] = {{-1, 100, 2048, 100}, {-1, -1, 2048, 512}, {10, 20, 10, 20}};
  for (const Case& c : cases) {
    AnimationInstanceDesc desc;
    desc.asset = manager_.AcquireAsset(Name("a"));
    desc.definitionLimitA = c.a;
    desc.definitionLimitB = c.b;
    AnimationInstance* instance = manager_.CreateInstance(desc);
    ASSERT_NE(instance, nullptr);
    int32_t a = 0, b = 0;
    // The limits are read back from the definition and not from the instance, so every pass has to
    // show the values of its own creation.
    AnimationGraphRuntime::GetDefinitionLimits(instance->State()->definition, &a, &b);
    EXPECT_EQ(a, c.wantA);
    EXPECT_EQ(b, c.wantB);
    manager_.DestroyInstance(instance);
  }

  // A failed load leaves an entry without definition, and no instance.
  AnimationInstanceDesc missing;
  missing.asset = manager_.AcquireAsset(Name("missing"));
  // The handle is valid even though the file does not exist. A caller has to look at the
  // definition to learn whether the load worked.
  ASSERT_TRUE(missing.asset);
  EXPECT_EQ(missing.asset.Get()->definition, nullptr);
  EXPECT_EQ(manager_.CreateInstance(missing), nullptr);
  AnimationInstanceDesc empty;
  EXPECT_EQ(manager_.CreateInstance(empty), nullptr);

  // A malformed definition record is refused by the runtime's reader.
  std::vector<uint8_t> bad = SerializeDefinition(StandardDefinition());
  bad.resize(bad.size() / 2);
  AssetImageWriter writer;
  // The record is cut before it goes into the image, and its stated size is the cut one. The image
  // itself is therefore well formed, and it is the definition's reader that fails.
  writer.Add(DefinitionRecordType, 9, bad.data(), static_cast<uint32_t>(bad.size()), 8);
  const std::vector<uint8_t> image = writer.Finish();
  ASSERT_TRUE(WriteWholeFile(folder_.Path("cut.anim"), image.data(), image.size()));
  AnimationInstanceDesc cut;
  cut.asset = manager_.AcquireAsset(Name("cut"));
  EXPECT_EQ(cut.asset.Get()->definition, nullptr);
  EXPECT_EQ(FindAnimationAssetFile(Name("cut")), nullptr);

  // A failed allocation in the set-up gives no instance.
  AnimationInstanceDesc desc;
  desc.asset = manager_.AcquireAsset(Name("a"));
  // This is 4294967280 bytes, just under 4 GiB. The asset itself loads, as the cases above show,
  // so the null result comes from the memory request, and the count of 0 shows that no half-made
  // instance stays listed.
  desc.arenaSize = 0xfffffff0u;
  EXPECT_EQ(manager_.CreateInstance(desc), nullptr);
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
}

}  // namespace
}  // namespace engine
