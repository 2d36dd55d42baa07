/*
 * Loads animation assets from real files, streams and a fake package, and checks what is
 * registered, what is listed and what is given back. Images are built in memory with
 * AssetImageWriter, written to one of two temporary folders and loaded by name. Records with types
 * below 12 pass through a handler into a registry shared by all loaded assets, while others become
 * memory blocks of their file. A load either succeeds as a whole or leaves nothing behind, which
 * the tests verify by comparing the live block count with an earlier value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "anim/animation_system.h"
#include "anim/asset_image_writer.h"
#include "anim/animation_settings.h"
#include "anim/asset_loader.h"
#include "anim/runtime_memory.h"
#include "audio/audio_module.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "engine/stream.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"
#include "support/test_files.h"

namespace engine {
namespace {

using Image = std::vector<uint8_t>;

// Counts the calls of Accept across a test; SetUp sets it back to 0. A record that is already
// registered or is refused by Refuse does not raise it.
int g_handled = 0;
bool Accept(int32_t, void* payload, uint32_t) {
  ++g_handled;
  return payload != nullptr;
}
bool Refuse(int32_t, void*, uint32_t) { return false; }

InternedString Name(const char* text) { return InternedString::FromCString(text); }

// Builds an image from (type, id) pairs. Each payload is the pair itself, 8 bytes at alignment 8,
// so records in one image differ in content.
Image Records(std::initializer_list<std::pair<int32_t, uint32_t>> records) {
  AssetImageWriter writer;
  for (const auto& [type, id] : records) {
    const uint32_t payload[2] = {static_cast<uint32_t>(type), id};
    writer.Add(type, id, payload, sizeof(payload), 8);
  }
  return writer.Finish();
}

// Sets up runtime memory, the record registry and the two asset folders anew for each test.
// Nothing is loaded at the start, and whatever a test leaves loaded is cleared in TearDown.
class AssetLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStandardErrorLogging(false);
    ASSERT_TRUE(primary_.Ok() && fallback_.Ok());
    // Must come before the registry; TearDown takes them away in the opposite order.
    ASSERT_TRUE(InstallRuntimeMemory(ArenaSizes{1u << 16, 1u << 16}, 1u << 16));
    registry_ = AnimationRuntime::InitRecordRegistry();
    ASSERT_NE(registry_, nullptr);
    // All types from 0 to 11 get a handler first, then 4 loses its handler and 5 gets one that
    // refuses. The loop has to run first, or it would overwrite these two.
    for (int32_t type = 0; type < 12; ++type) AnimationRuntime::SetRecordHandler(registry_, type, &Accept);
    AnimationRuntime::SetRecordHandler(registry_, 4, nullptr);
    AnimationRuntime::SetRecordHandler(registry_, 5, &Refuse);
    // The fallback text ends in a backslash, yet the tests expect the folder without it, so the
    // setter has to strip it.
    SetAnimationAssetFolderTexts(primary_.Path(), fallback_.Path() + "\\");
    // Taken after the setup, so blocks that the setup itself holds do not count as leaks.
    liveBlocks_ = AnimationRuntime::LiveBlocks();
    g_handled = 0;
  }
  void TearDown() override {
    // Assets go first, while the registry that holds their records still exists, and the runtime
    // memory goes last.
    ClearAnimationAssets();
    AnimationRuntime::ShutdownRecordRegistry();
    RemoveRuntimeMemory();
    SetStandardErrorLogging(true);
  }

  void Write(const testing::TempFolder& folder, const char* name, const Image& image) {
    const std::string path = folder.Path(std::string(name) + AnimationAssetExtension);
    ASSERT_TRUE(WriteWholeFile(path, image.data(), image.size()));
  }
  void Remove(const testing::TempFolder& folder, const char* name) {
    RemoveFile(folder.Path(std::string(name) + AnimationAssetExtension));
  }
  // Every block the loads took went back.
  void ExpectNothingHeld() {
    // Call this only after every asset is unloaded, since a listed asset still holds records and
    // blocks.
    EXPECT_EQ(AnimationRuntime::LiveBlocks(), liveBlocks_);
    EXPECT_EQ(AnimationRuntime::RecordCount(registry_), 0);
  }

  testing::TempFolder primary_{"anim-primary"};
  testing::TempFolder fallback_{"anim-fallback"};
  RecordRegistry* registry_ = nullptr;
  int64_t liveBlocks_ = 0;
};

TEST_F(AssetLoaderTest, LoadsCountsAndUnloads) {
  const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const uint32_t root[4] = {1, 2, 3, 4};
  const uint64_t data = 0x1122334455667788ull;
  // Types 3, 10 and 0 become records 100, 101 and 102. Types 13 and 20 become the two blocks, in
  // that order, and type 12 adds neither a record nor a block.
  AssetImageWriter writer;
  writer.Add(3, 100, &data, 8)
      .Add(12, 0, nullptr, 16)
      .Add(13, 0, root, sizeof(root), 16)
      .Add(20, 0, &data, 8, 64)
      .Add(10, 101, &data, 8, 4, key)
      .Add(0, 102, &data, 4);
  Write(fallback_, "walk", writer.Finish());
  // The counter is compared with its value before the load, so earlier loads in the same process
  // do not matter.
  const int64_t prepared = AnimationRuntime::PreparedRootCount();

  ASSERT_TRUE(LoadAnimationAssetFile(Name("walk")));
  AnimationAssetFile* file = FindAnimationAssetFile(Name("walk"));
  AnimationAssetContents* contents = FindAnimationAssetContents(Name("walk"));
  ASSERT_NE(file, nullptr);
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(file->recordCount, 3u);
  EXPECT_EQ(file->blockCount, 2u);
  EXPECT_EQ(std::vector<uint32_t>(file->recordIds, file->recordIds + 3), (std::vector<uint32_t>{100, 101, 102}));
  // The file image is not kept after the load, so the root compared below has to live in a block
  // of its own.
  EXPECT_EQ(file->image, nullptr);
  EXPECT_EQ(file->folder.View(), fallback_.Path());
  EXPECT_EQ(file->fullPath.View(), fallback_.Path("walk.anim"));
  EXPECT_EQ(contents->root, file->blocks[0]);
  EXPECT_EQ(std::memcmp(contents->root, root, sizeof(root)), 0);
  // The writer asked for alignment 64 for this block, and the loader has to honour it in memory
  // too.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(file->blocks[1]) % 64, 0u);
  EXPECT_EQ(AnimationRuntime::PreparedRootCount(), prepared + 1);
  EXPECT_EQ(contents->definition, AnimationRuntime::FindRecord(registry_, 101));
  EXPECT_EQ(std::memcmp(contents->definitionKey, key, 16), 0);
  // One handler call for each of the three records; the blocks reach no handler.
  EXPECT_EQ(g_handled, 3);

  // Listed: a second load reads nothing, even with the file gone.
  Remove(fallback_, "walk");
  EXPECT_TRUE(LoadAnimationAssetFile(Name("walk")));
  EXPECT_EQ(AnimationAssetCount(), 1);
  EXPECT_EQ(g_handled, 3);

  // Unloading a name that is not listed changes nothing.
  UnloadAnimationAsset(Name("never loaded"));
  EXPECT_EQ(AnimationAssetCount(), 1);
  UnloadAnimationAsset(Name("walk"));
  EXPECT_EQ(AnimationAssetCount(), 0);
  EXPECT_EQ(FindAnimationAssetFile(Name("walk")), nullptr);
  ExpectNothingHeld();
}

TEST_F(AssetLoaderTest, SharedRecordsLiveUntilTheirLastHolderUnloads) {
  Write(primary_, "a", Records({{1, 7}, {2, 8}}));
  Write(primary_, "b", Records({{1, 7}, {3, 9}}));
  ASSERT_TRUE(LoadAnimationAssetFile(Name("a")));
  ASSERT_TRUE(LoadAnimationAssetFile(Name("b")));
  // The files hold four records but only the ids 7, 8 and 9. The second load finds 7 registered
  // and takes a further hold on it.
  EXPECT_EQ(g_handled, 3);  // id 7 is handled once
  void* shared = AnimationRuntime::FindRecord(registry_, 7);
  ASSERT_NE(shared, nullptr);
  UnloadAnimationAsset(Name("a"));
  // File b still holds id 7, so the object stays at the same address, while id 8 had only file a.
  EXPECT_EQ(AnimationRuntime::FindRecord(registry_, 7), shared);
  EXPECT_EQ(AnimationRuntime::FindRecord(registry_, 8), nullptr);
  // The lists stay in step after a removal in front.
  EXPECT_EQ(FindAnimationAssetContents(Name("b"))->name, Name("b"));
  UnloadAnimationAsset(Name("b"));
  EXPECT_EQ(AnimationRuntime::FindRecord(registry_, 7), nullptr);
  ExpectNothingHeld();
}

TEST_F(AssetLoaderTest, SlotsKeepTheLastRecordOfTheirType) {
  // Each of the four types appears twice, first with ids 1 to 4 and then with 5 to 8. The later
  // record takes the slot, and the earlier one must still be released on unload.
  Write(primary_, "slots", Records({{6, 1}, {7, 2}, {10, 3}, {11, 4}, {6, 5}, {7, 6}, {10, 7}, {11, 8}}));
  // An image with nothing but type 12 is valid: the load succeeds with empty lists and no root.
  Write(primary_, "ignored", Records({{12, 1}, {12, 2}}));
  ASSERT_TRUE(LoadAnimationAssetFile(Name("slots")));
  const AnimationAssetContents* c = FindAnimationAssetContents(Name("slots"));
  EXPECT_EQ(c->typeSixObject, AnimationRuntime::FindRecord(registry_, 5));
  EXPECT_EQ(c->typeSevenObject, AnimationRuntime::FindRecord(registry_, 6));
  EXPECT_EQ(c->definition, AnimationRuntime::FindRecord(registry_, 7));
  EXPECT_EQ(c->typeElevenObject, AnimationRuntime::FindRecord(registry_, 8));

  ASSERT_TRUE(LoadAnimationAssetFile(Name("ignored")));
  const AnimationAssetFile* f = FindAnimationAssetFile(Name("ignored"));
  EXPECT_EQ(f->recordCount, 0u);
  EXPECT_EQ(f->blockCount, 0u);
  EXPECT_EQ(FindAnimationAssetContents(Name("ignored"))->root, nullptr);
  UnloadAnimationAsset(Name("slots"));
  UnloadAnimationAsset(Name("ignored"));
  ExpectNothingHeld();
}

TEST_F(AssetLoaderTest, ThePrimaryFolderWins) {
  // The two files carry different ids, so the registry shows which one was read. Id 2 must be
  // missing, as the files are not merged.
  Write(primary_, "both", Records({{1, 1}}));
  Write(fallback_, "both", Records({{1, 2}}));
  EXPECT_TRUE(AnimationAssetExists(Name("both")));
  ASSERT_TRUE(LoadAnimationAssetFile(Name("both")));
  EXPECT_EQ(FindAnimationAssetFile(Name("both"))->folder.View(), primary_.Path());
  EXPECT_NE(AnimationRuntime::FindRecord(registry_, 1), nullptr);
  EXPECT_EQ(AnimationRuntime::FindRecord(registry_, 2), nullptr);
  UnloadAnimationAsset(Name("both"));
}

TEST_F(AssetLoaderTest, FolderSettingsAreTakenAsFullPaths) {
  if (!AnimationAssetFolder.IsBuilt() || !AnimationAssetOverrideFolder.IsBuilt()) GTEST_SKIP() << "no settings";
  // Both settings belong to the whole process, so their values are saved here.
  const EngineString folder = AnimationAssetFolder->Value();
  const EngineString override = AnimationAssetOverrideFolder->Value();
  // The fallback setting names the folder relative to the working folder,
  // with a backslash and a trailing separator; the override is unset.
  const std::filesystem::path relative =
      std::filesystem::path(primary_.Path()).lexically_relative(std::filesystem::current_path());
  // Gives forward slashes inside the path and a backslash at its end, so mixed separators are
  // covered as well.
  std::string text = relative.generic_string() + "\\";
  AnimationAssetFolder.SetValue(EngineString(text));
  AnimationAssetOverrideFolder.SetValue(EngineString());
  SetAnimationAssetFolders();
  // Restored before the first check, so a failing check cannot leave the changed values to later
  // tests. The folders were already taken over by the call above.
  AnimationAssetFolder.SetValue(folder);
  AnimationAssetOverrideFolder.SetValue(override);

  EXPECT_FALSE(GetPrimaryAnimationFolder().IsSet());
  // The roles are swapped in this test: primary_ serves as the fallback folder, because that is
  // the one AnimationAssetFolder names.
  EXPECT_EQ(GetFallbackAnimationFolder().View(), primary_.Path());
  Write(primary_, "rel", Records({{1, 3}}));
  ASSERT_TRUE(LoadAnimationAssetFile(Name("rel")));
  EXPECT_EQ(FindAnimationAssetFile(Name("rel"))->folder.View(), primary_.Path());
  UnloadAnimationAsset(Name("rel"));
}

TEST_F(AssetLoaderTest, FailedLoadsTakeNothingAndTryAgain) {
  // Stays loaded through all failures, so every count below has a baseline of one asset and one
  // record that a failed load must not disturb.
  Write(primary_, "first", Records({{3, 5}}));
  ASSERT_TRUE(LoadAnimationAssetFile(Name("first")));
  const int64_t held = AnimationRuntime::LiveBlocks();

  struct Case {
    const char* name;
    Image image;
  };
  Image truncated = Records({{1, 40}, {2, 41}});
  // The first record is still complete, so a failure at the second must also undo whatever was
  // taken for the first.
  truncated.resize(truncated.size() - 3);
  Image huge = Records({{1, 42}});
  // The first record starts after a 16-byte header, with its payload size at byte 24, low byte
  // first. The size 8 becomes 0x7f0000ff, about 2.1 billion.
  huge[16 + 24] = 0xff;  // payload size far past the end
  huge[16 + 27] = 0x7f;
  Image badAlignment = Records({{1, 43}});
  // The alignment follows the size, at byte 28. The value 3 is not a power of two and must be
  // refused.
  badAlignment[16 + 28] = 3;
  // In "refused", record 31 and the block of type 20 come before the record of type 5 that fails,
  // so both have to be given back. "not an image" has 17 bytes, one more than the header, so it is
  // not turned away for being shorter than a header.
  const Case cases[] = {
      // Type 4 has no handler: refused although id 5 is registered.
      {"unhandled", Records({{1, 30}, {4, 5}})},
      {"refused", Records({{1, 31}, {20, 0}, {5, 32}})},
      {"truncated", truncated},
      {"huge", huge},
      {"alignment", badAlignment},
      {"empty", Image{}},
      {"not an image", Image{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
  };
  for (const Case& c : cases) {
    Write(primary_, c.name, c.image);
    EXPECT_FALSE(LoadAnimationAssetFile(Name(c.name))) << c.name;
    EXPECT_EQ(FindAnimationAssetFile(Name(c.name)), nullptr) << c.name;
    EXPECT_EQ(AnimationRuntime::LiveBlocks(), held) << c.name;
    EXPECT_EQ(AnimationRuntime::RecordCount(registry_), 1) << c.name;
  }
  // No file, a name that leads out of the folder and a name of 300 characters: each just returns
  // false and lists nothing.
  EXPECT_FALSE(LoadAnimationAssetFile(Name("missing")));
  EXPECT_FALSE(LoadAnimationAssetFile(Name("../outside")));
  EXPECT_FALSE(LoadAnimationAssetFile(Name(std::string(300, 'x').c_str())));
  EXPECT_EQ(AnimationAssetCount(), 1);

  // The next load of a failed name reads again.
  Write(primary_, "unhandled", Records({{1, 30}}));
  EXPECT_TRUE(LoadAnimationAssetFile(Name("unhandled")));
  UnloadAnimationAsset(Name("unhandled"));
  UnloadAnimationAsset(Name("first"));
  ExpectNothingHeld();
}

// A stream that reports a length and may give fewer bytes.
class ShortStream final : public ByteStream {
 public:
  // length is what Size reports and gives is how many bytes Read really hands out. The stream is
  // marked as readable, since it has no open step.
  ShortStream(int64_t length, size_t gives) : length_(length), gives_(gives) { state_ = StateRead; }
  // Hands out 0xee bytes until gives_ is used up, then returns 0 like a stream at its end.
  size_t Read(void* buffer, size_t size) override {
    const size_t n = size < gives_ ? size : gives_;
    std::memset(buffer, 0xee, n);
    gives_ -= n;
    return n;
  }
  bool Write(const void*, size_t) override { return false; }
  int64_t Position() const override { return 0; }
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }
  int64_t Size() const override { return length_; }

 private:
  int64_t length_;
  size_t gives_;
};

TEST_F(AssetLoaderTest, ReadWholeStreamPadsAndRefuses) {
  const Image image = Records({{1, 1}});
  MemoryStream stream(image.data(), image.size());
  void* block = nullptr;
  int64_t padded = 0;
  // The result is the true length, while padded is the size rounded up to a multiple of 16. The
  // bytes between the two must be 0.
  ASSERT_EQ(ReadWholeStream(&stream, &block, &padded), static_cast<int64_t>(image.size()));
  EXPECT_EQ(padded % 16, 0);
  EXPECT_GE(padded, static_cast<int64_t>(image.size()));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EXPECT_EQ(std::memcmp(block, image.data(), image.size()), 0);
  for (int64_t i = static_cast<int64_t>(image.size()); i < padded; ++i) EXPECT_EQ(static_cast<uint8_t*>(block)[i], 0);
  // The block belongs to the caller and goes back to the runtime that supplied it.
  AnimationRuntime::Free(block);

  ShortStream zero(0, 0);
  ShortStream negative(-5, 0);
  ShortStream tooLarge(MaxAnimationImageBytes + 1, 0);
  ShortStream shortRead(100, 60);
  // Adding 15 gives 0x100000004. Cut to 32 bits that is 4, which rounds down to a size of 0.
  ShortStream nearWrap(0xfffffff5ll, 0);  // padding in 32 bits would wrap
  for (ByteStream* s : {static_cast<ByteStream*>(&zero), static_cast<ByteStream*>(&negative),
                        static_cast<ByteStream*>(&tooLarge), static_cast<ByteStream*>(&shortRead),
                        static_cast<ByteStream*>(&nearWrap)}) {
    EXPECT_EQ(ReadWholeStream(s, &block, &padded), -1);
    // The variable still holds the address freed above, so a failing call must itself write null.
    // For the stream that gives 60 of 100 bytes, a block already taken must also go back, which
    // the final check would notice.
    EXPECT_EQ(block, nullptr);
  }
  EXPECT_EQ(ReadWholeStream(nullptr, &block, &padded), -1);
  ExpectNothingHeld();
}

TEST_F(AssetLoaderTest, ARefusedDefinitionIsLoggedWithItsFieldAndReason) {
  // Puts the real definition reader in place of Accept, so the payload is parsed and checked here.
  AnimationRuntime::SetRecordHandler(registry_, DefinitionRecordType, &AnimationGraphRuntime::ReadDefinitionRecord);
  AnimationDefinitionDesc d;
  AnimLayerDesc layer;
  layer.name = "clip";
  layer.channels.resize(1);
  layer.channels[0].name = "hip";
  AnimFrameDesc frame;
  // One channel needs four rotation and three translation values per frame. The NaN is in the
  // fourth rotation value.
  frame.rotations = {0, 0, 0, NAN};
  frame.translations = {0, 0, 0};
  layer.frames = {frame};
  d.layers = {layer};
  const std::vector<uint8_t> payload = SerializeDefinition(d);
  AssetImageWriter writer;
  writer.Add(DefinitionRecordType, 77, payload.data(), static_cast<uint32_t>(payload.size()), 8);
  const Image image = writer.Finish();
  // Must exist before the load, or the message would be missed.
  LogCapture capture;
  MemoryStream stream(image.data(), image.size());
  EXPECT_FALSE(LoadAnimationAssetFromStream(Name("broken"), &stream));
  EXPECT_TRUE(capture.Contains("record type 10 (id 77) was refused: layer 0 ('clip') frame 0 channel 0 ('hip'): "
                               "rotation key (0, 0, 0, nan) is not finite"));
  ExpectNothingHeld();

  // From a file: impossible rates are refused, rotations far from unit
  // length normalised, each with the file, the field and why.
  struct Case {
    const char* what;
    // Damages one copy of the valid layer. loads tells whether the asset is still accepted, and
    // why is a part of the message expected after the file and record.
    void (*change)(AnimLayerDesc&);
    bool loads;
    const char* why;
  };
  // The last case breaks two rotations in one record, yet only one line is logged: it names the
  // first and adds the other as "and 1 more".
  const Case cases[] = {
      {"NaN rate", [](AnimLayerDesc& l) { l.frameRate = NAN; }, false,
       " was refused: layer 0 ('clip'): frame rate (nan) is not a positive"},
      {"negative rate", [](AnimLayerDesc& l) { l.frameRate = -30.0f; }, false,
       " was refused: layer 0 ('clip'): frame rate (-30) is not a positive"},
      {"key of length 10", [](AnimLayerDesc& l) { l.frames[0].rotations = {0, 0, 0, 10}; }, true,
       ": layer 0 ('clip') frame 0 channel 0 ('hip'): rotation key (0, 0, 0, 10) has length 10, not 1: normalised"},
      {"default and root of length 10",
       [](AnimLayerDesc& l) {
         l.channels[0].defaultRotation[3] = 10.0f;
         l.frames[0].rootRotation[3] = 10.0f;
       },
       true, ": layer 0 ('clip') channel 0 ('hip'): default rotation (0, 0, 0, 10) has length 10, not 1: normalised (and 1 more"},
  };
  // Replaces the NaN from the first part, which would otherwise have every case refused for the
  // wrong reason.
  layer.frames[0].rotations = {0, 0, 0, 1};
  uint32_t id = 78;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimationDefinitionDesc bad = d;
    // d still carries the layer with the NaN, so its list is replaced by the repaired one before
    // the change is applied.
    bad.layers = {layer};
    c.change(bad.layers[0]);
    const std::vector<uint8_t> bytes = SerializeDefinition(bad);
    AssetImageWriter file;
    // The first case uses id 79 and each later one the next. The ids must differ because the
    // accepted cases stay loaded until TearDown, and a repeated id would share the registered
    // record without reading the new one.
    file.Add(DefinitionRecordType, ++id, bytes.data(), static_cast<uint32_t>(bytes.size()), 8);
    const std::string name = "damaged" + std::to_string(id);
    Write(primary_, name.c_str(), file.Finish());
    LogCapture seen;
    EXPECT_EQ(LoadAnimationAssetFile(Name(name.c_str())), c.loads);
    const std::string prefix = "animation asset " + primary_.Path(name + ".anim") + ": record type 10 (id " +
                               std::to_string(id) + ")";
    EXPECT_TRUE(seen.Contains(prefix + c.why)) << (seen.Count() > 0 ? seen.Entries()[0].text : "");
    // Exactly one message per load, whether it was refused or normalised.
    EXPECT_EQ(seen.Count(), 1u);
  }
}

TEST_F(AssetLoaderTest, StreamLoadsUseTheNameAsFolder) {
  const Image image = Records({{6, 11}});
  MemoryStream stream(image.data(), image.size());
  ASSERT_TRUE(LoadAnimationAssetFromStream(Name("packed"), &stream));
  // A stream has no path, so the asset name stands in for both the full path and the folder.
  EXPECT_EQ(FindAnimationAssetFile(Name("packed"))->fullPath, Name("packed"));
  EXPECT_EQ(FindAnimationAssetContents(Name("packed"))->folder.View(), "packed");
  EXPECT_NE(FindAnimationAssetContents(Name("packed"))->typeSixObject, nullptr);
  ShortStream broken(100, 10);
  EXPECT_FALSE(LoadAnimationAssetFromStream(Name("broken"), &broken));
  EXPECT_EQ(FindAnimationAssetFile(Name("broken")), nullptr);
  UnloadAnimationAsset(Name("packed"));
  ExpectNothingHeld();
}

// Serves images from a map and records how it is used. Entries handed out belong to the caller
// until CloseEntry deletes them, so closed shows whether each opened entry came back.
class FakePackage final : public AssetPackage {
 public:
  ByteStream* OpenEntry(std::string_view name) override {
    // Noted before the lookup, so names that are not found count as opened too.
    opened.emplace_back(name);
    auto found = entries.find(std::string(name));
    if (found == entries.end()) return nullptr;
    return new MemoryStream(found->second.data(), found->second.size());
  }
  void CloseEntry(ByteStream* stream) override {
    ++closed;
    delete stream;
  }
  std::map<std::string, Image> entries;
  std::vector<std::string> opened;
  int closed = 0;
};

TEST_F(AssetLoaderTest, PackageEntry) {
  FakePackage package;
  package.entries["run.anim"] = Records({{1, 60}});
  AnimationLoadRequest request;
  request.assetName = "run";
  // The handler returns 1 for failure and 0 for success. Without an animation system it fails
  // before it asks the package, as the count of opened names further down shows.
  EXPECT_EQ(AnimationAssetLoadHandler(&request, &package, nullptr), 1);  // no animation system
  ASSERT_TRUE(CreateAnimationSystem());

  EXPECT_EQ(AnimationAssetLoadHandler(&request, &package, nullptr), 0);
  EXPECT_TRUE(GetAnimationSystem()->HasGraph(Name("run")));
  EXPECT_NE(FindAnimationAssetFile(Name("run")), nullptr);
  EXPECT_EQ(package.closed, 1);
  // Loaded already: the entry is opened, nothing is read again.
  AnimationLoadOptions verbose;
  verbose.flags[1] = 1;
  PackageOptionsTable options;
  // Two entries are in use: the first has a null options pointer, and the one with verbose comes
  // behind it.
  options.entries[0] = {0x7fffffff, nullptr};
  options.entries[1] = {static_cast<uint32_t>(GetAudioTypeIdB()), &verbose};
  options.count = 2;
  EXPECT_EQ(AnimationAssetLoadHandler(&request, &package, &options), 0);
  // Still one handler call after two successful requests, so record 60 was read only the first
  // time.
  EXPECT_EQ(g_handled, 1);

  // A loose file wins: the package is left alone.
  Write(primary_, "loose", Records({{1, 61}}));
  AnimationLoadRequest loose;
  loose.assetName = "loose";
  EXPECT_EQ(AnimationAssetLoadHandler(&loose, &package, nullptr), 0);
  // Both are requests for "run". For the loose file the handler reports success without opening an
  // entry, and it does not load the file either.
  EXPECT_EQ(package.opened.size(), 2u);
  EXPECT_EQ(FindAnimationAssetFile(Name("loose")), nullptr);

  AnimationLoadRequest missing;
  missing.assetName = "missing";
  EXPECT_EQ(AnimationAssetLoadHandler(&missing, &package, nullptr), 1);
  AnimationLoadRequest longName;
  longName.assetName = std::string(260, 'n');
  EXPECT_EQ(AnimationAssetLoadHandler(&longName, &package, nullptr), 1);
  // Only "missing" was added. The name of 260 characters is refused before the package is asked.
  EXPECT_EQ(package.opened.size(), 3u);

  // Takes the asset still loaded, "run", with it, so nothing is held afterwards although the test
  // never unloads it by name.
  DestroyAnimationSystem();
  EXPECT_EQ(FindAnimationAssetFile(Name("run")), nullptr);
  ExpectNothingHeld();
}

}  // namespace
}  // namespace engine
