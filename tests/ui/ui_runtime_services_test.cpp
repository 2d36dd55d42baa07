/*
 * Tests the services behind the UI runtime: opening files from memory or disk, seeking and
 * writing, logging, and images supplied by the host. Results are judged by the content read back
 * and by captured log entries. The opener takes its roots and size limit from global settings when
 * it is constructed, so tests set them, build the opener and reset them at once. The extension
 * preference is different: it is consulted at each open and has to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log_capture.h"
#include "platform/render/render_device.h"
#include "tests/support/test_files.h"
#include "ui/host/ui_host_module.h"
#include "ui/host/ui_texture.h"
#include "ui/ui_globals.h"
#include "ui/ui_runtime_services.h"

namespace engine {
namespace {

// The new object starts with one count, which Adopt takes over without adding another.
UiRef<UiObject> Data(const std::string& text) {
  return UiRef<UiObject>::Adopt(new UiFileData(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string ReadAll(UiRuntimeFile* file) {
  // The text gets its full size first, since Read writes straight into it; the seek then makes the
  // result independent of the file's position.
  std::string text(static_cast<size_t>(file->Stream()->Size()), '\0');
  file->SeekTo(0);
  file->Read(text.data(), static_cast<int32_t>(text.size()));
  return text;
}

TEST(UiFileOpener, MoviesWithoutAnExtensionAreTriedUnderBoth) {
  auto opener = UiRef<UiFileOpener>::Adopt(new UiFileOpener());
  UiRef<UiObject> b = Data("movie b");
  opener->SetOrErase(b, EngineString("hud/map.uimovb"));
  // Only the .uimovb entry exists so far, so the bare name can be answered by that one alone.
  UiRef<UiRuntimeFile> file = opener->OpenUrl("hud/map", 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->FileKind(), UiRuntimeFile::Memory);
  EXPECT_EQ(ReadAll(file.Get()), "movie b");
  UiRef<UiObject> a = Data("movie a");
  opener->SetOrErase(a, EngineString("hud/map.uimovie"));
  EXPECT_EQ(ReadAll(opener->OpenUrl("hud/map", 0).Get()), "movie b");  // extension B first
  // A static switch shared by all openers, reset below so that later tests see the default order.
  UiFileOpener::PreferExtensionA() = true;
  EXPECT_EQ(ReadAll(opener->OpenUrl("hud/map", 0).Get()), "movie a");
  UiRef<UiObject> marked = Data("marked b");
  opener->SetOrErase(marked, EngineString("hud/b_map.uimovb"));
  UiRef<UiObject> markedA = Data("marked a");
  opener->SetOrErase(markedA, EngineString("hud/b_map.uimovie"));
  EXPECT_EQ(ReadAll(opener->OpenUrl("hud/b_map", 0).Get()), "marked b");  // marked names: B alone
  UiFileOpener::PreferExtensionA() = false;
  // The backslash matches the key stored with a forward slash, and the extension in the name rules
  // out the .uimovie entry.
  EXPECT_EQ(ReadAll(opener->OpenUrl("hud\\map.uimovb", 0).Get()), "movie b");  // an explicit one alone
  EXPECT_FALSE(opener->OpenUrl("hud/other", 0));

  // Flag bits 2-4 log the request at level 4; the file found is logged at 3.
  LogCapture capture;
  // A flag value of 4 has just bit 2 set, the lowest of the bits that ask for logging. The request
  // is logged before the file that answers it.
  ASSERT_TRUE(opener->OpenUrl("hud/map", 4));
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, 4u);
  EXPECT_NE(entries[0].text.find("hud/map"), std::string::npos);
  EXPECT_EQ(entries[1].level, 3u);
}

TEST(UiFileOpener, MemoryFilesAreCountedAndAnEmptySetIsNotSearched) {
  auto opener = UiRef<UiFileOpener>::Adopt(new UiFileOpener());
  EXPECT_FALSE(opener->OpenUrl("missing.uimovie", 0));
  // With no memory files the lookup is skipped, so the counter stays at 0 even though a file was
  // asked for.
  EXPECT_EQ(opener->memoryLookups, 0);

  UiRef<UiObject> none;
  opener->SetOrErase(none, EngineString("absent.uimovie"));  // nothing to erase
  EXPECT_EQ(opener->MemoryFileCount(), 0);
  EXPECT_FALSE(none);

  UiRef<UiObject> first = Data("one");
  UiObject* firstObject = first.Get();
  firstObject->AddRef();  // watched by the test
  opener->SetOrErase(first, EngineString("m.uimovie"));
  EXPECT_FALSE(first);  // the caller's reference went to the map
  // One count is the test's and the other the map's, as SetOrErase moved the caller's reference
  // instead of adding to it.
  EXPECT_EQ(firstObject->RefCount(), 2);
  UiRef<UiObject> second = Data("two");
  opener->SetOrErase(second, EngineString("m.uimovie"));
  EXPECT_EQ(firstObject->RefCount(), 1);  // replaced and released
  EXPECT_EQ(opener->MemoryFileCount(), 1);
  // An empty reference means erase: the same call that stores an object removes the name's entry.
  UiRef<UiObject> erase;
  opener->SetOrErase(erase, EngineString("m.uimovie"));
  EXPECT_EQ(opener->MemoryFileCount(), 0);
  firstObject->Release();

  // Images offered in memory are found by their whole name.
  UiRef<UiObject> png = Data("png!");
  opener->SetOrErase(png, EngineString("icons/a.png"));
  LogCapture capture;
  EXPECT_TRUE(opener->OpenUrl("icons/a.png", 0));
  EXPECT_FALSE(opener->OpenUrl("icons/b.png", 0));
  EXPECT_FALSE(opener->OpenUrl("icons/a.bin", 0));
  // The image found is logged at level 3, as a movie found is; misses are not.
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 3u);
  EXPECT_NE(entries[0].text.find("icons/a.png"), std::string::npos);
}

TEST(UiFileOpener, UrlsThatLeaveTheirRootAreNotOpened) {
  testing::TempFolder folder("ui-opener-root");
  ASSERT_TRUE(folder.Ok());
  ASSERT_TRUE(WriteWholeFile(folder.Path("in.uimovie"), "in", 2));
  std::filesystem::create_directories(folder.Path("pkg"));
  // Must be set before the opener is constructed, as that is when the root is read.
  uiPackageRootASetting.SetValue(folder.Path("pkg"));
  auto opener = UiRef<UiFileOpener>::Adopt(new UiFileOpener());
  // Clearing the setting does not affect this opener, which still finds menu.uimovie under pkg
  // below.
  uiPackageRootASetting.SetValue("");
  ASSERT_TRUE(WriteWholeFile(folder.Path("pkg/menu.uimovie"), "menu", 4));
  EXPECT_TRUE(opener->OpenUrl("menu.uimovie", 0));
  // in.uimovie does exist one level above the root, so the refusal is due to the path and not to a
  // missing file.
  EXPECT_FALSE(opener->OpenUrl("../in.uimovie", 0));
  // The first ".." only undoes "a"; the second one leaves the root.
  EXPECT_FALSE(opener->OpenUrl("a/../../in.uimovie", 0));
  EXPECT_FALSE(opener->OpenUrl(folder.Path("in.uimovie").c_str(), 0));  // absolute under a set root
}

TEST(UiFileOpener, ASmallLooseFileLosesAgainstAPackagedCopy) {
  testing::TempFolder folder("ui-opener-loose");
  ASSERT_TRUE(folder.Ok());
  std::filesystem::create_directories(folder.Path("loose"));
  std::filesystem::create_directories(folder.Path("pkg"));
  // At 5 bytes this is below the 1024-byte minimum set below, so the 8-byte packaged copy wins.
  // b.uiloose, at 10 bytes, is too small as well but has no packaged copy to lose to.
  ASSERT_TRUE(WriteWholeFile(folder.Path("loose/a.uiloose"), "small", 5));
  ASSERT_TRUE(WriteWholeFile(folder.Path("pkg/a.uiloose"), "packaged", 8));
  ASSERT_TRUE(WriteWholeFile(folder.Path("loose/b.uiloose"), "only loose", 10));
  uiLooseRootSetting.SetValue(folder.Path("loose"));
  uiPackageRootASetting.SetValue(folder.Path("pkg"));
  uiLooseMinSizeSetting.SetValue(1);  // 1 KiB
  auto opener = UiRef<UiFileOpener>::Adopt(new UiFileOpener());
  uiLooseRootSetting.SetValue("");
  uiPackageRootASetting.SetValue("");
  uiLooseMinSizeSetting.SetValue(0);
  // The setting counts in KiB and the opener in bytes: 1 becomes 1024.
  EXPECT_EQ(opener->MinLooseSize(), 1024);
  UiRef<UiRuntimeFile> a = opener->OpenUrl("a.uiloose", 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->FileKind(), UiRuntimeFile::PackagedMemory);
  EXPECT_EQ(ReadAll(a.Get()), "packaged");
  UiRef<UiRuntimeFile> b = opener->OpenUrl("b.uiloose", 0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->FileKind(), UiRuntimeFile::Loose);  // no packaged copy: the loose file after all
  EXPECT_EQ(ReadAll(b.Get()), "only loose");
}

TEST(UiRuntimeFile, SeeksMapTheRuntimeOriginsAndWritesAreLimited) {
  EXPECT_EQ(UiRuntimeFile::MapOrigin(0), SeekOrigin::Begin);
  EXPECT_EQ(UiRuntimeFile::MapOrigin(1), SeekOrigin::Current);
  EXPECT_EQ(UiRuntimeFile::MapOrigin(2), SeekOrigin::End);
  // An origin outside 0 to 2 counts as the beginning.
  EXPECT_EQ(UiRuntimeFile::MapOrigin(7), SeekOrigin::Begin);

  struct Limited : UiRuntimeFile {
    using UiRuntimeFile::UiRuntimeFile;
    // Caps each write at 3 bytes whatever was asked for, so writing "abcdef" stores "abc" and
    // returns 3.
    int32_t WritableBytes(int32_t) override { return 3; }
  };
  auto file = UiRef<Limited>::Adopt(new Limited(UiRuntimeFile::WritableMemory, std::make_unique<MemoryStream>()));
  EXPECT_EQ(file->Write("abcdef", 6), 3);
  EXPECT_EQ(file->Stream()->Size(), 3);
  // With 3 bytes stored: 1 from the start is 1, 1 further is 2, and 3 back from the end is 0.
  // Position 10 lies past the end and gives -1, after which QueryStatus stays false.
  EXPECT_EQ(file->Seek(1, 0), 1);
  EXPECT_EQ(file->Seek(1, 1), 2);
  EXPECT_EQ(file->Seek(-3, 2), 0);
  EXPECT_EQ(file->Seek(10, 0), -1);  // outside: the stream's error bit
  EXPECT_FALSE(file->QueryStatus());
}

TEST(UiLogSink, MessagesGoByFamilyWithTheirPrefixAndLevel) {
  LogCapture capture;
  auto sink = UiRef<UiLogSink>::Adopt(new UiLogSink());
  // These two are dropped by their type although they have text; the third is dropped because
  // nothing is left of its text.
  sink->LogMessage(0x5123, "dropped");
  sink->LogMessage(0x4000, "dropped");
  sink->LogMessage(0x1000, "\n");  // empty once the newline goes
  EXPECT_EQ(capture.Count(), 0u);
  // 0x31000 comes out as an error at level 5 without its newline, 0x22000 as a warning at level 4,
  // and 0x7000 at level 3.
  sink->LogMessage(0x31000, "broken\n");
  sink->LogMessage(0x22000, "odd");
  sink->LogMessage(0x7000, "plain");
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, 5u);
  EXPECT_NE(entries[0].text.find("error: broken"), std::string::npos);
  EXPECT_EQ(entries[0].text.find('\n'), std::string::npos);
  EXPECT_EQ(entries[1].level, 4u);
  EXPECT_NE(entries[1].text.find("warning: odd"), std::string::npos);
  EXPECT_EQ(entries[1].category, "ui script");
  EXPECT_EQ(entries[2].level, 3u);
  EXPECT_EQ(entries[2].category, "ui output");
}

TEST(UiImageHook, ImagesComeFromTheHostsCallable) {
  auto hook = UiRef<UiImageHook>::Adopt(new UiImageHook());
  UiImageRequest request;
  request.usage = 7;
  // Before the host module is initialised the hook returns an empty reference instead of failing.
  EXPECT_FALSE(hook->LoadImage(request, "video:none"));  // no host yet
  platform::RenderDevice device;
  // The device is a local object, so the previous one is kept and put back before this one goes
  // out of scope.
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  ASSERT_TRUE(UiHostModule::Init(nullptr));
  UiRef<UiHostImage> image = hook->LoadImage(request, "video:clip");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->usage, 7u);
  EXPECT_EQ(image->width, 1);
  EXPECT_EQ(static_cast<UiTexture*>(image->image.Get())->flags, UiTexture::VideoImage);
  // The image is let go first, then the host module shuts down, and the device that both were used
  // with is replaced last.
  image = nullptr;
  UiHostModule::Shutdown(nullptr);
  platform::SetRenderDevice(previous);
}

}  // namespace
}  // namespace engine
