// UI data load requests: the texture group of a set of movies, settling
// with the group, at once without one, with the group task's error, and
// with the cancellation when destroyed first; the UI host's load brackets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scene/texture_requests.h"
#include "tests/support/test_files.h"
#include "ui/host/ui_host_module.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/movie_assets.h"
#include "ui/hud/ui_load_request.h"
#include "ui/ui_manager.h"
#include "ui/ui_module.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {
namespace {

using platform::Texture;

struct Seen {
  int runs = 0;
  int32_t code = 0;
  std::string text;
};

class UiDataLoadRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousTextures = platform::SetTextureRegister(&named);
    // The asset index is the manager's dependency lists, read as it is made.
    ASSERT_TRUE(folder.Ok());
    const std::string deps = R"({"menu": ["b", "a", "missing"], "hud": ["c", "b", "_reserved_panel"],)"
                             R"( "odd": ["excluded", "unlisted", "_res"]})";
    ASSERT_TRUE(WriteWholeFile(folder.Path("deps.json"), deps.data(), deps.size()));
    SetUiMovieDependenciesFile(folder.Path("deps.json"));
    ASSERT_TRUE(UiModule::CreateManager());
    for (const char* name : {"a", "b", "c", "excluded", "unlisted"}) {
      Texture* t = named.CreateTexture(name, 0x10, 1, nullptr);
      t->flags = std::string(name) == "unlisted" ? 0 : TextureListedBit;
      if (std::string(name) == "excluded") t->flags |= map_hud::TextureExcludedFlag;
      t->hasStreamingInfo = true;
      t->streamingFlags = TextureStreamedBit;  // loading
      textures.push_back(t);
    }
  }
  void TearDown() override {
    UiModule::DestroyManager();
    SetUiMovieDependenciesFile("");
    platform::SetTextureRegister(previousTextures);
  }

  static void Watch(AsyncResult* result, Seen* seen) {
    AsyncResult* held = result->Acquire();
    held->Then([seen](int32_t code, const EngineString& text, void*) {
      ++seen->runs;
      seen->code = code;
      seen->text = std::string(text.View());
    });
    held->Release();
  }
  void LoadAll() {
    for (Texture* t : textures) t->streamingFlags |= TextureResidentBit;
  }

  engine::testing::TempFolder folder{"ui-data-load"};
  platform::RenderDevice device{64, 64};
  // The engine's named textures, the test's own so each starts empty.
  platform::TextureRegister named;
  platform::TextureRegister* previousTextures = nullptr;
  TextureRequestRegistry registry{&named};
  std::vector<Texture*> textures;
};

TEST_F(UiDataLoadRequestTest, SharedAssetsJoinTheGroupOnceAndItsLoadSettlesTheResult) {
  auto* request = new UiDataLoadRequest(&registry);
  request->Start({EngineString("menu"), EngineString("hud")});
  ASSERT_NE(request->Group(), nullptr);
  EXPECT_EQ(registry.EntryCount(), 3);  // a, b, c: b once
  EXPECT_EQ(request->Group()->Entries().count, 3);
  EXPECT_TRUE(request->Hosted());
  EXPECT_EQ(UiHostModule::LoadsInProgress(), 1);
  Seen seen;
  Watch(request->Result(), &seen);
  registry.Flush();
  EXPECT_EQ(seen.runs, 0);
  LoadAll();
  request->Wait();
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(request->Result()->GetState(), AsyncResult::HoldsPointer);
  AsyncOperation::Release(request);
  EXPECT_EQ(UiHostModule::LoadsInProgress(), 0);
  EXPECT_EQ(seen.runs, 1);  // a settled result is not changed
}

TEST_F(UiDataLoadRequestTest, WithoutAGroupTheResultSettlesInStart) {
  struct Case {
    const char* name;
    std::vector<EngineString> movies;
    bool noRegistry;
  };
  const Case cases[] = {{"no movies", {}, false},
                        {"movie not in the index", {EngineString("unknown")}, false},
                        {"nothing qualifies", {EngineString("odd")}, false},
                        {"no registry", {EngineString("menu")}, true}};
  for (const Case& c : cases) {
    TextureRequestRegistry empty{nullptr};
    auto* request = new UiDataLoadRequest(c.noRegistry ? &empty : &registry);
    request->Start(c.movies);
    EXPECT_EQ(request->Group(), nullptr) << c.name;
    EXPECT_EQ(request->Result()->GetState(), AsyncResult::HoldsPointer) << c.name;
    request->Wait();
    EXPECT_FALSE(request->Hosted()) << c.name;  // "_res" is a strict prefix only
    AsyncOperation::Release(request);
  }
  EXPECT_EQ(UiHostModule::LoadsInProgress(), 0);
}

TEST_F(UiDataLoadRequestTest, DestroyedUnfinishedSettlesWithTheCancellation) {
  auto* request = new UiDataLoadRequest(&registry);
  request->Start({EngineString("menu")});
  ASSERT_NE(request->Group(), nullptr);
  AsyncResult* result = request->Result()->Acquire();
  Seen seen;
  Watch(result, &seen);
  Future<int32_t>* task = request->Group()->Completion();
  task->AddRef();
  AsyncOperation::Release(request);
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.code, -1);
  EXPECT_EQ(seen.text, map_hud::LoadCancelledText);
  EXPECT_EQ(registry.EntryAt(0)->ActiveLevel(), -1) << "the group's textures are no longer requested";
  // A task that settles after its request died reaches nothing.
  task->Fail(7, "late");
  task->Release();
  EXPECT_EQ(seen.runs, 1);
  result->Release();
}

TEST_F(UiDataLoadRequestTest, ATaskErrorSettlesWithItsCodeAndMessage) {
  auto* request = new UiDataLoadRequest(&registry);
  request->Start({EngineString("menu")});
  Seen seen;
  Watch(request->Result(), &seen);
  request->Group()->Completion()->Fail(12, "device lost");
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.code, 12);
  EXPECT_EQ(seen.text, "device lost");
  AsyncOperation::Release(request);
  EXPECT_EQ(seen.runs, 1);
}

TEST_F(UiDataLoadRequestTest, TheMovieObjectMakerHandsOverTheResultAlone) {
  // The module's registry is absent here: no group, settled at once, and
  // the request is not kept.
  AsyncResult* result = NewLoadRequestFromName("menu#part");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetState(), AsyncResult::HoldsPointer);
  EXPECT_EQ(result->RefCount(), 1);
  EXPECT_EQ(KeptLoadRequestCount(), 0);
  result->Release();
}

TEST_F(UiDataLoadRequestTest, TheIndexIsLookedUpByTheNameBeforeTheSeparator) {
  const std::vector<EngineString> hud = {EngineString("c"), EngineString("b"), EngineString("_reserved_panel")};
  EXPECT_EQ(GetMovieAssetNames("hud"), hud);
  EXPECT_EQ(GetMovieAssetNames("hud#second"), hud);
  EXPECT_EQ(GetMovieAssetNames("hud.uimovie"), hud);
  EXPECT_TRUE(GetMovieAssetNames("#hud").empty());
  EXPECT_TRUE(GetMovieAssetNames("unknown").empty());
}

// The asset-list pass: once per manager, the notification before the
// names, each cut at its first '.', internal names left out; nothing
// reported for a list that cannot be read, nothing at all while turned off.
// The catalogue scan is the same pass without the once-only note.
TEST_F(UiDataLoadRequestTest, TheAssetListPassRunsOnceAndReportsTheListedNames) {
  const std::string list = R"({"assets": ["icons.dds", "$internal", "maps", 7, "x.y.z"], "other": ["no"]})";
  ASSERT_TRUE(WriteWholeFile(folder.Path("assets.json"), list.data(), list.size()));
  ASSERT_TRUE(WriteWholeFile(folder.Path("broken.json"), "[1,", 3));
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  const UiRuntimeHooks saved = hooks;
  std::vector<std::string> seen;
  hooks.assetListNotification = [&seen] { seen.push_back("!"); };
  hooks.screensNameCallable = [&seen](std::string_view name) { seen.emplace_back(name); };
  struct Case {
    const char* name;
    std::string file;
    uint8_t disabled;
    std::vector<std::string> reported;
    bool loaded;
    std::vector<std::string> rescanned;
  };
  const std::vector<std::string> listed = {"!", "icons", "maps", "x"};
  const Case cases[] = {
      {"listed", folder.Path("assets.json"), 0, listed, true, listed},
      {"turned off", folder.Path("assets.json"), 1, {}, false, listed},
      {"unreadable", folder.Path("broken.json"), 0, {}, true, {}},
      {"missing", folder.Path("none.json"), 0, {}, true, {}},
      {"no list", "", 0, {}, true, {}},
  };
  for (const Case& c : cases) {
    UiModule::DestroyManager();
    ASSERT_TRUE(UiModule::CreateManager());
    SetUiAssetListFile(c.file);
    hooks.assetListDisabled = c.disabled;
    seen.clear();
    EnsureUiAssetIndex();
    EnsureUiAssetIndex();
    EXPECT_EQ(seen, c.reported) << c.name;
    EXPECT_EQ(UiAssetIndexLoaded(), c.loaded) << c.name;
    // A re-read of the catalogue runs the pass again, turned off or not.
    seen.clear();
    ScanUiMovieCatalogue();
    EXPECT_EQ(seen, c.rescanned) << c.name;
  }
  hooks = saved;
  SetUiAssetListFile("");
}

}  // namespace
}  // namespace engine
