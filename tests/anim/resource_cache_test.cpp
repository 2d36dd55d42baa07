/*
 * Takes an animation asset's resources from binding through loading to release. Binding turns the
 * asset's resource table into one entry of keyed resources, each with a kind, a name and a path,
 * and loading fills a resource's data pointer. The fixture writes asset "a" and its files into the
 * world's folder; the tests then go through AnimationRuntime, with the resource callbacks
 * installed, or call the cache directly. A provider is set before binding, when the form of the
 * paths is decided.
 */
#include "anim/resource_cache.h"

#include <cstring>
#include <string>

#include "anim/asset_loader.h"
#include "anim_test_support.h"
#include "engine/stream.h"

namespace engine {
namespace {

using animtest::AnimWorld;
using animtest::StandardDefinition;

InternedString Name(const char* text) { return InternedString::FromCString(text); }

// A package of one entry per name.
class FakePackage final : public AssetPackage {
 public:
  // Counts refused calls too. A successful open returns a new stream that CloseEntry deletes, so
  // each one needs its own close.
  ByteStream* OpenEntry(std::string_view entryName) override {
    ++opened;
    if (entryName != entry) return nullptr;
    return new MemoryStream(bytes.data(), bytes.size());
  }
  void CloseEntry(ByteStream* stream) override { delete stream; }
  std::string entry;
  std::string bytes;
  int opened = 0;
};

class ResourceCacheTest : public AnimWorld {
 protected:
  void SetUp() override {
    AnimWorld::SetUp();
    InstallResourceCallbacks();
  }
  void TearDown() override {
    RemoveResourceCallbacks();
    // A fatal assertion can leave a test before its own call to this. The package is a local of
    // that test and already gone here, so the pointer must not stay set.
    ClearResourceProvider();
    UnloadAnimationAsset(Name("a"));
    AnimWorld::TearDown();
  }
  // Loads asset "a" naming the resources and binds it.
  void Bind(const std::vector<AnimResourceDesc>& resources) {
    WriteAsset("a", StandardDefinition(), 1, 7, resources);
    // A failed ASSERT returns from Bind alone: the binding is skipped, but the calling test goes
    // on.
    ASSERT_TRUE(LoadAnimationAssetFile(Name("a")));
    BindAnimationResources(Name("a"));
  }
  void WriteResource(const std::string& file, const std::string& text) {
    ASSERT_TRUE(WriteWholeFile(folder_.Path(file), text.data(), text.size()));
  }
};

TEST_F(ResourceCacheTest, ResourcesAreListedOnceWithPathsByKind) {
  Bind({{1, "clip", "walk"}, {2, "odd", "thing"}, {3, "pose", "../outside"}, {4, "pose", "/rooted"}});
  const std::vector<uint8_t> root = SerializeResourceTable({{1, "pose", "other"}});
  // Key 1 comes a second time with another kind and name. The first one wins, so four resources
  // remain and key 1 is still walk.
  AddAnimationResource(Name("a"), 1, root.data(), static_cast<uint32_t>(root.size()));
  BindAnimationResources(Name("a"));
  AnimationResourceEntry* entry = FindAnimationResourceEntry(Name("a"));
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->resources.count, 4) << "one key twice keeps one";
  EXPECT_EQ(AnimationResourceEntryCount(), 1);
  AnimationResource* walk = FindAnimationResource(Name("a"), 1);
  EXPECT_EQ(walk->kind, 0);
  EXPECT_EQ(walk->resourceName.View(), "walk");
  EXPECT_EQ(walk->path.View(), folder_.Path("walk.clip"));
  AnimationResource* odd = FindAnimationResource(Name("a"), 2);
  EXPECT_EQ(odd->kind, UnknownResourceKind);
  EXPECT_EQ(odd->path.View(), folder_.Path("thing.res")) << "the default kind text as extension";
  for (uint32_t key : {3u, 4u}) {
    EXPECT_TRUE(FindAnimationResource(Name("a"), key)->path.Empty()) << key;
    EXPECT_EQ(LoadAnimationResource(key, "a"), nullptr) << "a name leaving the folder never loads";
  }
  EXPECT_EQ(GetResourceKindText(7).View(), "res");
  EXPECT_EQ(GetResourceKindText(4).View(), "curve");
  EXPECT_EQ(GetResourceKindCode(Name("mask")), 3);
}

TEST_F(ResourceCacheTest, ALoadedResourceIsKeptUntilTheRuntimeReleasesIt) {
  Bind({{1, "clip", "walk"}, {2, "mask", "upper"}});
  WriteResource("walk.clip", "walking");
  WriteResource("upper.mask", "masked");
  const int64_t prepared = AnimationRuntime::PreparedResources();
  void* data = AnimationRuntime::RequestResource(1, "a");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, "walking", 7), 0);
  EXPECT_EQ(AnimationRuntime::PreparedResources(), prepared + 1);
  // With the file gone a second read could only fail, so an equal pointer proves the kept data was
  // used.
  RemoveFile(folder_.Path("walk.clip"));
  EXPECT_EQ(AnimationRuntime::RequestResource(1, "a"), data) << "the second load reads nothing";

  // A kind the runtime does not handle gives nothing and keeps nothing.
  const int64_t blocks = AnimationRuntime::LiveBlocks();
  // The file upper.mask exists and its kind has a code, so the refusal comes from the runtime and
  // not from a failed read.
  EXPECT_EQ(AnimationRuntime::RequestResource(2, "a"), nullptr);
  EXPECT_EQ(AnimationRuntime::LiveBlocks(), blocks);
  EXPECT_EQ(FindAnimationResource(Name("a"), 2)->data, nullptr);

  const int64_t released = AnimationRuntime::ReleasedResources();
  UnloadAnimationResource(1, nullptr, nullptr);
  UnloadAnimationResource(2, nullptr, "a");
  EXPECT_EQ(AnimationRuntime::ReleasedResources(), released) << "a null name or an unloaded resource: nothing";
  AnimationRuntime::ReleaseResource(1, "a");
  EXPECT_EQ(AnimationRuntime::ReleasedResources(), released + 1);
  EXPECT_EQ(FindAnimationResource(Name("a"), 1)->data, nullptr);
  EXPECT_EQ(LoadAnimationResource(9, "a"), nullptr);
  EXPECT_EQ(LoadAnimationResource(1, "unknown"), nullptr);
}

TEST_F(ResourceCacheTest, WithAProviderPathsStayBareAndReadsPadWithZeros) {
  FakePackage package;
  package.entry = "walk";
  package.bytes = std::string(21, 'x');
  // With a provider the path is the resource name alone, without folder or extension, which is
  // what OpenEntry compares with its entry.
  SetResourceProvider(&package);
  Bind({{1, "clip", "walk"}, {2, "clip", "missing"}});
  EXPECT_EQ(FindAnimationResource(Name("a"), 1)->path.View(), "walk");
  auto* data = static_cast<const uint8_t*>(LoadAnimationResource(1, "a"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[20], 'x');
  // The entry has 21 bytes, so bytes 21 to 31 can be read only because the block is longer than
  // the entry and zero-filled.
  for (int i = 21; i < 32; ++i) EXPECT_EQ(data[i], 0) << i;
  EXPECT_EQ(LoadAnimationResource(2, "a"), nullptr);
  package.entry = "empty";
  package.bytes.clear();
  // Writing the path directly makes the open succeed, so it is the length of zero that refuses the
  // load.
  FindAnimationResource(Name("a"), 2)->path = "empty";
  EXPECT_EQ(LoadAnimationResource(2, "a"), nullptr) << "an empty entry gives nothing";
  ClearResourceProvider();
  EXPECT_EQ(FindAnimationResource(Name("a"), 2)->path.View(), "empty");
}

}  // namespace
}  // namespace engine
